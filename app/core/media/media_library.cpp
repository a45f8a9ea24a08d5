/*
 * Downloads, imports and indexes message media, keyed by media URL. A request enters at start,
 * which answers from the index or joins the transfer in flight; transfer runs fetch and clears the
 * per-download maps, and fetch streams the body into a reserved ".part" file that commit renames
 * and records. Sent files skip the network and join at reserve and commit. The maps belong to the
 * main loop, while body writes, syncs and index writes run on a worker. The library can be
 * destroyed during a wait, so coroutines hold a watch on life_ and test it before touching members
 * again.
 */
#include "core/media/media_library.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <gio/gio.h>
#include <glib.h>

#include "base/app_log.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "core/api/api.h"
#include "core/api/api_exception.h"
#include "core/api/error_text.h"
#include "core/media/mime_table.h"
#include "core/model/labels.h"
#include "core/model/message.h"
#include "core/store/store.h"
#include "l10n/app_localizations.h"
#include "l10n/formatters.h"
#include "l10n/l10n_choice.h"

namespace tolvek {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTag = "media";

// The extension is the text from the last "." on, dot included; none without a dot.
std::pair<std::string, std::string> splitName(const std::string& name) {
  // "a.tar.gz" splits into "a.tar" and ".gz", so the number reserve adds gives "a.tar (2).gz".
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

// Makes paths comparable as text: "/a/b/" and "/a/x/../b" both become "/a/b", while the size test
// keeps the root "/". Symbolic links are not resolved.
std::string normalised(const fs::path& p) {
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::optional<std::string_view> mimeOf(const MediaRef& ref) {
  if (ref.mimeType) return std::string_view(*ref.mimeType);
  return std::nullopt;
}

void launchWithDesktop(const std::string& uri) {
  GError* err = nullptr;
  // A failed launch is only logged; callers get no result. The GError belongs to this function
  // once set and has to be freed.
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) {
    logI(kTag, "abrir " + uri + ": " + (err ? err->message : "?"));
    if (err) g_error_free(err);
  }
}

std::string fileUri(const fs::path& p) {
  gchar* uri = g_filename_to_uri(fs::absolute(p).c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "file://" + p.string();
  g_free(uri);
  return out;
}

// Blocking writes for the worker thread.
void writeAll(int fd, std::string_view bytes, const fs::path& where) {
  // write may take fewer bytes than offered, so the loop drops what was taken and offers the rest.
  // A call interrupted by a signal wrote nothing and is repeated.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(where.string() + ": " + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void syncAndClose(int fd, const fs::path& where) {
  // The fsync error is saved before close can overwrite errno, and the first failure is the one
  // reported. The descriptor is closed whether or not the sync worked.
  int failed = ::fsync(fd) != 0 ? errno : 0;
  if (::close(fd) != 0 && !failed) failed = errno;
  if (failed) throw FileError(where.string() + ": " + std::strerror(failed));
}

// Used with the server's own status when it reports the expiry, and with 404 when start refuses
// without making a request.
ApiException expiredError(int status) {
  static const std::string kCode = "ZENTOR_MEDIA_EXPIRED";
  return ApiException(status, kCode,
                      tr("Este arquivo expirou e foi apagado do servidor",
                         "This file expired and was deleted from the server"));
}

// attempt turns the task's exception into a value that is dropped, so it does not escape into the
// spawned coroutine.
Task<void> ignoreFailure(Task<fs::path> started) { co_await attempt(std::move(started)); }

}  // namespace

MediaCategory mediaCategoryOfRef(const MediaRef& ref) {
  if (ref.mimeType) return mediaCategoryOf(*ref.mimeType);
  auto guessed = mimeForFileName(ref.fileName.value_or(""));
  return mediaCategoryOf(guessed ? std::optional<std::string_view>(*guessed) : std::optional<std::string_view>(""));
}

DownloadsMode parseDownloadsMode(std::optional<std::string_view> text) {
  return text && *text == "manual" ? DownloadsMode::manual : DownloadsMode::automatic;
}

std::string downloadsModeName(DownloadsMode mode) { return mode == DownloadsMode::manual ? "manual" : "auto"; }

int64_t autoDownloadLimit(MediaCategory category) {
  return category == MediaCategory::image || category == MediaCategory::audio ? kAutoImageAudioLimit
                                                                              : kAutoVideoFileLimit;
}

MediaLibrary::MediaLibrary(SessionGetter session, fs::path dataDir, Store& store)
    : session_(std::move(session)),
      dataDir_(std::move(dataDir)),
      store_(store),
      client_(std::make_shared<IoClient>(IoClient::Options{.userAgent = "Tolvek/0.1", .connectTimeoutMs = 10000})),
      launcher_(launchWithDesktop) {}

MediaLibrary::~MediaLibrary() {
  // The watches must end before the client closes: transfers that fail because of the close then
  // find the library gone and leave its members alone.
  life_.end();
  client_->close();
}

void MediaLibrary::dispose() {
  client_->close();
}

fs::path MediaLibrary::defaultDirectory() {
  for (const char* var : {"HOME", "USERPROFILE"}) {
    const char* v = std::getenv(var);
    if (v && *v) return fs::path(v) / "Tolvek";
  }
  // GLib returns null when no documents folder is configured; the home directory is the last
  // resort.
  const char* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  return docs ? fs::path(docs) : fs::path(g_get_home_dir());
}

fs::path MediaLibrary::directory() const { return directory_ ? *directory_ : dataDir_ / "library"; }

bool MediaLibrary::isDefaultDirectory() const {
  // Until open or setDirectory has resolved the default there is nothing to compare with, and the
  // folder counts as the default.
  if (!default_) return true;
  return normalised(directory()) == normalised(*default_);
}

DownloadsMode MediaLibrary::mode() const { return parseDownloadsMode(store_.getString("downloads_mode")); }

Task<void> MediaLibrary::open() {
  default_ = defaultDirectory();
  auto chosen = store_.getString("library_dir");
  directory_ = chosen && !chosen->empty() ? fs::path(*chosen) : *default_;
  if (auto text = tryReadFileNow(dataDir_ / "library.json")) {
    // Entries that are not strings are skipped, because fileFor reads every value as a string. A
    // key already in the index keeps its value, so a file recorded before open ran is not replaced
    // by the older stored path.
    if (auto decoded = tryParseJson(*text); decoded && decoded->is_object()) {
      for (const auto& [key, value] : decoded->as_object())
        if (value.is_string() && !index_.contains(key)) index_[key] = value;
    }
  }
  notifyListeners();
  co_return;
}

// The new folder is in use before the store write finishes, so a reservation made meanwhile
// already lands there. Files are not moved: index entries hold their own paths and are still found
// in the previous folder.
Task<void> MediaLibrary::setDirectory(std::optional<fs::path> dir) {
  auto alive = life_.watch();
  if (dir) {
    directory_ = *dir;
    co_await store_.setString("library_dir", dir->string());
  } else {
    if (!default_) default_ = defaultDirectory();
    directory_ = *default_;
    co_await store_.setString("library_dir", "");
  }
  if (alive) notifyListeners();
}

Task<void> MediaLibrary::setMode(DownloadsMode mode) {
  // mode reads the store on each call, so there is no second copy to update; listeners are told
  // once the write has completed.
  if (mode == this->mode()) co_return;
  auto alive = life_.watch();
  co_await store_.setString("downloads_mode", downloadsModeName(mode));
  if (alive) notifyListeners();
}

void MediaLibrary::setUriLauncher(UriLauncher launcher) { launcher_ = std::move(launcher); }

Task<void> MediaLibrary::openDirectory() {
  fs::path dir = directory();
  // The folder has to exist before the desktop is asked to show it. If creating it fails, the
  // exception reaches the caller and nothing is launched.
  std::function<void()> make = [dir] { fs::create_directories(dir); };
  auto alive = life_.watch();
  co_await runOnWorker(std::move(make));
  if (alive && launcher_) launcher_(fileUri(dir));
}

void MediaLibrary::openFile(const fs::path& file) {
  if (launcher_) launcher_(fileUri(file));
}

std::optional<fs::path> MediaLibrary::fileFor(const MediaRef& ref) {
  auto it = index_.find(ref.url);
  if (it == index_.end()) return std::nullopt;
  fs::path file(std::string(sv(it->value().as_string())));
  // With an error code exists does not throw: a path that cannot be examined counts as missing,
  // and its entry is dropped too. The save is spawned because this method cannot wait.
  std::error_code ec;
  if (fs::exists(file, ec)) return file;
  index_.erase(it);
  spawn(std::string(kTag), saveIndex());
  return std::nullopt;
}

bool MediaLibrary::isExpired(const MediaRef& ref) const {
  // Expiry is known either from the server's answer, remembered in memory for this run, or from
  // the reference's own time, where the exact moment already counts as expired.
  return expired_.count(ref.url) > 0 || (ref.expiresAt && nowMs() >= *ref.expiresAt);
}

void MediaLibrary::markExpired(const std::string& key) {
  // Only the first report of a key notifies, so a listener that reports the same media again while
  // redrawing does not cause an endless round of notifications.
  if (!expired_.insert(key).second) return;
  notifyLater();
}

void MediaLibrary::notifyLater() {
  // Posting keeps listeners from being called inside ensure or markExpired, which may themselves
  // run while a listener is drawing. The watch travels with the callback because the library may
  // be gone when it runs.
  postToMainContext([this, alive = life_.watch()] {
    if (alive) notifyListeners();
  });
}

bool MediaLibrary::shouldAutoDownload(const MediaRef& ref) const {
  if (mode() != DownloadsMode::automatic) return false;
  // An unknown size is let through because fetch counts the received bytes against the limit
  // anyway. A declared size equal to the limit passes: an image of 26214400 bytes is fetched, one
  // of 26214401 is not.
  if (!ref.size) return true;
  return *ref.size <= autoDownloadLimit(mediaCategoryOfRef(ref));
}

void MediaLibrary::ensure(const MediaRef& ref) {
  // A recorded error blocks further automatic attempts, so repeated calls do not hammer the
  // server; an explicit download clears it in fetch. These lookups come first because fileFor
  // touches the disk and may alter the index.
  if (inFlight_.count(ref.url) || errors_.count(ref.url)) return;
  if (!shouldAutoDownload(ref) || isExpired(ref) || fileFor(ref)) return;
  // A failed automatic download stays recorded for errorOf; nobody waits for it here.
  caps_[ref.url] = autoDownloadLimit(mediaCategoryOfRef(ref));
  // The limit must be in caps_ before this call, since fetch reads it while the transfer runs.
  spawn(std::string(kTag), ignoreFailure(start(ref)));
}

// The pointer stays valid only while the transfer runs: transfer erases the entry, and the
// notifier with it, at the end. Look it up again after each notification instead of keeping it.
const MediaLibrary::Progress* MediaLibrary::progressOf(const std::string& key) const {
  auto it = progress_.find(key);
  return it == progress_.end() ? nullptr : it->second.get();
}

std::optional<std::string> MediaLibrary::errorOf(const std::string& key) const {
  auto it = errors_.find(key);
  if (it == errors_.end()) return std::nullopt;
  // Rethrowing is the way to branch on the type held in an exception_ptr; the handlers below
  // choose the text.
  try {
    std::rethrow_exception(it->second);
  } catch (const ApiException& e) {
    return apiErrorText(e);
  } catch (const MediaTimeout&) {
    return tr("Sem conexão com o servidor", "Can't reach the server");
  } catch (const AutoLimitReached&) {
    return std::nullopt;  // not a failure the user sees: the file waits for a click
  } catch (...) {
    return tr("Não deu para baixar", "Couldn't download");
  }
}

Task<fs::path> MediaLibrary::download(MediaRef ref) {
  // This works in the middle of a transfer because fetch looks the limit up again for every chunk
  // instead of keeping a copy.
  caps_.erase(ref.url);  // asked for by the user: whole, also when an automatic one is running
  return start(std::move(ref));
}

Task<fs::path> MediaLibrary::start(MediaRef ref) {
  // The local file is tried before expiry, so media the server has already deleted still opens
  // from disk.
  if (auto file = fileFor(ref)) co_return *file;
  if (isExpired(ref)) throw expiredError(404);
  SharedFuture<fs::path> result;
  if (auto it = inFlight_.find(ref.url); it != inFlight_.end()) {
    result = it->second;
  } else {
    // The entry must exist before transfer is spawned: transfer may finish early and erase it, and
    // an entry added afterwards would block that media for good.
    inFlight_.emplace(ref.url, result);
    spawn(std::string(kTag), transfer(ref, result, life_.watch()));
  }
  co_return co_await result;
}

Task<void> MediaLibrary::transfer(MediaRef ref, SharedFuture<fs::path> result, LifeGuard::Watch alive) {
  Task<fs::path> fetching = fetch(ref, alive);
  Attempt<fs::path> outcome = co_await attempt(std::move(fetching));
  // The maps are cleared before the result is set, so a waiter that resumes and asks again starts
  // a new transfer instead of joining the finished one. The result is set even when the library is
  // gone, or its waiters would hang.
  if (alive) {
    inFlight_.erase(ref.url);
    progress_.erase(ref.url);
    caps_.erase(ref.url);
    notifyListeners();
  }
  if (outcome.failure)
    result.setError(outcome.failure);
  else
    result.setValue(std::move(*outcome.value));
}

Task<fs::path> MediaLibrary::fetch(MediaRef ref, LifeGuard::Watch alive) {
  const std::string key = ref.url;
  std::shared_ptr<Api> api = session_ ? session_() : nullptr;
  std::optional<std::string> address = api ? api->mediaUri(key) : std::nullopt;
  // Being signed out fails before errors_ is touched, so nothing is recorded and ensure may try
  // again after sign-in.
  if (!address) throw signedOutError();

  progress_[key] = std::make_unique<Progress>(std::nullopt);
  errors_.erase(key);
  notifyLater();

  // The exception waiters receive when the library is destroyed during the transfer.
  auto gone = [] { return std::runtime_error("a biblioteca foi fechada"); };
  std::exception_ptr failure;
  std::optional<fs::path> done;
  try {
    // This copy keeps the client object alive for the rest of the transfer, even if the library
    // releases its own during a wait.
    std::shared_ptr<IoClient> client = client_;
    Deadline deadline(client.get(), 30000);
    IoRequest request;
    request.method = "GET";
    request.url = *address;
    if (api->token) request.headers.emplace_back("authorization", "Bearer " + *api->token);
    IoResponse response;
    try {
      response = co_await client->send(std::move(request), deadline);
    } catch (const NetworkError&) {
      // An expired deadline surfaces as an ordinary NetworkError from the client; asking the
      // deadline tells a timeout from a broken connection.
      if (deadline.expired()) throw MediaTimeout();
      throw;
    }
    if (!alive) throw gone();

    if (response.status == 200) {
      // The total serves the progress fraction alone. The server's length is preferred to the size
      // given in the reference.
      std::optional<int64_t> total;
      if (response.contentLength && *response.contentLength >= 1)
        total = response.contentLength;
      else if (ref.size)
        total = ref.size;
      // No entry in caps_ means no limit, which is the case for downloads the user asked for.
      // Reaching the limit exactly is still allowed.
      auto capped = [&](int64_t bytes) {
        auto cap = caps_.find(key);
        return cap != caps_.end() && bytes > cap->second;
      };
      // Refusing on the announced length saves reserving a name and creating a file. Responses
      // without a length are caught by the count in the loop.
      if (response.contentLength && capped(*response.contentLength)) throw AutoLimitReached();
      Reserved reserved = reserve(ref.fileName, mimeOf(ref));
      // There is no O_CREAT: the file was created by reserve, and if it has vanished since, the
      // open fails instead of making an unreserved one.
      int fd = ::open(reserved.part.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      std::exception_ptr writeFailure;
      try {
        if (fd < 0) throw FileError(reserved.part.string() + ": " + std::strerror(errno));
        int64_t received = 0;
        int lastPercent = -1;
        while (true) {
          // The deadline starts afresh for each chunk, so it bounds a stall and not the whole
          // transfer; a slow but steady download may take as long as it needs.
          deadline.restart(60000);
          std::string chunk;
          try {
            chunk = co_await ioReadChunk(response.body.get(), 65536, deadline);
          } catch (const NetworkError&) {
            if (deadline.expired()) throw MediaTimeout();
            throw;
          }
          if (chunk.empty()) break;
          fs::path where = reserved.part;
          // Capturing chunk by reference works because this coroutine waits for the worker before
          // it touches chunk again. It also means the next read starts after the write, so one
          // chunk at a time is held in memory.
          std::function<void()> write = [fd, &chunk, where] { writeAll(fd, chunk, where); };
          co_await runOnWorker(std::move(write));
          if (!alive) throw gone();
          received += static_cast<int64_t>(chunk.size());
          // Counting real bytes enforces the limit when the length was absent or declared too
          // small.
          if (capped(received)) throw AutoLimitReached();
          if (total) {
            int percent = static_cast<int>(received * 100 / *total);
            // Listeners hear of whole percents only. With a total of 26214400 bytes a full chunk
            // of 65536 is 0.25 percent, so about three chunks in four change nothing.
            if (percent != lastPercent) {
              lastPercent = percent;
              double fraction = std::clamp(static_cast<double>(received) / static_cast<double>(*total), 0.0, 1.0);
              if (auto it = progress_.find(key); it != progress_.end()) it->second->set(fraction);
            }
          }
        }
        deadline.stop();
        // Ownership of the descriptor passes to the worker, which closes it even when the sync
        // fails; the -1 keeps the cleanup below from closing it a second time.
        int closing = std::exchange(fd, -1);
        fs::path where = reserved.part;
        // The data is synced before commit renames the file, so a finished name does not appear
        // ahead of its contents on disk.
        std::function<void()> finish = [closing, where] { syncAndClose(closing, where); };
        co_await runOnWorker(std::move(finish));
        if (!alive) throw gone();
      } catch (...) {
        writeFailure = std::current_exception();
      }
      // Runs for write errors, timeouts, the limit and a destroyed library alike, so no partial
      // file stays behind. The removal uses an error code so that it cannot hide the original
      // failure.
      if (writeFailure) {
        if (fd >= 0) ::close(fd);
        std::error_code ec;
        fs::remove(reserved.part, ec);
        std::rethrow_exception(writeFailure);
      }
      done = co_await commit(ref, reserved);
    } else {
      std::string body;
      try {
        body = (co_await ioReadAll(response.body.get(), deadline, 65536)).value_or("");
      } catch (const std::exception&) {
        body.clear();  // an unreadable error body counts as empty
      }
      if (!alive) throw gone();
      std::string errcode;
      if (auto decoded = tryParseJson(body); decoded && decoded->is_object())
        errcode = optString(*decoded, "errcode").value_or("");
      if (errcode == "ZENTOR_MEDIA_EXPIRED") {
        // No notification is needed here, as transfer notifies once this failure reaches it.
        expired_.insert(key);
        throw expiredError(response.status);
      }
      static const std::string kNotFound = "M_NOT_FOUND";
      throw ApiException(response.status, kNotFound,
                         response.status == 404
                             ? tr("Este arquivo não está mais no servidor", "This file is no longer on the server")
                             : tr("Mídia indisponível", "Media unavailable"));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return *done;
  // The limit is stored like an error but logged as information, and errorOf returns no text for
  // it. If the library is gone, neither branch runs and the failure just goes to the waiters.
  bool limit = false;
  try {
    std::rethrow_exception(failure);
  } catch (const AutoLimitReached&) {
    limit = true;
  } catch (...) {
  }
  if (alive && limit) {
    errors_[key] = failure;  // keeps ensure from starting it again
    logI(kTag, "download automático de " + key + " parou no limite da categoria");
  } else if (alive) {
    errors_[key] = failure;
    logE(kTag, "download de " + key + " (" + ref.mimeType.value_or("?") + ") falhou: " + describeException(failure));
  }
  std::rethrow_exception(failure);
}

Task<fs::path> MediaLibrary::commit(const MediaRef& ref, const Reserved& reserved) {
  // An import of the same media may have finished while this file was being written. The file
  // already indexed wins and the new one is discarded.
  if (auto existing = fileFor(ref)) {
    std::error_code ec;
    fs::remove(reserved.part, ec);
    co_return *existing;
  }
  // Both names are in the same folder, so the rename does not copy data. The index changes only
  // after it succeeds, and listeners can use the file before the index is saved.
  fs::rename(reserved.part, reserved.target);
  index_[ref.url] = reserved.target.string();
  errors_.erase(ref.url);
  notifyListeners();
  co_await saveIndex();
  co_return reserved.target;
}

fs::path MediaLibrary::categoryFolder(std::optional<std::string_view> mime) const {
  // A folder made under the other language keeps being used after the language changes.
  const MediaCategory category = mediaCategoryOf(mime);
  const std::string current = mediaFolderName(L10n::current(), category);
  std::error_code ec;
  // The current language's folder comes first, then the Portuguese and the English one. When none
  // exists the current name is returned without being created; reserve does that.
  for (const std::string& candidate : {current, mediaFolderName(lookupAppLocalizations("pt"), category),
                                       mediaFolderName(lookupAppLocalizations("en"), category)})
    if (fs::is_directory(directory() / candidate, ec)) return directory() / candidate;
  return directory() / current;
}

// 1. Only the last path component, "\" counting as a separator, trimmed.
// 2. Characters file systems refuse, and control characters, become "_".
// 3. Leading and trailing dots and blanks go (no hidden files, no "..").
// 4. Reserved device names and empty bases become "arquivo" / "file".
// 5. A name without an extension gets the first one the MIME table lists for its type.
// 6. At most 120 UTF-16 code units, cut on code-point boundaries.
std::string MediaLibrary::sanitizeFilename(std::string_view name, std::optional<std::string_view> mime) {
  std::string s = replaceAll(name, "\\", "/");
  if (auto slash = s.rfind('/'); slash != std::string::npos) s = s.substr(slash + 1);
  s = trimmed(s);
  // The unsigned cast matters: bytes of UTF-8 text above 0x7F are negative as plain char on many
  // platforms and would all be replaced as control characters.
  for (char& c : s)
    if (std::strchr("<>:\"/\\|?*", c) != nullptr || static_cast<unsigned char>(c) < 0x20) c = '_';
  auto blankOrDot = [](char c) { return c == '.' || c == ' ' || c == '\t'; };
  size_t start = 0;
  while (start < s.size() && blankOrDot(s[start])) ++start;
  size_t end = s.size();
  while (end > start && blankOrDot(s[end - 1])) --end;
  s = s.substr(start, end - start);
  auto [base, ext] = splitName(s);
  const std::string lowerBase = asciiLower(base);
  // The check looks at the base alone, so "con.txt" becomes "file.txt" in English, and "COM1"
  // matches through the lowercase copy. "com0" and "com10" are ordinary names.
  const bool reserved = lowerBase == "con" || lowerBase == "prn" || lowerBase == "aux" || lowerBase == "nul" ||
                        (lowerBase.size() == 4 && (startsWith(lowerBase, "com") || startsWith(lowerBase, "lpt")) &&
                         lowerBase[3] >= '1' && lowerBase[3] <= '9');
  if (base.empty() || reserved) base = l10nIsPt() ? "arquivo" : "file";
  if (ext.empty() && mime)
    if (auto known = extensionForMime(*mime)) ext = "." + *known;
  const size_t baseUnits = utf16Length(base), extUnits = utf16Length(ext);
  // Measured after the extension has been added, so the limit covers both parts: a base of 130
  // units with ".jpg" is cut to 116.
  if (baseUnits + extUnits > 120) {
    if (extUnits < 120) {
      base = std::string(utf16Prefix(base, 120 - extUnits));
    } else {
      // An extension this long cannot be kept whole: keep the base's first character and as
      // much of the extension as fits.
      base = std::string(utf16Prefix(base, 1));
      ext = std::string(utf16Prefix(ext, 120 - utf16Length(base)));
    }
  }
  return base + ext;
}

MediaLibrary::Reserved MediaLibrary::reserve(std::optional<std::string> name, std::optional<std::string_view> mime) {
  fs::path folder = categoryFolder(mime);
  fs::create_directories(folder);
  auto [base, ext] = splitName(sanitizeFilename(name.value_or(""), mime));
  // If "photo.jpg" is taken the next try is "photo (2).jpg". The number comes after the length
  // cut, so such a name can run a little past 120 units.
  for (int n = 1;; ++n) {
    std::string candidate = n == 1 ? base + ext : base + " (" + std::to_string(n) + ")" + ext;
    fs::path target = folder / candidate;
    std::error_code ec;
    if (fs::exists(target, ec)) continue;
    fs::path part = target;
    part += ".part";
    // O_EXCL makes creation fail when the ".part" file exists, which is what claims the name
    // against another writer.
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      // Any open failure moves on to the next number, including lasting ones such as a folder
      // without write permission; from 10000 on the error is thrown.
      if (n >= 10000) throw FileError(part.string() + ": " + std::strerror(errno));
      continue;
    }
    ::close(fd);
    // Another writer may have renamed its ".part" file to this target between the first check and
    // the open. The second check notices and gives the name up.
    if (!fs::exists(target, ec)) return {target, part};
    fs::remove(part, ec);
  }
}

Task<fs::path> MediaLibrary::importSent(fs::path path, MediaRef ref) {
  std::error_code ec;
  // The added "/" limits the match to real children: with "/home/u/Tolvek" in use,
  // "/home/u/Tolvek2/a.jpg" does not count as inside. A file already in the library is indexed
  // where it lies, without a second copy.
  const std::string lib = normalised(directory()) + "/";
  const std::string given = normalised(fs::absolute(path));
  if (startsWith(given, lib) && given.size() > lib.size() && fs::is_regular_file(path, ec)) {
    index_[ref.url] = path.string();
    co_await saveIndex();
    co_return path;
  }
  if (auto existing = fileFor(ref)) co_return *existing;
  std::optional<std::string> name = ref.fileName;
  if (!name) name = path.filename().string();
  Reserved reserved = reserve(name, mimeOf(ref));
  // The job captures paths and not the library, so it can finish, or remove its partial copy,
  // after the library is destroyed.
  std::function<void()> copy = [path, part = reserved.part] {
    try {
      fs::copy_file(path, part, fs::copy_options::overwrite_existing);
      int fd = ::open(part.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd >= 0) syncAndClose(fd, part);
    } catch (...) {
      std::error_code ignored;
      fs::remove(part, ignored);
      throw;
    }
  };
  auto alive = life_.watch();
  co_await runOnWorker(std::move(copy));
  if (!alive) co_return reserved.target;
  co_return co_await commit(ref, reserved);
}

Task<fs::path> MediaLibrary::importSentBytes(std::string bytes, MediaRef ref) {
  // When the media already has a file the bytes are dropped and that file is returned.
  if (auto existing = fileFor(ref)) co_return *existing;
  Reserved reserved = reserve(ref.fileName, mimeOf(ref));
  std::function<void()> write = [part = reserved.part, data = std::move(bytes)] {
    try {
      writeFileNow(part, data);
    } catch (...) {
      std::error_code ec;
      fs::remove(part, ec);
      throw;
    }
  };
  auto alive = life_.watch();
  co_await runOnWorker(std::move(write));
  if (!alive) co_return reserved.target;
  co_return co_await commit(ref, reserved);
}

Task<void> MediaLibrary::saveIndex() {
  // Set before looking for a running write: the loop tests the flag after each write, so a change
  // made meanwhile is written before the waiters resume.
  dirty_ = true;
  if (!saving_) {
    saving_ = SharedFuture<bool>();
    spawn(std::string(kTag), writeIndexLoop());
  }
  if (!saving_) co_return;  // the write finished without waiting
  // A copy is awaited because the loop resets saving_ when it ends.
  SharedFuture<bool> running = *saving_;
  co_await running;
}

Task<void> MediaLibrary::writeIndexLoop() {
  auto alive = life_.watch();
  SharedFuture<bool> done = *saving_;
  while (alive && dirty_) {
    // Cleared before the index is serialised, so a later change sets it again and causes another
    // round. The text is made here on the main loop; the worker never reads index_.
    dirty_ = false;
    std::string bytes = toJson(Json(index_));
    fs::path dir = dataDir_;
    std::function<void()> write = [dir, bytes = std::move(bytes)] {
      fs::create_directories(dir);
      writeFileNow(dir / "library.json.tmp", bytes);
      fs::rename(dir / "library.json.tmp", dir / "library.json");
    };
    // A failed write is dropped; the next change writes again.
    co_await attempt(runOnWorker(std::move(write)));
  }
  // Reset before the waiters are released, so one that saves again starts a new loop instead of
  // waiting on the finished one.
  if (alive) saving_.reset();
  done.setValue(true);
}

Task<void> MediaLibrary::indexWritten() {
  if (!saving_) co_return;
  SharedFuture<bool> running = *saving_;
  co_await running;
}

std::string MediaLibrary::humanSize(std::optional<int64_t> bytes, const AppLocalizations& texts) {
  if (!bytes || *bytes < 0) return "";
  if (*bytes < 1024) return std::to_string(*bytes) + " B";
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(*bytes) / 1024.0;
  int divisions = 1;
  // The first division already gave KB, so 26214400 bytes go 25600, then 25 after two divisions:
  // "25 MB". The bound of 4 stops at TB, the last unit in the table.
  while (value >= 1024 && divisions < 4) {
    value /= 1024;
    ++divisions;
  }
  // One decimal is shown below 10 only: 1572864 bytes give 1.5 with a decimal, while 25.4 is
  // rounded to 25.
  std::string number = value < 10 ? formatDecimal1(texts, value) : std::to_string(std::llround(value));
  return number + " " + kUnits[divisions - 1];
}

}  // namespace tolvek
