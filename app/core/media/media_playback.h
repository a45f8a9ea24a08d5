// MediaPlayback: the application's one audio player. Audio attachments and voice messages play
// through it one at a time, whichever view started them; a failed start is retried once after
// 800 ms, a finished item moves on to the audio message that directly follows it in its room,
// and video players register claims so that audio and video never play together.
//
// Every operation that changes what plays moves a generation counter; an asynchronous step goes
// on only while the counter still holds the value it started with, so a late result never
// brings back an old item.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"
#include "core/model/message.h"

namespace tolvek {

class MediaLibrary;
class Room;
class Store;

struct PlaybackItem {
  MediaRef media;
  std::string path;  // the downloaded file
  std::string roomId;
  std::optional<std::string> eventId;
  // Same media key (content URI).
  bool same(const std::optional<PlaybackItem>& other) const { return other && other->media.url == media.url; }
};

// output: the file is a well-formed WAVE file, so the sound output failed; file: anything else.
enum class PlaybackFailure { output, file };

// The platform's audio player: plays one local file and reports what happens on its streams.
// Operations may fail with any exception.
class AudioPlayer {
 public:
  virtual ~AudioPlayer() = default;
  // Forgets the current source.
  virtual Task<void> release() = 0;
  // Loads a local file, paused; the source stays loaded after its end.
  virtual Task<void> setSource(std::string path) = 0;
  virtual Task<void> resume() = 0;
  virtual Task<void> pause() = 0;
  virtual Task<void> stop() = 0;
  virtual Task<void> seek(int64_t ms) = 0;
  virtual Task<void> setVolume(double volume) = 0;

  Broadcast<int64_t> positions;   // ms
  Broadcast<int64_t> durations;   // ms
  Broadcast<bool> completions;    // the end of the source was reached
  Broadcast<std::string> errors;  // the player failed while playing
  Broadcast<std::string> states;  // state names, for the trace
  Broadcast<std::string> log;     // the player's own log lines
};
using AudioPlayerFactory = std::function<std::unique_ptr<AudioPlayer>()>;

// The thin adapter over one platform player: traces its states and log, re-publishes its errors.
class AudioPlayersBackend {
 public:
  explicit AudioPlayersBackend(std::unique_ptr<AudioPlayer> player);
  ~AudioPlayersBackend();
  Task<void> open(std::string path);
  Task<void> resume() { return player_->resume(); }
  Task<void> pause() { return player_->pause(); }
  Task<void> stop() { return player_->stop(); }
  Task<void> seek(int64_t ms) { return player_->seek(ms); }
  Task<void> setVolume(double v) { return player_->setVolume(v); }

  const Broadcast<int64_t>& positions() const { return player_->positions; }
  const Broadcast<int64_t>& durations() const { return player_->durations; }
  const Broadcast<bool>& completions() const { return player_->completions; }
  const Broadcast<std::string>& errors() const { return errors_; }

 private:
  std::unique_ptr<AudioPlayer> player_;
  Broadcast<std::string> errors_;
  Subscriptions subs_;
};

// Keeps a video or embedded player alive by key while any view holds it. A release followed by
// an acquire of the same key within one turn of the main loop keeps the same object.
class PlayerKeeper {
 public:
  template <typename T>
  static std::shared_ptr<T> acquire(const std::string& key, const std::function<std::shared_ptr<T>()>& create,
                                    std::function<void(T&)> dispose) {
    auto& live = entries();
    if (auto it = live.find(key); it != live.end()) {
      if (auto typed = std::dynamic_pointer_cast<T>(it->second->object)) {
        ++it->second->count;
        return typed;
      }
    }
    std::shared_ptr<T> made = create();
    auto kept = std::make_shared<Kept>();
    kept->object = made;
    kept->count = 1;
    kept->dispose = [dispose = std::move(dispose)](ChangeNotifier& o) { dispose(static_cast<T&>(o)); };
    live[key] = kept;
    return made;
  }
  static void release(const std::string& key);
  static bool holds(const std::string& key) { return entries().count(key) > 0; }

 private:
  struct Kept {
    std::shared_ptr<ChangeNotifier> object;
    std::function<void(ChangeNotifier&)> dispose;
    int count = 0;
  };
  static std::map<std::string, std::shared_ptr<Kept>>& entries();
};

// The audio message that directly follows eventId in the timeline, skipping member events, room
// changes and redacted messages; none when the next other message is not playable audio.
const Message* nextAudioAfter(const std::vector<Message>& timeline, const std::string& eventId);
bool isPlayableAudio(const Message& message);
// "RIFF" .... "WAVE" in the first 12 bytes: output; anything else (short, unreadable): file.
PlaybackFailure failureOf(const std::string& path);

class MediaPlayback : public ChangeNotifier {
 public:
  static constexpr int64_t kRetryDelayMs = 800;
  using NextAfter = std::function<Task<std::optional<PlaybackItem>>(PlaybackItem ended)>;
  using RoomLookup = std::function<const Room*(const std::string& roomId)>;

  // The process-wide instance, made at first use with the installed player factory.
  static MediaPlayback& instance();
  static void setDefaultPlayerFactory(AudioPlayerFactory factory);

  explicit MediaPlayback(AudioPlayerFactory factory);
  ~MediaPlayback() override;

  // Applies the stored "media_volume" (clamped), stores later volumes with two decimals, and
  // resolves the next item after an ended one from the rooms and the library.
  void bind(Store& store, MediaLibrary& library, RoomLookup rooms);
  // Forgets the bound store, library and rooms (their owner is going); volumes stop persisting
  // and an ended item has no next one until the next bind.
  void unbind();
  // Only the resolver (tests and callers that know their own list).
  void setNextAfter(NextAfter next) { nextAfter_ = std::move(next); }

  Task<void> play(PlaybackItem item);
  Task<void> toggle(PlaybackItem item);
  Task<void> pause();
  Task<void> seek(PlaybackItem item, int64_t ms);
  Task<void> stop();
  bool isCurrent(const MediaRef& ref) const { return current && current->media.url == ref.url; }
  void setVolume(double value, bool persist = true);

  // Video players: a claim is the owner's pause action; takeOver pauses every other owner and
  // the audio.
  void claim(const void* owner, std::function<void()> pause);
  void release(const void* owner);
  void takeOver(const void* owner);

  std::optional<PlaybackItem> current;
  bool playing = false;
  std::optional<std::string> failedKey;
  std::optional<PlaybackFailure> failure;
  ValueNotifier<int64_t> position{0};  // ms
  std::optional<int64_t> duration;     // ms
  ValueNotifier<double> volume{1.0};

 private:
  AudioPlayersBackend& backend();
  Task<void> start(PlaybackItem item, std::optional<int64_t> at, bool retry);
  Task<void> open(const PlaybackItem& item);
  void playbackError(const std::string& error);
  Task<void> retryAfterError(PlaybackItem item, std::optional<int64_t> at, uint64_t generation);
  void fail(const PlaybackItem& item, PlaybackFailure kind);
  Task<void> completed();

  AudioPlayerFactory factory_;
  std::unique_ptr<AudioPlayersBackend> backend_;
  Subscriptions subscriptions_;
  NextAfter nextAfter_;
  std::function<void(double)> persistVolume_;
  int seeking_ = 0;
  uint64_t generation_ = 0;
  std::optional<int64_t> sinceStart_;  // monotonic ms of the last successful start
  std::vector<std::pair<const void*, std::function<void()>>> claims_;
  std::optional<std::string> retriedKey_;
  LifeGuard life_;
};

}  // namespace tolvek
