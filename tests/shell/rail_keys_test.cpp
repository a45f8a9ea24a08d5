// The rail's number and Tab keys, and the back and forward keys of the window chrome.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "shell/nav.h"
#include "shell/rail_shortcuts.h"

namespace tolvek {
namespace {

// Nav is built on a MembersPanels, so the tests hand it this one: it reports the panel closed for
// any room and drops writes, which leaves key results depending on Nav alone.
struct NoPanels : MembersPanels {
  bool membersOpenFor(const std::string&) const override { return false; }
  void setMembersOpen(const std::string&, bool) override {}
};

// Both key values are the same except for Shift+Tab: there keyval becomes kLeftTab while
// baseKeyval stays kTab, the way X11 reports the shifted key. Tests can therefore pass kTab for
// both directions.
KeyPress ctrl(unsigned key, bool shift = false, bool repeat = false) {
  KeyPress p;
  p.keyval = p.baseKeyval = key;
  if (key == keysym::kTab && shift) p.keyval = keysym::kLeftTab;
  p.ctrl = true;
  p.shift = shift;
  p.repeat = repeat;
  return p;
}

KeyPress alt(unsigned key, bool shift = false, bool repeat = false) {
  KeyPress p;
  p.keyval = p.baseKeyval = key;
  p.alt = true;
  p.shift = shift;
  p.repeat = repeat;
  return p;
}

// Two groups whose own rooms are their hubs; home opens "!dm".
struct RailFixture : ::testing::Test {
  // Declared before nav, because members are constructed in declaration order and nav takes it as
  // an argument.
  NoPanels panels;
  Nav nav{panels};
  RailItems items;
  int homes = 0;
  void SetUp() override {
    // Any other id, "!dm" and "!g3" included, has no hub, so opening it belongs to home and not to
    // a group.
    nav.setHubResolver([](std::string_view id) -> std::optional<std::string> {
      if (id == "!g1" || id == "!g2") return std::string(id);
      return std::nullopt;
    });
    items.groups = {"!g1", "!g2"};
    items.home = [this] {
      ++homes;
      nav.openRoom("!dm");
    };
  }
};

using RailKeys = RailFixture;

// Slot 1 is home and slot n is groups[n - 2]: Ctrl+3 gives groups[1], "!g2". With two groups the
// last slot is 3, so Ctrl+4 and Ctrl+9 return false and leave the selection as it was.
TEST_F(RailKeys, NumbersPickHomeAndGroupsAndPassBeyondTheLastSlot) {
  EXPECT_TRUE(handleRailKey(ctrl(keysym::k0 + 3), nav, items));
  EXPECT_EQ(nav.group(), "!g2");
  EXPECT_TRUE(handleRailKey(ctrl(keysym::k0 + 2), nav, items));
  EXPECT_EQ(nav.group(), "!g1");
  EXPECT_FALSE(handleRailKey(ctrl(keysym::k0 + 4), nav, items)) << "no fourth slot: the key goes on";
  EXPECT_FALSE(handleRailKey(ctrl(keysym::k9), nav, items));
  EXPECT_EQ(nav.group(), "!g1");
  EXPECT_TRUE(handleRailKey(ctrl(keysym::k1), nav, items));
  EXPECT_EQ(homes, 1);
  EXPECT_EQ(nav.room(), "!dm");
  EXPECT_TRUE(handleRailKey(ctrl(keysym::k1, false, true), nav, items)) << "repeats count";
  KeyPress plain = ctrl(keysym::k0 + 2);
  plain.ctrl = false;
  EXPECT_FALSE(handleRailKey(plain, nav, items));
  // An extra modifier makes it a different combination, so Ctrl+Alt+2 is refused although Ctrl+2
  // has a slot.
  KeyPress withAlt = ctrl(keysym::k0 + 2);
  withAlt.alt = true;
  EXPECT_FALSE(handleRailKey(withAlt, nav, items));
}

// The slots are 0 for home, 1 for "!g1" and 2 for "!g2", and a step wraps at both ends: forward
// from 2 lands on 0, backward from 0 lands on 2.
TEST_F(RailKeys, TabCyclesThroughTheSlotsAndWraps) {
  // A fresh Nav already counts as home, before the home callback has run.
  EXPECT_EQ(railShortcutIndex(nav, items.groups), 0);
  EXPECT_TRUE(handleRailKey(ctrl(keysym::kTab), nav, items));
  EXPECT_EQ(nav.group(), "!g1");
  EXPECT_EQ(railShortcutIndex(nav, items.groups), 1);
  EXPECT_TRUE(handleRailKey(ctrl(keysym::kTab, false, true), nav, items)) << "a held key keeps cycling";
  EXPECT_EQ(nav.group(), "!g2");
  EXPECT_TRUE(handleRailKey(ctrl(keysym::kTab), nav, items));
  EXPECT_EQ(homes, 1) << "from the last group to home";
  EXPECT_EQ(nav.section(), Nav::kHome);
  EXPECT_TRUE(handleRailKey(ctrl(keysym::kTab, true), nav, items));
  EXPECT_EQ(nav.group(), "!g2") << "from home back to the last group";
  EXPECT_TRUE(handleRailKey(ctrl(keysym::kTab, true), nav, items));
  EXPECT_EQ(nav.group(), "!g1");
}

// Index -1 means that no slot is current. Tab then enters the cycle at its start, home, and
// Shift+Tab at its end, the last group.
TEST_F(RailKeys, FromOutsideTheSlotsTabGoesHomeAndShiftTabToTheLastGroup) {
  nav.openCommunities();
  EXPECT_EQ(railShortcutIndex(nav, items.groups), -1);
  EXPECT_TRUE(handleRailKey(ctrl(keysym::kTab), nav, items));
  EXPECT_EQ(homes, 1);
  nav.openExplore();
  EXPECT_EQ(railShortcutIndex(nav, items.groups), -1);
  EXPECT_TRUE(handleRailKey(ctrl(keysym::kTab, true), nav, items));
  EXPECT_EQ(nav.group(), "!g2");

  nav.openRoom("!g3");  // a group the rail does not list (no hub known): section home
  nav.openGroup("!g1");
  // Only the list is emptied; nav still stands in "!g1", which now matches no slot. Home is then
  // the sole slot, so both directions run the callback, taking homes from 1 to 3.
  items.groups = {};
  EXPECT_EQ(railShortcutIndex(nav, items.groups), -1) << "the current group is not in the list";
  EXPECT_TRUE(handleRailKey(ctrl(keysym::kTab), nav, items));
  EXPECT_TRUE(handleRailKey(ctrl(keysym::kTab, true), nav, items));
  EXPECT_EQ(homes, 3) << "without groups both go home";
}

TEST(ChromeKeys, AltArrowsStepThroughTheHistoryOnlyWhenThereIsSomewhereToGo) {
  NoPanels panels;
  Nav nav{panels};
  EXPECT_FALSE(handleChromeKey(alt(keysym::kLeft), nullptr)) << "no shell attached";
  EXPECT_FALSE(handleChromeKey(alt(keysym::kRight), nullptr));
  EXPECT_FALSE(handleChromeKey(alt(keysym::kLeft), &nav)) << "the first place: nothing behind";

  // The history is now the starting place, "!a", "!b". Left steps back to "!a" and keeps "!b"
  // ahead, so one Right returns to it and a second finds nothing and is not consumed.
  nav.openRoom("!a");
  nav.openRoom("!b");
  EXPECT_FALSE(handleChromeKey(alt(keysym::kLeft, true), &nav)) << "Shift breaks the combination";
  EXPECT_FALSE(handleChromeKey(alt(keysym::kLeft, false, true), &nav)) << "no auto-repeat";
  EXPECT_EQ(nav.room(), "!b");
  EXPECT_TRUE(handleChromeKey(alt(keysym::kLeft), &nav));
  EXPECT_EQ(nav.room(), "!a");
  EXPECT_TRUE(handleChromeKey(alt(keysym::kRight), &nav));
  EXPECT_EQ(nav.room(), "!b");
  EXPECT_FALSE(handleChromeKey(alt(keysym::kRight), &nav));
  EXPECT_FALSE(handleChromeKey(ctrl(keysym::kLeft), &nav));
}

}  // namespace
}  // namespace tolvek
