#include "chat/link_previews.h"

#include <exception>
#include <utility>

#include "core/api/api.h"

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

}  // namespace tolvek
