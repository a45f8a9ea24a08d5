/*
 * Maps a rail button's state to what it shows, from the arguments alone.
 */
#include "ui/components/rail_state.h"

namespace tolvek {

std::string badgeText(int count) { return count >= 100 ? "99+" : std::to_string(count); }

// The order of the tests is the priority: selected and hovered together give 32, hovered and
// unread 20.
double railPillHeight(bool selected, bool hovered, bool unread) {
  if (selected) return 32;
  if (hovered) return 20;
  if (unread) return 8;
  return 0;
}

bool railPillAccent(bool selected) { return selected; }

RailCornerMark railCornerMark(int badgeCount, bool hasCallMark) {
  if (badgeCount >= 1) return RailCornerMark::badge;
  return hasCallMark ? RailCornerMark::callMark : RailCornerMark::none;
}

}  // namespace tolvek
