// The channel column of a group without a display: its rows, the drop rules and what each drop
// uploads, the optimistic tree and its restore, and the return from a voice channel.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "call/call_controller.h"
#include "core/api/api_exception.h"
#include "core/api/error_text.h"
#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "core/store/secret_store.h"
#include "groups/group_sidebar_state.h"
#include "groups/groups_api.h"
#include "shell/nav.h"
#include "support/client_test_access.h"
#include "support/temp_dir.h"

namespace tolvek {
namespace {

using testing::ClientTestAccess;

// Drives a group's channel column through GroupSidebarState alone, with a client filled by hand, a
// GroupsApi that records uploads and a virtual clock. Rows are named by keys, "h:" plus a room id
// for a channel and "c:" plus a category id for a header, and a test changes the group's room and
// then reads the rows again. A drop changes the tree at once and uploads it, and the answer comes
// only when the clock is advanced, so a test can look at the tree before and after it. The voice
// tests move Nav and the call status in turn and check which room ends up open.
const std::string kMe = "@me:x";
const std::string kGroup = "!g";

// Nav is built over a MembersPanels; this one reports the panel closed and forgets what it is
// told, so no panel state enters these tests.
struct NoPanels : MembersPanels {
  bool membersOpenFor(const std::string&) const override { return false; }
  void setMembersOpen(const std::string&, bool) override {}
};

// Records the trees it is sent; answers after 10 ms of virtual time, with a refusal when told.
struct FakeGroups : GroupsApi {
  // Filled before the wait in putStructure, so an upload can be checked without advancing the
  // clock.
  std::vector<GroupStructure> sent;
  std::optional<ApiException> refusal;

  // Both parameters are taken by value because the coroutine outlives the call: they must still be
  // there after the wait.
  Task<void> putStructure(std::string, GroupStructure structure) override {
    sent.push_back(structure);
    // Copied before the wait: the answer is settled when the upload is sent, and changing the
    // refusal later affects only later uploads.
    const std::optional<ApiException> answer = refusal;
    // This gap is where the optimistic tree can be seen. Advancing the clock by 10 closes it.
    co_await sleepFor(10);
    if (answer) throw *answer;
  }
  Task<std::string> createChannel(std::string, std::string, std::string, std::optional<std::string>) override {
    // There is no co_await here, so this is a plain function and throws at the call itself, not
    // when the task is awaited. The same holds for the other unused operations below.
    throw std::logic_error("not used");
  }
  Task<void> renameChannel(std::string, std::string, std::string) override { throw std::logic_error("not used"); }
  Task<void> deleteChannel(std::string, std::string) override { throw std::logic_error("not used"); }
  Task<std::string> createCategory(std::string, std::string) override { throw std::logic_error("not used"); }
  Task<void> renameCategory(std::string, std::string, std::string) override { throw std::logic_error("not used"); }
  Task<void> deleteCategory(std::string, std::string) override { throw std::logic_error("not used"); }
};

// "@me:x" signed in, in group "!g" (power 50 unless a test lowers it) whose channels the test
// adds; the state of its column.
struct SidebarFixture : ::testing::Test {
  // Members are built in this order and destroyed in reverse, so the clock comes before the client
  // and outlives it. The state stands after the client, nav, groups and call it is given, and so
  // goes before them.
  ScopedVirtualClock clock;
  TempDir data, cache;
  MemorySecretStore secrets;
  TolvekClient client{data.path(), cache.path(), secrets};
  NoPanels panels;
  Nav nav{panels};
  CallController call{client};
  FakeGroups groups;
  std::shared_ptr<Room> group;
  std::unique_ptr<GroupSidebarState> state;
  std::vector<std::string> errors;

  void SetUp() override {
    // The collapsed set outlives a GroupSidebarState, so it is cleared before and after each test;
    // otherwise a category "A" collapsed in one test would hide rows in the next.
    GroupSidebarState::forgetCollapsed();
    Session s;
    s.homeserver = "http://127.0.0.1:9";
    s.userId = kMe;
    s.accessToken = "t";
    s.emailVerified = true;
    ClientTestAccess::setSession(client, s);
    nav.setHubResolver([this](std::string_view id) { return client.hubOf(id); });
    group = put(kGroup);
    // Exactly the lowest power that may reorder; 49 is already refused.
    group->powerUsers.put(kMe, 50);
    state = std::make_unique<GroupSidebarState>(kGroup, client, nav, groups, call);
    state->onError = [this](const std::string& text) { errors.push_back(text); };
  }
  void TearDown() override { GroupSidebarState::forgetCollapsed(); }

