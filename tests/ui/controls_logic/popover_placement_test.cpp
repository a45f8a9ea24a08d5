// The placement rule of pop-ups: side by room, alignment swaps, the mirrored offset and the
// clamp into the 8 px margin; the popover's size limits; window to logical coordinates.
#include <gtest/gtest.h>

#include "ui/components/popover_placement.h"

namespace tolvek {
namespace {

using S = PopoverSide;
using A = PopoverAlign;

// Below, the top is the anchor's bottom plus the gap: 130 + 4 = 134. Above, it is the anchor's top
// less gap and height: 500 - 4 - 200 = 296. Clamping comes last: with neither side fitting, 330 -
// 4 - 400 = -74 becomes 8, and 296 + 4 = 300 becomes 600 - 8 - 400 = 192.
TEST(PlacePopover, SideAlignmentOffsetAndClampTable) {
  const Size area{800, 600};
  struct Case {
    const char* what;
    Rect anchor;
    Size popover;
    S side;
    A align;
    Point offset;
    PopoverPlacement expected;
  } cases[] = {
      {"fits below", {100, 100, 200, 130}, {160, 200}, S::below, A::start, {}, {{100, 134}, S::below}},
      {"flips above near the bottom", {100, 500, 200, 530}, {160, 200}, S::below, A::start, {}, {{100, 296}, S::above}},
      // Room below 600-8-330-4 = 258, above 330-4-8 = 318: neither fits 400, above has more.
      {"neither fits: the roomier side", {100, 330, 200, 330}, {160, 400}, S::below, A::start, {}, {{100, 8}, S::above}},
      // Anchor at 292..296: room below 600-8-296-4 = 292, above 292-4-8 = 280 -> stays below.
      {"neither fits, below roomier", {100, 292, 200, 296}, {160, 400}, S::below, A::start, {}, {{100, 192}, S::below}},
      {"end crossing the left margin becomes start", {20, 100, 60, 130}, {160, 100}, S::below, A::end, {},
       {{20, 134}, S::below}},
      {"start crossing the right margin becomes end", {700, 100, 780, 130}, {160, 100}, S::below, A::start, {},
       {{620, 134}, S::below}},
      {"center never swaps, it is clamped", {0, 100, 40, 130}, {160, 100}, S::below, A::center, {}, {{8, 134}, S::below}},
      {"right side, submenu offset", {100, 100, 300, 136}, {200, 150}, S::right, A::start, {0, -5},
       {{309, 95}, S::right}},
      {"right side out of room at the bottom: end aligned, offset mirrored to +5", {100, 500, 300, 536}, {200, 150},
       S::right, A::start, {0, -5}, {{309, 391}, S::right}},
      {"right side out of room at the right: opens left, x offset mirrored", {500, 100, 700, 136}, {200, 150}, S::right,
       A::start, {3, -5}, {{288, 95}, S::left}},
      {"no anchor: the top-left corner clamped", {0, 0, 0, 0}, {100, 100}, S::below, A::start, {}, {{8, 8}, S::below}},
      {"larger than the area on one axis sits at 8", {100, 100, 200, 130}, {790, 100}, S::below, A::start, {},
       {{8, 134}, S::below}},
  };
  for (const auto& c : cases) {
    // Side placements use a gap of 9. Opening right gives x = 300 + 9 = 309. Flipped to the left
    // with an x offset of 3, it is 500 - 9 - 200 - 3 = 288. End aligned with the mirrored offset,
    // y is 536 - 150 + 5 = 391.
    const double gap = c.side == S::right || c.side == S::left ? 9 : 4;
    const auto got = placePopover(c.anchor, area, c.popover, c.side, gap, c.align, c.offset);
    EXPECT_EQ(got, c.expected) << c.what << ": " << got.toString();
  }
}

TEST(PlacePopover, TieBetweenSidesKeepsThePreferredOne) {
  // Room below: 600 - 8 - 300 - 4 = 288; room above: 300 - 4 - 8 = 288.
  const Rect anchor{100, 300, 200, 300};
  // The height of 400 fits neither side, so the choice rests on comparing the room. Both
  // preferences are tried, since a fixed winner would pass one of them.
  EXPECT_EQ(placePopover(anchor, {800, 600}, {100, 400}, S::below, 4, A::start).side, S::below);
  EXPECT_EQ(placePopover(anchor, {800, 600}, {100, 400}, S::above, 4, A::start).side, S::above);
}

TEST(PlacePopover, NeverCloserThanEightToAnyEdge) {
  const Size area{300, 200};
  // The anchors run from outside one edge to outside the opposite one. The 100 by 80 popover fits
  // inside the margins of this area, so both limits can hold at once on each axis.
  for (double x = -50; x <= 350; x += 25)
    for (double y = -50; y <= 250; y += 25)
      for (S side : {S::below, S::above, S::right, S::left}) {
        const auto p = placePopover({x, y, x + 20, y + 20}, area, {100, 80}, side, 4, A::center);
        EXPECT_GE(p.offset.x, 8);
        EXPECT_GE(p.offset.y, 8);
        EXPECT_LE(p.offset.x + 100, area.width - 8);
        EXPECT_LE(p.offset.y + 80, area.height - 8);
      }
}

TEST(PlacePopover, TextForm) {
  EXPECT_EQ((PopoverPlacement{{8, 12.5}, S::above}).toString(), "PopoverPlacement(Offset(8.0, 12.5), above)");
}

TEST(PopoverSize, LimitedToTheAreaLessSixteen) {
  // 600 - 16 = 584 caps the height, while the width of 300 is under its limit of 784.
  EXPECT_EQ(popoverSizeIn({800, 600}, {300, 900}, std::nullopt), (Size{300, 584}));
  EXPECT_EQ(popoverSizeIn({800, 600}, {300, 100}, 260.0), (Size{260, 100}));
  // The given width of 260 replaces the natural 300 and is then capped too, at 200 - 16 = 184.
  EXPECT_EQ(popoverSizeIn({200, 600}, {300, 100}, 260.0), (Size{184, 100}));
  // 10 - 16 is negative, and the size stops at 0.
  EXPECT_EQ(popoverSizeIn({10, 10}, {300, 100}, std::nullopt), (Size{0, 0}));
}

TEST(PopoverCoordinates, WindowRectangleInLogicalPixelsOfAScaledView) {
  // Each edge is divided by the scale: 500 / 1.25 = 400 and 540 / 1.25 = 432. A scale of 0 cannot
  // be divided by, so the rectangle comes back as it was.
  EXPECT_EQ(toLogical({500, 400, 540, 440}, 1.25), (Rect{400, 320, 432, 352}));
  EXPECT_EQ(toLogical({500, 400, 540, 440}, 1.0), (Rect{500, 400, 540, 440}));
  EXPECT_EQ(toLogical({500, 400, 540, 440}, 0.0), (Rect{500, 400, 540, 440})) << "a degenerate scale changes nothing";
}

}  // namespace
}  // namespace tolvek
