// SoundPlayer: the one player of the program's short sound cues. One voice (one audio player) per
// sound file, loaded ahead so that the first cue plays at once; a cue's level is its own gain times
// the user's volume for its category, and quiet mode (do not disturb) silences all but app cues.
// At most one cue loops (the ringtone or the ringback). The operations of one voice run strictly
// one after another; a start overtaken by a later start or halt of the same voice does nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/task.h"
#include "core/media/media_playback.h"
#include "notify/notification_prefs.h"

namespace tolvek {

enum class Sound {
  join,
  leave,
  peerJoin,
  peerLeave,
  screenshare,
  mute,
  unmute,
  pttOn,
  pttOff,
  message,
  mention,
  invite,
  ringtone,
  ringback,
};

struct SoundSpec {
  SoundCategory category;
  std::string_view stem;  // the sound file's name without its extension
  double gain;
  bool overlaps;  // neither stops nor is stopped by other cues
  bool loops;
};

const SoundSpec& soundSpec(Sound cue);
std::string_view soundName(Sound cue);
// The asset key of a file: "sounds/<stem>.ogg".
std::string soundAsset(std::string_view stem);
// 0 when quiet and the cue is not an app cue; else gain × volume, clamped to 0..1.
double soundLevel(Sound cue, bool quiet, double volume);
// Appended to every playback failure in the log.
std::string soundFailureHint();
// The folder the asset keys are relative to (shippedAssetRoot).
std::filesystem::path soundAssetRoot();

// What plays the program's sounds for the settings page: a cue at its category's volume,
// ignoring quiet mode; a cue whose level is 0 plays nothing.
class SoundPreview {
 public:
  virtual ~SoundPreview() = default;
  virtual void preview(Sound cue) = 0;
};

class SoundPlayer final : public SoundPreview {
 public:
  // Made on first use with the installed factory and the shipped files.
  static SoundPlayer& instance();
  // Installed once by the program's entry (a GStreamer player); none leaves every voice failing,
  // which is logged.
  static void setDefaultPlayerFactory(AudioPlayerFactory factory);

  SoundPlayer(AudioPlayerFactory factory, std::filesystem::path assetRoot);
  ~SoundPlayer() override;
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // True while cues other than app cues must stay silent.
  std::function<bool()> quiet = [] { return false; };
  // The user's volume of a category, 0..1.
  std::function<double(SoundCategory)> volume = [](SoundCategory) { return 1.0; };
  // What the warm-up waits for before it creates any player; none: it starts at once. Creating
  // the players starts GStreamer and opens a pipeline per file, which start-up keeps off the path
  // to the window's first frame. A cue played meanwhile creates its voice on the spot.
  std::function<Task<void>()> warmUpAfter;

  // Creates the voice of every file, once warmUpAfter has completed, and completes when all have
  // loaded (or failed).
  Task<void> warmUp();
  // A one-shot cue, not awaited.
  void play(Sound cue);
  // Switches the one looping cue; none stops it.
  void loop(std::optional<Sound> cue);
  // Plays a cue for the settings page: quiet mode ignored, not the volume; nothing at level 0 or
  // for the cue looping now; a looping cue is halted after 2.5 s unless it became the loop.
  void preview(Sound cue) override;

  std::optional<Sound> currentLoop() const { return loop_; }
  // Whether the voice of the cue's file was started and not halted since (a one-shot that simply
  // ended still counts).
  bool playing(Sound cue) const;
  size_t voiceCount() const { return voices_.size(); }

 private:
  struct Voice;
  Voice& voiceOf(Sound cue);
  void start(Voice& voice, Sound cue, double level);
  void halt(Voice& voice);

  AudioPlayerFactory factory_;
  std::filesystem::path assetRoot_;
  std::map<std::string, std::shared_ptr<Voice>> voices_;
  std::optional<Sound> loop_;
  // Expires with the player: a wait that outlives it finds it gone.
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
};


}  // namespace tolvek
