#include "core/media/media_library.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <glib.h>

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "core/model/labels.h"
#include "core/model/message.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_choice.h"
#include "core/store/store.h"

namespace tolvek {

namespace {

// The usual extension of a MIME type, for names that come without one.
std::optional<std::string> extensionFor(std::string_view mime) {
  static const std::pair<const char*, const char*> kTable[] = {
      {"image/png", "png"},       {"image/jpeg", "jpg"},      {"image/gif", "gif"},
      {"image/webp", "webp"},     {"video/mp4", "mp4"},       {"video/webm", "webm"},
      {"audio/ogg", "ogg"},       {"audio/mpeg", "mp3"},      {"audio/mp4", "m4a"},
      {"audio/wav", "wav"},       {"application/pdf", "pdf"}, {"text/plain", "txt"},
      {"application/zip", "zip"},
  };
  std::string lower = asciiLower(mime);
  for (const auto& [type, ext] : kTable)
    if (lower == type) return std::string(ext);
  return std::nullopt;
}

std::pair<std::string, std::string> splitName(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

void writeThrough(const std::filesystem::path& part, const std::filesystem::path& target, const std::string& bytes) {
  writeFileNow(part, bytes);
  std::filesystem::rename(part, target);
}

}  // namespace

MediaLibrary::MediaLibrary(SessionGetter session, std::filesystem::path dataDir, Store& store)
    : session_(std::move(session)), dataDir_(std::move(dataDir)), store_(store) {}

MediaLibrary::~MediaLibrary() = default;

std::filesystem::path MediaLibrary::defaultDirectory() {
  for (const char* var : {"HOME", "USERPROFILE"}) {
    const char* v = std::getenv(var);
    if (v && *v) return std::filesystem::path(v) / "Tolvek";
  }
  const char* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  return docs ? std::filesystem::path(docs) : std::filesystem::path(g_get_home_dir());
}

std::filesystem::path MediaLibrary::directory() const { return directory_ ? *directory_ : dataDir_ / "library"; }

bool MediaLibrary::autoDownloads() const { return store_.getString("downloads_mode").value_or("") != "manual"; }

Task<void> MediaLibrary::open() {
  auto chosen = store_.getString("library_dir");
  directory_ = chosen && !chosen->empty() ? std::filesystem::path(*chosen) : defaultDirectory();
  index_.clear();
  if (auto text = tryReadFileNow(dataDir_ / "library.json")) {
    if (auto decoded = tryParseJson(*text); decoded && decoded->is_object()) {
      for (const auto& [key, value] : decoded->as_object())
        if (value.is_string()) index_[key] = value;
    }
  }
  notifyListeners();
  co_return;
}

std::optional<std::filesystem::path> MediaLibrary::fileFor(const MediaRef& ref) {
  auto it = index_.find(ref.url);
  if (it == index_.end()) return std::nullopt;
  std::filesystem::path file(std::string(sv(it->value().as_string())));
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) return file;
  index_.erase(it);
  spawn("media", saveIndex());
  return std::nullopt;
}

std::filesystem::path MediaLibrary::categoryFolder(std::optional<std::string_view> mime) const {
  // A folder made under the other language keeps being used after the language changes.
  const MediaCategory category = mediaCategoryOf(mime);
  const std::string current = mediaFolderName(L10n::current(), category);
  std::error_code ec;
  for (const std::string& candidate : {current, mediaFolderName(lookupAppLocalizations("pt"), category),
                                       mediaFolderName(lookupAppLocalizations("en"), category)})
    if (std::filesystem::is_directory(directory() / candidate, ec)) return directory() / candidate;
  return directory() / current;
}

std::string MediaLibrary::sanitizeFilename(std::string_view name, std::optional<std::string_view> mime) {
  std::string s = replaceAll(name, "\\", "/");
  if (auto slash = s.rfind('/'); slash != std::string::npos) s = s.substr(slash + 1);
  s = trimmed(s);
  for (char& c : s)
    if (std::strchr("<>:\"/\\|?*", c) != nullptr || static_cast<unsigned char>(c) < 0x20) c = '_';
  size_t start = 0;
  while (start < s.size() && (s[start] == '.' || s[start] == ' ')) ++start;
  size_t end = s.size();
  while (end > start && (s[end - 1] == '.' || s[end - 1] == ' ')) --end;
  s = s.substr(start, end - start);
  auto [base, ext] = splitName(s);
  std::string lowerBase = asciiLower(base);
  bool reserved = lowerBase == "con" || lowerBase == "prn" || lowerBase == "aux" || lowerBase == "nul" ||
                  (lowerBase.size() == 4 && (startsWith(lowerBase, "com") || startsWith(lowerBase, "lpt")) &&
                   lowerBase[3] >= '1' && lowerBase[3] <= '9');
  if (base.empty() || reserved) base = l10nIsPt() ? "arquivo" : "file";
  if (ext.empty() && mime)
    if (auto known = extensionFor(*mime)) ext = "." + *known;
  if (utf16Length(base) + utf16Length(ext) > 120) {
    size_t room = utf16Length(ext) >= 120 ? 0 : 120 - utf16Length(ext);
    base = std::string(utf16Prefix(base, room));
  }
  return base + ext;
}

std::filesystem::path MediaLibrary::reserve(const std::optional<std::string>& name,
                                            std::optional<std::string_view> mime) {
  auto folder = categoryFolder(mime);
  std::filesystem::create_directories(folder);
  auto [base, ext] = splitName(sanitizeFilename(name.value_or(""), mime));
  for (int n = 1;; ++n) {
    std::string candidate = n == 1 ? base + ext : base + " (" + std::to_string(n) + ")" + ext;
    auto target = folder / candidate;
    std::error_code ec;
    if (std::filesystem::exists(target, ec)) continue;
    auto part = target;
    part += ".part";
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (n >= 10000) throw FileError(part.string() + ": " + std::strerror(errno));
      continue;
    }
    ::close(fd);
    if (!std::filesystem::exists(target, ec)) return target;
    std::filesystem::remove(part, ec);
  }
}

Task<std::filesystem::path> MediaLibrary::importSentBytes(std::string bytes, MediaRef ref) {
  if (auto existing = fileFor(ref)) co_return *existing;
  std::optional<std::string_view> mime;
  if (ref.mimeType) mime = *ref.mimeType;
  std::filesystem::path target = reserve(ref.fileName, mime);
  std::filesystem::path part = target;
  part += ".part";
  auto alive = life_.watch();
  std::function<void()> write = [part, target, data = std::move(bytes)] {
    try {
      writeThrough(part, target, data);
    } catch (...) {
      std::error_code ec;
      std::filesystem::remove(part, ec);
      throw;
    }
  };
  co_await runOnWorker(std::move(write));
  if (!alive) co_return target;
  // Another import or download may have finished first; keep the one already indexed.
  if (auto existing = fileFor(ref)) {
    std::error_code ec;
    std::filesystem::remove(target, ec);
    co_return *existing;
  }
  index_[ref.url] = target.string();
  notifyListeners();
  co_await saveIndex();
  co_return target;
}

Task<void> MediaLibrary::saveIndex() {
  co_await writeFileAtomic(dataDir_ / "library.json", toJson(Json(index_)));
}

void MediaLibrary::markExpired(const std::string& key) {
  if (!expired_.insert(key).second) return;
  postToMainContext([this, alive = life_.watch()] {
    if (alive) notifyListeners();
  });
}

bool MediaLibrary::isExpired(const MediaRef& ref) const {
  return expired_.count(ref.url) > 0 || (ref.expiresAt && nowMs() >= *ref.expiresAt);
}

}  // namespace tolvek
