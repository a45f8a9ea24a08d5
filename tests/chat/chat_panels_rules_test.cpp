// The header, conversation menu, members, pinned and thread panels' decisions, without a display.
#include <gtest/gtest.h>

#include "chat/chat_panels_rules.h"
#include "chat/thread_guide_geometry.h"
#include "core/model/room.h"
#include "l10n/app_localizations.h"

using namespace tolvek;

namespace {
const AppLocalizations& pt() { return lookupAppLocalizations("pt"); }
const AppLocalizations& en() { return lookupAppLocalizations("en"); }

const std::string kMe = "@me:x";

// The body carries the id, so a test that finds the same event both in the room and in a fetched
// list can tell the two copies apart once one body is changed. The sender is fixed to @ana:x, and
// everything that varies beyond id and time (thread, threadRoot, redacted) goes in through init.
Message text(const std::string& id, int64_t ts, MessageInit init = {}) {
  return Message("hi " + id, id, MsgKind::text, "@ana:x", ts, std::nullopt, std::move(init));
}

// With a membership other than join this also adds people who are in the member list but no longer
// take part, which the member count must leave out.
void join(Room& room, const std::string& id, const std::string& name, Membership m = Membership::join) {
  room.members.put(id, Member(m, id, {.displayName = name}));
}

Room group(int64_t myLevel) {
  Room r("!g:x");
  r.membership = Membership::join;
  join(r, kMe, "Me");
  r.powerUsers.put(kMe, myLevel);
  return r;
}
// Starts from group(), so the channel has me as a member and its own power level for me. The
// parent id is the one group() gives its rooms, which is why any group() can be passed as the
// parent; its level for me may differ from the channel's, and the menu test relies on that.
Room channel(int64_t myLevel) {
  Room r = group(myLevel);
  r.id = "!c:x";
  r.roomType = "zentor.channel";
  r.parent = "!g:x";
  return r;
}
// Without a partner the room is still direct but holds only my own member entry, the case where
// there is nobody to name in the title. No power level is set here.
Room direct(Membership membership = Membership::join, bool partner = true) {
  Room r("!d:x");
  r.isDirect = true;
  r.membership = membership;
  join(r, kMe, "Me");
  if (partner) join(r, "@bob:x", "Bob");
  return r;
}
}  // namespace

// Two things decide the entries: what sort of room it is, and whether my level reaches 50 in the
// room that counts, which for a channel is the parent group when it is given.
TEST(ConversationMenu, EntriesByRoomKindAndPowerLevel) {
  using E = ConversationEntry;
  // 49 and 50 sit on either side of the limit, once as a group and once as a channel, so each
  // channel can be paired with a parent that agrees or disagrees with it.
  Room g49 = group(49), g50 = group(50), c49 = channel(49), c50 = channel(50);
  Room unreadGroup = group(0);
  unreadGroup.unread = 3;
  Room invitedGroup = group(100);
  // The level is 100 here, so the missing rename entry can only come from the invitation and not
  // from a lack of power.
  invitedGroup.membership = Membership::invite;
  Room dm = direct();
  // Enough power to rename a group, which shows that a direct room leaves the entry out because of
  // its kind.
  dm.powerUsers.put(kMe, 100);
  // A channel's power test reads its parent group: 50 in the channel means nothing there.
  Room parent49 = group(49);
  Room parent50 = group(50);
  struct Case {
    const char* what;
    const Room* room;
    const Room* parent;
    std::vector<E> entries;
  };
  // The mixed channel rows settle which level is read: 49 in the channel with 50 in the parent
  // gives rename and delete, while 50 in the channel with 49 in the parent gives neither. With a
  // null parent the channel's own 50 is used. Delete appears for channels alone, and the divider
  // comes only together with the entries below it.
  const std::vector<Case> cases = {
      {"group at 49", &g49, nullptr, {E::reportProblem, E::copyLink}},
      {"group at 50: rename, no delete", &g50, nullptr, {E::reportProblem, E::copyLink, E::divider, E::renameChannel}},
      {"channel at 49 in a group at 49", &c49, &parent49, {E::reportProblem, E::copyLink}},
      {"channel at 50 in a group at 50", &c50, &parent50,
       {E::reportProblem, E::copyLink, E::divider, E::renameChannel, E::deleteChannel}},
      {"channel at 50 in a group at 49", &c50, &parent49, {E::reportProblem, E::copyLink}},
      {"channel at 49 in a group at 50", &c49, &parent50,
       {E::reportProblem, E::copyLink, E::divider, E::renameChannel, E::deleteChannel}},
      {"channel with unknown parent uses itself", &c50, nullptr,
       {E::reportProblem, E::copyLink, E::divider, E::renameChannel, E::deleteChannel}},
      {"unread group offers mark as read", &unreadGroup, nullptr, {E::reportProblem, E::markRead, E::copyLink}},
      {"invited group: report only", &invitedGroup, nullptr, {E::reportProblem}},
      {"direct room: its own entries, never rename", &dm, nullptr, {E::reportProblem, E::directEntries}},
  };
  // The table holds pointers to the rooms above, so those must stay alive and unmoved until this
  // loop ends.
  for (const auto& c : cases) EXPECT_EQ(conversationEntries(*c.room, c.parent, kMe), c.entries) << c.what;
}

