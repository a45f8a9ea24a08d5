/*
 * Computes where a pop-up goes in an area with plain arithmetic and no stored state. placePopover
 * settles the side from the free room, then the alignment on the other axis, and only then applies
 * the offset and clamps, since each step depends on what the earlier ones chose. popoverSizeIn
 * caps a size to the same margins, and toLogical brings window pixels into logical units.
 */
#include "ui/components/popover_placement.h"

#include <algorithm>
#include <cstdio>

namespace tolvek {

namespace {

// The free length between the anchor's edge and the margin, with the gap already taken off. It
// turns negative when the anchor lies too near that edge or past it.
double roomOn(PopoverSide side, const Rect& a, const Size& area, double gap) {
  switch (side) {
    case PopoverSide::below: return area.height - kPopoverMargin - a.bottom - gap;
    case PopoverSide::above: return a.top - gap - kPopoverMargin;
    case PopoverSide::right: return area.width - kPopoverMargin - a.right - gap;
    case PopoverSide::left: return a.left - gap - kPopoverMargin;
  }
  return 0;
}

// The axis along the anchor's edge: horizontal for below and above, vertical for right and left.
// It holds the anchor's span, the popover's extent and the area's extent on that axis.
struct CrossAxis {
  double start, end, extent, areaExtent;
  double at(PopoverAlign align) const {
    switch (align) {
      case PopoverAlign::start: return start;
      case PopoverAlign::center: return (start + end) / 2 - extent / 2;
      case PopoverAlign::end: return end - extent;
    }
    return start;
  }
  bool fits(PopoverAlign align) const {
    const double p = at(align);
    return p >= kPopoverMargin && p + extent <= areaExtent - kPopoverMargin;
  }
};

double clampAxis(double v, double areaExtent, double extent) {
  const double upper = areaExtent - kPopoverMargin - extent;
  // When the popover is too long for the range, the near margin wins; std::clamp with an upper
  // bound under the lower one is undefined.
  if (upper < kPopoverMargin) return kPopoverMargin;
  return std::clamp(v, kPopoverMargin, upper);
}

std::string number(double v) {
  char out[32];
  std::snprintf(out, sizeof out, "%.1f", v);
  return out;
}

}  // namespace

const char* sideName(PopoverSide side) {
  switch (side) {
    case PopoverSide::below: return "below";
    case PopoverSide::above: return "above";
    case PopoverSide::right: return "right";
    case PopoverSide::left: return "left";
  }
  return "";
}

bool isVertical(PopoverSide side) { return side == PopoverSide::below || side == PopoverSide::above; }

PopoverSide opposite(PopoverSide side) {
  switch (side) {
    case PopoverSide::below: return PopoverSide::above;
    case PopoverSide::above: return PopoverSide::below;
    case PopoverSide::right: return PopoverSide::left;
    case PopoverSide::left: return PopoverSide::right;
  }
  return side;
}

std::string PopoverPlacement::toString() const {
  return "PopoverPlacement(Offset(" + number(offset.x) + ", " + number(offset.y) + "), " + sideName(side) + ")";
}

PopoverPlacement placePopover(const Rect& anchor, const Size& area, const Size& popover, PopoverSide side, double gap,
                              PopoverAlign align, Point offset) {
  const bool vertical = isVertical(side);
  const double need = vertical ? popover.height : popover.width;
  PopoverSide chosen = side;
  const double room = roomOn(side, anchor, area, gap);
  // With an area 600 high, gap 4, an anchor from 500 to 540 and a popover 150 high, below has 600
  // - 8 - 540 - 4 = 48 and above has 500 - 4 - 8 = 488. It flips, and its top lands at 500 - 4 -
  // 150 = 346.
  if (room < need) {
    const double otherRoom = roomOn(opposite(side), anchor, area, gap);
    if (otherRoom >= need || otherRoom > room) chosen = opposite(side);
  }

  const CrossAxis cross = vertical ? CrossAxis{anchor.left, anchor.right, popover.width, area.width}
                                   : CrossAxis{anchor.top, anchor.bottom, popover.height, area.height};
  PopoverAlign finalAlign = align;
  if (!cross.fits(align)) {
    if (align == PopoverAlign::start && cross.fits(PopoverAlign::end)) finalAlign = PopoverAlign::end;
    else if (align == PopoverAlign::end && cross.fits(PopoverAlign::start)) finalAlign = PopoverAlign::start;
  }

  // The offset is mirrored with the flip: a dy of 6 that pushed a popover below away from its
  // anchor becomes -6 above it, which still pushes away.
  const bool sideFlipped = chosen != side, alignFlipped = finalAlign != align;
  double dx = offset.x, dy = offset.y;
  if (vertical) {
    if (alignFlipped) dx = -dx;
    if (sideFlipped) dy = -dy;
  } else {
    if (sideFlipped) dx = -dx;
    if (alignFlipped) dy = -dy;
  }

  double main = 0;
  switch (chosen) {
    case PopoverSide::below: main = anchor.bottom + gap; break;
    case PopoverSide::above: main = anchor.top - gap - popover.height; break;
    case PopoverSide::right: main = anchor.right + gap; break;
    case PopoverSide::left: main = anchor.left - gap - popover.width; break;
  }
  const double crossPos = cross.at(finalAlign);
  double x = vertical ? crossPos : main, y = vertical ? main : crossPos;
  x = clampAxis(x + dx, area.width, popover.width);
  y = clampAxis(y + dy, area.height, popover.height);
  return {{x, y}, chosen};
}

Size popoverSizeIn(const Size& area, const Size& natural, std::optional<double> width) {
  const double maxW = std::max(0.0, area.width - 2 * kPopoverMargin);
  const double maxH = std::max(0.0, area.height - 2 * kPopoverMargin);
  const double w = width ? std::min(*width, maxW) : std::min(natural.width, maxW);
  return {w, std::min(natural.height, maxH)};
}

Rect scaled(const Rect& r, double scale) { return {r.left * scale, r.top * scale, r.right * scale, r.bottom * scale}; }

Rect toLogical(const Rect& windowRect, double scale) {
  // Written as a negation so that NaN is caught along with zero and negative scales.
  if (!(scale > 0)) return windowRect;
  return scaled(windowRect, 1.0 / scale);
}

}  // namespace tolvek
