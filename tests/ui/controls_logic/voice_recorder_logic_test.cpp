// What the voice recorder bar decides, without a display: the device match, a take's duration
// and file, the clock with its 180 s limit and countdown, the texts of each failure, send and
// cancel, and a bar removed while the microphone is still opening.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/files.h"
#include "core/media/shared_future.h"
#include "l10n/l10n_choice.h"
#include "support/temp_dir.h"
#include "ui/components/voice_recorder.h"

namespace tolvek {
namespace {

namespace fs = std::filesystem;

std::string wavBytes(int rate, int channels, int bits, size_t dataBytes) {
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char((v >> (8 * i)) & 0xFF);
    return s;
  };
  std::string w = "RIFF" + le(uint32_t(36 + dataBytes), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(channels, 2) +
                  le(rate, 4) + le(rate * channels * bits / 8, 4) + le(channels * bits / 8, 2) + le(bits, 2) + "data" +
                  le(uint32_t(dataBytes), 4);
  return w + std::string(dataBytes, '\x01');
}

TEST(VoiceRecorderLogic, DeviceChoiceDurationsFilesAndNames) {
  const std::vector<InputDevice> devices = {
      {"alsa_input.a", "Built-in Microphone"}, {"alsa_input.b", "USB Headset"}, {"x", ""}, {"usb", "Webcam"}};
  struct Pick {
    std::string id, label;
    std::optional<std::string> picked;
  };
  const std::vector<Pick> picks = {
      {"alsa_input.b", "Built-in Microphone", "alsa_input.b"},  // the id wins
      {"other", "  usb headset ", "alsa_input.b"},              // label, case and blanks ignored
      {"", "Headset", "alsa_input.b"},                          // the device's label contains it
      {"", "Built-in Microphone (Analog)", "alsa_input.a"},     // it contains the device's label
      {"", "webcam", "usb"},                                    // equality before containment
      {"", "", std::nullopt},
      {"", "Speakers", std::nullopt},
  };
  for (const auto& p : picks) {
    auto d = pickInputDevice(devices, p.id, p.label);
    EXPECT_EQ(d ? std::optional<std::string>(d->id) : std::nullopt, p.picked) << p.id << "/" << p.label;
  }

  EXPECT_EQ(voiceDurationMs(wavBytes(16000, 1, 16, 64000), -1), 2000);
  EXPECT_EQ(voiceDurationMs(wavBytes(16000, 1, 16, 0), 777), 0);  // a header alone: no sound
  EXPECT_EQ(voiceDurationMs(wavBytes(48000, 2, 16, 1920), -1), 10);
  EXPECT_EQ(voiceDurationMs("not a wav", 1234), 1234);
  EXPECT_EQ(voiceDurationMs(wavBytes(16000, 1, 4, 100), 55), 55);  // no whole bytes per sample

  TempDir dir;
  const std::string header = (dir / "h.wav").string(), full = (dir / "f.wav").string();
  writeFileNow(header, wavBytes(16000, 1, 16, 0));
  writeFileNow(full, wavBytes(16000, 1, 16, 10));
  EXPECT_EQ(recordedFile(header, full), header);  // the recorder's file, any length
  EXPECT_EQ(recordedFile(std::nullopt, full), full);
  EXPECT_EQ(recordedFile(std::nullopt, header), std::nullopt);  // 44 bytes: nothing recorded
  EXPECT_EQ(recordedFile((dir / "gone.wav").string(), full), full);
  EXPECT_EQ(recordedFile(std::string(), std::nullopt), std::nullopt);

  g_setenv("TZ", "UTC", TRUE);
  tzset();
  // 2 January 2027, 09:05 local time.
  EXPECT_EQ(voiceFileName(1798880700000LL), "voz-2027-01-02-0905.wav");
  EXPECT_TRUE(isMicAccessDenied("error: HRESULT 0x80070005 access"));
  EXPECT_FALSE(isMicAccessDenied("parecord exited (1)."));
  EXPECT_EQ(RecordBackend::levelOf(-60), 0);
  EXPECT_EQ(RecordBackend::levelOf(-160), 0);
  EXPECT_EQ(RecordBackend::levelOf(-30), 0.5);
  EXPECT_EQ(RecordBackend::levelOf(0), 1);
  EXPECT_EQ(RecordBackend::levelOf(3), 1);

  const RecordConfig c = RecordBackend::configFor(std::nullopt, VoiceCapture{std::nullopt, std::nullopt, true, false});
  EXPECT_EQ(c.encoder, AudioEncoder::wav);
  EXPECT_EQ(c.bitRate, 128000);
  EXPECT_EQ(c.sampleRate, 16000);
  EXPECT_EQ(c.numChannels, 1);
  EXPECT_TRUE(c.echoCancel);
  EXPECT_FALSE(c.autoGain);
  EXPECT_FALSE(c.device);
}

// A recorder the test drives: a start held until released, levels from a list, a take file.
struct FakeBackend : VoiceBackend {
  TempDir dir;
  bool permitted = true;
  bool failStart = false;
  std::optional<SharedFuture<bool>> startGate;
  std::string takeBytes;
  bool stopReturnsPath = true;
  double nextLevel = 0.5;
  std::vector<std::string> calls;
  Broadcast<std::string> failed;
  std::string path;

