/*
 * Derives cache names from URIs, reads image type and size straight from leading bytes, and fills
 * in the two records of a sent media message. The byte readers at the top do no bounds checks, so
 * their callers test the length first. mediaContent and mediaRefFor take the same upload and
 * input, one giving the JSON to send and the other the matching reference.
 */
#include "core/media/media_helpers.h"

#include "core/store/app_dirs.h"
#include "base/text.h"

namespace tolvek {

namespace {

// char may be signed, so without the cast a comparison with 0xFF could fail.
uint8_t mediaByte(std::string_view b, size_t i) { return static_cast<uint8_t>(b[i]); }
int64_t mediaBe16(std::string_view b, size_t i) { return (mediaByte(b, i) << 8) | mediaByte(b, i + 1); }
int64_t mediaLe16(std::string_view b, size_t i) { return mediaByte(b, i) | (mediaByte(b, i + 1) << 8); }
int64_t mediaBe32(std::string_view b, size_t i) {
  return (int64_t(mediaByte(b, i)) << 24) | (int64_t(mediaByte(b, i + 1)) << 16) |
         (int64_t(mediaByte(b, i + 2)) << 8) | int64_t(mediaByte(b, i + 3));
}

// Start-of-frame markers carry the size; 0xC4 (Huffman tables), 0xC8 and 0xCC do not.
bool mediaIsStartOfFrame(uint8_t m) {
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

}  // namespace

std::string mediaKey(std::string_view url, std::optional<int> thumb, bool crop) {
  std::string key = fnv64Hex(url);
  // Size 96 appends "_t96" when cropped and "_s96" when scaled, so the variants of one URI never
  // share a file.
  if (thumb) key += std::string("_") + (crop ? "t" : "s") + std::to_string(*thumb);
  return key;
}

// The "_a" suffix differs from both thumbnail forms, so a primed copy never overwrites a
// thumbnail.
std::string primedKey(std::string_view url) { return fnv64Hex(url) + "_a"; }

std::optional<ImageSize> imageDimensions(std::string_view b) {
  const size_t n = b.size();
  // The length is tested first because substr throws when its start lies past the end. PNG stores
  // both sizes big-endian, GIF little-endian.
  if (n >= 25 && b.substr(1, 3) == "PNG") return ImageSize{mediaBe32(b, 16), mediaBe32(b, 20)};
  if (n >= 11 && b.substr(0, 3) == "GIF") return ImageSize{mediaLe16(b, 6), mediaLe16(b, 8)};
  if (n >= 5 && mediaByte(b, 0) == 0xFF && mediaByte(b, 1) == 0xD8) {
    size_t i = 2;
    // Walks the JPEG segments from just after the two-byte start marker. The bound keeps the reads
    // up to i + 8 inside the data; running out, or meeting a byte other than 0xFF, ends with none.
    while (i + 9 < n && mediaByte(b, i) == 0xFF) {
      uint8_t marker = mediaByte(b, i + 1);
      // A frame header stores the height before the width.
      if (mediaIsStartOfFrame(marker)) return ImageSize{mediaBe16(b, i + 7), mediaBe16(b, i + 5)};
      // The segment length counts its own two bytes but not the marker's: a length of 16 at i = 2
      // leads to i = 20.
      i += static_cast<size_t>(mediaBe16(b, i + 2)) + 2;
    }
  }
  return std::nullopt;
}

std::string sniffExtension(std::string_view b) {
  const size_t n = b.size();
  if (n >= 9 && b.substr(1, 3) == "PNG") return "png";
  if (n >= 4 && mediaByte(b, 0) == 0xFF && mediaByte(b, 1) == 0xD8) return "jpg";
  if (n >= 7 && b.substr(0, 3) == "GIF") return "gif";
  // WEBP is named at byte 8, after the RIFF tag and the chunk size.
  if (n >= 13 && b.substr(8, 4) == "WEBP") return "webp";
  return "bin";
}

std::string msgtypeForMime(std::string_view mimeType) {
  if (startsWith(mimeType, "image/")) return "m.image";
  if (startsWith(mimeType, "video/")) return "m.video";
  if (startsWith(mimeType, "audio/")) return "m.audio";
  return "m.file";
}

JsonObject mediaContent(const UploadResult& upload, const MediaContentInput& in) {
  JsonObject content;
  content["msgtype"] = msgtypeForMime(in.mimeType);
  content["body"] = in.fileName;
  content["filename"] = in.fileName;
  content["url"] = upload.contentUri;
  JsonObject info;
  info["mimetype"] = in.mimeType;
  info["size"] = in.size;
  if (in.dimensions) {
    info["w"] = in.dimensions->width;
    info["h"] = in.dimensions->height;
  }
  if (in.durationMs) info["duration"] = *in.durationMs;
  content["info"] = std::move(info);
  // The empty object is a flag: its presence alone marks a voice message.
  if (in.voice) content["org.matrix.msc3245.voice"] = JsonObject();
  if (in.relatesTo) content["m.relates_to"] = *in.relatesTo;
  // Like the other optional members, left out when there is no value, not written as null.
  if (upload.expiresAt) content["zentor.expires_at"] = *upload.expiresAt;
  return content;
}

// Keep in step with mediaContent, so that the reference describes what was sent; the relation is
// not carried over.
MediaRef mediaRefFor(const UploadResult& upload, const MediaContentInput& in) {
  MediaRef ref;
  ref.url = upload.contentUri;
  ref.mimeType = in.mimeType;
  ref.size = in.size;
  if (in.dimensions) {
    ref.width = in.dimensions->width;
    ref.height = in.dimensions->height;
  }
  ref.fileName = in.fileName;
  ref.duration = in.durationMs;
  ref.voice = in.voice;
  ref.expiresAt = upload.expiresAt;
  return ref;
}

}  // namespace tolvek
