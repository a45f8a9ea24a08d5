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
  for (size_t i : order) {
    const double share = remaining / double(count);
    const double given = std::min(double(wants[i]), share);
    // Whole pixels: a share is rounded down so that the row never overflows.
    out[i] = std::max(0, int(given));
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
  out.group = std::clamp(groupNatural, 0, std::max(0, available - 64));
  out.line = std::max(0, (available - out.group - 16) / 2);
  return out;
}

}  // namespace tolvek
