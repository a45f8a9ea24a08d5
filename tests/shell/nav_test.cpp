// The navigation state: places, history, groups and the members-panel switch.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "shell/nav.h"

namespace tolvek {
namespace {

// The open members panels as a layout keeps them, with the writes it was asked for.
struct FakePanels : MembersPanels {
  // Holds the keys Nav passes in, which for a channel is the group's id and not the channel's own.
  std::set<std::string> open;
  int writes = 0;
  bool membersOpenFor(const std::string& key) const override { return open.count(key) > 0; }
  void setMembersOpen(const std::string& key, bool on) override {
    // Setting the value a key already has is no write, so the counter shows real changes only.
    if (on == membersOpenFor(key)) return;
    ++writes;
    if (on) {
      open.insert(key);
    } else {
      open.erase(key);
    }
  }
};

// A Nav whose hub resolver reads a map of channel -> group that a test may change later.
struct NavFixture : ::testing::Test {
  // Members are made in the order they are declared, and nav is built from panels, so panels has
  // to come first. The subscription comes after both nav and the counter it raises.
  FakePanels panels;
  Nav nav{panels};
  std::map<std::string, std::string> hubs;
  int notified = 0;
  Subscription sub = nav.listen([this] { ++notified; });

  void SetUp() override {
    nav.setHubResolver([this](std::string_view id) -> std::optional<std::string> {
      auto it = hubs.find(std::string(id));
      // An id missing from the map has no group. This is how the tests make a direct room such as
      // !dm.
      if (it == hubs.end()) return std::nullopt;
      return it->second;
    });
  }
};

using NavHistory = NavFixture;
using NavGroups = NavFixture;
using NavCommunities = NavFixture;

TEST_F(NavHistory, BackAndForwardWalkThePlacesAndANewPlaceClearsForward) {
  nav.openRoom("!a");
  nav.openRoom("!b");
  nav.openRoom("!c");
  // Opening a place puts the one just left on the back stack; C is the current place and isn't
  // counted.
  EXPECT_EQ(nav.backDepth(), 3u) << "home, A and B";
  EXPECT_FALSE(nav.canGoForward());

  nav.goBack();
  EXPECT_EQ(nav.room(), "!b");
  EXPECT_TRUE(nav.canGoForward());
  nav.goBack();
  EXPECT_EQ(nav.room(), "!a");
  nav.goForward();
  EXPECT_EQ(nav.room(), "!b");
  EXPECT_EQ(nav.forwardDepth(), 1u) << "C is still ahead";

  // Here B is current with C ahead. Opening D drops C and puts B behind D, so the three steps back
  // give B, A and home.
  nav.openRoom("!d");
  EXPECT_FALSE(nav.canGoForward()) << "a new place drops what was ahead";
  nav.goBack();
  EXPECT_EQ(nav.room(), "!b");
  nav.goBack();
  nav.goBack();
  EXPECT_EQ(nav.room(), std::nullopt);
  EXPECT_EQ(nav.section(), Nav::kHome);
  EXPECT_FALSE(nav.canGoBack());
}

TEST_F(NavHistory, AHundredAndOnePlacesKeepTheNewestHundred) {
  for (int i = 1; i <= 101; ++i) nav.openRoom("!r" + std::to_string(i));
  // 101 rooms leave 101 places behind, home and r1 to r100, and the cap of 100 drops the oldest.
  EXPECT_EQ(nav.backDepth(), 100u);
  while (nav.canGoBack()) nav.goBack();
  EXPECT_EQ(nav.room(), "!r1") << "the start (home) fell off; r1 is the oldest kept";
  EXPECT_EQ(nav.forwardDepth(), 100u) << "the forward stack takes every step back";
}

// A tab is stored with its place but left out when two places are compared. Switching tabs
// therefore updates the current place, and the entry made on leaving holds the last tab, here 1,
// not the first.
TEST_F(NavHistory, TabsMakeNoEntryButGoingBackRestoresThem) {
  nav.openFriends(0);
  const size_t depth = nav.backDepth();
  nav.openFriends(2);
  nav.openFriends(1);
  EXPECT_EQ(nav.backDepth(), depth) << "a tab switch is the same place";
  nav.openRoom("!a");
  nav.goBack();
  EXPECT_EQ(nav.friendsTab(), 1) << "the tab that showed when the room was opened";
  nav.openFriends(0);
  EXPECT_TRUE(nav.canGoForward()) << "a tab switch keeps the forward history";

  nav.openCommunities(0);
  const size_t communities = nav.backDepth();
  nav.openCommunities(2);
  EXPECT_EQ(nav.backDepth(), communities);
  EXPECT_EQ(nav.communitiesTab(), 2);
}

TEST_F(NavHistory, GoingBackWithNothingBehindNeitherChangesNorNotifies) {
  nav.goBack();
  nav.goForward();
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(nav.room(), std::nullopt);
}

TEST_F(NavHistory, EveryOperationNotifiesOnceAndARebuildRequestRecordsNothing) {
  nav.openRoom("!a");
  nav.openExplore();
  nav.openCommunity("c");
  nav.goBack();
  EXPECT_EQ(notified, 4);
  const size_t depth = nav.backDepth(), ahead = nav.forwardDepth();
  // A notification is also the moment when the current place is compared with the last one.
  // Nothing has moved since goBack(), so listeners are told but both stacks keep their size.
  nav.notifyListeners();
  EXPECT_EQ(notified, 5);
  EXPECT_EQ(nav.backDepth(), depth);
  EXPECT_EQ(nav.forwardDepth(), ahead);
}

TEST_F(NavHistory, QuietCorrectionsAreTheBaselineOfTheNextComparison) {
  nav.openRoom("!gone");
  const size_t depth = nav.backDepth();
  nav.setRoomQuietly(std::nullopt);  // the room vanished from the client
  EXPECT_EQ(notified, 1) << "corrections do not notify";
  // The depth is 1 after opening the room. The quiet change leaves it alone, and this notification
  // finds home where !gone was and makes it 2. openFriends() then lands on the same home and adds
  // nothing.
  nav.notifyListeners();
  EXPECT_EQ(nav.backDepth(), depth + 1) << "home again, now compared against the room";
  nav.openFriends();
  EXPECT_EQ(nav.backDepth(), depth + 1) << "the corrected place is not a second entry";
}

TEST_F(NavGroups, AChannelSelectsItsGroupAndIsReopenedUnlessItMoved) {
  // The group's own room maps to itself, so it counts as part of the group like a channel does.
  hubs = {{"!chan", "!g"}, {"!g", "!g"}};
  nav.openRoom("!chan");
  EXPECT_EQ(nav.group(), "!g");
  EXPECT_EQ(nav.section(), Nav::kGroups);
  EXPECT_EQ(nav.lastRoomOf("!g"), "!chan");

  nav.openFriends();
  EXPECT_EQ(nav.group(), "!g") << "the friends page keeps the group";
  // The room last opened in the group was remembered on opening, and it still resolves to !g, so
  // it is preferred to the group's own room.
  nav.openGroup("!g");
  EXPECT_EQ(nav.room(), "!chan");

  nav.openFriends();
  // The memory still names !chan; it is the resolver, asked again on opening, that rules it out.
  hubs["!chan"] = "!other";  // moved out of the group meanwhile
  nav.openGroup("!g");
  EXPECT_EQ(nav.room(), "!g") << "the group's own room";

  nav.openGroup("!h");
  EXPECT_EQ(nav.room(), "!h") << "no remembered room: the group room itself";
}

TEST_F(NavGroups, ADirectRoomLeavesTheGroupsSectionButNotTheCommunitiesOne) {
  hubs = {{"!chan", "!g"}};
  nav.openRoom("!chan");
  nav.openRoom("!dm");
  EXPECT_EQ(nav.section(), Nav::kHome);
  EXPECT_EQ(nav.group(), std::nullopt);

  // Coming from a community page the section stays, unlike in the groups section above, but the
  // page shown falls back to the communities home.
  nav.openPost(7, "c");
  nav.openRoom("!dm");
  EXPECT_EQ(nav.section(), Nav::kCommunities);
  EXPECT_EQ(nav.view(), CommunityView::home);
}

TEST_F(NavGroups, OpeningNoRoomClearsOnlyTheRoom) {
  hubs = {{"!chan", "!g"}};
  nav.openRoom("!chan");
  // Passing no room is a valid call that leaves the group selected with nothing open in it.
  nav.openRoom(std::nullopt);
  EXPECT_EQ(nav.room(), std::nullopt);
  EXPECT_EQ(nav.group(), "!g");
  EXPECT_EQ(nav.section(), Nav::kGroups);
}

// Both clear the group, but exploring stays in the groups section while closing goes home to the
// first friends tab.
TEST_F(NavGroups, CloseGroupAndExploreClearTheGroup) {
  hubs = {{"!chan", "!g"}};
  nav.openRoom("!chan");
  nav.openExplore();
  EXPECT_EQ(nav.group(), std::nullopt);
  EXPECT_EQ(nav.section(), Nav::kGroups);
  nav.openRoom("!chan");
  nav.closeGroup();
  EXPECT_EQ(nav.group(), std::nullopt);
  EXPECT_EQ(nav.section(), Nav::kHome);
  EXPECT_EQ(nav.friendsTab(), 0);
}

// The switch is stored under the id the resolver gives, so !c1, !c2 and !g share one entry. A room
// without a group, such as !dm, uses its own id.
TEST_F(NavGroups, TheMembersSwitchIsSharedByAGroupAndItsChannels) {
  hubs = {{"!c1", "!g"}, {"!c2", "!g"}, {"!g", "!g"}};
  nav.setMembersOpen("!c1", true);
  EXPECT_TRUE(nav.membersOpen("!c2"));
  EXPECT_TRUE(nav.membersOpen("!g"));
  EXPECT_EQ(panels.open, std::set<std::string>{"!g"});
  nav.setMembersOpen("!dm", true);
  EXPECT_TRUE(nav.membersOpen("!dm"));
  EXPECT_FALSE(nav.membersOpen("!dm2"));
  nav.setMembersOpen("!c2", false);
  EXPECT_FALSE(nav.membersOpen("!c1"));
  // The three changes are !g on, !dm on and !g off; the reads in between write nothing.
  EXPECT_EQ(panels.writes, 3);
}

TEST_F(NavCommunities, PagesArePlacesAndBackFromCommunityFollowsTheSlug) {
  nav.openCommunities();
  nav.openCommunity("c");
  nav.openPost(1);
  nav.openPost(2);
  EXPECT_EQ(nav.slug(), "c") << "a post without a slug keeps the community";
  nav.openInbox();
  nav.openModeration("c");
  // Behind the moderation page lie home, the communities home, community c, posts 1 and 2 and the
  // inbox. Two posts of one community are separate places.
  EXPECT_EQ(nav.backDepth(), 6u);
  nav.backFromCommunity();
  EXPECT_EQ(nav.view(), CommunityView::community);

  // A second Nav starts with its own empty history and no slug; it shares only the panels.
  Nav other{panels};
  other.openPost(9, std::nullopt, "cm1");
  EXPECT_EQ(other.commentId(), "cm1");
  other.backFromCommunity();
  EXPECT_EQ(other.view(), CommunityView::home) << "a post opened without any slug";
  // Going back to the communities home also clears the post and the comment, so neither lingers
  // behind the page.
  EXPECT_EQ(other.postId(), std::nullopt);
  EXPECT_EQ(other.commentId(), std::nullopt);

  other.openInbox();
  other.backFromCommunity();
  EXPECT_EQ(other.view(), CommunityView::home);
}

TEST_F(NavCommunities, TheSlugOfTheInboxAndHomeIsNoPartOfThePlace) {
  nav.openCommunity("a");
  nav.openInbox();
  // Two places lie behind the inbox here: home and community a. Opening b adds the inbox to them,
  // and the second inbox adds b, which makes the two more expected below.
  const size_t depth = nav.backDepth();
  nav.openCommunity("b");
  nav.openInbox();  // inbox again, with another slug behind it
  EXPECT_EQ(nav.backDepth(), depth + 2);
  nav.openCommunities();
  nav.openCommunity("a");
  nav.openCommunity("a");
  EXPECT_EQ(nav.backDepth(), depth + 4) << "the same community twice is one place";
}

TEST_F(NavCommunities, TheNarrowShellShowsTheMainPaneForRoomsPagesAndExplore) {
  struct Case {
    const char* what;
    std::function<void(Nav&)> go;
    bool main;
  };
  hubs = {{"!chan", "!g"}};
  const Case cases[] = {
      {"home", [](Nav& n) { n.openFriends(); }, false},
      {"a room", [](Nav& n) { n.openRoom("!dm"); }, true},
      {"communities home", [](Nav& n) { n.openCommunities(); }, false},
      {"a community", [](Nav& n) { n.openCommunity("c"); }, true},
      {"exploring groups", [](Nav& n) { n.openExplore(); }, true},
      {"a group without a room", [](Nav& n) { n.openRoom("!chan"); n.openRoom(std::nullopt); }, false},
  };
  for (const auto& c : cases) {
    // The rows share one nav, so each starts where the one before ended and has to reach its place
    // by itself. The last row opens a channel first, only to select its group.
    c.go(nav);
    EXPECT_EQ(nav.showsMainNarrow(), c.main) << c.what;
  }
}

TEST(WindowTitleValue, EqualityLeavesTheAvatarOut) {
  WindowTitle a{"Lobby", std::nullopt, "geral", TitleAvatar{TitleAvatar::Kind::room, "!g"}, "!g"};
  WindowTitle b = a;
  b.avatar = TitleAvatar{TitleAvatar::Kind::room, "!other"};
  EXPECT_EQ(a, b);
  // Equal values must have equal hashes, so the hash has to leave the avatar out as well.
  EXPECT_EQ(hashOf(a), hashOf(b));
  b.subtitle.reset();
  EXPECT_NE(a, b);

  FakePanels panels;
  Nav nav{panels};
  EXPECT_EQ(nav.title().value().text, "Tolvek");
  int told = 0;
  Subscription s = nav.title().listen([&] { ++told; });
  // This title differs from the initial "Tolvek" and gives the one notification. The next one
  // differs only in its avatar, so it compares equal and the listener isn't called.
  nav.setTitle(a);
  WindowTitle again = a;
  again.avatar = TitleAvatar{TitleAvatar::Kind::room, "!new"};
  nav.setTitle(again);
  EXPECT_EQ(told, 1) << "a rebuild that only makes a new avatar says nothing";
}

}  // namespace
}  // namespace tolvek
