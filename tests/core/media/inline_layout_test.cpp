// The boxes of inline pictures and the cells of picture grids for rows of different widths.
#include <gtest/gtest.h>

#include <vector>

#include "core/media/inline_layout.h"

using namespace tolvek;

TEST(InlineLayout, PictureBoxesAreBoundedNeverEnlargedAndAtLeast120Wide) {
  struct Case {
    std::optional<double> w, h, row;
    BoxSize box;
  };
  // With a row of 1000 the room is 480, so 4000 x 3000 shrinks by 0.12 to 480 x 360. A 50 x 2000
  // picture is held to a height of 360 and its narrow width is then raised to 120. A missing or
  // zero side falls back to 320 x 220, whose width still obeys the room: 180 for a row of 300.
  const std::vector<Case> cases = {
      {4000, 3000, 1000, {480, 360}},
      {100, 50, std::nullopt, {120, 50}},
      {50, 2000, std::nullopt, {120, 360}},
      {std::nullopt, std::nullopt, 300, {180, 220}},
      {std::nullopt, std::nullopt, std::nullopt, {320, 220}},
      {0, 300, std::nullopt, {320, 220}},
      {800, 600, 150, {120, 90}},  // a row 150 wide gives 120 of room (60 % is 90)
  };
  for (const auto& c : cases) {
    const BoxSize b = mediaBoxFor(c.w, c.h, inlineRoom(c.row));
    EXPECT_NEAR(b.width, c.box.width, 1e-9) << c.w.value_or(-1) << "x" << c.h.value_or(-1);
    EXPECT_NEAR(b.height, c.box.height, 1e-9) << c.w.value_or(-1) << "x" << c.h.value_or(-1);
  }
  EXPECT_EQ(inlineRoom(150), 120);
}

TEST(InlineLayout, GridColumnsAndCellSides) {
  struct Case {
    size_t count;
    std::optional<double> row;
    double width;
    int columns, cell, rows;
  };
  // Cells share what is left after gaps of 4, rounded down: (480 - 8) / 3 gives 157. Rows round
  // up, so 5 cells in 3 columns need 2.
  const std::vector<Case> cases = {
      {2, 1000, 480, 2, 238, 1}, {4, 1000, 480, 2, 238, 2}, {3, 1000, 480, 3, 157, 1},
      {5, 1000, 480, 3, 157, 2}, {9, 300, 180, 3, 57, 3},   {4, 100, 120, 2, 58, 2},
      {1, std::nullopt, 480, 1, 480, 1}, {7, std::nullopt, 480, 3, 157, 3},
  };
  for (const auto& c : cases) {
    const GridLayout g = mediaGridLayout(c.count, c.row);
    EXPECT_EQ(g.width, c.width) << c.count;
    EXPECT_EQ(g.columns, c.columns) << c.count;
    EXPECT_EQ(g.cell, c.cell) << c.count;
    EXPECT_EQ(g.rows, c.rows) << c.count;
  }
}
