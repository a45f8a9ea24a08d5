// The Linux recorder with the real programs against a private PulseAudio that plays a sine wave:
// a take holds the tone, and unloading the source mid-take suspends capture without a failure.
#include <gtest/gtest.h>

#include <glib.h>

#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "call/voice_setup.h"
#include "platform/record_linux.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"

namespace tolvek {
namespace {

void waitReal(int ms) {
  const int64_t until = g_get_monotonic_time() + ms * 1000;
  runMainLoopUntil([&] { return g_get_monotonic_time() >= until; }, ms + 5000);
}

RecordConfig voiceConfig() {
  RecordConfig c;
  c.encoder = AudioEncoder::wav;
  c.sampleRate = 16000;
  c.numChannels = 1;
  return c;
}

TEST(RecorderSoundServer, ATakeHoldsAsMuchToneAsItLasted) {
  testing::PulseServer pulse;
  if (!pulse.installed()) GTEST_SKIP() << "no pulseaudio";
  ASSERT_TRUE(pulse.available()) << "the sound server did not come up";
  TempDir out;
  RecordLinux platform;
  runUntilComplete(platform.create("r"));
  const std::string path = (out / "take.wav").string();
  const int64_t began = g_get_monotonic_time();
  runUntilComplete(platform.start("r", voiceConfig(), path));
  waitReal(1500);
  EXPECT_GT(runUntilComplete(platform.getAmplitude("r")).current, -12);
  EXPECT_EQ(runUntilComplete(platform.stop("r")), path);
  const int64_t heldMs = (g_get_monotonic_time() - began) / 1000;
  auto info = parseWav(readFileNow(path));
  ASSERT_TRUE(info);
  const int64_t audioMs = int64_t(info->dataLength) / 32;
  EXPECT_GT(audioMs, 1200);
  // The sine source renders up to two seconds ahead and hands them over in one block; beyond
  // that a take never holds more sound than it lasted (each chunk is written once).
  EXPECT_LE(audioMs, heldMs + 2100) << audioMs << " ms of sound in " << heldMs << " ms";
  runUntilComplete(platform.dispose("r"));
}

TEST(RecorderSoundServer, ALostSourceSuspendsTheTakeAndKeepsWhatWasCaptured) {
  testing::PulseServer pulse;
  if (!pulse.installed()) GTEST_SKIP() << "no pulseaudio";
  ASSERT_TRUE(pulse.available()) << "the sound server did not come up";
  TempDir out;
  RecordLinux platform;
  runUntilComplete(platform.create("r"));
  std::vector<RecordState> states;
  std::vector<RecordStop> stops;
  auto s1 = platform.onStateChanged("r", [&](RecordState s) { states.push_back(s); });
  auto s2 = platform.onStopped("r", [&](const RecordStop& s) { stops.push_back(s); });
  // The device list offers the sine source and never a monitor.
  auto devices = runUntilComplete(platform.listInputDevices("r"));
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].id, "sine_input");

  const std::string path = (out / "take.wav").string();
  runUntilComplete(platform.start("r", voiceConfig(), path));
  runMainLoopUntil([&] { return runUntilComplete(platform.getAmplitude("r")).current > -12; }, 10000);
  waitReal(1000);
  ASSERT_TRUE(pulse.unloadSine());
  runMainLoopUntil([&] { return !states.empty() && states.back() == RecordState::pause; }, 10000);
  EXPECT_EQ(states, std::vector<RecordState>({RecordState::record, RecordState::pause}));
  EXPECT_TRUE(stops.empty());
  EXPECT_TRUE(runUntilComplete(platform.isRecording("r")));

  EXPECT_EQ(runUntilComplete(platform.stop("r")), path);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0], (RecordStop{RecordStopReason::stop, path, std::nullopt}));
  const std::string wav = readFileNow(path);
  auto info = parseWav(wav);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->sampleRate, 16000);
  EXPECT_EQ(info->channels, 1);
  // About a second of tone came before the loss.
  EXPECT_GT(info->dataLength, 16000u * 2 * 7 / 10);
  runUntilComplete(platform.dispose("r"));
}

}  // namespace
}  // namespace tolvek
