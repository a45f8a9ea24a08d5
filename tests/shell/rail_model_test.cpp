// What the global rail and the window title show for a client's rooms, full screen, and the
// communities the controller has loaded.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "communities/communities.h"
#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "core/store/secret_store.h"
#include "l10n/l10n_choice.h"
#include "shell/global_rail_model.h"
#include "shell/nav.h"
#include "shell/window_fullscreen.h"
#include "shell/window_title.h"
#include "support/client_test_access.h"
#include "support/temp_dir.h"

namespace tolvek {
namespace {

using testing::ClientTestAccess;

// Lets Nav be built without real member panels: each one reads as closed and writes are dropped.
struct NoPanels : MembersPanels {
  bool membersOpenFor(const std::string&) const override { return false; }
  void setMembersOpen(const std::string&, bool) override {}
};

// A client signed in as "@me:x" whose rooms the test puts in its map.
struct RoomsFixture : ::testing::Test {
  // These come before client because it is built from both paths and the secret store. Destruction
  // runs in reverse, so they also outlive it.
  TempDir data, cache;
  MemorySecretStore secrets;
  TolvekClient client{data.path(), cache.path(), secrets};
  NoPanels panels;
  Nav nav{panels};
  // Counts down as rooms are added: the first gets 1000, the second 999. The order of creation
  // thus fixes the order by recency.
  int64_t activity = 1000;

