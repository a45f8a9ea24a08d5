// The slider's value under the pointer, snapping to its mark, and the row's two forms.
#include <gtest/gtest.h>

#include "ui/components/slider_state.h"

namespace tolvek {
namespace {

TEST(SliderValue, EndsInsetBy5AndSnapWithinTwoHundredthsOfTheSpan) {
  const SliderRange range{0, 1000, 200.0};
  const double width = 210;  // the track is 200 px: one pixel is 5 units
  EXPECT_EQ(sliderValueAt(range, 5, width), 0);
  EXPECT_EQ(sliderValueAt(range, -20, width), 0);
  EXPECT_EQ(sliderValueAt(range, 205, width), 1000);
  EXPECT_EQ(sliderValueAt(range, 400, width), 1000);
  EXPECT_EQ(sliderValueAt(range, 5 + 43, width), 200) << "215 is within 20 of the mark";
  EXPECT_NEAR(sliderValueAt(range, 5 + 44.2, width), 221, 1e-9) << "221 is not";
  EXPECT_EQ(sliderValueAt(range, 5 + 36.2, width), 200) << "181 snaps too";
  EXPECT_EQ(sliderValueAt({0, 1, std::nullopt}, 105, width), 0.5);
  EXPECT_EQ(sliderT({0, 1000, std::nullopt}, 1500), 1);
  EXPECT_EQ(sliderT({100, 200, std::nullopt}, 150), 0.5);
}

TEST(SliderRow, NarrowBelowTheWidthTheOneLineFormNeeds) {
  EXPECT_FALSE(sliderRowWide(300, 140.0)) << "140 + 20 + 96 + 56 = 312";
  EXPECT_FALSE(sliderRowWide(311.9, 140.0));
  EXPECT_TRUE(sliderRowWide(312, 140.0));
  EXPECT_FALSE(sliderRowWide(267, std::nullopt)) << "without a label width: 268";
  EXPECT_TRUE(sliderRowWide(268, std::nullopt));
}

}  // namespace
}  // namespace tolvek