  Task<bool> hasPermission() override {
    calls.push_back("hasPermission");
    co_return permitted;
  }
  std::string newPath() override {
    path = (dir / "tolvek-voz-1.wav").string();
    writeFileNow(path, "");
    return path;
  }
  Subscription failures(std::function<void(const std::string&)> fn) override { return failed.listen(fn); }
  Task<void> start(std::string, VoiceCapture) override {
    calls.push_back("start");
    if (startGate) co_await *startGate;
    if (failStart) throw RecordError("record", "No input device.");
  }
  Task<std::optional<std::string>> stop() override {
    calls.push_back("stop");
    writeFileNow(path, takeBytes);
    co_return stopReturnsPath ? std::optional<std::string>(path) : std::nullopt;
  }
  Task<void> cancel() override {
    calls.push_back("cancel");
    std::error_code ec;
    fs::remove(path, ec);
    co_return;
  }
  // Like the real recorder, disposal waits in line behind a start that still runs.
  Task<void> dispose() override {
    if (startGate) co_await *startGate;
    calls.push_back("dispose");
  }
  Task<double> level() override { co_return nextLevel; }
};

struct Sent {
  std::string bytes;
  int64_t durationMs = -1;
  std::string name, path;
};

class VoiceBar : public ::testing::Test {
 protected:
  void SetUp() override { L10n::choice = AppLocale::pt; }
  void TearDown() override { L10n::choice = AppLocale::en; }
  std::unique_ptr<VoiceBarController> make(VoiceFilter filter = nullptr) {
    return std::make_unique<VoiceBarController>(
        backend, VoiceCapture{}, std::move(filter),
        [this](std::string b, int64_t d, std::string n, std::string p) { sent.push_back({b, d, n, p}); },
        [this] { ++cancelled; });
  }
  ScopedVirtualClock clock{1798880700000LL};
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  std::vector<Sent> sent;
  int cancelled = 0;
};

TEST_F(VoiceBar, TheClockCountsDownFromThirtyAndStopsTheTakeAt180Seconds) {
  backend->takeBytes = wavBytes(16000, 1, 16, 32000);
  auto bar = make();
  EXPECT_EQ(bar->statusText(), "Abrindo o microfone…");
  bar->open();
  drainMainContext();
  ASSERT_TRUE(bar->started());
  EXPECT_EQ(bar->statusText(), "0:00");
  clock->advance(1000);
  EXPECT_DOUBLE_EQ(bar->level(), 0.5);
  EXPECT_EQ(bar->statusText(), "0:01");
  clock->advance(148000);  // 149 s: 31 whole seconds left
  EXPECT_EQ(bar->countdown(), std::nullopt);
  clock->advance(900);  // 30.1 s left
  EXPECT_EQ(bar->countdown(), 30);
  clock->advance(29100);
  EXPECT_EQ(bar->countdown(), 1);
  EXPECT_FALSE(bar->stopped());
  clock->advance(1000);
  EXPECT_TRUE(bar->stopped());
  EXPECT_EQ(bar->statusText(), "Gravado · 3:00");
  EXPECT_EQ(bar->countdown(), std::nullopt);
  EXPECT_EQ(bar->level(), 0);
  clock->advance(5000);  // the clock stays
  EXPECT_EQ(bar->statusText(), "Gravado · 3:00");
  bar->send();
  runMainLoopUntil([&] { return !sent.empty(); }, 5000);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].durationMs, 1000);  // from the file, not the clock
  EXPECT_EQ(sent[0].name, "voz-2027-01-02-0908.wav");
  EXPECT_EQ(sent[0].bytes, backend->takeBytes);
  EXPECT_EQ(sent[0].path, backend->path);
  // Handed over: the file stays for the composer until its send went through.
  bar.reset();
  drainMainContext();
  EXPECT_TRUE(fs::exists(backend->path));
}

