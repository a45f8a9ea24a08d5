/*
 * Sorts a MIME type into one of four categories by its lower-cased prefix; a missing type becomes
 * an empty string and ends as file.
 */
#include "core/model/media_category.h"

#include <string>

#include "base/text.h"

namespace tolvek {

MediaCategory mediaCategoryOf(std::optional<std::string_view> mime) {
  const std::string m = mime ? asciiLower(*mime) : std::string();
  if (startsWith(m, "image/")) return MediaCategory::image;
  if (startsWith(m, "video/")) return MediaCategory::video;
  if (startsWith(m, "audio/")) return MediaCategory::audio;
  return MediaCategory::file;
}

}  // namespace tolvek
