// What the rail's buttons and the count badges show, without a display.
#pragma once

#include <string>

namespace tolvek {

// The badge's text: the count, "99+" from 100 on.
std::string badgeText(int count);

// The height of a rail button's selection pill: 32 selected, 20 hovered, 8 unread, else 0.
double railPillHeight(bool selected, bool hovered, bool unread);
// Accent when selected, the text colour otherwise.
bool railPillAccent(bool selected);

// A rail button's corner mark: the badge when the count is 1 or more, else the call mark when
// there is one.
enum class RailCornerMark { none, badge, callMark };
RailCornerMark railCornerMark(int badgeCount, bool hasCallMark);

}  // namespace tolvek
