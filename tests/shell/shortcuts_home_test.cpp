// Conditional key bindings and the home screen the session calls for.
#include <gtest/gtest.h>

#include <string>

#include "shell/home_choice.h"
#include "shell/when_shortcuts.h"

namespace tolvek {
namespace {

// Covers two small decisions: which binding takes a key press, and which home screen a session
// calls for. The key helper builds a press with both key values alike, handle says whether a
// binding ran, and each action appends to a string that records what ran and in what order.
KeyPress key(unsigned k, bool shift = false) {
  KeyPress p;
  p.keyval = p.baseKeyval = k;
  p.shift = shift;
  return p;
}

TEST(WhenShortcuts, ABindingTakesItsKeyOnlyWhileItsConditionHolds) {
  bool canEdit = false;
  std::string ran;
  KeyCombo up;
  up.key = keysym::kUp;
  KeyCombo shiftDelete;
  shiftDelete.key = keysym::kDelete;
  shiftDelete.shift = true;
  WhenShortcuts s;
  // The condition is asked again at each press, so setting canEdit later is enough for this same
  // binding to start taking Up.
  s.add(up, [&] { ran += "edit;"; }, [&] { return canEdit; });
  s.add(shiftDelete, [&] { ran += "delete;"; }, [] { return true; });

  EXPECT_FALSE(s.handle(key(keysym::kUp))) << "the caret moves in the field";
  EXPECT_EQ(ran, "");
  canEdit = true;
  EXPECT_TRUE(s.handle(key(keysym::kUp)));
  EXPECT_FALSE(s.handle(key(keysym::kDelete))) << "Delete without Shift is the field's";
  EXPECT_TRUE(s.handle(key(keysym::kDelete, true)));
  EXPECT_FALSE(s.handle(key(keysym::kDown)));
  EXPECT_EQ(ran, "edit;delete;");
}

TEST(WhenShortcuts, TheFirstEnabledBindingOfAKeyRuns) {
  std::string ran;
  KeyCombo enter;
  enter.key = keysym::kReturn;
  // All three share one key. The first is disabled, so "b" runs, and "c" must not follow although
  // its condition holds too.
  WhenShortcuts s({{enter, [&] { ran += "a"; }, [] { return false; }},
                   {enter, [&] { ran += "b"; }, [] { return true; }},
                   {enter, [&] { ran += "c"; }, [] { return true; }}});
  EXPECT_TRUE(s.handle(key(keysym::kReturn)));
  EXPECT_EQ(ran, "b");
}

TEST(HomeChoice, FollowsTheSessionAndItsVerifiedFlag) {
  EXPECT_EQ(homeFor(std::nullopt), HomeScreen::login);
  Session s;
  s.userId = "@a:x";
  s.emailVerified = false;
  EXPECT_EQ(homeFor(s), HomeScreen::verifyEmail);
  s.emailVerified = true;
  EXPECT_EQ(homeFor(s), HomeScreen::shell);
}

}  // namespace
}  // namespace tolvek