  // The session is placed in the client directly, so no login takes place. Nav asks the same
  // client for hubs, so the selected group follows from the rooms a test has put there.
  void SetUp() override {
    Session s;
    s.homeserver = "http://127.0.0.1:9";
    s.userId = "@me:x";
    s.accessToken = "t";
    s.emailVerified = true;
    ClientTestAccess::setSession(client, s);
    nav.setHubResolver([this](std::string_view id) { return client.hubOf(id); });
  }
  // An empty name leaves the room's name unset, so a label has to come from its members. The
  // returned pointer is the room the client holds: a test may change its fields afterwards and the
  // next model shows it.
  std::shared_ptr<Room> room(const std::string& id, const std::string& name = "") {
    auto r = std::make_shared<Room>(id);
    r->membership = Membership::join;
    if (!name.empty()) r->name = name;
    r->lastActivity = activity--;  // rooms put earlier are more recent
    r->members.put("@me:x", Member(Membership::join, "@me:x"));
    ClientTestAccess::putRoom(client, r);
    return r;
  }
  // The peer is named "Peer " plus its id, which lets a test tell a label made from the display
  // name from one made from the bare id. Membership here is the peer's; the user's own stays join.
  std::shared_ptr<Room> direct(const std::string& id, const std::string& peer, int64_t unread,
                               Membership peerMembership = Membership::join) {
    auto r = room(id);
    r->isDirect = true;
    r->unread = unread;
    r->members.put(peer, Member(peerMembership, peer, {.displayName = "Peer " + peer}));
    return r;
  }
  // The group id is only recorded as the parent. Nothing checks that such a room exists, which the
  // title test uses to make an orphan.
  std::shared_ptr<Room> channel(const std::string& id, const std::string& group, const std::string& name) {
    auto r = room(id, name);
    r->roomType = "zentor.channel";
    r->channelKind = "text";
    r->parent = group;
    return r;
  }
};

using GlobalRailOf = RoomsFixture;
using WindowTitleOf = RoomsFixture;

// The rail has places for five unread conversations. Overflow counts the conversations beyond
// them, not their messages: "!d5" has two unread but adds 1.
TEST_F(GlobalRailOf, FiveUnreadConversationsShowAndTheRestFold) {
  for (int i = 0; i < 5; ++i) direct("!d" + std::to_string(i), "@p" + std::to_string(i) + ":x", 1);
  GlobalRailModel m = globalRailOf(client, nullptr, nav);
  EXPECT_EQ(m.conversations.size(), 5u);
  EXPECT_EQ(m.overflow, 0);

  // Added last, so it has the oldest activity and is the one that folds.
  direct("!d5", "@p5:x", 2);
  m = globalRailOf(client, nullptr, nav);
  EXPECT_EQ(m.conversations.size(), 5u);
  EXPECT_EQ(m.overflow, 1);
  EXPECT_EQ(m.conversations[0].roomId, "!d0") << "most recent first";
  EXPECT_EQ(m.conversations[0].label, "Peer @p0:x");
  EXPECT_EQ(m.conversations[0].userId, "@p0:x");
  // The choice is shared static state that stays set after a test, so each language is set just
  // before the texts that depend on it.
  L10n::choice = AppLocale::pt;
  EXPECT_EQ(railOverflowText(1), "+1 conversa");
  EXPECT_EQ(railOverflowText(3), "+3 conversas");
  L10n::choice = AppLocale::en;
  EXPECT_EQ(railOverflowText(1), "+1 conversation");
  EXPECT_EQ(railOverflowText(3), "+3 conversations");

  direct("!d6", "@p6:x", 1);
  direct("!d7", "@p7:x", 1);
  // Eight unread conversations less the five shown leave 3.
  EXPECT_EQ(globalRailOf(client, nullptr, nav).overflow, 3);
  EXPECT_TRUE(m.homeUnread);
}

// Each room fails for a different reason: nothing unread, a peer who left, a peer who has not
// accepted yet, and a hidden room. Three of them have four unread messages, so unread alone
// neither lists a conversation nor marks home.
TEST_F(GlobalRailOf, HiddenReadAndAbandonedConversationsStayOff) {
  direct("!read", "@a:x", 0);
  direct("!left", "@b:x", 4, Membership::leave);
  direct("!invited", "@c:x", 4, Membership::invite);
  direct("!hidden", "@d:x", 4);
  // Apart from this call "!hidden" would qualify: its peer is joined and it has unread messages.
  ClientTestAccess::leakAccountState(client, "!hidden");
  GlobalRailModel m = globalRailOf(client, nullptr, nav);
  EXPECT_TRUE(m.conversations.empty());
  EXPECT_FALSE(m.homeUnread);
}

TEST_F(GlobalRailOf, GroupsHomeBadgeAndTheSelectedEntries) {
  room("!g1", "Um");
  room("!g2", "Dois");
  // The unread count sits on the channel, while "!g1" itself has none, so the mark on the group
  // has to be gathered from its channels.
  channel("!c1", "!g1", "papo")->unread = 3;
  auto invite = room("!inv", "Convite");
  invite->membership = Membership::invite;
  direct("!dminvite", "@e:x", 0)->membership = Membership::invite;

  GlobalRailModel m = globalRailOf(client, nullptr, nav);
  // Stops the test here if the size is wrong, since the lines below index both entries. The
  // channel and the two invites are not listed as groups.
  ASSERT_EQ(m.groups.size(), 2u);
  EXPECT_EQ(m.homeBadge, 2) << "the group invite, and the direct invite once, as a friend request";
  EXPECT_TRUE(m.homeSelected);
  EXPECT_FALSE(m.exploreSelected);
  // Finds "!g1" by id, so the test does not depend on the order of the groups.
  const RailEntry& first = m.groups[0].roomId == "!g1" ? m.groups[0] : m.groups[1];
  EXPECT_TRUE(first.unread) << "a channel's unread marks its group";

  // A channel has no rail entry of its own. The hub resolver gives "!g1" for it, and that entry is
  // the selected one.
  nav.openRoom("!c1");
  m = globalRailOf(client, nullptr, nav);
  for (const auto& g : m.groups) EXPECT_EQ(g.selected, g.roomId == "!g1") << g.roomId;
  EXPECT_FALSE(m.homeSelected);
  EXPECT_FALSE(m.exploreSelected);
  nav.openExplore();
  EXPECT_TRUE(globalRailOf(client, nullptr, nav).exploreSelected);
  nav.openRoom("!g2");
  // Clears the room but keeps the group "!g2". Having no room is therefore not enough to select
  // explore.
  nav.openRoom(std::nullopt);
  EXPECT_FALSE(globalRailOf(client, nullptr, nav).exploreSelected) << "a group is still set";
}

// For a channel the text and id are the group's and the channel goes to the subtitle. For a direct
// room both id and userId are the peer's and there is no subtitle.
TEST_F(WindowTitleOf, ChannelsNameTheirGroupAndDirectRoomsTheirPerson) {
  room("!g", "Estúdio");
  auto chan = channel("!c", "!g", "papo");
  WindowTitle t = windowTitleFor(client, nav, chan.get(), nullptr);
  EXPECT_EQ(t.text, "Estúdio");
  EXPECT_EQ(t.subtitle, "papo");
  EXPECT_EQ(t.id, "!g");
  EXPECT_EQ(t.userId, std::nullopt);

  // With its parent unknown to the client there is no group to name, so the channel's own name
  // becomes the text.
  auto orphan = channel("!o", "!unknown", "solto");
  EXPECT_EQ(windowTitleFor(client, nav, orphan.get(), nullptr).text, "solto");

  auto dm = direct("!dm", "@ana:x", 0);
  t = windowTitleFor(client, nav, dm.get(), nullptr);
  EXPECT_EQ(t.text, "Peer @ana:x");
  EXPECT_EQ(t.subtitle, std::nullopt);
  EXPECT_EQ(t.id, "@ana:x");
  EXPECT_EQ(t.userId, "@ana:x");
}

// With a null room the title comes from the page nav is on, and the controller supplies the name
// of an open community.
TEST_F(WindowTitleOf, PagesWithoutARoomByLanguage) {
  Communities communities(client);
  // Holds the slug "arte" with its name. Without this, opening it below would give the general
  // title, as "outra" does.
  communities.remember({"arte", "Arte Pixel"});
  L10n::choice = AppLocale::pt;
  EXPECT_EQ(windowTitleFor(client, nav, nullptr, &communities).text, "Início");
  nav.openExplore();
  EXPECT_EQ(windowTitleFor(client, nav, nullptr, &communities).text, "Explorar grupos");
  nav.openInbox();
  EXPECT_EQ(windowTitleFor(client, nav, nullptr, &communities).text, "Respostas");
  nav.openCommunity("outra");
  EXPECT_EQ(windowTitleFor(client, nav, nullptr, &communities).text, "Comunidades") << "a slug it does not hold";
  nav.openCommunity("arte");
  WindowTitle t = windowTitleFor(client, nav, nullptr, &communities);
  EXPECT_EQ(t.text, "Arte Pixel");
  EXPECT_EQ(t.id, "c:arte");
  L10n::choice = AppLocale::en;
  nav.openInbox();
  EXPECT_EQ(windowTitleFor(client, nav, nullptr, &communities).text, "Replies");
  nav.openCommunities();
  EXPECT_EQ(windowTitleFor(client, nav, nullptr, &communities).text, "Communities");
  communities.dispose();
}

// The filter is looked for inside the lower-cased name, then inside the slug. The filter itself is
// not lowered, so the caller must do it: "Arte" is found neither in "arte pixel" nor in "arte".
TEST(CommunitiesSideLists, MatchesByLowerCasedNameOrElseSlugAndOrdersTheJoinedByName) {
  struct Case {
    Community community;
    const char* filter;
    bool matches;
  };
  const Case cases[] = {
      {{"arte", "Arte Pixel"}, "", true},
      {{"arte", "Arte Pixel"}, "pix", true},
      {{"etica", "Ética Hacker"}, "ética", true},   // lower case beyond ASCII
      {{"px", "Arte Pixel"}, "px", true},           // only the slug holds it
      {{"arte", "Arte Pixel"}, "zine", false},
      {{"arte", "Arte Pixel"}, "Arte", false},      // the filter comes lower-cased
  };
  for (const Case& c : cases)
    EXPECT_EQ(communityMatches(c.community, c.filter), c.matches) << c.community.name << " / " << c.filter;

  TempDir data, cache;
  MemorySecretStore secrets;
  TolvekClient client{data.path(), cache.path(), secrets};
  Communities communities(client);
  communities.setLists({{"z", "zine"}, {"b", "Bairro"}, {"a", "Ágora"}, {"c", "bairro"}},
                       {{"q", "Quadrinhos"}, {"f", "Fotografia"}});
  // Compares the lists by slug, because "Bairro" and "bairro" are equal once lowered and only the
  // slugs show which came first.
  auto slugs = [](const std::vector<Community>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.slug);
    return out;
  };
  CommunitiesSideLists all = communitiesSideLists(communities, "");
  EXPECT_EQ(slugs(all.invited), (std::vector<std::string>{"q", "f"})) << "invitations keep the controller's order";
  // Lowered, the names are "bairro", "bairro", "zine" and "ágora". The last starts with byte 0xC3
  // in UTF-8, above 0x7A for "z", so it sorts after "zine".
  EXPECT_EQ(slugs(all.joined), (std::vector<std::string>{"b", "c", "z", "a"}))
      << "by lower-cased name (byte order), equal names in the controller's order";
  CommunitiesSideLists some = communitiesSideLists(communities, "bairro");
  EXPECT_TRUE(some.invited.empty());
  EXPECT_EQ(slugs(some.joined), (std::vector<std::string>{"b", "c"}));
  communities.dispose();
}

// Room and slug are chosen separately: each comes from the answer if it holds a usable one, else
// from the preview. One answer can therefore pair the preview's room with its own slug.
TEST(InviteJoinTargets, TheAnswersRoomAndCommunityElseThePreviews) {
  InvitePreview preview;
  preview.code = "abcd";
  preview.roomId = "!preview:x";
  preview.slug = "preview";
  using Targets = std::pair<std::optional<std::string>, std::optional<std::string>>;
  struct Case {
    const char* answer;
    Targets targets;
  };
  // The slug may be nested in "community" or stand at the top level. A value of the wrong type
  // counts as absent: the numeric room_id 7 falls back to the preview's room.
  const Case cases[] = {
      {R"({"room_id":"!r:x","community":{"slug":"arte"}})", {"!r:x", "arte"}},
      {R"({"slug":"zine"})", {"!preview:x", "zine"}},
      {R"({"community":{"name":"no slug"},"room_id":7})", {"!preview:x", "preview"}},
      {"{}", {"!preview:x", "preview"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(inviteJoinTargets(parseJson(c.answer).as_object(), preview), c.targets) << c.answer;
  InvitePreview bare;
  bare.code = "abcd";
  EXPECT_EQ(inviteJoinTargets(JsonObject{}, bare), Targets{}) << "nowhere to go";
}

// A window manager that counts its calls and can fail.
struct FakeWindow : WindowManagerOps {
  // While fail is set isFullscreen() throws, which makes the first question put to the window
  // manager go wrong.
  bool full = false, maximized = false, fail = false;
  // Counts setFullscreen() calls in both directions; maximize() is not counted.
  int switches = 0;
  bool isFullscreen() const override {
    if (fail) throw std::runtime_error("no window manager");
    return full;
  }
  bool isMaximized() const override { return maximized; }
  // Going full screen loses the maximized state and coming back does not restore it, so a true
  // value afterwards shows that maximize() was called.
  void setFullscreen(bool on) override {
    ++switches;
    full = on;
    if (on) maximized = false;
  }
  void maximize() override { maximized = true; }
};

TEST(WindowFullscreenSwitch, SettingTheSameStateTwiceDoesNothingAndErrorsAreIgnored) {
  FakeWindow w;
  w.maximized = true;
  // The instance is shared by the whole process and is given a pointer to the local w, so the test
  // must uninstall it before w goes out of scope.
  WindowFullscreen& fullscreen = WindowFullscreen::instance();
  fullscreen.install(&w);
  fullscreen.set(true);
  fullscreen.set(true);
  EXPECT_EQ(w.switches, 1);
  EXPECT_TRUE(w.full);
  fullscreen.set(false);
  fullscreen.set(false);
  EXPECT_EQ(w.switches, 2);
  EXPECT_TRUE(w.maximized) << "maximized again as it was before";
  // The exception stays inside set(), and the count of 2 shows that no switch was tried after it.
  w.fail = true;
  EXPECT_NO_THROW(fullscreen.set(true));
  EXPECT_EQ(w.switches, 2);
  fullscreen.uninstall(&w);
  // Cleared so that the unchanged count below is due to the uninstall and not to another
  // exception.
  w.fail = false;
  fullscreen.set(true);
  EXPECT_EQ(w.switches, 2) << "nothing installed: nothing happens";
}

}  // namespace
}  // namespace tolvek
