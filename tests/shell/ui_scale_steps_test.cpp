// Zoom steps and the zoom keys, without a display.
#include <gtest/gtest.h>

#include <vector>

#include "shell/ui_scale_steps.h"

namespace tolvek {
namespace {

// Checks zoom in three layers: the arithmetic that snaps and steps a factor, the mapping from a
// key press to a target factor, and the logic that reads the current factor and calls a setter.
// The helper builds Ctrl presses; the base key equals the key unless a test gives another, as for
// a shifted key.
KeyPress ctrl(unsigned key, bool repeat = false, bool shift = false, unsigned base = 0) {
  KeyPress p;
  p.keyval = key;
  p.baseKeyval = base ? base : key;
  p.ctrl = true;
  p.shift = shift;
  p.repeat = repeat;
  return p;
}

TEST(UiScaleSteps, NearestAndStep) {
  struct Case {
    double factor;
    double nearest, up, down;
  } cases[] = {
      {1.0, 1.0, 1.1, 0.9},   {1.3, 1.25, 1.5, 1.1},  {0.8, 0.8, 0.9, 0.8},  {1.5, 1.5, 1.5, 1.25},
      {0.5, 0.8, 0.9, 0.8},   {3.0, 1.5, 1.5, 1.25},  {1.15, 1.1, 1.25, 1.0},
      {0.95, 0.9, 1.0, 0.8},  // halfway in decimals; 0.9 is nearer in double precision
  };
  // A step starts from the nearest listed factor, not from the factor itself: 1.3 snaps to 1.25,
  // so up gives 1.5 and down 1.1. At either end the step stays where it is.
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(nearestUiScale(c.factor), c.nearest) << c.factor;
    EXPECT_DOUBLE_EQ(stepUiScale(+1, c.factor), c.up) << c.factor;
    EXPECT_DOUBLE_EQ(stepUiScale(-1, c.factor), c.down) << c.factor;
  }
}

TEST(UiScaleSteps, TargetsOfTheZoomKeys) {
  using namespace keysym;
  EXPECT_DOUBLE_EQ(*uiScaleTarget(ctrl(kEqual), 1.3), 1.5);
  EXPECT_DOUBLE_EQ(*uiScaleTarget(ctrl(kMinus), 1.3), 1.1);
  // Plus typed as Shift with the Equal key: the two key values differ, and Shift must not stop the
  // zoom.
  EXPECT_DOUBLE_EQ(*uiScaleTarget(ctrl(kPlus, false, true, kEqual), 1.0), 1.1);
  EXPECT_DOUBLE_EQ(*uiScaleTarget(ctrl(kKpSubtract, true), 0.9), 0.8);
  EXPECT_DOUBLE_EQ(*uiScaleTarget(ctrl(k0), 1.25), 1.0);
  EXPECT_FALSE(uiScaleTarget(ctrl(k0, true), 1.25)) << "a held Ctrl+0 resets once";
  EXPECT_FALSE(uiScaleTarget(ctrl(kK), 1.0));
  KeyPress plain;
  plain.keyval = plain.baseKeyval = kEqual;
  EXPECT_FALSE(uiScaleTarget(plain, 1.0));
}

TEST(UiScaleShortcutLogic, HandlesEveryZoomKeyButCallsTheSetterOnlyForAChange) {
  using namespace keysym;
  struct Case {
    double current;
    KeyPress key;
    bool handled;
    // The factors the setter should receive; empty means the key is taken but nothing is set.
    std::vector<double> set;
  } cases[] = {
      {1.5, ctrl(kEqual), true, {}},         // already at the top
      {0.8, ctrl(kMinus), true, {}},         // already at the bottom
      {1.0, ctrl(k0), true, {}},             // reset at 1.0
      {1.3, ctrl(kEqual), true, {1.5}},
      {1.3, ctrl(kMinus), true, {1.1}},
      {1.25, ctrl(kEqual, true), true, {1.5}},
      {1.0, ctrl(kK), false, {}},
  };
  for (const auto& c : cases) {
    std::vector<double> set;
    UiScaleShortcutLogic logic([&] { return c.current; }, [&](double f) { set.push_back(f); });
    EXPECT_EQ(logic.handle(c.key), c.handled) << c.current;
    EXPECT_EQ(set, c.set) << c.current;
  }
}

TEST(UiScaleShortcutLogic, HoldingZoomInStepsOncePerRepeatUpToTheTop) {
  double factor = 0.8;
  std::vector<double> set;
  // Writing the factor back lets the next press step from the new value.
  UiScaleShortcutLogic logic([&] { return factor; }, [&](double f) {
    set.push_back(f);
    factor = f;
  });
  // Only the first press is not a repeat. Five presses climb from 0.8 to 1.5; the last three are
  // still handled but set nothing.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(logic.handle(ctrl(keysym::kEqual, i > 0)));
  EXPECT_EQ(set, (std::vector<double>{0.9, 1.0, 1.1, 1.25, 1.5}));
}

TEST(UiScaleSteps, LogicalSizeDividesByTheFactor) {
  EXPECT_DOUBLE_EQ(toLogical(1120, 1.25), 896);
  EXPECT_DOUBLE_EQ(toLogical(500, 1.25), 400);
  EXPECT_DOUBLE_EQ(toWindow(400, 1.25), 500);
}

}  // namespace
}  // namespace tolvek
