// The category of a media file: which library folder it goes to and how it is shown.
#pragma once

#include <optional>
#include <string_view>

namespace tolvek {

enum class MediaCategory { image, video, audio, file };

// By MIME type, case-insensitive: "image/…", "video/…" and "audio/…" give their category,
// anything else (none too) file.
MediaCategory mediaCategoryOf(std::optional<std::string_view> mime);

}  // namespace tolvek