TEST(ChatHeader, ButtonsAndTitleByRoomKind) {
  using B = HeaderButton;
  Room g = group(0);
  Room pinnedGroup = group(0);
  // A pinned id is enough for the button; the event itself is not in the timeline.
  pinnedGroup.pinned = {"$a"};
  Room invitedGroup = group(0);
  invitedGroup.membership = Membership::invite;
  // Pinned as well, so the row proves that an invitation hides the pinned button even when there
  // are pins.
  invitedGroup.pinned = {"$a"};
  Room dm = direct();
  Room lonelyDm = direct(Membership::join, false);
  Room invitedDm = direct(Membership::invite);
  struct Case {
    const char* what;
    const Room* room;
    bool compact;
    HeaderTitle title;
    std::vector<B> buttons;
  };
  // The order of the buttons is part of the expectation. Compact layout drops the profile button
  // of a direct room but not the members button of a group. An invitation leaves just call and
  // more, yet a direct room still shows its partner as title while a group falls back to the plain
  // one.
  const std::vector<Case> cases = {
      {"group", &g, false, HeaderTitle::groupChannel, {B::call, B::members, B::search, B::more}},
      {"group with pins", &pinnedGroup, false, HeaderTitle::groupChannel, {B::call, B::pinned, B::members, B::search, B::more}},
      {"compact group keeps members", &g, true, HeaderTitle::groupChannel, {B::call, B::members, B::search, B::more}},
      {"invited group", &invitedGroup, false, HeaderTitle::plain, {B::call, B::more}},
      {"direct", &dm, false, HeaderTitle::partner, {B::call, B::profile, B::search, B::more}},
      {"compact direct: no profile", &dm, true, HeaderTitle::partner, {B::call, B::search, B::more}},
      {"direct without partner", &lonelyDm, false, HeaderTitle::plain, {B::call, B::search, B::more}},
      {"invited direct", &invitedDm, false, HeaderTitle::partner, {B::call, B::more}},
  };
  for (const auto& c : cases) {
    const HeaderPlan plan = headerPlan(*c.room, kMe, c.compact);
    EXPECT_EQ(plan.title, c.title) << c.what;
    EXPECT_EQ(plan.buttons, c.buttons) << c.what;
    // The back button follows the compact flag alone, whatever the room is.
    EXPECT_EQ(plan.back, c.compact) << c.what;
  }
}

TEST(ChatHeader, GroupLineCountsJoinedMembersAndAddsTheTopic) {
  Room g = group(0);
  EXPECT_EQ(groupLine(en(), g), "1 member");
  EXPECT_EQ(groupLine(pt(), g), "1 participante");
  join(g, "@ana:x", "Ana");
  // Someone who left stays in the member list, so the count must go by membership: me and Ana make
  // 2, not 3.
  join(g, "@old:x", "Old", Membership::leave);
  g.topic = "Talk";
  EXPECT_EQ(groupLine(en(), g), "2 members · Talk");
  EXPECT_EQ(groupLine(pt(), g), "2 participantes · Talk");
  g.topic = "  ";
  EXPECT_EQ(groupLine(en(), g), "2 members") << "a blank topic adds nothing";

  Room c = channel(0);
  // Addresses are compared because groupOf hands back a reference to one of its arguments. The
  // result is valid only as long as that room is.
  EXPECT_EQ(&groupOf(c, &g), &g);
  EXPECT_EQ(&groupOf(c, nullptr), &c);
  EXPECT_EQ(&groupOf(g, &c), &g) << "only a channel has a parent";
}

