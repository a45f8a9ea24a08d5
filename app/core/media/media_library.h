// MediaLibrary: the files that messages carry, kept in a folder the user can see, with an index
// (library.json in the data directory) of which file holds which media. This is what the
// session client needs: opening the library, keeping the bytes of a file the user just sent, and
// remembering which media the server has dropped.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"

namespace tolvek {

class Api;
class Store;
struct MediaRef;

class MediaLibrary : public ChangeNotifier {
 public:
  using SessionGetter = std::function<std::shared_ptr<Api>()>;

  // Does no input or output.
  MediaLibrary(SessionGetter session, std::filesystem::path dataDir, Store& store);
  ~MediaLibrary() override;

  // Chooses the folder in use ("library_dir" when not empty, else the default) and loads the
  // index; a missing or broken index leaves it empty. Notifies listeners.
  Task<void> open();

  // $HOME/Tolvek (USERPROFILE when HOME is unset); the documents folder when neither is set.
  static std::filesystem::path defaultDirectory();
  // The folder in use; <data>/library until open has run.
  std::filesystem::path directory() const;
  bool autoDownloads() const;  // "downloads_mode" is not "manual"

  // The indexed file of the media when it exists now; an entry whose file is gone is dropped.
  std::optional<std::filesystem::path> fileFor(const MediaRef& ref);
  // Keeps the bytes of a file the user just sent as the library's file of that media: the
  // existing file when there is one, else a new file in the media's category folder written
  // through a ".part" companion. A write failure removes the unfinished file and is raised.
  Task<std::filesystem::path> importSentBytes(std::string bytes, MediaRef ref);

  // Records that the server dropped the media; listeners hear of a new key on a later turn of
  // the main loop.
  void markExpired(const std::string& key);
  bool isExpired(const MediaRef& ref) const;

  // A file name that cannot leave its folder: the last path component, characters that file
  // systems refuse replaced by "_", reserved or empty names replaced.
  static std::string sanitizeFilename(std::string_view name, std::optional<std::string_view> mime);

 private:
  std::filesystem::path categoryFolder(std::optional<std::string_view> mime) const;
  std::filesystem::path reserve(const std::optional<std::string>& name, std::optional<std::string_view> mime);
  Task<void> saveIndex();

  SessionGetter session_;
  std::filesystem::path dataDir_;
  Store& store_;
  std::optional<std::filesystem::path> directory_;
  JsonObject index_;  // media key -> absolute path, in insertion order
  std::set<std::string> expired_;
  LifeGuard life_;
};

}  // namespace tolvek
