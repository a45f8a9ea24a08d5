// What the shell shows: the breakpoint, the main pane, the corrections of vanished rooms and
// groups, the call stage, and the followers of call errors and full screen.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/model/room.h"
#include "shell/nav.h"
#include "shell/shell_links.h"
#include "shell/shell_plan.h"

namespace tolvek {
namespace {

// Answers closed for any room and ignores writes, so a plan depends on nav, the rooms, the call
// and the width.
struct NoPanels : MembersPanels {
  bool membersOpenFor(const std::string&) const override { return false; }
  void setMembersOpen(const std::string&, bool) override {}
};

// A group "!g" with a text channel "!t" and a voice channel "!v", and a direct room "!dm".
struct PlanFixture : ::testing::Test {
  NoPanels panels;
  Nav nav{panels};
  // The lookup and the hub resolver read this map at each call, so a test can erase or change a
  // room after SetUp and the next plan sees it. A room that was left is still found until it is
  // erased.
  std::map<std::string, std::shared_ptr<Room>> rooms;
  RoomLookup lookup = [this](const std::string& id) -> std::shared_ptr<Room> {
    auto it = rooms.find(id);
    return it == rooms.end() ? nullptr : it->second;
  };

  // Without a kind the result is a plain room, which serves as a group or a direct room. An id
  // already in the map gets a new room in place of the old one.
  std::shared_ptr<Room> add(const std::string& id, const char* kind = nullptr, const char* parent = nullptr) {
    auto r = std::make_shared<Room>(id);
    r->membership = Membership::join;
    if (kind) {
      r->roomType = "zentor.channel";
      r->channelKind = kind;
    }
    if (parent) r->parent = parent;
    rooms[id] = r;
    return r;
  }
  void SetUp() override {
    add("!g");
    add("!t", "text", "!g");
    add("!v", "voice", "!g");
    add("!dm")->isDirect = true;
    // A channel leads to its parent, "!t" to "!g"; a room without a parent is its own hub; a
    // direct or unknown room has none.
    nav.setHubResolver([this](std::string_view id) -> std::optional<std::string> {
      auto r = lookup(std::string(id));
      if (!r || r->isDirect) return std::nullopt;
      return r->parent ? *r->parent : r->id;
    });
  }
  // Planning may also correct nav, so a call to this can change the selection and is not a mere
  // reading.
  ShellPlan plan(double width = 1200, ShellCall call = {}) { return planShell(nav, lookup, call, width); }
};

using ShellLayout = PlanFixture;
using ShellLinks = PlanFixture;

// The limit itself is wide and fractions are not rounded up: 851.5 is still narrow. Below it there
// is space for one pane, and whether a room is selected decides between sidebar and chat.
TEST_F(ShellLayout, TheBreakpointIs852LogicalPixels) {
  EXPECT_TRUE(isNarrowWidth(851));
  EXPECT_FALSE(isNarrowWidth(852));
  EXPECT_TRUE(isNarrowWidth(851.5));
  EXPECT_EQ(plan(851).arrangement, ShellArrangement::narrowSide) << "home, nothing selected: rail and sidebar";
  EXPECT_EQ(plan(852).arrangement, ShellArrangement::wide);
  nav.openRoom("!dm");
  EXPECT_EQ(plan(851).arrangement, ShellArrangement::narrowMain) << "a room: rail and chat";
}

// The cases share one nav and run in order, so each also shows that a page replaces what the one
// before had selected.
TEST_F(ShellLayout, TheMainPaneFollowsTheSelection) {
  struct Case {
    const char* what;
    std::function<void(Nav&)> go;
    MainPane pane;
  };
  const Case cases[] = {
      {"home", [](Nav& n) { n.openFriends(1); }, MainPane::friends},
      {"a direct room", [](Nav& n) { n.openRoom("!dm"); }, MainPane::chat},
      {"a text channel", [](Nav& n) { n.openRoom("!t"); }, MainPane::chat},
      {"a voice channel", [](Nav& n) { n.openRoom("!v"); }, MainPane::voiceChannel},
      {"communities", [](Nav& n) { n.openCommunity("c"); }, MainPane::communities},
      {"exploring groups", [](Nav& n) { n.openExplore(); }, MainPane::groups},
  };
  for (const auto& c : cases) {
    c.go(nav);
    EXPECT_EQ(plan().pane, c.pane) << c.what;
  }
  nav.openRoom("!v");
  EXPECT_EQ(plan().voiceParent, rooms["!g"]);
}

TEST_F(ShellLayout, AGroupWithoutARoomShowsItsOwnRoomWideAndItsSidebarNarrow) {
  nav.openRoom("!t");
  // Drops the room but keeps its group "!g", the state that the two widths treat differently.
  nav.openRoom(std::nullopt);
  ShellPlan narrow = plan(800);
  EXPECT_EQ(narrow.arrangement, ShellArrangement::narrowSide);
  EXPECT_EQ(nav.room(), std::nullopt);
  // The lambda runs at once and confines the listener to the wide plan. The counter is declared
  // before the subscription and so outlives it.
  const int before = [&] {
    int n = 0;
    Subscription s = nav.listen([&] { ++n; });
    ShellPlan wide = plan(1200);
    EXPECT_EQ(wide.room, rooms["!g"]);
    EXPECT_EQ(wide.pane, MainPane::chat);
    return n;
  }();
  EXPECT_EQ(before, 0) << "the correction is quiet";
  // The choice is written back to nav, not just returned in the plan.
  EXPECT_EQ(nav.room(), "!g");
}

TEST_F(ShellLayout, VanishedRoomsAndGroupsAreDroppedSilently) {
  nav.openRoom("!t");
  int told = 0;
  Subscription s = nav.listen([&] { ++told; });
  // Two ways to vanish: the channel is gone from the map, while the group is still there but no
  // longer joined. Both must be dropped from nav without telling the listener.
  rooms.erase("!t");
  rooms["!g"]->membership = Membership::leave;
  ShellPlan p = plan(800);
  EXPECT_EQ(nav.room(), std::nullopt);
  EXPECT_EQ(nav.group(), std::nullopt);
  EXPECT_EQ(p.pane, MainPane::groups) << "the section's own page";
  EXPECT_EQ(told, 0);

  add("!c", "text", "!g");
  nav.openRoom("!dm");
  nav.setGroupQuietly("!c");  // a channel is never a group
  // The returned plan is not needed; the call is made for its correction of nav.
  plan();
  EXPECT_EQ(nav.group(), std::nullopt);
}

TEST_F(ShellLayout, TheStageFillsTheWindowOnlyWithACallRoomAndTheFlag) {
  nav.openRoom("!dm");
  // The fields are whether the call is active, its room, and the full screen flag of the stage.
  // With all three given, the stage covers even the selected "!dm".
  ShellCall call{true, "!v", true};
  ShellPlan p = plan(1200, call);
  EXPECT_EQ(p.arrangement, ShellArrangement::stage);
  EXPECT_TRUE(p.callOnScreen);
  call.stageFullscreen = false;
  p = plan(1200, call);
  EXPECT_EQ(p.arrangement, ShellArrangement::wide);
  EXPECT_FALSE(p.callOnScreen) << "another room shows: the floating window appears";
  nav.openRoom("!v");
  EXPECT_TRUE(plan(1200, call).callOnScreen) << "viewing the call's room";
  call = {false, "!v", true};
  EXPECT_EQ(plan(1200, call).arrangement, ShellArrangement::wide) << "an idle call has no stage";
  // The call is made active again on the next line with its flag still set, so the missing room is
  // the one thing that prevents the stage.
  rooms.erase("!v");
  call.active = true;
  EXPECT_EQ(plan(1200, call).arrangement, ShellArrangement::wide) << "no stage for a room the client lost";
}

// Toasts go by the count and not the text, so the same words need a higher count to show again.
// The full screen follower starts from false, so a first false is no change and returns nothing.
TEST(ShellFollowers, OneToastPerErrorCountAndFullScreenOnlyOnChange) {
  CallErrorToasts toasts;
  EXPECT_EQ(toasts.next(std::nullopt, 0), std::nullopt);
  EXPECT_EQ(toasts.next("Falhou", 1), "Falhou");
  EXPECT_EQ(toasts.next("Falhou", 1), std::nullopt) << "the same count is not shown twice";
  EXPECT_EQ(toasts.next("Outra", 2), "Outra");
  EXPECT_EQ(toasts.next(std::nullopt, 3), std::nullopt) << "a count without a text shows nothing";

  FullscreenFollower full;
  EXPECT_EQ(full.next(false), std::nullopt);
  EXPECT_EQ(full.next(true), true);
  EXPECT_EQ(full.next(true), std::nullopt);
  EXPECT_EQ(full.next(false), false);
  EXPECT_EQ(full.next(false), std::nullopt);
}

// The event id is kept in SearchJump until the room takes it. Asking for "!dm" gives nothing and
// leaves the jump for "!t" in place; taking it with the right room clears it.
TEST_F(ShellLinks, ARoomLinkJumpsThenOpensAndAnUnknownRoomDoesNothing) {
  EXPECT_TRUE(openShellLink("tolvek://room/!t/$ev1", nav, lookup, {}));
  EXPECT_EQ(nav.room(), "!t");
  EXPECT_EQ(SearchJump::pendingRoom(), "!t");
  EXPECT_EQ(SearchJump::take("!dm"), std::nullopt);
  EXPECT_EQ(SearchJump::take("!t"), "$ev1");
  EXPECT_EQ(SearchJump::take("!t"), std::nullopt) << "taken once";

  // A refused link must leave no trace: the same room, the same history depth and no pending jump.
  const size_t depth = nav.backDepth();
  EXPECT_FALSE(openShellLink("tolvek://room/!unknown/$ev2", nav, lookup, {}));
  EXPECT_EQ(nav.room(), "!t");
  EXPECT_EQ(nav.backDepth(), depth);
  EXPECT_EQ(SearchJump::pendingRoom(), std::nullopt);

  // The room "!dm" is known, so the refusal comes from the first action answering false. The calls
  // above leave that action empty, which does not block them.
  bool mounted = false;
  EXPECT_FALSE(openShellLink("tolvek://room/!dm", nav, lookup, {[&] { return mounted; }, {}}))
      << "a shell that is gone does nothing";
}

// The slug is lowered before nav gets it, "Pixel_Art" becoming "pixel_art". An invite link passes
// its code to the second action, and a link of no known form returns false without calling it.
TEST_F(ShellLinks, CommunityLinksAreLowerCasedAndInvitesGoToTheDialog) {
  EXPECT_TRUE(openShellLink("tolvek://c/Pixel_Art", nav, lookup, {}));
  EXPECT_EQ(nav.view(), CommunityView::community);
  EXPECT_EQ(nav.slug(), "pixel_art");

  std::string invited;
  ShellLinkActions actions{{}, [&](const std::string& code) { invited = code; }};
  EXPECT_FALSE(openShellLink("https://example.org/nothing", nav, lookup, actions));
  EXPECT_EQ(invited, "");
  EXPECT_TRUE(openShellLink("https://tolvek.app/i/abcd1234", nav, lookup, actions));
  EXPECT_EQ(invited, "abcd1234");
}

}  // namespace
}  // namespace tolvek
