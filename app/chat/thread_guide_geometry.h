// The connector lines of a thread: a trunk that starts under an origin (a thread root's avatar)
// and, for every branch below and to the right of it, an elbow with a rounded corner that runs
// to the branch's left edge. Pure geometry in the guide's own coordinates; the widget paints it.
#pragma once

#include <optional>
#include <vector>

namespace tolvek {

struct GuideRect {
  double x = 0, y = 0, width = 0, height = 0;
  double centreX() const { return x + width / 2; }
  double centreY() const { return y + height / 2; }
  double bottom() const { return y + height; }
};

struct ThreadElbow {
  double y = 0;       // the branch's vertical centre
  double corner = 0;  // the corner's radius
  double x = 0;       // the branch's left edge
};

struct ThreadGuideGeometry {
  double x = 0;       // the trunk
  double top = 0;     // where the trunk starts
  double bottom = 0;  // the last elbow's y
  std::vector<ThreadElbow> elbows;  // top to bottom

  // The band a tap on the line hits: 6 px either side of the trunk, from top to bottom.
  GuideRect hitZone() const { return {x - 6, top, 12, bottom - top}; }
  bool hits(double px, double py) const;
};

struct ThreadGuideStyle {
  double radius = 12;
  double gap = 4;
};

// The geometry for an origin and the branches' rectangles (any order); none without an origin
// or without a branch strictly below the trunk's top and strictly right of the trunk. Each
// corner is min(dx, dy, radius), never negative.
std::optional<ThreadGuideGeometry> threadGuideGeometry(const std::optional<GuideRect>& origin,
                                                        const std::vector<GuideRect>& branches,
                                                        ThreadGuideStyle style = {});

}  // namespace tolvek
