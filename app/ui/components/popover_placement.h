// Where a pop-up goes beside its anchor: the preferred side, flipping to the opposite side when
// room runs out, start/end alignment swapping, the mirrored offset, and clamping into an 8 px
// margin. Pure functions in logical pixels; menus, submenus, popovers and the rail's tooltips
// share them.
#pragma once

#include <optional>
#include <string>

namespace tolvek {

enum class PopoverSide { below, above, right, left };
enum class PopoverAlign { start, center, end };

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};
struct Rect {
  double left = 0, top = 0, right = 0, bottom = 0;
  double width() const { return right - left; }
  double height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

struct PopoverPlacement {
  Point offset;  // the popover's top-left corner in the area's coordinates
  PopoverSide side;
  bool operator==(const PopoverPlacement&) const = default;
  // "PopoverPlacement(Offset(x, y), side)".
  std::string toString() const;
};

const char* sideName(PopoverSide side);
bool isVertical(PopoverSide side);
PopoverSide opposite(PopoverSide side);

// The margin that stays free at every edge of the area.
inline constexpr double kPopoverMargin = 8;

// The placement rule: side by room (flip only to the roomier or fitting side, ties keep the
// preferred one), alignment swapped start<->end when only the other fits, the offset negated on
// the axis that flipped, then each coordinate clamped to [8, area - 8 - size] (8 when that range
// is empty).
PopoverPlacement placePopover(const Rect& anchor, const Size& area, const Size& popover, PopoverSide side, double gap,
                              PopoverAlign align, Point offset = {});

// The size a popover gets in an area: at most the area less 16 in each direction (never below
// 0); exactly `width` (capped at that maximum) when given, else its natural width capped.
Size popoverSizeIn(const Size& area, const Size& natural, std::optional<double> width);

// A rectangle of window pixels in logical pixels of a view zoomed by scale (the inverse of the
// zoom); a scale that cannot be inverted leaves it unchanged.
Rect toLogical(const Rect& windowRect, double scale);
Rect scaled(const Rect& rect, double scale);

}  // namespace tolvek