TEST_F(VoiceBar, SendAndItsFailures) {
  struct Case {
    std::string takeBytes;
    bool stopReturnsPath;
    VoiceFilter filter;
    std::optional<int64_t> duration;  // none: nothing sent
    std::optional<std::string> error;
  };
  const std::string header = wavBytes(16000, 1, 16, 0);
  const std::vector<Case> cases = {
      // The recorder gave its path: a bare header is sent with 0 ms.
      {header, true, nullptr, 0, std::nullopt},
      // No path from the recorder and only a header on disk: no sound.
      {header, false, nullptr, std::nullopt, "Sem som do microfone. Confira nas Configurações."},
      {wavBytes(16000, 1, 16, 3200), false, nullptr, 100, std::nullopt},
      // A failing filter sends the unfiltered take.
      {wavBytes(16000, 1, 16, 3200), true,
       [](std::string) -> Task<std::string> {
         throw std::runtime_error("ondrel");
         co_return std::string();
       },
       100, std::nullopt},
      {wavBytes(16000, 1, 16, 3200), true,
       [](std::string) -> Task<std::string> { co_return wavBytes(16000, 1, 16, 6400); }, 200, std::nullopt},
  };
  for (const auto& c : cases) {
    backend = std::make_shared<FakeBackend>();
    backend->takeBytes = c.takeBytes;
    backend->stopReturnsPath = c.stopReturnsPath;
    sent.clear();
    auto bar = make(c.filter);
    bar->open();
    drainMainContext();
    clock->advance(500);
    bar->send();
    bar->send();  // a second press while sending does nothing
    runMainLoopUntil([&] { return !sent.empty() || (bar->errorText() && !bar->sending()); }, 5000);
    drainMainContext();
    if (c.duration) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].durationMs, *c.duration);
    } else {
      EXPECT_TRUE(sent.empty());
    }
    EXPECT_EQ(bar->errorText(), c.error);
    EXPECT_EQ(std::count(backend->calls.begin(), backend->calls.end(), "stop"), 1);
  }
}

TEST_F(VoiceBar, FailureTextsStopTheClock) {
  struct Case {
    bool permitted, failStart;
    std::optional<std::string> recorderFailure;
    std::string text;
  };
  const std::vector<Case> cases = {
      {false, false, std::nullopt, "Sem permissão para usar o microfone"},
      {true, true, std::nullopt, "O microfone não abriu. Confira nas Configurações."},
      {true, false, "error: parecord exited (1).", "Sem som do microfone. Confira nas Configurações."},
      {true, false, "error: 0x80070005", "Sem permissão para usar o microfone"},
  };
  for (const auto& c : cases) {
    backend = std::make_shared<FakeBackend>();
    backend->permitted = c.permitted;
    backend->failStart = c.failStart;
    auto bar = make();
    bar->open();
    drainMainContext();
    clock->advance(2000);
    if (c.recorderFailure) backend->failed.emit(*c.recorderFailure);
    const int64_t at = bar->clockMs();
    clock->advance(3000);
    EXPECT_EQ(bar->statusText(), c.text);
    EXPECT_EQ(bar->errorText(), c.text);
    EXPECT_FALSE(bar->sendShown());
    EXPECT_FALSE(bar->countdown());
    EXPECT_EQ(bar->clockMs(), at);
    if (!c.permitted) {
      EXPECT_EQ(backend->calls, std::vector<std::string>({"hasPermission"}));
    }
  }
}

TEST_F(VoiceBar, CancelDeletesTheTakeAndClosesTheBar) {
  auto bar = make();
  bar->open();
  drainMainContext();
  clock->advance(700);
  bar->cancel();
  drainMainContext();
  EXPECT_EQ(cancelled, 1);
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(fs::exists(backend->path));
}

TEST_F(VoiceBar, RemovedWhileOpeningTheMicrophoneLeavesNothingBehind) {
  backend->startGate.emplace();
  auto bar = make();
  bar->open();
  drainMainContext();
  EXPECT_EQ(backend->calls, std::vector<std::string>({"hasPermission", "start"}));
  const std::string path = backend->path;
  EXPECT_TRUE(fs::exists(path));
  bar.reset();  // the composer removed the bar
  drainMainContext();
  EXPECT_EQ(backend->calls, std::vector<std::string>({"hasPermission", "start"}));
  // The start finishes in the background; no tick runs; the disposal comes after it and the
  // take's file goes.
  backend->startGate->setValue(true);
  drainMainContext();
  clock->advance(1000);
  EXPECT_EQ(backend->calls, std::vector<std::string>({"hasPermission", "start", "dispose"}));
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace tolvek
