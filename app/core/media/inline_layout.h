// Sizes of pictures shown inside the chat: the room a picture may take in a row, the box of one
// picture (never enlarged, at least 120 wide), and the square cells of a grid of pictures.
#pragma once

#include <cstddef>
#include <optional>

namespace tolvek {

struct BoxSize {
  double width = 0, height = 0;
  bool operator==(const BoxSize&) const = default;
};

inline constexpr double kInlineMaxWidth = 480;
inline constexpr double kInlineMaxHeight = 360;

// 480 when unbounded (none), else 60 % of the available width kept between 120 and 480.
double inlineRoom(std::optional<double> available);
// The box of a picture of a known (both above 0) or unknown pixel size.
BoxSize mediaBoxFor(std::optional<double> width, std::optional<double> height, double maxWidth);

struct GridLayout {
  double width = 0;  // the grid's box
  int columns = 1;
  int cell = 0;      // side of a square cell
  int rows = 0;
  static constexpr double kGap = 4;
};
GridLayout mediaGridLayout(size_t count, std::optional<double> available);

}  // namespace tolvek
