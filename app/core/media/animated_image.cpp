/*
 * Judges from byte patterns near the start of an image whether it moves, without decoding any
 * frame. The file variant reads just that prefix and keeps the answer by path, so repeated
 * questions about one file do not touch the disk.
 */
#include "core/media/animated_image.h"

#include <map>
#include <string>

#include "base/files.h"

namespace tolvek {

bool isAnimatedImage(std::string_view bytes) {
  bytes = bytes.substr(0, std::min(bytes.size(), kAnimationProbeBytes));
  if (bytes.substr(0, 4) == "GIF8") {
    if (bytes.find("NETSCAPE2.0") != std::string_view::npos) return true;
    static constexpr std::string_view kControl("\x21\xF9\x04", 3);
    size_t first = bytes.find(kControl);
    // A still GIF may carry one such block too, so a second is required, searched for past the
    // three bytes of the first.
    return first != std::string_view::npos && bytes.find(kControl, first + 3) != std::string_view::npos;
  }
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP")
    return bytes.find("ANIM", 12) != std::string_view::npos;
  return false;
}

bool isAnimatedImageFile(const std::filesystem::path& file) {
  static std::map<std::string, bool> cache;
  if (auto it = cache.find(file.string()); it != cache.end()) return it->second;
  bool animated = false;
  try {
    animated = isAnimatedImage(readFilePrefixNow(file, kAnimationProbeBytes));
  } catch (const std::exception&) {
    animated = false;
  }
  if (cache.size() > 2000) cache.clear();
  cache[file.string()] = animated;
  return animated;
}

}  // namespace tolvek
