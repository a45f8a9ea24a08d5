// MediaPlayback on the real GStreamer player (playbin into a fakesink that keeps the clock):
// a short WAVE file plays to its end, and a file that is no audio fails after its one retry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/files.h"
#include "base/task.h"
#include "core/media/media_playback.h"
#include "platform/gst_audio_player.h"
#include "support/temp_dir.h"

using namespace tolvek;

namespace {

void put16(std::string& s, uint16_t v) { s += char(v & 0xFF), s += char(v >> 8); }
void put32(std::string& s, uint32_t v) { put16(s, v & 0xFFFF), put16(s, v >> 16); }

// Mono 16-bit PCM at 8 kHz: a 440 Hz tone of ms milliseconds.
std::string wave(int ms) {
  const uint32_t rate = 8000, samples = rate * ms / 1000;
  std::string s = "RIFF";
  put32(s, 36 + samples * 2);
  s += "WAVEfmt ";
  put32(s, 16), put16(s, 1), put16(s, 1), put32(s, rate), put32(s, rate * 2), put16(s, 2), put16(s, 16);
  s += "data";
  put32(s, samples * 2);
  for (uint32_t i = 0; i < samples; ++i) put16(s, uint16_t(int16_t(8000 * std::sin(i * 2 * M_PI * 440 / rate))));
  return s;
}

PlaybackItem itemFor(const std::filesystem::path& file) {
  MediaRef ref;
  ref.url = "mxc://tolvek.test/" + file.filename().string();
  ref.mimeType = "audio/wav";
  return PlaybackItem{ref, file.string(), "!r:tolvek.test", std::nullopt};
}

TEST(GstAudioPlayerTest, AWaveFilePlaysToItsEnd) {
  TempDir tmp;
  writeFileNow(tmp.path() / "tone.wav", wave(600));
  MediaPlayback playback(GstAudioPlayer::factory("fakesink"));
  PlaybackItem item = itemFor(tmp.path() / "tone.wav");
  runUntilComplete(playback.play(item), 20000);
  EXPECT_TRUE(playback.playing);
  runMainLoopUntil([&] { return playback.position() > 0; }, 20000);
  EXPECT_EQ(playback.duration, 600);
  runMainLoopUntil([&] { return !playback.current; }, 20000);  // the end, with nothing after it
  EXPECT_FALSE(playback.playing);
  EXPECT_FALSE(playback.failedKey);
}

TEST(GstAudioPlayerTest, AFileThatIsNoAudioFailsAfterItsRetry) {
  TempDir tmp;
  writeFileNow(tmp.path() / "fake.ogg", std::string(4096, 'z'));
  MediaPlayback playback(GstAudioPlayer::factory("fakesink"));
  PlaybackItem item = itemFor(tmp.path() / "fake.ogg");
  runUntilComplete(playback.play(item), 20000);
  EXPECT_EQ(playback.failedKey, item.media.url);
  EXPECT_EQ(playback.failure, PlaybackFailure::file);
  EXPECT_FALSE(playback.current);
}

}  // namespace
