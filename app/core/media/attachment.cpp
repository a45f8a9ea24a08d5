/*
 * Builds attachments from files or from bytes in memory, sends them one after another and hands
 * what was sent to the media library. The type is taken from the leading bytes first, then from
 * the name, and falls back to application/octet-stream. An attachment built here holds either a
 * path or bytes, and reading and importing branch on which one is set. The upload limit is applied
 * only when several paths are taken at once; elsewhere the caller has to ask tooBig().
 */
#include "core/media/attachment.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "base/app_log.h"
#include "base/files.h"
#include "core/media/media_library.h"
#include "core/media/mime_table.h"
#include "core/model/media_policy.h"
#include "core/model/message.h"

namespace tolvek {

namespace {

// sniffMime looks at no more than the first 12 bytes, so either prefix length is enough for it.
constexpr size_t kPathHeaderBytes = 64;
constexpr size_t kBytesHeaderBytes = 32;

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// The result includes the dot. A name whose only dot comes first, such as ".profile", has no
// extension, and neither has "a.b/c", where the dot belongs to a folder.
std::string extensionOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  const size_t slash = name.find_last_of('/');
  if (slash != std::string_view::npos && slash > dot) return "";
  return lower(name.substr(dot));
}

}  // namespace

std::optional<std::string> sniffMime(std::string_view b) {
  // Where char is signed, a byte such as 0xFF would compare as -1 without this cast.
  auto at = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
  const size_t n = b.size();
  if (n >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return "image/png";
  if (n >= 3 && at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF) return "image/jpeg";
  if (n >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) return "image/gif";
  // RIFF is a shared container; bytes 8 to 11 tell WebP from WAVE.
  if (n >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return "image/webp";
  if (n >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WAVE") return "audio/wav";
  if (n >= 2 && b.substr(0, 2) == "BM") return "image/bmp";
  if (n >= 5 && b.substr(0, 5) == "%PDF-") return "application/pdf";
  // Formats packed as ZIP begin with the same bytes and get this type too, whatever their name
  // says, since lookupMime asks the content first.
  if (n >= 4 && b.substr(0, 4) == std::string_view("PK\x03\x04", 4)) return "application/zip";
  if (n >= 6 && b.substr(0, 6) == std::string_view("7z\xBC\xAF\x27\x1C", 6)) return "application/x-7z-compressed";
  if (n >= 3 && at(0) == 0x1F && at(1) == 0x8B && at(2) == 0x08) return "application/gzip";
  if (n >= 4 && b.substr(0, 4) == "OggS") return "audio/ogg";
  if (n >= 4 && b.substr(0, 4) == "fLaC") return "audio/flac";
  if (n >= 3 && b.substr(0, 3) == "ID3") return "audio/mpeg";
  if (n >= 4 && b.substr(0, 4) == std::string_view("\x1A\x45\xDF\xA3", 4)) return "video/webm";
  // The first four bytes are the length of the box, so the mark sits at offset 4 and the brand at
  // 8. Brands are padded with spaces to four characters, and an unlisted one counts as video.
  if (n >= 12 && b.substr(4, 4) == "ftyp") {
    const std::string_view brand = b.substr(8, 4);
    if (brand == "M4A " || brand == "M4B ") return "audio/mp4";
    if (brand == "qt  ") return "video/quicktime";
    return "video/mp4";
  }
  return std::nullopt;
}

std::optional<std::string> lookupMime(std::string_view name, std::string_view header) {
  if (auto sniffed = sniffMime(header)) return sniffed;
  return mimeForFileName(name);
}

std::optional<std::chrono::minutes> Attachment::keep() const { return MediaPolicy::current.keepFor(size); }

// A file of exactly the limit is still accepted, as in fromPaths.
bool Attachment::tooBig() const { return size > MediaPolicy::current.maxUpload(); }

Task<Attachment::Ptr> Attachment::fromPath(std::filesystem::path path) {
  struct Read {
    int64_t size = 0;
    std::string header;
  };
  std::function<Read()> work = [path] {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // The size is required, so failing to get it throws, while an unreadable header below is
    // tolerated.
    if (ec) throw FileError(path.string() + ": " + ec.message());
    Read r{static_cast<int64_t>(size), {}};
    try {
      r.header = readFilePrefixNow(path, kPathHeaderBytes);
    } catch (const FileError&) {
      // The type then comes from the name alone.
    }
    return r;
  };
  Read read = co_await runOnWorker(std::move(work));
  auto a = std::make_shared<Attachment>();
  // Name and type are taken before path is moved into the attachment; after the move path no
  // longer holds a usable value.
  a->name = path.filename().string();
  a->size = read.size;
  a->mimeType = lookupMime(a->name, read.header).value_or("application/octet-stream");
  a->path = std::move(path);
  co_return a;
}

Task<std::vector<Attachment::Ptr>> Attachment::fromPaths(std::vector<std::filesystem::path> paths,
                                                         std::function<void(const Ptr&)> onTooBig) {
  std::vector<Ptr> out;
  for (auto& path : paths) {
    // A failure arrives in made.failure instead of being thrown, so one bad file does not end the
    // loop. Files are handled one at a time, and out keeps their order.
    auto made = co_await attempt(fromPath(path));
    if (made.failure) continue;  // unreadable or missing: skipped without a message
    Ptr a = std::move(*made.value);
    if (a->size > MediaPolicy::current.maxUpload()) {
      if (onTooBig) onTooBig(a);
      continue;
    }
    out.push_back(std::move(a));
  }
  co_return out;
}

Attachment::Ptr Attachment::fromBytes(std::string name, std::string bytes) {
  auto a = std::make_shared<Attachment>();
  // A view into bytes, so the type lookup and the size must both come before bytes is moved away
  // below; the lookup also needs name before its move.
  const std::string_view head(bytes.data(), std::min(bytes.size(), kBytesHeaderBytes));
  a->mimeType = lookupMime(name, head).value_or("application/octet-stream");
  a->name = std::move(name);
  a->size = static_cast<int64_t>(bytes.size());
  a->bytes = std::move(bytes);
  return a;
}

// The coroutine reads members through this, so the attachment must stay alive until the task has
// finished. With no bytes set, path must be.
Task<std::string> Attachment::read() const {
  if (bytes) co_return *bytes;
  co_return co_await readFile(*path);
}

// The tests run from specific to general and the first match wins. "image/svg+xml" is an image
// because that test comes before the one for "xml". A given type takes precedence over the name,
// and when neither yields a type only the extension can still pick an icon.
char32_t iconForFile(std::optional<std::string_view> mimeType, std::string_view name) {
  std::string t = lower(mimeType ? std::string(*mimeType) : mimeForFileName(name).value_or(""));
  const std::string e = extensionOf(name);
  static constexpr std::string_view kCodeExtensions[] = {".dart", ".rs", ".py",    ".ts",   ".go", ".c",
                                                         ".h",    ".swift", ".kt", ".java", ".sh"};
  if (t.starts_with("image/")) return 0xF154;
  if (t.starts_with("video/")) return 0xF155;
  if (t.starts_with("audio/")) return 0xF156;
  if (t == "application/pdf") return 0xF159;
  // Substrings catch the variants: "application/gzip" matches "zip", and
  // "application/x-7z-compressed" matches "compressed".
  if (has(t, "zip") || has(t, "compressed") || has(t, "x-tar") || has(t, "x-7z") || has(t, "x-rar")) return 0xF158;
  const bool textGroup = t.starts_with("text/") || has(t, "json") || has(t, "xml") || has(t, "javascript") ||
                         std::find(std::begin(kCodeExtensions), std::end(kCodeExtensions), e) != std::end(kCodeExtensions);
  // The conditional applies to the whole chain of alternatives: text/plain, ".txt" and ".md" share
  // one icon, and the rest of the text group gets the other.
  if (textGroup) return t.starts_with("text/plain") || e == ".txt" || e == ".md" ? 0xF157 : 0xF15A;
  return 0xF11E;
}

// The library is held by reference across suspensions and must outlive the task. Each attachment
// is finished, import included, before the next one starts.
Task<void> sendAttachments(std::vector<Attachment::Ptr> attachments, MediaLibrary& library,
                           std::function<void(const Attachment::Ptr&, std::exception_ptr)> onError,
                           std::function<Task<std::optional<MediaRef>>(const Attachment::Ptr&)> send) {
  for (const auto& a : attachments) {
    std::exception_ptr failure;
    try {
      std::optional<MediaRef> ref = co_await send(a);
      // No reference means there is nothing to import; it is not reported as an error.
      if (ref) {
        if (a->path) {
          co_await library.importSent(*a->path, *ref);
        } else if (a->bytes) {
          co_await library.importSentBytes(*a->bytes, *ref);
        }
      }
    } catch (...) {
      // The try covers the import as well, so onError also hears of an attachment that was sent
      // but could not be imported. The loop then goes on with the next one.
      failure = std::current_exception();
    }
    if (failure && onError) onError(a, failure);
  }
}

std::string pasteStamp(int64_t unixMs) {
  GDateTime* t = g_date_time_new_from_unix_local(unixMs / 1000);
  gchar* text = g_date_time_format(t, "%Y-%m-%d %H.%M.%S");
  std::string out = text ? text : "";
  // The formatted text and the date-time are both owned here. g_free accepts null, so a failed
  // format simply gives an empty string.
  g_free(text);
  g_date_time_unref(t);
  return out;
}

// The extension comes without a dot. Only a ".png" ending, in any case, is replaced: "shot.PNG"
// with "jpg" gives "shot.jpg", while "a.gif" with "png" gives "a.gif.png".
std::string pastedImageFileName(std::string_view name, std::string_view extension) {
  std::string base(name);
  if (base.size() >= 4 && lower(std::string_view(base).substr(base.size() - 4)) == ".png") base.resize(base.size() - 4);
  return base + "." + std::string(extension);
}

}  // namespace tolvek
