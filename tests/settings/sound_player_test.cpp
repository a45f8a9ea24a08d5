// The sound cues: levels from gain, volume and quiet mode, one voice per file, a warm-up held
// until its hook lets it go, cues of a category stopping each other, the one loop, the settings page's preview (a looping cue stops after
// 2.5 s), and the shipped files playing through GStreamer into a silent sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/task.h"
#include "notify/sound_player.h"
#include "platform/gst_audio_player.h"

namespace tolvek {
namespace {

// A player that writes down what it was asked, per file.
struct Calls {
  std::vector<std::string> log;
};

class RecordingPlayer final : public AudioPlayer {
 public:
  explicit RecordingPlayer(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}
  Task<void> release() override { co_return; }
  Task<void> setSource(std::string path) override {
    file_ = std::filesystem::path(path).filename().string();
    calls_->log.push_back(file_ + " load");
    co_return;
  }
  Task<void> resume() override {
    calls_->log.push_back(file_ + " play");
    co_return;
  }
  Task<void> pause() override { co_return; }
  Task<void> stop() override {
    calls_->log.push_back(file_ + " stop");
    co_return;
  }
  Task<void> seek(int64_t) override { co_return; }
  Task<void> setVolume(double v) override {
    calls_->log.push_back(file_ + " volume " + std::to_string(int(v * 100 + 0.5)));
    co_return;
  }

