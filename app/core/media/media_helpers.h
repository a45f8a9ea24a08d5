// What media messages and the media cache need that does not depend on a session: the names
// under which media files are cached, an image's pixel size read from its first bytes, the
// extension sniffed from a file's first bytes, and the content of a media message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/api/api_records.h"
#include "base/json.h"
#include "core/model/message.h"

namespace tolvek {

struct ImageSize {
  int64_t width = 0;
  int64_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The largest prefix of a file read to measure an image (256 KiB).
inline constexpr size_t kImageHeaderBytes = 262144;

// fnv64Hex(url); with a thumbnail size, then "_", "t" (crop) or "s" (scale) and the size.
std::string mediaKey(std::string_view url, std::optional<int> thumb = std::nullopt, bool crop = true);
// The name of the primed copy of a just-uploaded image: fnv64Hex(url) + "_a".
std::string primedKey(std::string_view url);
// Width and height of a PNG, GIF or JPEG from its first bytes; none for anything else.
std::optional<ImageSize> imageDimensions(std::string_view bytes);
// "png", "jpg", "gif", "webp" or "bin".
std::string sniffExtension(std::string_view bytes);
// The extensions a cached file may carry, in lookup order.
inline constexpr std::string_view kMediaExtensions[] = {"png", "jpg", "gif", "webp", "bin"};

// "m.image", "m.video", "m.audio" or "m.file" by the MIME type's prefix.
std::string msgtypeForMime(std::string_view mimeType);

struct MediaContentInput {
  std::string fileName;
  std::string mimeType;
  int64_t size = 0;
  std::optional<ImageSize> dimensions;
  std::optional<int64_t> durationMs;
  bool voice = false;
  // The relation built by the sender (reply or thread form), already stripped of local ids.
  std::optional<Json> relatesTo;
};

// The m.room.message content of a media message, members in their wire order.
JsonObject mediaContent(const UploadResult& upload, const MediaContentInput& in);
// The MediaRef a send returns.
MediaRef mediaRefFor(const UploadResult& upload, const MediaContentInput& in);

// The MIME type of a voice message.
inline constexpr std::string_view kVoiceMimeType = "audio/wav";

}  // namespace tolvek
