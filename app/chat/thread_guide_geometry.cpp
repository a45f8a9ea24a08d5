/*
 * Turns rectangles into a trunk with elbows and tests taps against the trunk's band. Branches are
 * filtered against the trunk, then sorted by centre, so the last elbow also gives the trunk's end.
 */
#include "chat/thread_guide_geometry.h"

#include <algorithm>

namespace tolvek {

bool ThreadGuideGeometry::hits(double px, double py) const {
  const GuideRect zone = hitZone();
  return px >= zone.x && px <= zone.x + zone.width && py >= zone.y && py <= zone.bottom();
}

std::optional<ThreadGuideGeometry> threadGuideGeometry(const std::optional<GuideRect>& origin,
                                                        const std::vector<GuideRect>& branches,
                                                        ThreadGuideStyle style) {
  if (!origin) return std::nullopt;
  ThreadGuideGeometry g;
  g.x = origin->centreX();
  g.top = origin->bottom() + style.gap;
  std::vector<GuideRect> kept;
  for (const auto& r : branches)
    if (r.centreY() > g.top && r.x > g.x) kept.push_back(r);
  if (kept.empty()) return std::nullopt;
  std::stable_sort(kept.begin(), kept.end(), [](const GuideRect& a, const GuideRect& b) { return a.centreY() < b.centreY(); });
  for (const auto& r : kept) {
    const double y = r.centreY();
    // The corner shrinks to fit a close branch: with the trunk at x 20 and top 44, a branch at x
    // 50 centred on y 50 gets min(30, 6) = 6, not 12.
    const double corner = std::clamp(std::min(r.x - g.x, y - g.top), 0.0, style.radius);
    g.elbows.push_back({y, corner, r.x});
  }
  g.bottom = g.elbows.back().y;
  return g;
}

}  // namespace tolvek