TEST(MembersPanel, OrderedByPresenceWithMeFirst) {
  // The list is out of order on purpose. "Zoe" would come last by name, so my first place comes
  // from my id. "Bob" and "bob" are equal in lower case and keep the order they came in.
  std::vector<Member> members = {
      Member(Membership::join, "@zed:x", {.displayName = "zed"}),
      Member(Membership::join, "@bob:x", {.displayName = "Bob"}),
      Member(Membership::join, kMe, {.displayName = "Zoe"}),
      Member(Membership::join, "@bob2:x", {.displayName = "bob"}),
      Member(Membership::join, "@amy:x", {.displayName = "Amy"}),
      Member(Membership::invite, "@inv:x", {.displayName = "Invited"}),
      Member(Membership::leave, "@gone:x", {.displayName = "Gone"}),
      Member(Membership::ban, "@ban:x", {.displayName = "Banned"}),
      Member(Membership::join, "@hid:x", {.displayName = "Hidden"}),
  };
  // Invited, departed and banned people get online from the last line, so their absence from both
  // sections is due to membership, not presence.
  auto presence = [](std::string_view id) {
    if (id == "@amy:x" || id == "@hid:x") return Presence::invisible;
    if (id == "@zed:x") return Presence::dnd;
    if (id == "@bob2:x") return Presence::away;
    return Presence::online;
  };
  const auto sections = membersByPresence(members, kMe, presence);
  auto ids = [](const std::vector<Member>& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.push_back(m.userId);
    return out;
  };
  EXPECT_EQ(ids(sections.online), (std::vector<std::string>{kMe, "@bob:x", "@bob2:x", "@zed:x"}))
      << "me first, then names in lower case (away and busy count as online)";
  EXPECT_EQ(ids(sections.offline), (std::vector<std::string>{"@amy:x", "@hid:x"}));
  EXPECT_EQ(onlineHeading(sections.online.size()), "ONLINE · 4");
  EXPECT_EQ(offlineHeading(sections.offline.size()), "OFFLINE · 2");

  // Alone and invisible: one OFFLINE section with my row.
  const auto alone = membersByPresence({Member(Membership::join, kMe, {.displayName = "Me"})}, kMe,
                                       [](std::string_view) { return Presence::invisible; });
  // Coming first holds within a section only: my own invisible presence still puts me under
  // OFFLINE.
  EXPECT_TRUE(alone.online.empty());
  EXPECT_EQ(ids(alone.offline), std::vector<std::string>{kMe});
}

// Two conditions must hold: my level reaches the kick level, and it is strictly above the
// target's.
TEST(MembersPanel, RemoveButtonNeedsKickLevelAboveTheMember) {
  Room r = group(50);
  r.kickLevel = 50;
  r.powerUsers.put("@peer:x", 50);
  r.powerUsers.put("@mod:x", 60);
  struct Case {
    const char* what;
    int64_t myLevel;
    std::string target;
    bool offered;
  };
  // Ana has no level of her own in the room. The first and last rows differ only in mine: 50 meets
  // the kick level of 50, 49 does not. A peer at 50 against my 50 shows that equality is refused.
  const std::vector<Case> cases = {
      {"member below me", 50, "@ana:x", true},
      {"my own row", 100, kMe, false},
      {"equal level", 50, "@peer:x", false},
      {"higher level", 50, "@mod:x", false},
      {"below the kick level", 49, "@ana:x", false},
  };
  for (const auto& c : cases) {
    // Each row sets my level afresh, since the row before leaves its own behind (100 after the "my
    // own row" case).
    r.powerUsers.put(kMe, c.myLevel);
    EXPECT_EQ(offersRemove(r, kMe, c.target), c.offered) << c.what;
  }
  EXPECT_FALSE(offersRemove(r, "", "@ana:x")) << "nobody signed in";
}

TEST(PinnedPanel, NewestFirstAndOneFetchPerIdPerOpening) {
  Room r = group(0);
  r.timeline = {text("$local", 10)};
  r.pinned = {"$old", "$local", "$new"};
  // The pinned list is simply reversed. Two of the three events are not loaded, so there is no
  // time to sort them by.
  EXPECT_EQ(PinnedFetches::newestFirst(r), (std::vector<std::string>{"$new", "$local", "$old"}));

  PinnedFetches opening;
  ASSERT_NE(opening.find(r, "$local"), nullptr) << "a loaded pin needs no fetch";
  EXPECT_FALSE(opening.loading(r, "$local"));
  // Loading is already true before anyone claims the fetch: it means neither loaded in the room
  // nor answered yet, so the spinner shows from the first build.
  EXPECT_TRUE(opening.loading(r, "$old"));
  EXPECT_TRUE(opening.claim("$old"));
  EXPECT_FALSE(opening.claim("$old")) << "rebuilds do not fetch again";
  // Storing an empty result records the failure. That ends the loading state, while the claim
  // stays taken, so the id is not requested again during this opening.
  opening.store("$old", std::nullopt);
  EXPECT_FALSE(opening.loading(r, "$old")) << "a failed fetch stops the spinner";
  EXPECT_EQ(opening.find(r, "$old"), nullptr);
  EXPECT_FALSE(opening.claim("$old")) << "nor is a failure retried while open";
  opening.store("$new", text("$new", 30));
  ASSERT_NE(opening.find(r, "$new"), nullptr);
  EXPECT_EQ(opening.find(r, "$new")->body, "hi $new");

  // Claims and results live in the object, so a new one per opening is what allows the retry.
  PinnedFetches next;
  EXPECT_TRUE(next.claim("$old")) << "the next opening tries again";
}

