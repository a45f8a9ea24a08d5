// What the video players compute without drawing: the clock text and the size of an inline
// video box.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/media/inline_layout.h"

namespace tolvek {

// "m:ss" below an hour (0:05, 12:30), "h:mm:ss" from an hour on (1:02:03).
std::string formatClock(int64_t ms);


// The inline box: at most 480 wide and 360 high at the first known aspect ratio among the
// player's, the poster's and the message's (16:9 when none is known).
struct VideoAspectSources {
  std::optional<double> player{};               // width / height once initialised
  std::optional<std::pair<int, int>> poster{};  // pixels
  std::optional<int64_t> width{}, height{};     // from the message
};
double videoAspect(const VideoAspectSources& sources);
BoxSize videoBox(double aspect, double availableWidth);

}  // namespace tolvek
