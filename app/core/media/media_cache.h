// The media cache: thumbnails, avatars and inline images downloaded from content URIs, kept in
// one folder under names derived from their URIs (mediaKey) with at most one download per key.
// A key is unknown, downloading, cached (a file exists; this wins) or failed. Lookups answer at
// once from file-existence checks; downloads run in the background and end with the key on the
// ready callback, whether they succeeded or not.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/life_guard.h"
#include "base/task.h"

namespace tolvek {

class Api;

// A view over the cache folder and the owner's two key sets (downloads running, downloads
// failed). The owner keeps the sets; alive ends when the owner goes away (or its session ends),
// after which a running download touches nothing of it. Cheap to make on each call.
class MediaCache {
 public:
  MediaCache(std::filesystem::path dir, std::set<std::string>& inFlight, std::set<std::string>& failed,
             LifeGuard::Watch alive);

  const std::filesystem::path& dir() const;

  // Called with the key of every download that ended and with the avatar thumbnail keys that
  // priming made available.
  void setOnReady(std::function<void(const std::string& key)> fn);
  // Called with the URI of a file the server reports as expired.
  void setOnExpired(std::function<void(const std::string& url)> fn);

  // The cached file of these arguments, or none; in that case a download may start (never for
  // a failed key unless retry, never twice for one key, never without an api or a download
  // address). Throws std::filesystem::filesystem_error when an existence check cannot answer.
  std::optional<std::filesystem::path> file(const std::string& url, std::optional<int> thumb, bool crop, bool retry,
                                            std::shared_ptr<Api> api);
  bool failed(std::string_view url, std::optional<int> thumb, bool crop) const;
  bool inFlight(std::string_view key) const;

  // Writes bytes as the primed copy of url and announces the cropped 96 and 192 thumbnail keys.
  // Throws FileError.
  Task<void> prime(std::string url, std::string bytes);
  // Whether a cropped 96 or 192 thumbnail or the primed copy of url exists.
  bool hasCachedAvatar(std::string_view url) const;
  // Deletes the primed copies of url; file-system errors are logged.
  void dropPrimed(std::string_view url);

  // "<key>.<ext>.part" written and flushed, then renamed into place. Throws FileError.
  static void writeCacheFileNow(const std::filesystem::path& dir, const std::string& name, std::string_view bytes);

 private:
  struct State;
  static Task<void> download(std::shared_ptr<State> state, std::string key, std::string url, std::string address,
                             std::shared_ptr<Api> api);
  std::shared_ptr<State> state_;
};

}  // namespace tolvek
