// The pictures of the demo world, drawn with Cairo at seed time (nothing is downloaded or
// shipped): avatars and the photos and drawings people post. The same arguments give the same
// PNG bytes.
#pragma once

#include <cstdint>
#include <string>

namespace tolvek::demo {

struct Picture {
  std::string png;
  int width = 0;
  int height = 0;
};

// A round-friendly square avatar: a coloured ground with a motif, chosen by hue (0-359) and
// a variant number.
Picture avatarPicture(int hue, uint32_t variant);
// A landscape: sky, sun, mountain ridges and a lake, varied by the seed.
Picture landscapePicture(uint32_t seed, int width = 800, int height = 500);
// A flow diagram of boxes and arrows (a whiteboard sketch), varied by the seed.
Picture diagramPicture(uint32_t seed, int width = 800, int height = 450);
// A bar chart with an axis, varied by the seed.
Picture chartPicture(uint32_t seed, int width = 720, int height = 420);

}  // namespace tolvek::demo
