// How the kit's two row layouts share their width, without a display: the shrinking row gives
// short pieces their full width and lets only the longest ones give way, equally; the action row
// places buttons at their natural widths with a fixed gap between the visible ones.
#pragma once

#include <vector>

namespace tolvek {

// The gap between two visible children of an action row, in logical pixels.
inline constexpr int kActionRowGap = 6;

// The widths given to children that want wants when only available exists: the wants unchanged
// when they fit; otherwise, visiting the wants from the smallest, each gets the smaller of its want
// and an equal share of what is left. Same length and order as wants; a negative available counts
// as 0.
std::vector<int> fairWidths(const std::vector<int>& wants, int available);

// Where an action row places children of the given widths: a child of width 0 sits at the
// current position and takes no gap; any other child comes after a gap when a non-zero child came
// before it.
struct ActionRowLayout {
  std::vector<int> x;  // left edge of each child
  int width = 0;       // children plus gaps
};
ActionRowLayout actionRowLayout(const std::vector<int>& widths, int gap = kActionRowGap);

// The system divider's split of its width: the label group at most available - 64 wide (never
// negative), gaps of 8 on both sides of it, the two hairlines sharing what is left equally.
struct DividerLayout {
  int line = 0;   // width of each hairline
  int group = 0;  // width of the label group
};
DividerLayout dividerLayout(int available, int groupNatural);

// Where a wrapping row places children of the given widths and heights within available: left to
// right, spacing apart, a child that does not fit after the others on its line starting the next
// one; lines runSpacing apart, each as tall as its tallest child, children at its top. A child
// wider than available sits alone on its line, as wide as available (never negative).
struct WrapLayout {
  std::vector<int> x, y, width;  // of each child
  int height = 0;                // the lines and the gaps between them
};
WrapLayout wrapLayout(const std::vector<int>& widths, const std::vector<int>& heights, int available, int spacing,
                      int runSpacing);

}  // namespace tolvek
