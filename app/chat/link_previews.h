// The store of link previews of one client: each address is asked of the homeserver at most
// once per run, however many cards watch it; one request in flight is shared by all of them,
// and the answer (or the lack of one) is kept for the rest of the run. Failures are silent: they
// are the absence of a preview, and are not retried.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"
#include "chat/link_preview.h"
#include "core/api/api_io.h"
#include "core/media/shared_future.h"

namespace tolvek {

class Api;
class TolvekClient;

using LinkPreviewPtr = std::shared_ptr<const LinkPreview>;

struct LinkPreviewState {
  bool loaded = false;
  LinkPreviewPtr preview;  // none: nothing to show
  // Equal when loaded matches and the preview is the same object.
  bool operator==(const LinkPreviewState& o) const { return loaded == o.loaded && preview == o.preview; }
};

// An image of a preview: where to load it and with which headers, at scale 1.
struct ProxyImage {
  std::string uri;
  Headers headers;
};

class LinkPreviews {
 public:
  using ApiGetter = std::function<std::shared_ptr<Api>()>;
  using DirectoryGetter = std::function<std::filesystem::path()>;

  LinkPreviews(ApiGetter api, DirectoryGetter directory);
  ~LinkPreviews();
  LinkPreviews(const LinkPreviews&) = delete;
  LinkPreviews& operator=(const LinkPreviews&) = delete;

  // The state of uri, made on first use; starts the fetch when uri is not loaded yet.
  ValueNotifier<LinkPreviewState>& watch(const std::string& uri);
  // The preview of uri (none for nothing to show); never throws.
  Task<LinkPreviewPtr> fetch(std::string uri);

  // The homeserver's address of a preview-media path, or none for any other path.
  std::optional<std::string> mediaUri(std::string_view path) const;
  // The authorization headers of the current Api (none signed out).
  Headers mediaHeaders() const;

  const std::filesystem::path directory() const { return directory_(); }
  size_t requestsStarted() const { return requests_; }

  // The local file of a preview's media source (video or audio), fetched once per run and shared
  // by every caller; only the first caller's progress (a fraction) is reported. A failed fetch is
  // forgotten, so the next call tries again; a finished one is kept for the run. A source outside
  // the homeserver's preview-media path fails with std::invalid_argument.
  Task<std::filesystem::path> video(std::string src, std::function<void(double)> onProgress = {});
  // The cache file name of a source: the first 24 hex digits of its SHA-1, then ".mp4".
  static std::string cacheName(std::string_view src);
  // Keeps keep and the 11 most recently modified other ".mp4" files of directory; never throws.
  static void trim(const std::filesystem::path& directory, const std::filesystem::path& keep);
  static constexpr size_t kKeptOthers = 11;

 private:
  Task<LinkPreviewPtr> get(std::string key);
  Task<std::filesystem::path> download(std::string src, std::function<void(double)> onProgress);
  Task<void> fill(std::string src, std::function<void(double)> onProgress, SharedFuture<std::filesystem::path> out);
  LinkPreviewState stateOf(const std::string& key) const;

  ApiGetter api_;
  DirectoryGetter directory_;
  std::map<std::string, LinkPreviewPtr> previews_;
  std::map<std::string, std::vector<Completion<LinkPreviewPtr>>> inFlight_;
  std::map<std::string, std::unique_ptr<ValueNotifier<LinkPreviewState>>> notifiers_;
  std::map<std::string, SharedFuture<std::filesystem::path>> videos_;
  size_t requests_ = 0;
  LifeGuard life_;
};

// The store of previews of a client, made on first use and dropped once that client is gone.
LinkPreviews& linkPreviewsOf(TolvekClient& client);

// The image of a preview: only from the homeserver's preview-media proxy, with the user's
// credentials; none without a path or for any other address.
std::optional<ProxyImage> proxyImage(const LinkPreviews& previews, const std::optional<std::string>& path);

}  // namespace tolvek
