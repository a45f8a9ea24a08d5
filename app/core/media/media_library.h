// MediaLibrary: the files that messages carry, kept in a folder the user can see and choose (by
// default ~/Tolvek), one subfolder per media category, with an index (library.json in the data
// directory) of which file holds which media.
//
// Guarantees:
// - A download or import is written to "<file>.part" and renamed into place; a failure deletes
//   the ".part" file. Names are reserved by creating that file exclusively, so two writers never share one.
// - library.json is written whole through "library.json.tmp" and a rename, one write at a time;
//   changes made during a write are written by that same write before it completes.
// - A missing or malformed library.json starts an empty index; files on disk are never deleted.
// - Concurrent downloads of one media share one transfer.
// Everything runs on the main loop; bodies stream to disk chunk by chunk.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"
#include "core/media/shared_future.h"
#include "core/model/media_category.h"

namespace tolvek {

class Api;
class AppLocalizations;
class IoClient;
class Store;
struct MediaRef;

// The category of a reference: by its MIME type, else by the type its file name suggests.
MediaCategory mediaCategoryOfRef(const MediaRef& ref);

enum class DownloadsMode { automatic, manual };
// "auto" or "manual"; anything else, none included, is automatic.
DownloadsMode parseDownloadsMode(std::optional<std::string_view> text);
std::string downloadsModeName(DownloadsMode mode);

// Automatic downloads stop at these sizes whatever the sender declared.
inline constexpr int64_t kAutoImageAudioLimit = 26214400;  // 25 MiB
inline constexpr int64_t kAutoVideoFileLimit = 52428800;   // 50 MiB
int64_t autoDownloadLimit(MediaCategory category);

class MediaLibrary : public ChangeNotifier {
 public:
  using SessionGetter = std::function<std::shared_ptr<Api>()>;
  using Progress = ValueNotifier<std::optional<double>>;
  // Opens a file: URI with the desktop (the platform installs it; tests record the calls).
  using UriLauncher = std::function<void(const std::string& uri)>;

  // Does no input or output.
  MediaLibrary(SessionGetter session, std::filesystem::path dataDir, Store& store);
  ~MediaLibrary() override;

  // Resolves the default folder, chooses the folder in use ("library_dir" when not empty) and
  // loads the index; a missing or broken index leaves it empty. Notifies listeners.
  Task<void> open();

  // $HOME/Tolvek (USERPROFILE when HOME is unset or empty); the documents folder itself when
  // neither is set.
  static std::filesystem::path defaultDirectory();
  // The folder in use; <data>/library until open has run.
  std::filesystem::path directory() const;
  bool isDefaultDirectory() const;
  DownloadsMode mode() const;
  // A folder becomes the one in use ("library_dir" its path); none returns to the default ("").
  Task<void> setDirectory(std::optional<std::filesystem::path> dir);
  Task<void> setMode(DownloadsMode mode);
  // Creates the folder when missing and asks the desktop to open it.
  Task<void> openDirectory();
  void openFile(const std::filesystem::path& file);
  void setUriLauncher(UriLauncher launcher);

  // The indexed file of the media when it exists now; an entry whose file is gone is dropped.
  std::optional<std::filesystem::path> fileFor(const MediaRef& ref);
  // The media's file, downloading it when needed. Fails with ApiException (expired, missing,
  // signed out), MediaTimeout or a file or network error.
  Task<std::filesystem::path> download(MediaRef ref);
  // Starts an automatic download when the policy allows it; returns at once.
  void ensure(const MediaRef& ref);
  bool shouldAutoDownload(const MediaRef& ref) const;
  bool isExpired(const MediaRef& ref) const;
  // Records that the server dropped the media; listeners hear of a new key on a later turn.
  void markExpired(const std::string& key);
  // The progress of a download under way (none while the fraction is unknown), or nullptr.
  const Progress* progressOf(const std::string& key) const;
  // The last download error of the key as a short text in the current language.
  std::optional<std::string> errorOf(const std::string& key) const;

  // Keep the file or bytes the user just sent as the library's file of that media.
  Task<std::filesystem::path> importSent(std::filesystem::path path, MediaRef ref);
  Task<std::filesystem::path> importSentBytes(std::string bytes, MediaRef ref);

  // A file name that cannot leave its folder (see the .cpp for the rules).
  static std::string sanitizeFilename(std::string_view name, std::optional<std::string_view> mime);
  // "25 MB", "1,5 MB" / "1.5 MB", "900 B"; empty for absent or negative sizes.
  static std::string humanSize(std::optional<int64_t> bytes, const AppLocalizations& texts);

  // Closes the HTTP client (open transfers fail) and stops listening work from touching this.
  void dispose();

  // Completes when the index write under way (if any) has finished (tests).
  Task<void> indexWritten();

 private:
  struct Reserved {
    std::filesystem::path target;
    std::filesystem::path part;
  };
  std::filesystem::path categoryFolder(std::optional<std::string_view> mime) const;
  Reserved reserve(std::optional<std::string> name, std::optional<std::string_view> mime);
  Task<std::filesystem::path> start(MediaRef ref);
  Task<void> transfer(MediaRef ref, SharedFuture<std::filesystem::path> result, LifeGuard::Watch alive);
  Task<std::filesystem::path> fetch(MediaRef ref, LifeGuard::Watch alive);
  Task<std::filesystem::path> commit(const MediaRef& ref, const Reserved& reserved);
  void notifyLater();
  Task<void> saveIndex();
  Task<void> writeIndexLoop();

  SessionGetter session_;
  std::filesystem::path dataDir_;
  Store& store_;
  std::optional<std::filesystem::path> directory_;
  std::optional<std::filesystem::path> default_;
  JsonObject index_;  // media key -> absolute path, in insertion order
  std::map<std::string, SharedFuture<std::filesystem::path>> inFlight_;
  std::map<std::string, std::unique_ptr<Progress>> progress_;
  std::map<std::string, std::exception_ptr> errors_;
  std::set<std::string> expired_;
  std::map<std::string, int64_t> caps_;  // byte limits of automatic downloads under way
  std::shared_ptr<IoClient> client_;
  std::optional<SharedFuture<bool>> saving_;
  bool dirty_ = false;
  UriLauncher launcher_;
  LifeGuard life_;
};

// A download that waited too long for the answer or for the next piece of its body.
class MediaTimeout : public std::runtime_error {
 public:
  MediaTimeout() : std::runtime_error("timed out") {}
};

// An automatic download went past its category's limit (whatever size the sender declared); the
// file stays a manual download.
class AutoLimitReached : public std::runtime_error {
 public:
  AutoLimitReached() : std::runtime_error("limite do download automático") {}
};

}  // namespace tolvek