TEST(ThreadPanel, RepliesMergeLocalAndFetchedByIdAndTime) {
  Room r = group(0);
  // $r2 and $r3 are replies, but $r3 is deleted; $other belongs to no thread and must not show up
  // among the replies.
  r.timeline = {text("$root", 100, {.thread = ThreadSummary{.count = 3}}),
                text("$r2", 300, {.threadRoot = "$root"}),
                text("$r3", 400, {.redacted = true, .threadRoot = "$root"}),
                text("$other", 350)};
  ThreadPanelState state("$root");
  EXPECT_TRUE(state.needsFetch(r)) << "the summary counts 3, the timeline holds 1 that is not deleted";
  // The number identifies this fetch and has to be handed back with its outcome, which is how a
  // late answer is recognised.
  const uint64_t gen = state.beginFetch();
  EXPECT_TRUE(state.loading());
  Message fetchedCopy = text("$r2", 300, {.threadRoot = "$root"});
  fetchedCopy.body = "server copy";
  ASSERT_TRUE(state.finishFetch(gen, std::nullopt,
                                {text("$r1", 200, {.threadRoot = "$root"}), fetchedCopy, text("$r4", 500, {.threadRoot = "$root"})}));
  EXPECT_FALSE(state.loading());
  const auto replies = state.replies(r);
  std::vector<std::string> ids;
  for (const auto& m : replies) ids.push_back(m.eventId);
  // Local 300 and 400 are merged with fetched 200, 300 and 500. $r2 is in both lists and appears
  // once; the deleted $r3 keeps its place, but the count is 4 - 1 = 3.
  EXPECT_EQ(ids, (std::vector<std::string>{"$r1", "$r2", "$r3", "$r4"}));
  EXPECT_EQ(replies[1].body, "hi $r2") << "the local copy wins";
  EXPECT_EQ(ThreadPanelState::replyCount(replies), 3u) << "deleted replies are not counted";
  EXPECT_TRUE(ThreadPanelState::loaded(r, replies[1]));
  EXPECT_FALSE(ThreadPanelState::loaded(r, replies[0])) << "fetched only";

  Room whole = group(0);
  whole.timeline = {text("$root", 100, {.thread = ThreadSummary{.count = 1}}), text("$r1", 200, {.threadRoot = "$root"})};
  EXPECT_FALSE(ThreadPanelState("$root").needsFetch(whole)) << "everything is loaded: no request";
  // Without the root there is no summary to compare with, so a fetch is needed.
  EXPECT_TRUE(ThreadPanelState("$gone").needsFetch(whole)) << "root not loaded";
}

TEST(ThreadPanel, ASupersededFetchNeverTouchesTheNewThread) {
  Room r = group(0);
  ThreadPanelState state("$a");
  const uint64_t first = state.beginFetch();
  ASSERT_TRUE(state.retarget("$b"));
  EXPECT_FALSE(state.retarget("$b")) << "same root: nothing to do";
  const uint64_t second = state.beginFetch();
  // By now the panel shows $b and has started its own fetch, so the outcome for $a is refused as a
  // whole: neither its root nor its reply is kept, as the checks below confirm.
  EXPECT_FALSE(state.finishFetch(first, text("$a", 1), {text("$a1", 2, {.threadRoot = "$a"})}));
  EXPECT_FALSE(state.failFetch(first));
  EXPECT_TRUE(state.loading()) << "the old fetch does not end the new one's loading";
  EXPECT_FALSE(state.failed());
  EXPECT_EQ(state.root(r), nullptr);
  EXPECT_TRUE(state.replies(r).empty());

  EXPECT_TRUE(state.failFetch(second));
  EXPECT_TRUE(state.failed());
  // Going back to $a does not bring back its refused answer; it has to be fetched again.
  ASSERT_TRUE(state.retarget("$a"));
  EXPECT_FALSE(state.failed()) << "switching back clears the failure";
  const uint64_t third = state.beginFetch();
  // An empty reply list is a valid answer. The timeline is empty, so the root found afterwards can
  // only come from this fetch.
  EXPECT_TRUE(state.finishFetch(third, text("$a", 1), {}));
  ASSERT_NE(state.root(r), nullptr);
  EXPECT_EQ(state.root(r)->eventId, "$a");
}

