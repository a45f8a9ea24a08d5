/*
 * Plays one audio item at a time and, when it ends, moves on to the next audio message of the same
 * room. play and toggle lead to start, which pauses the other claimants, opens the file unless it
 * is already current and resumes the player; positions, durations, completions and errors come
 * back through the listeners attached in backend. Playing, pausing, stopping and failing each
 * raise generation_, and a coroutine that finds another number after a wait gives up, so the
 * latest action wins. bind supplies volume storage and the search for the next item. Apart from
 * that, PlayerKeeper counts the users of shared objects and disposes of them late.
 */
#include "core/media/media_playback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <utility>

#include <glib.h>

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "core/media/media_library.h"
#include "core/model/room.h"
#include "core/store/store.h"

namespace tolvek {

namespace {

// Traces go to the console, and from there into the log under "print".
void trace(const std::string& line) { g_print("%s\n", line.c_str()); }

// Keeps directories out of the traces; both separators count, whatever the platform.
std::string nameOf(const std::string& path) {
  auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string describe(std::exception_ptr e) { return describeException(e); }

AudioPlayerFactory& defaultFactory() {
  static AudioPlayerFactory f;
  return f;
}

}  // namespace

// ---- backend ----

AudioPlayersBackend::AudioPlayersBackend(std::unique_ptr<AudioPlayer> player) : player_(std::move(player)) {
  subs_ += player_->states.listen([](const std::string& s) { trace("áudio: estado " + s); });
  subs_ += player_->errors.listen([this](const std::string& e) {
    trace("áudio: erro do tocador: " + e);
    errors_.emit(e);
  });
  subs_ += player_->log.listen([](const std::string& m) { trace("áudio: plugin: " + m); });
}

AudioPlayersBackend::~AudioPlayersBackend() = default;

Task<void> AudioPlayersBackend::open(std::string path) {
  co_await player_->release();
  co_await player_->setSource(std::move(path));
}

// ---- keeper ----

std::map<std::string, std::shared_ptr<PlayerKeeper::Kept>>& PlayerKeeper::entries() {
  static std::map<std::string, std::shared_ptr<Kept>> live;
  return live;
}

void PlayerKeeper::release(const std::string& key) {
  auto it = entries().find(key);
  if (it == entries().end()) return;
  // The count falls at once but disposal waits for a later turn, so an object released by one user
  // and taken by another in the same turn survives. The posted check also compares the pointer, as
  // the key may by then hold a different object.
  std::shared_ptr<Kept> kept = it->second;
  if (--kept->count >= 1) return;
  postToMainContext([key, kept] {
    auto& live = entries();
    auto now = live.find(key);
    if (now == live.end() || now->second != kept || kept->count >= 1) return;
    live.erase(now);
    if (kept->dispose) kept->dispose(*kept->object);
  });
}

// ---- free functions ----

bool isPlayableAudio(const Message& message) {
  if (!message.media || message.redacted) return false;
  // Audio sent as an ordinary file counts too, when its type or file name says so.
  return message.kind == MsgKind::audio || mediaCategoryOfRef(*message.media) == MediaCategory::audio;
}

// Membership changes, room changes and redacted messages are stepped over, and the first other
// message decides: audio, member, audio continues, while audio, text, audio stops. The result
// points into the timeline and is valid only until that changes.
const Message* nextAudioAfter(const std::vector<Message>& timeline, const std::string& eventId) {
  auto it = std::find_if(timeline.begin(), timeline.end(), [&](const Message& m) { return m.eventId == eventId; });
  if (it == timeline.end()) return nullptr;
  for (++it; it != timeline.end(); ++it) {
    if (it->kind == MsgKind::member || it->kind == MsgKind::roomChange || it->redacted) continue;
    return isPlayableAudio(*it) ? &*it : nullptr;
  }
  return nullptr;
}

PlaybackFailure failureOf(const std::string& path) {
  try {
    // A WAVE file starts with "RIFF", four size bytes and "WAVE", 12 bytes in all. When these are
    // present the file is taken as good and the output is blamed; other contents, or a shorter
    // file, blame the file.
    std::string head = readFilePrefixNow(path, 12);
    if (head.size() == 12 && head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "WAVE") == 0)
      return PlaybackFailure::output;
  } catch (const std::exception&) {
    // unreadable counts as a bad file
  }
  return PlaybackFailure::file;
}

// ---- playback ----

MediaPlayback& MediaPlayback::instance() {
  // Built on first use with a copy of the factory set by then, so setDefaultPlayerFactory has no
  // effect on it afterwards. It is never deleted, so no destructor runs at exit.
  static MediaPlayback* one = new MediaPlayback(defaultFactory());
  return *one;
}

void MediaPlayback::setDefaultPlayerFactory(AudioPlayerFactory factory) { defaultFactory() = std::move(factory); }

MediaPlayback::MediaPlayback(AudioPlayerFactory factory) : factory_(std::move(factory)) {}

MediaPlayback::~MediaPlayback() {
  life_.end();
  subscriptions_.clear();
}

void MediaPlayback::bind(Store& store, MediaLibrary& library, RoomLookup rooms) {
  if (auto stored = store.getString("media_volume")) {
    char* end = nullptr;
    const std::string text = trimmed(*stored);
    // The whole text must be a finite number: "0.5x" and "nan" are ignored, while "3" is clamped
    // to 1. The value came from the store, so it is not written back.
    double v = std::strtod(text.c_str(), &end);
    if (!text.empty() && end && *end == '\0' && std::isfinite(v)) setVolume(std::clamp(v, 0.0, 1.0), false);
  }
  // This function and the next one refer to the store and the library, which must outlive them or
  // be preceded by unbind.
  persistVolume_ = [&store](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    spawn("print", store.setString("media_volume", buf));
  };
  nextAfter_ = [&library, rooms = std::move(rooms)](PlaybackItem ended) -> Task<std::optional<PlaybackItem>> {
    const Room* room = rooms(ended.roomId);
    if (!room || !ended.eventId) co_return std::nullopt;
    const Message* next = nextAudioAfter(room->timeline, *ended.eventId);
    if (!next) co_return std::nullopt;
    // The media and the id are copied before the download is awaited, because the timeline can
    // change meanwhile and leave next dangling.
    MediaRef media = *next->media;
    std::string eventId = next->eventId;
    std::filesystem::path file;
    if (auto have = library.fileFor(media))
      file = *have;
    else
      file = co_await library.download(media);
    co_return PlaybackItem{media, file.string(), ended.roomId, eventId};
  };
}

void MediaPlayback::unbind() {
  persistVolume_ = nullptr;
  nextAfter_ = nullptr;
}

AudioPlayersBackend& MediaPlayback::backend() {
  if (backend_) return *backend_;
  backend_ = std::make_unique<AudioPlayersBackend>(factory_());
  subscriptions_ += backend_->positions().listen([this](int64_t ms) {
    // Reports are ignored during a seek, as they may still carry the old place and would make the
    // shown position jump back.
    if (!current || seeking_ > 0) return;
    position.set(ms);
    // The first position above zero shows that sound is really running. It clears the retry mark,
    // so a later error on the same item gets a retry of its own.
    if (sinceStart_ && ms > 0) {
      int64_t elapsed = appClock().monotonicMs() - *sinceStart_;
      sinceStart_.reset();
      retriedKey_.reset();
      trace("áudio: primeira posição " + std::to_string(ms) + " ms, " + std::to_string(elapsed) +
            " ms depois do tocar");
    }
  });
  subscriptions_ += backend_->durations().listen([this](int64_t ms) {
    if (!current || ms <= 0 || duration == ms) return;
    duration = ms;
    notifyListeners();
  });
  subscriptions_ += backend_->completions().listen([this](bool) { spawn("print", completed()); });
  subscriptions_ += backend_->errors().listen([this](const std::string& e) { playbackError(e); });
  // The values are passed as parameters and not captured: parameters are kept in the coroutine's
  // frame, while captures would die with the temporary lambda at its first wait.
  spawn("print", [](AudioPlayersBackend& b, double v) -> Task<void> {
    if (auto failure = co_await attempt(b.setVolume(v))) trace("áudio: volume: " + describe(failure));
  }(*backend_, volume()));
  return *backend_;
}

Task<void> MediaPlayback::play(PlaybackItem item) { return start(std::move(item), std::nullopt, true); }

Task<void> MediaPlayback::toggle(PlaybackItem item) {
  if (item.same(current) && playing) return pause();
  return play(std::move(item));
}

Task<void> MediaPlayback::pause() {
  if (!current) co_return;
  // Raising the number also cancels a start or a retry that is still waiting, which would
  // otherwise begin to play after the pause.
  ++generation_;
  playing = false;
  notifyListeners();
  if (auto failure = co_await attempt(backend().pause())) trace("áudio: pausa: " + describe(failure));
}

Task<void> MediaPlayback::stop() {
  ++generation_;
  bool had = current.has_value();
  current.reset();
  playing = false;
  duration.reset();
  position.set(0);
  if (had) notifyListeners();
  // The member is tested instead of calling backend, so stopping does not create a player just to
  // silence it.
  if (backend_)
    if (auto failure = co_await attempt(backend_->stop())) trace("áudio: parar: " + describe(failure));
}

void MediaPlayback::setVolume(double value, bool persist) {
  value = std::clamp(value, 0.0, 1.0);
  // Without a player the value is only remembered; backend applies it when it creates one.
  volume.set(value);
  if (backend_) {
    spawn("print", [](AudioPlayersBackend& b, double v) -> Task<void> {
      if (auto failure = co_await attempt(b.setVolume(v))) trace("áudio: volume: " + describe(failure));
    }(*backend_, value));
  }
  if (persist && persistVolume_) persistVolume_(value);
}

void MediaPlayback::claim(const void* owner, std::function<void()> pauseFn) {
  for (auto& [o, fn] : claims_)
    if (o == owner) {
      fn = std::move(pauseFn);
      return;
    }
  claims_.emplace_back(owner, std::move(pauseFn));
}

void MediaPlayback::release(const void* owner) {
  std::erase_if(claims_, [owner](const auto& c) { return c.first == owner; });
}

void MediaPlayback::takeOver(const void* owner) {
  // A copy is walked because a pause function may claim or release and so alter claims_ during the
  // loop.
  auto claims = claims_;
  for (auto& [o, fn] : claims)
    if (o != owner && fn) fn();
  if (playing) spawn("print", pause());
}

Task<void> MediaPlayback::open(const PlaybackItem& item) {
  trace("áudio: abrindo " + nameOf(item.path));
  AudioPlayersBackend& b = backend();
  if (current && playing) co_await b.stop();
  // The item becomes current before its file is opened, so listeners can show it while it loads.
  // The duration from the message stands in until the player reports one.
  current = item;
  playing = false;
  duration = item.media.duration;
  position.set(0);
  failedKey.reset();
  notifyListeners();
  co_await b.open(item.path);
}

Task<void> MediaPlayback::start(PlaybackItem item, std::optional<int64_t> at, bool retry) {
  auto alive = life_.watch();
  const uint64_t g = ++generation_;
  AudioPlayersBackend& b = backend();
  const int64_t startedAt = appClock().monotonicMs();
  auto claims = claims_;
  for (auto& [o, fn] : claims)
    if (fn) fn();
  std::exception_ptr failure;
  try {
    // A paused item that is still current skips opening and continues where it was; one marked as
    // failed is opened again.
    if (!item.same(current) || (failedKey && *failedKey == item.media.url)) {
      co_await open(item);
      if (!alive) co_return;
      trace("áudio: abriu " + nameOf(item.path) + " em " + std::to_string(appClock().monotonicMs() - startedAt) +
            " ms (duração " + (duration ? std::to_string(*duration) : std::string("null")) + " ms)");
      if (generation_ != g) co_return;
    }
    if (at) co_await b.seek(*at);
    co_await b.resume();
    if (!alive || generation_ != g) co_return;
    sinceStart_ = startedAt;
    playing = true;
    failedKey.reset();
    notifyListeners();
    co_return;
  } catch (...) {
    // The exception is only stored here because C++ does not allow co_await inside a handler, and
    // the retry below has to wait.
    failure = std::current_exception();
  }
  if (!alive) co_return;
  trace("áudio: não tocou " + nameOf(item.path) + (retry ? " (tenta de novo)" : "") + ": " + describe(failure));
  if (generation_ != g) co_return;
  if (!retry) {
    fail(item, failureOf(item.path));
    co_return;
  }
  current.reset();  // the retry opens the file again
  co_await sleepFor(kRetryDelayMs);
  if (!alive || generation_ != g) co_return;
  // Passing false allows one retry: a second failure ends in fail.
  co_await start(std::move(item), at, false);
}

void MediaPlayback::playbackError(const std::string& error) {
  // Errors before playback has begun are left to start, which sees them as exceptions.
  if (!current || !playing) return;
  PlaybackItem item = *current;
  trace("áudio: erro tocando " + nameOf(item.path) + ": " + error);
  const int64_t reached = position();
  // A second error on the same media, with no position above zero reported in between, is final.
  if (retriedKey_ && *retriedKey_ == item.media.url) {
    ++generation_;
    fail(item, failureOf(item.path));
    return;
  }
  retriedKey_ = item.media.url;
  const uint64_t g = ++generation_;
  current.reset();
  playing = false;
  notifyListeners();
  // An error at 42000 ms retries from 42000; at zero there is no seek. The generation is passed
  // along, so any action during the delay cancels the retry.
  spawn("print", retryAfterError(std::move(item), reached > 0 ? std::optional<int64_t>(reached) : std::nullopt, g));
}

Task<void> MediaPlayback::retryAfterError(PlaybackItem item, std::optional<int64_t> at, uint64_t g) {
  auto alive = life_.watch();
  co_await sleepFor(kRetryDelayMs);
  if (!alive || generation_ != g) co_return;
  co_await start(std::move(item), at, false);
}

void MediaPlayback::fail(const PlaybackItem& item, PlaybackFailure kind) {
  failedKey = item.media.url;
  failure = kind;
  // Another item may have become current, and its state must stay untouched. The item passed in
  // must not be a reference into current, which is reset here.
  if (item.same(current)) {
    playing = false;
    current.reset();
    position.set(0);
  }
  notifyListeners();
}

Task<void> MediaPlayback::completed() {
  if (!current) co_return;
  auto alive = life_.watch();
  const uint64_t g = ++generation_;
  playing = false;
  position.set(0);
  notifyListeners();
  std::optional<PlaybackItem> next;
  if (nextAfter_) {
    // current stays set while the next item is looked up or downloaded. A failed lookup is traced
    // and treated as no next item.
    auto resolved = co_await attempt(nextAfter_(*current));
    if (!alive) co_return;
    if (resolved.failure)
      trace("áudio: próximo: " + describe(resolved.failure));
    else
      next = std::move(*resolved.value);
  }
  // The user may have started or stopped something during the lookup, and that choice stands.
  if (generation_ != g) co_return;
  if (next) {
    co_await play(std::move(*next));
    co_return;
  }
  current.reset();
  duration.reset();
  notifyListeners();
}

Task<void> MediaPlayback::seek(PlaybackItem item, int64_t ms) {
  auto alive = life_.watch();
  AudioPlayersBackend& b = backend();
  // A counter and not a flag, because seeks can overlap and positions must stay ignored until the
  // last one ends.
  ++seeking_;
  position.set(ms);
  try {
    bool go = true;
    // Seeking in an item that is not current opens it without playing. If another action comes
    // during the opening, the seek is dropped so that it does not move the wrong item.
    if (!item.same(current)) {
      const uint64_t g = ++generation_;
      co_await open(item);
      go = alive && generation_ == g;
    }
    if (go) {
      co_await b.seek(ms);
      // Opening reset the position; a paused player reports nothing until it plays.
      if (alive) position.set(ms);
    }
  } catch (const std::exception& e) {
    trace(std::string("áudio: seek: ") + e.what());
  }
  if (alive) --seeking_;
}

}  // namespace tolvek
