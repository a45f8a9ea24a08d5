/*
 * Turns milliseconds into clock text, and the dimensions known for a video into an aspect ratio
 * and then a box size that keeps it.
 */
#include "core/media/video_layout.h"

#include <algorithm>
#include <cstdio>

namespace tolvek {

std::string formatClock(int64_t ms) {
  // Negative times count as zero and part seconds are dropped, so 59999 ms shows as 0:59.
  const int64_t total = std::max<int64_t>(ms, 0) / 1000;
  const int64_t h = total / 3600, m = total / 60 % 60, s = total % 60;
  char buf[48];
  if (h > 0)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(h), static_cast<long long>(m),
                  static_cast<long long>(s));
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(m), static_cast<long long>(s));
  return buf;
}

double videoAspect(const VideoAspectSources& sources) {
  if (sources.player && *sources.player > 0) return *sources.player;
  if (sources.poster && sources.poster->second >= 1)
    return static_cast<double>(sources.poster->first) / sources.poster->second;
  if (sources.width && sources.height && *sources.height >= 1)
    return static_cast<double>(*sources.width) / static_cast<double>(*sources.height);
  return 16.0 / 9.0;
}

BoxSize videoBox(double aspect, double availableWidth) {
  double width = std::min(480.0, availableWidth);
  double height = width / aspect;
  // Too tall at that width, so the height is fixed and the width follows: aspect 0.5 with 600
  // available starts as 480 by 960 and ends as 180 by 360.
  if (height > 360) {
    height = 360;
    width = aspect * 360;
  }
  return {width, height};
}

}  // namespace tolvek