TEST(ThreadPanel, ReplyCountLabel) {
  struct Case {
    size_t count;
    const char* en;
    const char* pt;
  };
  // Zero has a sentence of its own, 1 takes the singular and the rest the plural with the number.
  for (const auto& c : std::vector<Case>{{0, "No replies yet", "Nenhuma resposta ainda"},
                                          {1, "1 reply", "1 resposta"},
                                          {2, "2 replies", "2 respostas"},
                                          {12, "12 replies", "12 respostas"}}) {
    EXPECT_EQ(threadRepliesLabel(en(), c.count), c.en);
    EXPECT_EQ(threadRepliesLabel(pt(), c.count), c.pt);
  }
}

TEST(ThreadGuide, GeometryOfTrunkAndElbows) {
  // The trunk runs down from the avatar's centre, 10 + 32 / 2 = 26, and starts 4 px under its
  // bottom edge, 0 + 32 + 4 = 36.
  const GuideRect avatar{10, 0, 32, 32};  // trunk x = 26, top = 36
  // Branch far away: corner 12.
  auto g = threadGuideGeometry(avatar, {{60, 100, 20, 20}});
  ASSERT_TRUE(g);
  EXPECT_DOUBLE_EQ(g->x, 26);
  EXPECT_DOUBLE_EQ(g->top, 36);
  ASSERT_EQ(g->elbows.size(), 1u);
  EXPECT_DOUBLE_EQ(g->elbows[0].y, 110);
  EXPECT_DOUBLE_EQ(g->elbows[0].x, 60);
  EXPECT_DOUBLE_EQ(g->elbows[0].corner, 12);
  EXPECT_DOUBLE_EQ(g->bottom, 110);

  struct Case {
    const char* what;
    GuideRect branch;
    double corner;
  };
  // The corner is the smallest of 12, dx (branch left edge - 26) and dy (branch centre - 36).
  // First row: 31 - 26 = 5. Second: the centre is 29 + 10 = 39, so dy = 3. Third: dx 14 and dy 24
  // are both cut to 12.
  const std::vector<Case> corners = {
      {"dx 5 is the limit", {31, 100, 20, 20}, 5},
      {"dy 3 is the limit", {60, 29, 20, 20}, 3},
      {"both over 12", {40, 50, 20, 20}, 12},
      {"dx exactly 12", {38, 80, 20, 20}, 12},
  };
  for (const auto& c : corners) {
    auto one = threadGuideGeometry(avatar, {c.branch});
    ASSERT_TRUE(one) << c.what;
    EXPECT_DOUBLE_EQ(one->elbows[0].corner, c.corner) << c.what;
  }

  // Branches that do not count, and ordering by centre.
  EXPECT_FALSE(threadGuideGeometry(std::nullopt, {{60, 100, 20, 20}})) << "no origin";
  EXPECT_FALSE(threadGuideGeometry(avatar, {})) << "no branch";
  // The centre is 26 + 10 = 36, the trunk's top itself. A branch must lie strictly below it, and
  // likewise strictly to the right of the trunk.
  EXPECT_FALSE(threadGuideGeometry(avatar, {{60, 26, 20, 20}})) << "centre exactly at top";
  EXPECT_FALSE(threadGuideGeometry(avatar, {{26, 100, 20, 20}})) << "left edge on the trunk";
  // Given out of order and with one branch that does not count (left edge 26, so dx is 0). The
  // remaining centres, 210 and 110, come out sorted, and the trunk ends at the last of them.
  auto two = threadGuideGeometry(avatar, {{60, 200, 20, 20}, {26, 90, 20, 20}, {60, 100, 20, 20}});
  ASSERT_TRUE(two);
  ASSERT_EQ(two->elbows.size(), 2u);
  EXPECT_DOUBLE_EQ(two->elbows[0].y, 110);
  EXPECT_DOUBLE_EQ(two->bottom, 210);
  // The band reaches 6 px to either side of x = 26, so 32 still hits and 33 does not; 150 lies
  // between the top at 36 and the bottom at 210.
  EXPECT_TRUE(two->hits(26 + 6, 150));
  EXPECT_FALSE(two->hits(26 + 7, 150)) << "the band is 12 px wide";
  EXPECT_FALSE(two->hits(26, 30)) << "above the trunk's top";
}