  std::shared_ptr<Room> put(const std::string& id) {
    // A new Room each time, joined and with me as a member. Calling again with the same id starts
    // that room afresh, which the looping tests rely on after a case has changed one.
    auto r = std::make_shared<Room>(id);
    r->membership = Membership::join;
    r->members.put(kMe, Member(Membership::join, kMe));
    ClientTestAccess::putRoom(client, r);
    return r;
  }
  std::shared_ptr<Room> channel(const std::string& id, const std::string& kind = "text") {
    auto r = put(id);
    // Drops the leading "!", so "!t3" is named "t3", the label the rows are expected to show.
    r->name = id.substr(1);
    r->roomType = "zentor.channel";
    r->channelKind = kind;
    // The parent alone makes the room a channel of the group. It need not be in the tree: one that
    // is missing there is listed at the top level.
    r->parent = kGroup;
    return r;
  }
  // Root !g !t1, category A [!t2 !v1], category B [!t3].
  void standardTree() {
    // The rooms are put before the tree that names them, as ids the client does not hold get no
    // row. Calling this again also undoes the moves of an earlier case, since the tree is replaced
    // whole.
    for (const char* id : {"!t1", "!t2", "!t3"}) channel(id);
    channel("!v1", "voice");
    group->structure = GroupStructure(kGroup, std::vector<std::string>{kGroup, "!t1"},
                                      std::vector<GroupCategory>{{"A", "Alfa", {"!t2", "!v1"}}, {"B", "Beta", {"!t3"}}});
  }
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    for (const auto& row : state->rows()) out.push_back(row.key());
    return out;
  }
};

// A tree's order in one line: root | A: ... | B: ...
std::string orderOf(const GroupStructure& tree) {
  // The standard tree gives "!g !t1 | A: !t2 !v1 | B: !t3 ". The trailing space is part of the
  // result, so expected strings need it too, and an empty category reads "| B: ". Category names
  // are left out: only ids and their order are compared.
  std::string out;
  for (const auto& id : tree.root) out += id + " ";
  for (const auto& c : tree.categories) {
    out += "| " + c.id + ":";
    for (const auto& id : c.channels) out += " " + id;
    out += " ";
  }
  return out;
}

using GroupSidebarRows = SidebarFixture;

TEST_F(GroupSidebarRows, FollowTheTreeAndCollapsedCategoriesKeepOnlyTheOpenChannel) {
  standardTree();
  EXPECT_EQ(keys(), (std::vector<std::string>{"h:!g", "h:!t1", "c:A", "h:!t2", "h:!v1", "c:B", "h:!t3"}));
  // Counted from 0 over all rows, headers included: !g, !t1, A and !t2 come before !v1.
  EXPECT_EQ(state->firstVoiceIndex(state->rows()), 4);
  // A channel's section is the id of its category, or empty at the top level; the headers share a
  // section of their own.
  EXPECT_EQ(state->section("h:!v1"), "A");
  EXPECT_EQ(state->section("h:!t1"), "");
  EXPECT_EQ(state->section("c:B"), "categorias");
  EXPECT_EQ(state->label("c:B"), "Beta");
  EXPECT_EQ(state->label("h:!g"), "geral");
  EXPECT_EQ(state->label("h:!t3"), "t3");

  state->toggleCollapsed("A");
  EXPECT_EQ(keys(), (std::vector<std::string>{"h:!g", "h:!t1", "c:A", "c:B", "h:!t3"}));
  // Only !v1 comes back, in its own place under A; !t2 stays hidden.
  nav.openRoom("!v1");
  EXPECT_EQ(keys(), (std::vector<std::string>{"h:!g", "h:!t1", "c:A", "h:!v1", "c:B", "h:!t3"}))
      << "the open channel stays visible in its collapsed category";

  // The set outlives the column: a new state of the same group still has A collapsed.
  state = std::make_unique<GroupSidebarState>(kGroup, client, nav, groups, call);
  EXPECT_TRUE(state->collapsed("A"));
  state->toggleCollapsed("A");
  EXPECT_FALSE(state->collapsed("A"));
}

TEST_F(GroupSidebarRows, AGroupWithoutTreeShowsItsGeneralChannelThenTheOthersAndUnknownIdsGo) {
  channel("!t1");
  channel("!t2");
  EXPECT_EQ(keys(), (std::vector<std::string>{"h:!g", "h:!t1", "h:!t2"}));

  // "!gone" is dropped, !t2 and the group's room keep the tree's order, and !t1, which the tree
  // lacks, is added after them.
  group->structure = GroupStructure(kGroup, std::vector<std::string>{"!gone", "!t2", kGroup});
  EXPECT_EQ(keys(), (std::vector<std::string>{"h:!t2", "h:!g", "h:!t1"}))
      << "a channel the client does not hold leaves; one the tree lacks joins the top level";
}

TEST_F(GroupSidebarRows, ReorderingNeedsPowerFifty) {
  EXPECT_TRUE(state->canManage());
  group->powerUsers.put(kMe, 49);
  EXPECT_FALSE(state->canManage());
}

TEST_F(GroupSidebarRows, CategoriesGoOnlyOntoCategoriesOrTheEnd) {
  struct Case {
    // In order: whether the drop is on the lower half of the target, the key of the dragged row,
    // and the key of the target, with none for the end area.
    GroupSidebarMove move;
    bool allowed;
  };
  // No such channels or categories exist in this test: canDrop judges by the keys alone. Rows that
  // have vanished are left to drop(), tested further down.
  const std::vector<Case> cases = {
      {{false, "h:!a", "h:!a"}, false},       {{true, "c:A", "c:A"}, false},
      {{false, "c:A", "h:!a"}, false},        {{true, "c:A", "c:B"}, true},
      {{false, "c:A", std::nullopt}, true},   {{false, "h:!a", "c:A"}, true},
      {{true, "h:!a", "h:!b"}, true},         {{true, "h:!a", std::nullopt}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(state->canDrop(c.move), c.allowed) << c.move.dragged << " onto " << c.move.target.value_or("(end)");
}

using GroupSidebarDrop = SidebarFixture;

TEST_F(GroupSidebarDrop, EachDropUploadsTheTreeItsRuleGives) {
  struct Case {
    const char* what;
    GroupSidebarMove move;
    std::optional<std::string> uploaded;  // none: nothing sent
  };
  // Each case starts from the standard tree. The gap above a header belongs to what precedes it,
  // so !t3 dropped above B ends A. The move to where it already is shows why nothing is sent:
  // taking !t2 out of A leaves !v1, and putting it back before !v1 gives the same order.
  const std::vector<Case> cases = {
      {"channel onto the upper half of a channel", {false, "h:!t1", "h:!g"}, "!t1 !g | A: !t2 !v1 | B: !t3 "},
      {"channel onto the lower half of a channel in a category", {true, "h:!t1", "h:!t2"},
       "!g | A: !t2 !t1 !v1 | B: !t3 "},
      {"channel onto the lower half of a header: first there", {true, "h:!t1", "c:B"}, "!g | A: !t2 !v1 | B: !t1 !t3 "},
      {"channel onto the upper half of the second header: last of the first", {false, "h:!t3", "c:B"},
       "!g !t1 | A: !t2 !v1 !t3 | B: "},
      {"channel onto the upper half of the first header: last of the top level", {false, "h:!v1", "c:A"},
       "!g !t1 !v1 | A: !t2 | B: !t3 "},
      {"channel onto the end area: last of the last category", {false, "h:!g", std::nullopt},
       "!t1 | A: !t2 !v1 | B: !t3 !g "},
      {"category onto the lower half of another", {true, "c:A", "c:B"}, "!g !t1 | B: !t3 | A: !t2 !v1 "},
      {"category onto the upper half of another", {false, "c:B", "c:A"}, "!g !t1 | B: !t3 | A: !t2 !v1 "},
      {"category onto the end area", {false, "c:A", std::nullopt}, "!g !t1 | B: !t3 | A: !t2 !v1 "},
      {"category onto a channel", {false, "c:A", "h:!t1"}, std::nullopt},
      {"onto a row no longer shown", {false, "h:!t1", "h:!gone"}, std::nullopt},
      {"a category that no longer exists", {false, "c:Z", std::nullopt}, std::nullopt},
      {"a move to where it already is", {false, "h:!t2", "h:!v1"}, std::nullopt},
      {"a channel onto itself", {true, "h:!t2", "h:!t2"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case left its moved tree in the group, so the tree is rebuilt before the rows
    // are read.
    standardTree();
    groups.sent.clear();
    const auto rows = state->rows();
    state->drop(c.move, rows);
    // Lets the upload finish, so the last check reads the tree after the answer, and no upload is
    // still running when the next case begins.
    clock->advance(10);
    if (!c.uploaded) {
      EXPECT_TRUE(groups.sent.empty());
      continue;
    }
    ASSERT_EQ(groups.sent.size(), 1u);
    EXPECT_EQ(orderOf(groups.sent[0]), *c.uploaded);
    EXPECT_EQ(orderOf(state->structure()), *c.uploaded) << "shown at once and kept after the answer";
  }
}

TEST_F(GroupSidebarDrop, InAGroupWithoutCategoriesTheEndAreaMeansTheEndOfTheTopLevel) {
  channel("!t1");
  channel("!t2");
  state->drop({false, "h:!g", std::nullopt}, state->rows());
  // The clock has not moved: the upload is already recorded when drop() returns.
  ASSERT_EQ(groups.sent.size(), 1u);
  EXPECT_EQ(orderOf(groups.sent[0]), "!t1 !t2 !g ") << "the first move of a group without a tree uploads all of it";
}

TEST_F(GroupSidebarDrop, ARefusedUploadRestoresTheTreeItReplacedAndSaysWhy) {
  const ApiException refusal(403, "M_FORBIDDEN", "no");
  groups.refusal = refusal;
  int told = 0;
  Subscription sub = state->listen([&] { ++told; });

  // Without a stored tree: the optimistic tree shows, then the room has no tree again.
  channel("!t1");
  state->drop({false, "h:!t1", "h:!g"}, state->rows());
  EXPECT_EQ(orderOf(state->structure()), "!t1 !g ");
  EXPECT_GT(told, 0) << "the column redraws with the moved tree";
  clock->advance(10);
  // The room goes back to having no tree at all, rather than to a tree that spells out the default
  // order; the column still lists its channels without one.
  EXPECT_FALSE(group->structure.has_value());
  EXPECT_EQ(orderOf(state->structure()), "!g !t1 ");
  EXPECT_EQ(errors, (std::vector<std::string>{errorText(refusal)}));

  // A column gone before the answer shows nothing and leaves the tree to the server.
  standardTree();
  // Copied, because the drop replaces the tree in the room.
  const GroupStructure stored = *group->structure;
  state->drop({false, "c:B", "c:A"}, state->rows());
  // The upload is still waiting and the refusal is still set, so the answer reaches a column that
  // no longer exists. The single error counted below is the one from the first part.
  state.reset();
  clock->advance(10);
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_FALSE(group->structure->sameOrder(stored));
}

using GroupSidebarVoice = SidebarFixture;

TEST_F(GroupSidebarVoice, VoiceMembersAreListedOnceAndIncludeMeWhileInTheCall) {
  auto voice = channel("!v1", "voice");
  // "@ana:x" is in the call with two devices but is one person, so one entry is expected, in the
  // place of the first.
  voice->call = {{.userId = "@ana:x", .deviceId = "A"}, {.userId = "@bo:x"}, {.userId = "@ana:x", .deviceId = "B"}};
  EXPECT_EQ(voiceMembersOf(*voice, call, kMe), (std::vector<std::string>{"@ana:x", "@bo:x"}));
  call.setStatus(CallStatus::connecting, "!v1");
  EXPECT_EQ(voiceMembersOf(*voice, call, kMe), (std::vector<std::string>{"@ana:x", "@bo:x", kMe}))
      << "me before the server's membership arrives";
  voice->call.push_back({.userId = kMe});
  EXPECT_EQ(voiceMembersOf(*voice, call, kMe), (std::vector<std::string>{"@ana:x", "@bo:x", kMe}));
  // My call is now in another channel and the server's entry for me is removed next, so neither
  // source lists me here.
  call.setStatus(CallStatus::connecting, "!other");
  voice->call.pop_back();
  EXPECT_EQ(voiceMembersOf(*voice, call, kMe), (std::vector<std::string>{"@ana:x", "@bo:x"}));
}

TEST_F(GroupSidebarVoice, EndingTheCallReturnsToTheTextChannelItWasOpenedFrom) {
  struct Case {
    const char* what;
    std::optional<std::string> openBefore;  // selected before the voice channel opens
    bool alreadyInCall;                     // the call of the voice channel runs before it opens
    bool callRuns;                          // the call starts after opening
    std::function<void(SidebarFixture&)> meanwhile;
    std::optional<std::string> after;  // selected once the call has ended
  };
  // An empty function means nothing happens in between. An idle status counts as the end of a call
  // only if the call was seen running, which is why the case whose call never ran stays in "!v1".
  const std::vector<Case> cases = {
      {"back to the text channel", "!t1", false, true, {}, "!t1"},
      {"the text channel went: the general channel", "!t1", false, true,
       [](SidebarFixture& f) { f.client.room("!t1")->membership = Membership::leave; },
       kGroup},
      {"moved elsewhere meanwhile: nothing opens", "!t1", false, true, [](SidebarFixture& f) { f.nav.openRoom("!t2"); },
       "!t2"},
      {"the call never ran: nothing opens", "!t1", false, false, {}, "!v1"},
      {"already in the call: seen at once", "!t1", true, false, {}, "!t1"},
      {"opened from a channel of another group: the general channel", "!elsewhere", false, true, {}, kGroup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    standardTree();
    // One state serves all the cases, so the call is set idle before the rooms are opened for the
    // next one.
    call.setStatus(CallStatus::idle, std::nullopt);
    if (c.openBefore && !client.room(*c.openBefore)) put(*c.openBefore);  // a room of no group of ours
    if (c.openBefore) nav.openRoom(*c.openBefore);
    // Set before the channel opens: no later change will announce this call, so opening has to
    // read the current status.
    if (c.alreadyInCall) call.setStatus(CallStatus::connected, "!v1");
    state->openChannel(*client.room("!v1"));
    EXPECT_EQ(nav.room(), std::optional<std::string>("!v1"));
    if (c.callRuns) call.setStatus(CallStatus::connected, "!v1");
    if (c.meanwhile) c.meanwhile(*this);
    call.setStatus(CallStatus::idle, std::nullopt);
    // Runs what is due now without moving the time, so a return put off to the next turn has
    // happened before the check.
    clock->advance(0);
    EXPECT_EQ(nav.room(), c.after);
    if (c.callRuns || c.alreadyInCall) {
      EXPECT_FALSE(state->voiceId().has_value());
    }
  }
}

TEST_F(GroupSidebarVoice, ASecondVoiceChannelKeepsTheFirstReturnChannel) {
  standardTree();
  channel("!v2", "voice");
  nav.openRoom("!t1");
  state->openChannel(*client.room("!v1"));
  EXPECT_EQ(state->returnId(), std::optional<std::string>("!t1"));
  EXPECT_FALSE(state->callSeen());
  call.setStatus(CallStatus::connected, "!v2");
  EXPECT_FALSE(state->callSeen()) << "another room's call is not this one";
  // The room open at this moment is "!v1", a voice channel, so "!t1" is kept as the place to
  // return to. The call is already connected to "!v2" and is therefore seen at once.
  state->openChannel(*client.room("!v2"));
  EXPECT_EQ(state->voiceId(), std::optional<std::string>("!v2"));
  EXPECT_EQ(state->returnId(), std::optional<std::string>("!t1")) << "a voice channel is no place to return to";
  EXPECT_TRUE(state->callSeen());
  call.setStatus(CallStatus::idle, std::nullopt);
  clock->advance(0);
  EXPECT_EQ(nav.room(), std::optional<std::string>("!t1"));

  // A text channel opened from the column arms nothing.
  state->openChannel(*client.room("!t2"));
  EXPECT_EQ(nav.room(), std::optional<std::string>("!t2"));
  EXPECT_FALSE(state->voiceId().has_value());
}

}  // namespace
}  // namespace tolvek
