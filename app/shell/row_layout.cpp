/*
 * Computes widths and positions for rows in whole pixels from plain numbers. The functions do not
 * depend on each other, and results for several children keep the order of the input, so a caller
 * can match them by index.
 */
#include "shell/row_layout.h"

#include <algorithm>
#include <numeric>

namespace tolvek {

std::vector<int> fairWidths(const std::vector<int>& wants, int available) {
  const long total = std::accumulate(wants.begin(), wants.end(), 0L);
  if (total <= available) return wants;
  std::vector<size_t> order(wants.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return wants[a] < wants[b]; });
  std::vector<int> out(wants.size(), 0);
  double remaining = std::max(available, 0);
  size_t count = wants.size();
  // For wants 100, 20, 60 and 120 available, 20 is met in full, 60 gets 100 / 2 = 50 and 100 gets
  // the remaining 50, giving 50, 20, 50.
  for (size_t i : order) {
    const double share = remaining / double(count);
    const double given = std::min(double(wants[i]), share);
    // Whole pixels: a share is rounded down so that the row never overflows.
    out[i] = std::max(0, int(given));
    // Only the rounded width is taken off, so lost fractions pass to the later, larger children.
    remaining -= out[i];
    --count;
  }
  return out;
}

ActionRowLayout actionRowLayout(const std::vector<int>& widths, int gap) {
  ActionRowLayout out;
  int x = 0;
  bool visibleBefore = false;
  for (int w : widths) {
    if (w <= 0) {
      out.x.push_back(x);
      continue;
    }
    if (visibleBefore) x += gap;
    out.x.push_back(x);
    x += w;
    visibleBefore = true;
  }
  out.width = x;
  return out;
}

DividerLayout dividerLayout(int available, int groupNatural) {
  DividerLayout out;
  // With 200 available and a natural width of 300 the group gets 136, and each line (200 - 136 -
  // 16) / 2 = 24.
  out.group = std::clamp(groupNatural, 0, std::max(0, available - 64));
  out.line = std::max(0, (available - out.group - 16) / 2);
  return out;
}

WrapLayout wrapLayout(const std::vector<int>& widths, const std::vector<int>& heights, int available, int spacing,
                      int runSpacing) {
  WrapLayout out;
  available = std::max(available, 0);
  int x = 0, y = 0, lineHeight = 0;
  bool lineStarted = false;
  for (size_t i = 0; i < widths.size(); ++i) {
    const int w = std::min(std::max(widths[i], 0), available);
    // A line's first child skips this test; it was already cut to available, so it fits.
    if (lineStarted && x + spacing + w > available) {
      y += lineHeight + runSpacing;
      x = 0;
      lineHeight = 0;
      lineStarted = false;
    }
    if (lineStarted) x += spacing;
    out.x.push_back(x);
    out.y.push_back(y);
    out.width.push_back(w);
    x += w;
    lineHeight = std::max(lineHeight, i < heights.size() ? heights[i] : 0);
    lineStarted = true;
  }
  out.height = lineStarted ? y + lineHeight : 0;
  return out;
}

}  // namespace tolvek
