#include "chat/link_previews.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/app_log.h"
#include "base/text.h"
#include "core/api/api.h"
#include "core/client/tolvek_client.h"

namespace tolvek {

namespace {

bool hasSomethingToShow(const LinkPreview& p) {
  return p.title || p.description || p.image || p.embed || p.card;
}

}  // namespace

LinkPreviews::LinkPreviews(ApiGetter api, DirectoryGetter directory)
    : api_(std::move(api)), directory_(std::move(directory)) {
  life_.renew();
}

LinkPreviews::~LinkPreviews() { life_.end(); }

LinkPreviewState LinkPreviews::stateOf(const std::string& key) const {
  auto it = previews_.find(key);
  if (it == previews_.end()) return {};
  return {true, it->second};
}

ValueNotifier<LinkPreviewState>& LinkPreviews::watch(const std::string& uri) {
  auto& slot = notifiers_[uri];
  if (!slot) slot = std::make_unique<ValueNotifier<LinkPreviewState>>(stateOf(uri));
  if (!slot->value().loaded) spawn("preview", [](Task<LinkPreviewPtr> t) -> Task<void> { co_await t; }(fetch(uri)));
  return *slot;
}

Task<LinkPreviewPtr> LinkPreviews::fetch(std::string uri) {
  if (auto it = previews_.find(uri); it != previews_.end()) co_return it->second;
  if (auto it = inFlight_.find(uri); it != inFlight_.end()) {
    Completion<LinkPreviewPtr> waiter;
    it->second.push_back(waiter);
    co_return co_await waiter;
  }
  inFlight_[uri];
  auto alive = life_.watch();
  LinkPreviewPtr result = co_await get(uri);
  if (!alive) co_return result;
  // The in-flight entry goes only after the result is stored, so a later fetch finds it.
  std::vector<Completion<LinkPreviewPtr>> waiters = std::move(inFlight_[uri]);
  inFlight_.erase(uri);
  for (const auto& w : waiters) w.setValue(result);
  co_return result;
}

Task<LinkPreviewPtr> LinkPreviews::get(std::string key) {
  auto alive = life_.watch();
  LinkPreviewPtr result;
  try {
    std::shared_ptr<Api> api = api_ ? api_() : nullptr;
    if (api) {
      ++requests_;
      JsonObject answer = co_await api->linkPreview(key);
      LinkPreview p = LinkPreview::fromJson(answer);
      if (hasSomethingToShow(p)) result = std::make_shared<const LinkPreview>(std::move(p));
    }
  } catch (...) {
    // Silent by design: a failed preview is simply no preview.
    result = nullptr;
  }
  if (!alive) co_return result;
  previews_[key] = result;
  if (auto it = notifiers_.find(key); it != notifiers_.end()) it->second->set(stateOf(key));
  co_return result;
}

std::optional<std::string> LinkPreviews::mediaUri(std::string_view path) const {
  std::shared_ptr<Api> api = api_ ? api_() : nullptr;
  if (!api) return std::nullopt;
  return api->previewMediaUri(path);
}

Headers LinkPreviews::mediaHeaders() const {
  std::shared_ptr<Api> api = api_ ? api_() : nullptr;
  return api ? api->authHeaders() : Headers{};
}

std::optional<ProxyImage> proxyImage(const LinkPreviews& previews, const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  auto uri = previews.mediaUri(*path);
  if (!uri) return std::nullopt;
  return ProxyImage{*uri, previews.mediaHeaders()};
}

std::string LinkPreviews::cacheName(std::string_view src) { return sha1Hex(src).substr(0, 24) + ".mp4"; }

Task<std::filesystem::path> LinkPreviews::video(std::string src, std::function<void(double)> onProgress) {
  if (auto it = videos_.find(src); it != videos_.end()) {
    // A finished file that was trimmed or deleted since is fetched again.
    std::error_code ec;
    const auto& done = it->second.peek();
    if (!done || std::filesystem::exists(*done, ec)) {
      SharedFuture<std::filesystem::path> shared = it->second;
      co_return co_await shared;
    }
    videos_.erase(it);
  }
  SharedFuture<std::filesystem::path> result;
  videos_[src] = result;
  spawn("preview", fill(src, std::move(onProgress), result));
  co_return co_await result;
}

Task<void> LinkPreviews::fill(std::string src, std::function<void(double)> onProgress,
                              SharedFuture<std::filesystem::path> out) {
  auto alive = life_.watch();
  std::exception_ptr failure;
  std::filesystem::path file;
  try {
    file = co_await download(src, std::move(onProgress));
  } catch (...) {
    failure = std::current_exception();
  }
  if (alive && failure) {
    if (auto it = videos_.find(src); it != videos_.end() && it->second.sameAs(out)) videos_.erase(it);
  }
  if (failure) out.setError(failure);
  else out.setValue(file);
}

Task<std::filesystem::path> LinkPreviews::download(std::string src, std::function<void(double)> onProgress) {
  std::shared_ptr<Api> api = api_ ? api_() : nullptr;
  std::optional<std::string> uri = api ? api->previewMediaUri(src) : std::nullopt;
  if (!uri) throw std::invalid_argument("path: not a preview media path");
  const std::filesystem::path dir = directory_();
  const std::filesystem::path file = dir / cacheName(src);
  std::error_code ec;
  if (!std::filesystem::exists(file, ec) || std::filesystem::file_size(file, ec) == 0 || ec) {
    std::filesystem::create_directories(dir, ec);
    DownloadProgress progress;
    if (onProgress)
      progress = [onProgress](int64_t received, std::optional<int64_t> total) {
        if (total && *total > 0) onProgress(double(received) / double(*total));
      };
    co_await api->downloadTo(*uri, file, std::move(progress));
    trim(dir, file);
  }
  co_return file;
}

void LinkPreviews::trim(const std::filesystem::path& directory, const std::filesystem::path& keep) {
  namespace fs = std::filesystem;
  try {
    std::vector<std::pair<fs::file_time_type, fs::path>> media;
    for (const auto& entry : fs::directory_iterator(directory)) {
      const fs::path& p = entry.path();
      if (p.string().ends_with(".mp4") && p != keep) media.emplace_back(fs::last_write_time(p), p);
    }
    std::sort(media.begin(), media.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = kKeptOthers; i < media.size(); ++i) fs::remove(media[i].second);
  } catch (const std::exception& e) {
    logD("preview", std::string("prévia: limpeza de ") + directory.string() + " falhou: " + e.what());
  }
}

LinkPreviews& linkPreviewsOf(TolvekClient& client) {
  struct Entry {
    Subscription alive;  // disconnected once the client is destroyed
    std::unique_ptr<LinkPreviews> previews;
  };
  static std::map<TolvekClient*, Entry> entries;
  std::erase_if(entries, [](const auto& e) { return !e.second.alive.connected(); });
  Entry& entry = entries[&client];
  if (!entry.previews) {
    entry.alive = client.listen([] {});
    entry.previews = std::make_unique<LinkPreviews>([&client] { return client.currentApi(); },
                                                    [&client] { return client.cacheDir / "previews"; });
  }
  return *entry.previews;
}

}  // namespace tolvek
