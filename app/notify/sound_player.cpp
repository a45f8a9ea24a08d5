/*
 * Plays the application's cues through one voice per sound file, each with its own player and its
 * own queue of operations. play, loop and preview work out a level, find or create the voice and
 * call start or halt, which change the voice's flags at once and queue the slower player calls.
 * Every start and halt raises the voice's generation, and queued work that carries an older number
 * gives up. warmUp creates all voices early, so that the first cue does not wait for its file to
 * load.
 */
#include "notify/sound_player.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "base/app_log.h"
#include "base/assets.h"
#include "base/clock.h"
#include "base/notifier.h"

namespace tolvek {

namespace {

// How long the preview of a looping cue plays before its timer halts it.
constexpr int64_t kPreviewLoopMs = 2500;

constexpr Sound kAllSounds[] = {Sound::join,    Sound::leave,   Sound::peerJoin, Sound::peerLeave, Sound::screenshare,
                                Sound::mute,    Sound::unmute,  Sound::pttOn,    Sound::pttOff,    Sound::message,
                                Sound::mention, Sound::invite,  Sound::ringtone, Sound::ringback};

AudioPlayerFactory& defaultFactory() {
  static AudioPlayerFactory factory;
  return factory;
}

}  // namespace

const SoundSpec& soundSpec(Sound cue) {
  using C = SoundCategory;
  // The cue's value is the row index, so the rows must keep the order of the Sound values, as must
  // the names in soundName. Several cues name the same file: the fourteen rows use eight files,
  // which therefore make eight voices.
  static const SoundSpec table[] = {
      {C::app, "join", 0.5, false, false},          {C::app, "leave", 0.5, false, false},
      {C::app, "join", 0.5, false, false},          {C::app, "leave", 0.5, false, false},
      {C::app, "screenshare", 0.5, false, false},   {C::app, "ptt-off", 0.4, true, false},
      {C::app, "ptt-on", 0.4, true, false},         {C::app, "ptt-on", 0.4, true, false},
      {C::app, "ptt-off", 0.4, true, false},        {C::notification, "message", 0.5, false, false},
      {C::notification, "message", 0.5, false, false}, {C::notification, "message", 0.5, false, false},
      {C::ring, "ringtone", 0.8, false, true},      {C::ring, "ringback", 0.7, false, true},
  };
  return table[size_t(cue)];
}

std::string_view soundName(Sound cue) {
  static constexpr std::string_view names[] = {"join",    "leave",  "peerJoin", "peerLeave", "screenshare",
                                               "mute",    "unmute", "pttOn",    "pttOff",    "message",
                                               "mention", "invite", "ringtone", "ringback"};
  return names[size_t(cue)];
}

std::string soundAsset(std::string_view stem) { return "sounds/" + std::string(stem) + ".ogg"; }

// A message cue with gain 0.5 at volume 0.35 plays at 0.175. Quiet silences notification and ring
// cues, while app cues keep their level. Callers take 0 as a reason not to play.
double soundLevel(Sound cue, bool quiet, double volume) {
  const SoundSpec& traits = soundSpec(cue);
  if (quiet && traits.category != SoundCategory::app) return 0;
  return std::clamp(traits.gain * volume, 0.0, 1.0);
}

std::string soundFailureHint() {
  return " (Linux: o GStreamer precisa de plugins-base e plugins-good; Arch: gst-plugins-base e gst-plugins-good)";
}

std::filesystem::path soundAssetRoot() { return shippedAssetRoot(); }

// One playback channel for one file. Its operations run one after another from a queue; a failed
// operation is dropped and the next one runs.
struct SoundPlayer::Voice {
  Sound cue;  // the cue that made it; cues sharing a file share category and flags
  std::unique_ptr<AudioPlayer> player;
  // The last level the player accepted, empty before the first; an equal level is not sent again.
  std::optional<double> volumeSet;
  bool started = false;  // resumed since the last stop: a new start stops first
  bool playing = false;
  // Counts starts and halts. An operation remembers the number of its time and compares it when it
  // runs.
  int64_t generation = 0;
  std::deque<std::function<Task<void>()>> queue;
  bool draining = false;
  // Subscription to the end of the file, made for looping voices only.
  Subscription ended;
};

namespace {


// Runs the queued operations of a voice until none is left. The voice is kept alive meanwhile.
template <typename V>
Task<void> drainVoice(std::shared_ptr<V> voice) {
  while (!voice->queue.empty()) {
    // The operation is moved into this frame before it runs: its captures must live until its task
    // ends, and new operations may join the queue during the wait.
    auto operation = std::move(voice->queue.front());
    voice->queue.pop_front();
    if (auto failure = co_await attempt(operation())) (void)failure;  // each operation logs its own failure
  }
  voice->draining = false;
}

template <typename V>
void runOn(const std::shared_ptr<V>& voice, std::function<Task<void>()> operation) {
  voice->queue.push_back(std::move(operation));
  if (voice->draining) return;
  // Set before the drain is spawned, so that later operations only join the queue. Two drains at
  // once would let player calls overlap.
  voice->draining = true;
  spawn("som", drainVoice(voice));
}

}  // namespace

SoundPlayer& SoundPlayer::instance() {
  // The factory is copied when the player is first asked for, so setDefaultPlayerFactory has an
  // effect on it only before that. The player is never deleted.
  static SoundPlayer* player = new SoundPlayer(defaultFactory(), soundAssetRoot());
  return *player;
}

void SoundPlayer::setDefaultPlayerFactory(AudioPlayerFactory factory) { defaultFactory() = std::move(factory); }

SoundPlayer::SoundPlayer(AudioPlayerFactory factory, std::filesystem::path assetRoot)
    : factory_(std::move(factory)), assetRoot_(std::move(assetRoot)) {}

SoundPlayer::~SoundPlayer() = default;

SoundPlayer::Voice& SoundPlayer::voiceOf(Sound cue) {
  const SoundSpec& traits = soundSpec(cue);
  const std::string asset = soundAsset(traits.stem);
  if (auto it = voices_.find(asset); it != voices_.end()) return *it->second;
  auto voice = std::make_shared<Voice>();
  // This is the cue that first asked for the file; mention, for instance, may find the voice made
  // for message.
  voice->cue = cue;
  try {
    if (!factory_) throw std::runtime_error("nenhum tocador instalado");
    voice->player = factory_();
  } catch (const std::exception& e) {
    logE("som", "player indisponível: " + std::string(e.what()) + soundFailureHint());
  }
  // A voice without a player is stored too, so the creation is not tried again at each cue; start
  // reports it instead. It must be in the map before start or halt, which fetch the shared pointer
  // from there.
  voices_.emplace(asset, voice);
  if (!voice->player) return *voice;
  if (traits.loops) {
    // The player stops at the end of a file; a looping voice starts it again while it plays.
    std::weak_ptr<Voice> weak = voice;
    voice->ended = voice->player->completions.listen([weak](bool) {
      auto v = weak.lock();
      if (!v || !v->playing) return;
      const int64_t generation = v->generation;
      runOn(v, [weak, generation]() -> Task<void> {
        auto v = weak.lock();
        // Checked again when the operation runs, since a halt or a new start may have come while
        // it waited in the queue.
        if (!v || v->generation != generation || !v->playing) co_return;
        co_await v->player->stop();
        co_await v->player->resume();
      });
    });
  }
  const std::filesystem::path path = assetRoot_ / asset;
  std::weak_ptr<Voice> weak = voice;
  // Loading is the first operation in the queue, so any start queued later runs after the file has
  // been opened or has failed to open.
  runOn(voice, [weak, path, asset]() -> Task<void> {
    auto v = weak.lock();
    if (!v) co_return;
    if (auto failure = co_await attempt(v->player->setSource(path.string())))
      logE("som", asset + " não abriu: " + describeException(failure) + soundFailureHint());
  });
  return *voice;
}

bool SoundPlayer::playing(Sound cue) const {
  auto it = voices_.find(soundAsset(soundSpec(cue).stem));
  return it != voices_.end() && it->second->playing;
}

void SoundPlayer::halt(Voice& voice) {
  // The flag and the generation change at once, which makes queued starts and loop restarts give
  // up; the stop itself waits its turn behind them.
  voice.playing = false;
  ++voice.generation;
  if (!voice.player) return;
  auto shared = voices_.at(soundAsset(soundSpec(voice.cue).stem));
  std::weak_ptr<Voice> weak = shared;
  runOn(shared, [weak]() -> Task<void> {
    auto v = weak.lock();
    if (!v) co_return;
    v->started = false;
    co_await v->player->stop();
  });
}

void SoundPlayer::start(Voice& voice, Sound cue, double level) {
  const int64_t queuedAt = appClock().monotonicMs();
  voice.playing = true;
  const int64_t generation = ++voice.generation;
  if (!voice.player) {
    voice.playing = false;
    logE("som", std::string(soundName(cue)) + " não tocou: sem tocador" + soundFailureHint());
    return;
  }
  auto shared = voices_.at(soundAsset(soundSpec(voice.cue).stem));
  std::weak_ptr<Voice> weak = shared;
  runOn(shared, [weak, cue, level, generation, queuedAt]() -> Task<void> {
    auto v = weak.lock();
    // Only the newest start acts: if two are queued before the first has run, the first returns
    // here and the cue sounds once.
    if (!v || v->generation != generation) co_return;
    auto startIt = [](std::shared_ptr<Voice> v, double level) -> Task<void> {
      if (v->started) co_await v->player->stop();
      if (v->volumeSet != level) {
        co_await v->player->setVolume(level);
        // Recorded after the call succeeds, so a failed setting is tried again at the next start.
        v->volumeSet = level;
      }
      // Set before resume, so that even after a resume that failed the next start stops the player
      // first.
      v->started = true;
      co_await v->player->resume();
    };
    if (auto failure = co_await attempt(startIt(v, level))) {
      // A newer start may own the flag by now, and its state must not be cleared by this failure.
      if (v->generation == generation) v->playing = false;
      logE("som", std::string(soundName(cue)) + " não tocou: " + describeException(failure) + soundFailureHint());
      co_return;
    }
    logI("som", std::string(soundName(cue)) + " (" + std::string(soundCategoryName(soundSpec(cue).category)) +
                    ") tocando em " + std::to_string(appClock().monotonicMs() - queuedAt) + " ms");
  });
}

Task<void> SoundPlayer::warmUp() {
  // The player may be destroyed during a wait. This pointer tells, and is checked before members
  // are touched again.
  std::weak_ptr<const int> alive = life_;
  if (warmUpAfter) {
    Task<void> ready = warmUpAfter();
    co_await ready;
    if (alive.expired()) co_return;
  }
  const int64_t began = appClock().monotonicMs();
  std::vector<Completion<void>> loaded;
  for (Sound cue : kAllSounds) {
    voiceOf(cue);
  }
  for (auto& [asset, voice] : voices_) {
    if (!voice->player) continue;
    Completion<void> done;
    // A marker behind the load: it completes once the earlier operations are through, even if the
    // load failed, because the drain goes on after a failure. All markers are queued before the
    // first is awaited, so the files load side by side.
    runOn(voice, [done]() -> Task<void> {
      done.setValue();
      co_return;
    });
    loaded.push_back(done);
  }
  for (auto& done : loaded) co_await done;
  if (alive.expired()) co_return;
  logI("som", std::to_string(voices_.size()) + " arquivos prontos em " +
                  std::to_string(appClock().monotonicMs() - began) + " ms");
}

void SoundPlayer::play(Sound cue) {
  const SoundSpec& traits = soundSpec(cue);
  const bool isQuiet = quiet();
  const double level = soundLevel(cue, isQuiet, volume(traits.category));
  if (level <= 0) {
    const bool silenced = isQuiet && traits.category != SoundCategory::app;
    logD("som", std::string(soundName(cue)) + " calado (" + (silenced ? "silencioso" : "volume 0") + ")");
    return;
  }
  // No notification cue while the phone rings.
  if (traits.category == SoundCategory::notification && loop_ == Sound::ringtone) return;
  Voice& voice = voiceOf(cue);
  // A cue that does not overlap halts the others of its category: join cuts off leave. The short
  // cues marked as overlapping neither halt others nor are halted here. The cue's own voice is
  // skipped, as start restarts it.
  if (!traits.overlaps) {
    for (auto& [asset, other] : voices_) {
      if (other.get() == &voice || !other->playing) continue;
      const SoundSpec& o = soundSpec(other->cue);
      if (o.category == traits.category && !o.overlaps) halt(*other);
    }
  }
  start(voice, cue, level);
}

void SoundPlayer::loop(std::optional<Sound> cue) {
  // Asking again for the running loop leaves it undisturbed instead of restarting it.
  if (cue == loop_) return;
  if (auto was = std::exchange(loop_, std::nullopt)) halt(voiceOf(*was));
  if (!cue) return;
  const double level = soundLevel(*cue, quiet(), volume(soundSpec(*cue).category));
  if (level <= 0) {
    logD("som", std::string(soundName(*cue)) + " calado");
    return;
  }
  // Recorded only for a loop that is heard. After a silent attempt loop_ stays empty, so a later
  // call with the same cue tries again.
  loop_ = cue;
  start(voiceOf(*cue), *cue, level);
}

void SoundPlayer::preview(Sound cue) {
  const SoundSpec& traits = soundSpec(cue);
  // A preview passes false for quiet, so it is heard in do not disturb as well, but it still
  // follows the category's volume.
  const double level = soundLevel(cue, false, volume(traits.category));
  if (level <= 0 || loop_ == cue) return;
  Voice& voice = voiceOf(cue);
  start(voice, cue, level);
  if (!traits.loops) return;
  // Read after start, so it is the number of this very preview; any later start or halt makes it
  // differ.
  const int64_t generation = voice.generation;
  std::weak_ptr<const int> alive = life_;
  appClock().startTimer(kPreviewLoopMs, [this, alive, cue, generation] {
    // The lifetime check comes first because loop_ belongs to a player that may be gone. A real
    // loop of the same cue begun meanwhile is left running.
    if (alive.expired() || loop_ == cue) return;
    Voice& v = voiceOf(cue);
    // A later start or halt of the voice has taken over from the preview.
    if (v.generation == generation) halt(v);
  });
}

}  // namespace tolvek
