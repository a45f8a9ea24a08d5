// A file about to be sent from the composer: picked from disk, dropped, pasted (files or an
// image) or recorded. Immutable and shared by reference; the composer's draft owns the list.
// Also here: the MIME sniffing of a file's first bytes, the file-type icon rule shared with the
// message file cards, the batch sender, and the names of pasted images.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/task.h"

namespace tolvek {

class MediaLibrary;
struct MediaRef;

class Attachment {
 public:
  using Ptr = std::shared_ptr<const Attachment>;

  std::string name;
  int64_t size = 0;
  std::string mimeType;  // never empty
  std::optional<std::filesystem::path> path;
  std::optional<std::string> bytes;

  bool isImage() const { return mimeType.starts_with("image/"); }
  // How long the server keeps a file of this size under the current media policy; none when it
  // keeps it without a time limit or when the size exceeds every tier.
  std::optional<std::chrono::minutes> keep() const;
  // Larger than the current policy accepts.
  bool tooBig() const;

  // Name, length and type (from the first 64 bytes and the name) of a file, read on a worker.
  // Throws FileError when the length cannot be read.
  static Task<Ptr> fromPath(std::filesystem::path path);
  // The readable paths in order; each one larger than the upload limit goes to onTooBig and is
  // left out; unreadable ones are skipped.
  static Task<std::vector<Ptr>> fromPaths(std::vector<std::filesystem::path> paths,
                                          std::function<void(const Ptr&)> onTooBig);
  static Ptr fromBytes(std::string name, std::string bytes);

  // The content: the bytes in memory, else the whole file (read on a worker; FileError when gone).
  Task<std::string> read() const;
};

// The MIME type of a name and optionally its leading bytes: a known signature wins, else the
// name's extension; none when neither tells.
std::optional<std::string> lookupMime(std::string_view name, std::string_view header = {});
// The type of the bytes' signature alone, or none.
std::optional<std::string> sniffMime(std::string_view header);

// The file-type icon (a code point of the icon font) for a type (looked up from the name when
// absent) and a file name.
char32_t iconForFile(std::optional<std::string_view> mimeType, std::string_view name);

// Sends the attachments strictly one after another: send uploads one and gives the sent
// message's reference (none: nothing more to do); each sent one is kept in the library. Every
// failure, of the send or of the import, goes to onError once and the batch goes on.
Task<void> sendAttachments(std::vector<Attachment::Ptr> attachments, MediaLibrary& library,
                           std::function<void(const Attachment::Ptr&, std::exception_ptr)> onError,
                           std::function<Task<std::optional<MediaRef>>(const Attachment::Ptr&)> send);

// "2026-03-05 09.04.07" in local time.
std::string pasteStamp(int64_t unixMs);
// The name without a trailing ".png" (any case), then "." and the extension.
std::string pastedImageFileName(std::string_view name, std::string_view extension);

}  // namespace tolvek
