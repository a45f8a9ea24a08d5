/*
 * Computes box sizes for pictures in the chat, alone or in a grid, from the available width and
 * the picture's size or count.
 */
#include "core/media/inline_layout.h"

#include <algorithm>
#include <cmath>

namespace tolvek {

double inlineRoom(std::optional<double> available) {
  if (!available) return kInlineMaxWidth;
  return std::clamp(*available * 0.6, 120.0, kInlineMaxWidth);
}

BoxSize mediaBoxFor(std::optional<double> width, std::optional<double> height, double maxWidth) {
  if (width && height && *width > 0 && *height > 0) {
    const double s = std::min({maxWidth / *width, kInlineMaxHeight / *height, 1.0});
    // The minimum applies to the width alone: 100x400 scales by 0.9 to 90x360 and gets a 120x360
    // box.
    return {std::max(*width * s, 120.0), *height * s};
  }
  return {std::min(maxWidth, 320.0), 220};
}

GridLayout mediaGridLayout(size_t count, std::optional<double> available) {
  GridLayout g;
  g.width = inlineRoom(available);
  g.columns = count <= 1 ? 1 : (count == 2 || count == 4) ? 2 : 3;
  // Five pictures with 500 available: width 300, 3 columns, cell floor(292 / 3) = 97, 2 rows.
  g.cell = static_cast<int>(std::floor((g.width - (g.columns - 1) * GridLayout::kGap) / g.columns));
  g.rows = static_cast<int>((count + g.columns - 1) / g.columns);
  return g;
}

}  // namespace tolvek