 private:
  std::shared_ptr<Calls> calls_;
  std::string file_;
};

struct Rig {
  ScopedVirtualClock clock;
  std::shared_ptr<Calls> calls = std::make_shared<Calls>();
  SoundPlayer player{[c = calls] { return std::make_unique<RecordingPlayer>(c); }, "/assets"};
  double volumes[3] = {1.0, 1.0, 1.0};
  bool quiet = false;
  Rig() {
    player.quiet = [this] { return quiet; };
    player.volume = [this](SoundCategory c) { return volumes[size_t(c)]; };
  }
  // The calls since the last look.
  std::vector<std::string> take() {
    drainMainContext();
    return std::exchange(calls->log, {});
  }
};

using Lines = std::vector<std::string>;

TEST(SoundLevel, GainTimesVolumeAndQuietSilencesAllButAppCues) {
  struct Case {
    Sound cue;
    bool quiet;
    double volume, want;
  } cases[] = {
      {Sound::message, false, 0.5, 0.25}, {Sound::ringtone, false, 1.0, 0.8}, {Sound::join, true, 1.0, 0.5},
      {Sound::message, true, 1.0, 0.0},   {Sound::ringtone, true, 1.0, 0.0},  {Sound::pttOn, false, 0.0, 0.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(soundLevel(c.cue, c.quiet, c.volume), c.want) << soundName(c.cue);
  EXPECT_EQ(soundAsset(soundSpec(Sound::peerLeave).stem), "sounds/leave.ogg");
}

TEST(SoundPlayer, WarmUpLoadsEightFilesOnceAndCuesOfACategoryStopEachOther) {
  Rig r;
  runUntilComplete(r.player.warmUp());
  EXPECT_EQ(r.player.voiceCount(), 8u);
  EXPECT_EQ(r.take().size(), 8u);

  r.player.play(Sound::join);
  EXPECT_EQ(r.take(), (Lines{"join.ogg volume 50", "join.ogg play"}));
  // The same file again starts from its start; the volume is set only when it changes.
  r.player.play(Sound::peerJoin);
  EXPECT_EQ(r.take(), (Lines{"join.ogg stop", "join.ogg play"}));
  // leave stops join (same category, neither overlaps); pttOn overlaps and stops nothing.
  r.player.play(Sound::leave);
  EXPECT_EQ(r.take(), (Lines{"join.ogg stop", "leave.ogg volume 50", "leave.ogg play"}));
  EXPECT_FALSE(r.player.playing(Sound::join));
  r.player.play(Sound::pttOn);
  EXPECT_EQ(r.take(), (Lines{"ptt-on.ogg volume 40", "ptt-on.ogg play"}));
  EXPECT_TRUE(r.player.playing(Sound::leave));

  // Quiet: app cues still play, a message does not; a volume of 0 plays nothing.
  r.quiet = true;
  r.player.play(Sound::message);
  EXPECT_EQ(r.take(), Lines{});
  r.quiet = false;
  r.volumes[size_t(SoundCategory::notification)] = 0.5;
  r.player.play(Sound::mention);
  EXPECT_EQ(r.take(), (Lines{"message.ogg volume 25", "message.ogg play"}));
}

Task<void> waitFor(Completion<void> done) { co_await done; }

TEST(SoundPlayer, WarmUpWaitsForItsHookAndACueMeanwhilePlaysAtOnce) {
  Rig r;
  Completion<void> firstFrame;
  r.player.warmUpAfter = [firstFrame] { return waitFor(firstFrame); };
  Task<void> warm = r.player.warmUp();
  EXPECT_EQ(r.take(), Lines{});
  EXPECT_EQ(r.player.voiceCount(), 0u);

  r.player.play(Sound::message);
  EXPECT_EQ(r.take(), (Lines{"message.ogg load", "message.ogg volume 50", "message.ogg play"}));

  firstFrame.setValue();
  runUntilComplete(warm);
  EXPECT_EQ(r.player.voiceCount(), 8u);
  const Lines loads = r.take();
  EXPECT_EQ(loads.size(), 7u) << "the voice made meanwhile is not loaded again";
  EXPECT_EQ(std::count(loads.begin(), loads.end(), "message.ogg load"), 0);
}

TEST(SoundPlayer, OneLoopAtATimeAndNoMessageCueWhileThePhoneRings) {
  Rig r;
  r.player.loop(Sound::ringtone);
  EXPECT_EQ(r.take(), (Lines{"ringtone.ogg load", "ringtone.ogg volume 80", "ringtone.ogg play"}));
  r.player.loop(Sound::ringtone);
  EXPECT_EQ(r.take(), Lines{});
  r.player.play(Sound::message);
  EXPECT_EQ(r.take(), Lines{}) << "dropped while the ringtone loops";
  r.player.loop(Sound::ringback);
  EXPECT_EQ(r.take(), (Lines{"ringtone.ogg stop", "ringback.ogg load", "ringback.ogg volume 70", "ringback.ogg play"}));
  r.player.play(Sound::message);
  EXPECT_EQ(r.take().back(), "message.ogg play") << "the ringback lets it through";
  r.player.loop(std::nullopt);
  EXPECT_EQ(r.take(), (Lines{"ringback.ogg stop"}));
  EXPECT_EQ(r.player.currentLoop(), std::nullopt);
  // Quiet keeps the ringtone from looping at all.
  r.quiet = true;
  r.player.loop(Sound::ringtone);
  EXPECT_EQ(r.take(), Lines{});
  EXPECT_EQ(r.player.currentLoop(), std::nullopt);
}

TEST(SoundPlayer, PreviewIgnoresQuietNotTheVolumeAndStopsARingtoneAfterTwoAndAHalfSeconds) {
  Rig r;
  r.quiet = true;
  r.volumes[size_t(SoundCategory::ring)] = 0.5;
  r.player.preview(Sound::ringtone);
  EXPECT_EQ(r.take(), (Lines{"ringtone.ogg load", "ringtone.ogg volume 40", "ringtone.ogg play"}));
  r.clock->advance(2499);
  EXPECT_EQ(r.take(), Lines{});
  r.clock->advance(1);
  EXPECT_EQ(r.take(), (Lines{"ringtone.ogg stop"}));
  EXPECT_FALSE(r.player.playing(Sound::ringtone));

  // A ring that starts during the preview keeps ringing.
  r.quiet = false;
  r.player.preview(Sound::ringtone);
  r.clock->advance(1000);
  r.player.loop(Sound::ringtone);
  r.clock->advance(2000);
  EXPECT_TRUE(r.player.playing(Sound::ringtone));
  // Previewing the cue that loops now, or at a volume of 0, plays nothing.
  r.take();
  r.player.preview(Sound::ringtone);
  r.volumes[size_t(SoundCategory::app)] = 0;
  r.player.preview(Sound::join);
  EXPECT_EQ(r.take(), Lines{});
  // A one-shot preview is not stopped.
  r.player.preview(Sound::message);
  r.clock->advance(5000);
  EXPECT_EQ(r.take().back(), "message.ogg play");
}

TEST(SoundPlayer, AHaltQueuedBeforeItsStartRanLeavesTheVoiceSilent) {
  // A player whose loading waits: operations queue behind it.
  struct Slow {
    std::vector<std::string> log;
    Completion<void> loaded;
  };
  auto slow = std::make_shared<Slow>();
  class SlowPlayer final : public AudioPlayer {
   public:
    explicit SlowPlayer(std::shared_ptr<Slow> s) : s_(std::move(s)) {}
    Task<void> release() override { co_return; }
    Task<void> setSource(std::string) override {
      // Awaited through a local copy (copies share one completion): GCC 12 with
      // -fsanitize=undefined loses the address of `co_await s_->loaded` (an lvalue reached through
      // a member's operator->) across the suspension and reads a stale one on resumption.
      Completion<void> loaded = s_->loaded;
      co_await loaded;
    }
    Task<void> resume() override {
      s_->log.push_back("play");
      co_return;
    }
    Task<void> pause() override { co_return; }
    Task<void> stop() override {
      s_->log.push_back("stop");
      co_return;
    }
    Task<void> seek(int64_t) override { co_return; }
    Task<void> setVolume(double) override { co_return; }

   private:
    std::shared_ptr<Slow> s_;
  };
  ScopedVirtualClock clock;
  SoundPlayer player([slow] { return std::make_unique<SlowPlayer>(slow); }, "/assets");
  player.loop(Sound::ringtone);
  player.loop(std::nullopt);
  slow->loaded.setValue();
  drainMainContext();
  EXPECT_EQ(slow->log, (std::vector<std::string>{"stop"}));
}

TEST(SoundPlayer, TheShippedFilesPlayThroughGStreamer) {
  SoundPlayer player(GstAudioPlayer::factory("fakesink"), soundAssetRoot());
  for (const char* stem : {"join", "leave", "screenshare", "ptt-on", "ptt-off", "message", "ringtone", "ringback"})
    EXPECT_TRUE(std::filesystem::is_regular_file(soundAssetRoot() / soundAsset(stem))) << stem;
  runUntilComplete(player.warmUp());
  EXPECT_EQ(player.voiceCount(), 8u);
  // A player that loads the file and ends it: the join cue, start to end.
  GstAudioPlayer probe("fakesink");
  bool ended = false;
  auto sub = probe.completions.listen([&](bool) { ended = true; });
  runUntilComplete(probe.setSource((soundAssetRoot() / soundAsset("join")).string()));
  runUntilComplete(probe.resume());
  runMainLoopUntil([&] { return ended; }, 10000);
  EXPECT_TRUE(ended);
  // Through the player: the preview starts, and a ringtone preview is halted after 2.5 s.
  player.preview(Sound::ringtone);
  EXPECT_TRUE(player.playing(Sound::ringtone));
  runMainLoopUntil([&] { return !player.playing(Sound::ringtone); }, 10000);
  EXPECT_FALSE(player.playing(Sound::ringtone));
}

}  // namespace
}  // namespace tolvek
