/*
 * Answers lookups from files on disk and starts a background download when there is none. file()
 * marks the key as in flight and spawns download(), which fetches the bytes, writes them on a
 * worker, updates the owner's key sets and then calls the callbacks. prime() takes a shorter way,
 * writing bytes already at hand. The state sits behind a shared pointer, so a running task keeps
 * it after the MediaCache object is gone.
 */
#include "core/media/media_cache.h"

#include "core/api/api.h"
#include "base/app_log.h"
#include "base/files.h"
#include "core/media/media_helpers.h"

namespace tolvek {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTag = "media";

}  // namespace

// inFlight and failed point into the owner, so after a wait they may be touched only once alive
// has been checked.
struct MediaCache::State {
  fs::path dir;
  std::set<std::string>* inFlight;
  std::set<std::string>* failed;
  LifeGuard::Watch alive;
  std::function<void(const std::string&)> onReady;
  std::function<void(const std::string&)> onExpired;
};

MediaCache::MediaCache(fs::path dir, std::set<std::string>& inFlight, std::set<std::string>& failed,
                       LifeGuard::Watch alive)
    : state_(std::make_shared<State>()) {
  state_->dir = std::move(dir);
  state_->inFlight = &inFlight;
  state_->failed = &failed;
  state_->alive = std::move(alive);
}

const fs::path& MediaCache::dir() const { return state_->dir; }
void MediaCache::setOnReady(std::function<void(const std::string&)> fn) { state_->onReady = std::move(fn); }
void MediaCache::setOnExpired(std::function<void(const std::string&)> fn) { state_->onExpired = std::move(fn); }

// Blocks on the disk, so the coroutines here run it on a worker. Lookups never match the ".part"
// name, so they cannot pick up a half-written file.
void MediaCache::writeCacheFileNow(const fs::path& dir, const std::string& name, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw FileError(dir.string() + ": " + ec.message());
  const fs::path target = dir / name;
  const fs::path part = dir / (name + ".part");
  writeFileNow(part, bytes);
  fs::rename(part, target, ec);
  if (ec) throw FileError(target.string() + ": " + ec.message());
}

std::optional<fs::path> MediaCache::file(const std::string& url, std::optional<int> thumb, bool crop, bool retry,
                                         std::shared_ptr<Api> api) {
  State& s = *state_;
  const std::string key = mediaKey(url, thumb, crop);
  // The extension came from the downloaded bytes and is not known from the key, so each one is
  // tried. This runs before the failed set is consulted, so a file on disk wins over a failed
  // mark.
  for (std::string_view ext : kMediaExtensions) {
    fs::path p = s.dir / (key + "." + std::string(ext));
    if (fs::exists(p)) return p;
  }
  if (crop && thumb && (*thumb == 96 || *thumb == 192)) {
    // A just-uploaded avatar stands in for both avatar thumbnail sizes.
    for (std::string_view ext : {"png", "jpg"}) {
      fs::path p = s.dir / (primedKey(url) + "." + std::string(ext));
      if (fs::exists(p)) return p;
    }
  }
  // Without retry a failed key stays failed, which keeps repeated lookups from downloading again
  // and again.
  if (retry) s.failed->erase(key);
  if (s.failed->count(key) || s.inFlight->count(key)) return std::nullopt;
  if (!api) return std::nullopt;
  // Nothing has been marked yet, so a lookup that ends here can succeed later without retry.
  std::optional<std::string> address = api->mediaUri(url, thumb, crop);
  if (!address) return std::nullopt;
  // Marked before the task is spawned: the task erases the key when it ends, and an insert after
  // that would block the key for good.
  s.inFlight->insert(key);
  spawn(std::string(kTag), download(state_, key, url, *address, std::move(api)));
  return std::nullopt;
}

Task<void> MediaCache::download(std::shared_ptr<State> state, std::string key, std::string url, std::string address,
                                std::shared_ptr<Api> api) {
  bool expired = false;
  bool ok = false;
  try {
    std::string bytes = co_await api->download(address);
    std::string name = key + "." + sniffExtension(bytes);
    fs::path dir = state->dir;
    // bytes is captured by reference; it lives in the coroutine frame, which stays suspended until
    // the worker is done.
    std::function<void()> work = [dir, name, &bytes] { writeCacheFileNow(dir, name, bytes); };
    co_await runOnWorker(std::move(work));
    ok = true;
  } catch (const ApiException& e) {
    expired = e.errcode == "ZENTOR_MEDIA_EXPIRED";
    logE(kTag, "download " + key + ": " + e.what());
  } catch (const std::exception& e) {
    logE(kTag, "download " + key + ": " + e.what());
  }
  // The file may have been written by now and stays usable, but the sets and callbacks are off
  // limits once the owner is gone.
  if (!state->alive) co_return;
  if (!ok) state->failed->insert(key);
  // The key leaves the set before the callbacks run, so a lookup made from one of them sees the
  // final state.
  state->inFlight->erase(key);
  if (expired && state->onExpired) state->onExpired(url);
  if (state->onReady) state->onReady(key);
}

bool MediaCache::failed(std::string_view url, std::optional<int> thumb, bool crop) const {
  return state_->failed->count(mediaKey(url, thumb, crop)) > 0;
}

bool MediaCache::inFlight(std::string_view key) const { return state_->inFlight->count(std::string(key)) > 0; }

Task<void> MediaCache::prime(std::string url, std::string bytes) {
  // Copied before the wait, so nothing after it reads a member of this object.
  std::shared_ptr<State> state = state_;
  std::string name = primedKey(url) + "." + sniffExtension(bytes);
  fs::path dir = state->dir;
  std::function<void()> work = [dir, name, &bytes] { writeCacheFileNow(dir, name, bytes); };
  co_await runOnWorker(std::move(work));
  if (!state->alive) co_return;
  for (int size : {96, 192}) {
    std::string key = mediaKey(url, size, true);
    // Clears earlier failures, which failed() would otherwise go on reporting although file() now
    // finds the primed copy.
    state->failed->erase(key);
    if (state->onReady) state->onReady(key);
  }
}

bool MediaCache::hasCachedAvatar(std::string_view url) const {
  for (const std::string& key : {mediaKey(url, 96, true), mediaKey(url, 192, true), primedKey(url)})
    for (std::string_view ext : kMediaExtensions)
      if (fs::exists(state_->dir / (key + "." + std::string(ext)))) return true;
  return false;
}

void MediaCache::dropPrimed(std::string_view url) {
  for (std::string_view ext : {"png", "jpg"}) {
    fs::path p = state_->dir / (primedKey(url) + "." + std::string(ext));
    // With an error code neither call throws; a missing file is no error and is passed over
    // silently.
    std::error_code ec;
    if (fs::exists(p, ec) && !ec) fs::remove(p, ec);
    if (ec) logE(kTag, "foto enviada " + p.string() + ": " + ec.message());
  }
}

}  // namespace tolvek
