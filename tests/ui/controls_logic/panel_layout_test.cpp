// The persisted panel arrangement: restoring damaged texts, dragging with overshoot and collapse,
// what is saved when, and the profile panel's width rule; the resize cursor; rail decisions.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ui/components/panel_layout.h"
#include "ui/components/rail_state.h"

namespace tolvek {
namespace {

// Stands in for the settings storage: a map holds the current texts and a list keeps each text
// saved, so a test can check both what was written and how often. PanelLayout reads its text
// through the first callback when it is opened and writes through the second. Both callbacks point
// back to the Store, so it must be declared before the layout and outlive it. Drags change the
// widths in memory and endDrag saves them, while the resets and changed choices save directly. The
// later tests cover plain functions for the cursor and the rail, which need no store.
struct Store {
  std::map<std::string, std::string> values;
  std::vector<std::string> saves;
  PanelLayout open(std::optional<std::string> text = std::nullopt) {
    if (text) values["layout"] = *text;
    return PanelLayout(
        [this](const std::string& key) -> std::optional<std::string> {
          auto it = values.find(key);
          return it == values.end() ? std::nullopt : std::optional(it->second);
        },
        [this](const std::string& key, const std::string& text) {
          values[key] = text;
          saves.push_back(text);
        });
  }
};

// One bad member does not spoil the others. In the fifth case the sidebar is a string and falls
// back to 320, while 250.5 is kept; the collapsed flag 1 is not a boolean and counts as false; the
// number 3 is dropped from the open set. Numbers out of range are clamped instead: 1000 becomes
// 480 and 10 becomes 200.
TEST(PanelLayout, RestoresClampsAndFallsBackMemberByMember) {
  struct Case {
    const char* text;
    double sidebar, members;
    bool collapsed;
    std::vector<std::string> open;
    // Empty means that no choice was made. The older-looking "profile" member counts only when it
    // is false, which reads as closed; true leaves the choice empty.
    std::optional<bool> profile;
  } cases[] = {
      {R"({"sidebar":1000,"members":10})", 480, 200, false, {}, std::nullopt},
      {"not json", 320, 232, false, {}, std::nullopt},
      {"[1,2]", 320, 232, false, {}, std::nullopt},
      {R"({"sidebar":"300","members":250.5,"membersCollapsed":1,"membersOpen":["b",3,"a"],"profileChoice":"open"})",
       320, 250.5, false, {"a", "b"}, true},
      {R"({"membersCollapsed":true,"membersOpen":"x","profileChoice":"closed"})", 320, 232, true, {}, false},
      {R"({"profileChoice":"maybe","profile":false})", 320, 232, false, {}, false},
      {R"({"profile":true})", 320, 232, false, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    Store store;
    PanelLayout layout = store.open(c.text);
    EXPECT_EQ(layout.sidebarWidth(), c.sidebar) << c.text;
    EXPECT_EQ(layout.membersWidth(), c.members) << c.text;
    EXPECT_EQ(layout.membersCollapsed(), c.collapsed) << c.text;
    EXPECT_EQ(std::vector<std::string>(layout.membersOpen().begin(), layout.membersOpen().end()), c.open) << c.text;
    EXPECT_EQ(layout.profileChoice(), c.profile) << c.text;
    EXPECT_TRUE(store.saves.empty()) << "nothing is written at construction";
  }
}

TEST(PanelLayout, SavedJsonHasFixedOrderSortedOpenSetAndLeavesOutDefaults) {
  Store store;
  PanelLayout layout = store.open();
  EXPECT_EQ(layout.toJson(), R"({"sidebar":320.0,"members":232.0,"membersOpen":[]})");
  layout.setMembersOpen("!zeta:x", true);
  layout.setMembersOpen("!alpha:x", true);
  layout.setMembersOpen("!alpha:x", true);  // no change: no save
  layout.setProfileOpen(false);
  // Four calls but three saves, as the repeated "!alpha:x" changed nothing. It is an ASSERT
  // because back() on an empty list is undefined.
  ASSERT_EQ(store.saves.size(), 3u);
  EXPECT_EQ(store.saves.back(),
            R"({"sidebar":320.0,"members":232.0,"membersOpen":["!alpha:x","!zeta:x"],"profileChoice":"closed"})");
}

// The drag keeps an unclamped position beside the visible width: 320 + 260 = 580, then 530, both
// shown as 480. Listeners hear of the first change only, as the second leaves the width alone.
// endDrag discards the overshoot, so the next -10 counts from 480.
TEST(PanelLayout, SidebarOvershootMustComeBackBeforeTheWidthMoves) {
  Store store;
  PanelLayout layout = store.open();
  int notified = 0;
  auto sub = layout.listen([&] { ++notified; });
  layout.dragSidebar(260);  // 580: 100 past the maximum
  EXPECT_EQ(layout.sidebarWidth(), 480);
  layout.dragSidebar(-50);  // 530: still past it
  EXPECT_EQ(layout.sidebarWidth(), 480);
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(store.saves.empty()) << "a drag saves only when it ends";
  layout.endDrag();
  EXPECT_EQ(store.saves.size(), 1u);
  layout.dragSidebar(-10);  // a new drag starts from the width
  EXPECT_EQ(layout.sidebarWidth(), 470);
  layout.resetSidebarWidth();
  EXPECT_EQ(layout.sidebarWidth(), 320);
  // The -10 drag was never ended and so never saved. The second save comes from the reset.
  EXPECT_EQ(store.saves.size(), 2u);
}

TEST(PanelLayout, MembersCollapseBelow150AndComeBackAtLeast200) {
  Store store;
  PanelLayout layout = store.open();
  layout.dragMembers(-50);  // 182: narrower than 200 but not collapsed
  EXPECT_FALSE(layout.membersCollapsed());
  EXPECT_EQ(layout.membersWidth(), 200);
  // Counted from the unclamped 182 and not from the visible 200: 182 - 33 = 149, just below the
  // limit of 150.
  layout.dragMembers(-33);  // 149
  EXPECT_TRUE(layout.membersCollapsed());
  EXPECT_EQ(layout.membersWidth(), 200) << "the remembered width stays";
  layout.endDrag();
  EXPECT_EQ(store.saves.back(), R"({"sidebar":320.0,"members":200.0,"membersCollapsed":true,"membersOpen":[]})");
  layout.dragMembers(80);  // from the 56 px strip: 136, still collapsed
  EXPECT_TRUE(layout.membersCollapsed());
  layout.dragMembers(20);  // 156: back, at no less than 200
  EXPECT_FALSE(layout.membersCollapsed());
  EXPECT_EQ(layout.membersWidth(), 200);
  layout.endDrag();
  // 200 - 200 = 0, far below 150, which collapses the panel again so that the reset can be seen to
  // bring it back.
  layout.dragMembers(-200);
  layout.endDrag();
  ASSERT_TRUE(layout.membersCollapsed());
  layout.resetMembersWidth();
  EXPECT_FALSE(layout.membersCollapsed());
  EXPECT_EQ(layout.membersWidth(), 232);
}

TEST(PanelLayout, ProfileShownByChoiceElseFrom721) {
  Store store;
  PanelLayout layout = store.open();
  EXPECT_FALSE(layout.profileShownIn(720));
  EXPECT_TRUE(layout.profileShownIn(721));
  layout.setProfileOpen(false);
  EXPECT_FALSE(layout.profileShownIn(2000));
  layout.setProfileOpen(true);
  EXPECT_TRUE(layout.profileShownIn(300));
  // Clearing the choice hands the decision back to the width, so 721 shows the panel again.
  layout.setProfileOpen(std::nullopt);
  EXPECT_TRUE(layout.profileShownIn(721));
}

// The arguments are at the minimum, at the maximum, and whether the panel grows to the left, which
// swaps the two arrows. Both limits at once give the two-way cursor.
TEST(ResizeCursor, PointsTheWayTheWidthCanStillMove) {
  EXPECT_EQ(resizeCursorFor(false, false, false), ResizeCursor::both);
  EXPECT_EQ(resizeCursorFor(true, true, true), ResizeCursor::both);
  EXPECT_EQ(resizeCursorFor(true, false, false), ResizeCursor::right) << "a sidebar at its minimum";
  EXPECT_EQ(resizeCursorFor(false, true, false), ResizeCursor::left);
  EXPECT_EQ(resizeCursorFor(true, false, true), ResizeCursor::left) << "a collapsed members panel";
  EXPECT_EQ(resizeCursorFor(false, true, true), ResizeCursor::right);
}

TEST(Rail, BadgeTextPillAndCornerMark) {
  EXPECT_EQ(badgeText(1), "1");
  EXPECT_EQ(badgeText(99), "99");
  EXPECT_EQ(badgeText(100), "99+");
  EXPECT_EQ(badgeText(150), "99+");
  // The first argument that is true decides, giving 32, 20 or 8, and with none true the pill has
  // no height.
  EXPECT_EQ(railPillHeight(true, true, true), 32);
  EXPECT_EQ(railPillHeight(true, false, false), 32);
  EXPECT_EQ(railPillHeight(false, true, true), 20);
  EXPECT_EQ(railPillHeight(false, false, true), 8);
  EXPECT_EQ(railPillHeight(false, false, false), 0);
  EXPECT_TRUE(railPillAccent(true));
  EXPECT_FALSE(railPillAccent(false));
  EXPECT_EQ(railCornerMark(0, true), RailCornerMark::callMark);
  // A count above zero wins over the call mark when both apply.
  EXPECT_EQ(railCornerMark(1, true), RailCornerMark::badge);
  EXPECT_EQ(railCornerMark(0, false), RailCornerMark::none);
}

}  // namespace
}  // namespace tolvek
