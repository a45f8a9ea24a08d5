// The Linux recorder against stand-ins of parecord, ffmpeg and pactl put first on PATH: they
// write down the arguments they got, and fail or fall silent as a test tells them through the
// environment. What a take leaves on disk, the events, and the failure texts are checked.
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/task.h"
#include "platform/audio_recorder.h"
#include "platform/record_linux.h"
#include "support/temp_dir.h"

namespace tolvek {
namespace {

namespace fs = std::filesystem;

// Emits 100 ms chunks of a loud square wave until it is ended; STUB_PARECORD_EXIT=<code> makes it
// stop after two chunks with that code (writing STUB_PARECORD_ERR lines first).
const char* kParecord = R"(#!/usr/bin/python3
import os, sys, time
open(os.environ["STUB_DIR"] + "/parecord.args", "w").write("\n".join(sys.argv[1:]))
chunk = (b"\x00\x40" * 800 + b"\x00\xc0" * 800)
code = os.environ.get("STUB_PARECORD_EXIT")
n = 0
while True:
    sys.stdout.buffer.write(chunk)
    sys.stdout.flush()
    n += 1
    if code is not None and n == 2:
        err = os.environ.get("STUB_PARECORD_ERR")
        if err:
            sys.stderr.write(err.replace("|", "\n"))
        sys.exit(int(code))
    time.sleep(0.1)
)";

// Reads the PCM to its end and writes it as a WAV file; STUB_FFMPEG_EXIT makes it fail at once.
const char* kFfmpeg = R"(#!/usr/bin/python3
import os, sys, wave
open(os.environ["STUB_DIR"] + "/ffmpeg.args", "w").write("\n".join(sys.argv[1:]))
code = os.environ.get("STUB_FFMPEG_EXIT")
if os.environ.get("STUB_FFMPEG_HANG"):
    import time
    time.sleep(60)
if code is not None:
    sys.stderr.write("Invalid data found when processing input\n")
    sys.exit(int(code))
data = sys.stdin.buffer.read()
w = wave.open(sys.argv[-1], "wb")
w.setnchannels(1); w.setsampwidth(2); w.setframerate(16000)
w.writeframes(data)
w.close()
)";

// Sources come from STUB_SOURCES ("name,name"); subscribe waits until it is ended.
const char* kPactl = R"(#!/usr/bin/python3
import os, sys, time
args = sys.argv[1:]
if os.environ.get("LC_ALL") != "C":
    sys.stderr.write("not in the C locale\n"); sys.exit(1)
names = [n for n in os.environ.get("STUB_SOURCES", "").split(",") if n]
if args == ["subscribe"]:
    while True: time.sleep(1)
if args == ["list", "short", "sources"]:
    for i, n in enumerate(names): print(f"{i}\t{n}\tmodule-x.c\ts16le 1ch 16000Hz\tRUNNING")
elif args == ["list", "sources"]:
    for i, n in enumerate(names): print(f"Source #{i}\n\tName: {n}\n\tDescription: Mic {i}")
elif args == ["list", "source-outputs"]:
    pass
else:
    sys.stderr.write("unknown\n"); sys.exit(1)
)";

// Puts the three stubs in a temporary directory at the head of PATH and steers them through STUB_
// variables. The programs the recorder launches inherit this process's environment, so a variable
// must be set before the launch it is meant for.
class RecorderPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    // An unset PATH is kept as an empty string, because building a std::string from a null pointer
    // is undefined.
    savedPath_ = g_getenv("PATH") ? g_getenv("PATH") : "";
    write("parecord", kParecord);
    write("ffmpeg", kFfmpeg);
    write("pactl", kPactl);
    g_setenv("STUB_DIR", bin_.path().c_str(), TRUE);
    g_setenv("STUB_SOURCES", "default_mic,usb_mic", TRUE);
    g_setenv("PATH", (bin_.path().string() + ":" + savedPath_).c_str(), TRUE);
    // Cleared here as well as in TearDown, so a value inherited from the shell cannot make a stub
    // fail in a test that expects a normal take.
    for (const char* v : {"STUB_PARECORD_EXIT", "STUB_PARECORD_ERR", "STUB_FFMPEG_EXIT"}) g_unsetenv(v);
  }
  // The environment belongs to the whole process, so whatever stays set here would reach the next
  // test in the same binary.
  void TearDown() override {
    g_setenv("PATH", savedPath_.c_str(), TRUE);
    for (const char* v : {"STUB_DIR", "STUB_SOURCES", "STUB_PARECORD_EXIT", "STUB_PARECORD_ERR", "STUB_FFMPEG_EXIT",
                          "STUB_FFMPEG_HANG"})
      g_unsetenv(v);
  }
  void write(const std::string& name, const char* body) {
    // The mode is set again with chmod, which the umask does not affect; without the execute bit
    // the stub could not be launched.
    writeFileNow(bin_ / name, body, 0755);
    ::chmod((bin_ / name).c_str(), 0755);
  }
  // Returns the arguments of the program's latest launch, one per line as the stub wrote them. The
  // file appears once the stub runs, so a read before that gives an empty list.
  std::vector<std::string> args(const std::string& program) {
    std::vector<std::string> out;
    std::ifstream in(bin_ / (program + ".args"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // 16000 mono samples of 2 bytes are 32000 bytes a second, which matches the parecord stub: 1600
  // samples, or 3200 bytes, every 100 ms.
  static RecordConfig voiceConfig() {
    RecordConfig c;
    c.encoder = AudioEncoder::wav;
    c.sampleRate = 16000;
    c.numChannels = 1;
    return c;
  }
  // Waits in real time, letting the main loop run.
  static void wait(int ms) {
    // The monotonic clock counts microseconds, hence the factor of 1000. The 5000 ms added to the
    // limit below let the clock condition end the wait, not the timeout.
    const int64_t until = g_get_monotonic_time() + ms * 1000;
    runMainLoopUntil([&] { return g_get_monotonic_time() >= until; }, ms + 5000);
  }

  TempDir bin_, out_;
  std::string savedPath_;
};

TEST_F(RecorderPrograms, ATakeRunsBothProgramsWithTheirArgumentsAndKeepsTheFile) {
  RecordLinux platform;
  runUntilComplete(platform.create("r1"));
  std::vector<RecordState> states;
  std::vector<RecordStop> stops;
  auto s1 = platform.onStateChanged("r1", [&](RecordState s) { states.push_back(s); });
  auto s2 = platform.onStopped("r1", [&](const RecordStop& s) { stops.push_back(s); });
  RecordConfig c = voiceConfig();
  c.numChannels = 0;  // recorded with one channel
  // The id has to be one of the names in STUB_SOURCES, or the start fails with "not found". The id
  // goes on the command line and the label does not.
  c.device = InputDevice{"usb_mic", "Mic 1"};
  c.echoCancel = true;
  const std::string path = (out_ / "take.wav").string();
  writeFileNow(path, "stale");  // an old file at the path goes first
  // Taken before the start, so the measured time covers at least the whole capture and can serve
  // as an upper bound for the file size.
  const int64_t began = g_get_monotonic_time();
  runUntilComplete(platform.start("r1", c, path));
  EXPECT_TRUE(runUntilComplete(platform.isRecording("r1")));
  wait(400);
  // The stub's samples are 16384 and -16384, half of full scale, which is about -6.02 dB and so
  // just above the bound of -7.
  EXPECT_GT(runUntilComplete(platform.getAmplitude("r1")).current, -7);
  // The channel count is 1 although the configuration said 0, and echo cancellation shows up as a
  // stream property after the device.
  EXPECT_EQ(args("parecord"), std::vector<std::string>({"--raw", "--format=s16le", "--rate=16000", "--channels=1",
                                                        "--latency-msec=100", "--device=usb_mic",
                                                        "--property=echo_cancellation=1"}));
  // Raw PCM has no header, so format, rate and channels must stand before "-i -" to describe the
  // input. The options after it describe the output file.
  EXPECT_EQ(args("ffmpeg"), std::vector<std::string>({"-loglevel", "error", "-nostats", "-f", "s16le", "-ar", "16000",
                                                      "-ac", "1", "-i", "-", "-c:a", "pcm_s16le", "-f", "wav", path}));
  auto kept = runUntilComplete(platform.stop("r1"));
  const int64_t heldMs = (g_get_monotonic_time() - began) / 1000;
  EXPECT_EQ(kept, path);
  const std::string wav = readFileNow(path);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // Every chunk once: the stand-in writes 3200 bytes each 100 ms.
  EXPECT_GT(wav.size(), 44u + 3200u);
  // The first chunk comes at once and another every 100 ms. A take held for 450 ms may therefore
  // have 450 / 100 + 1 = 5 chunks, at most 44 + 16000 bytes; a chunk written twice would soon
  // exceed this.
  EXPECT_LE(int64_t(wav.size()), 44 + (heldMs / 100 + 1) * 3200) << heldMs;
  EXPECT_EQ(states, std::vector<RecordState>({RecordState::record, RecordState::stop}));
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0], (RecordStop{RecordStopReason::stop, path, std::nullopt}));
  // The level falls back to the floor of -160 once the take has ended and does not keep the last
  // chunk's value.
  EXPECT_EQ(runUntilComplete(platform.getAmplitude("r1")).current, -160);
  // Stop without a take: nothing.
  EXPECT_FALSE(runUntilComplete(platform.stop("r1")));
  // A stop with no take running returns no path and also sends no event, so listeners see one stop
  // per take.
  EXPECT_EQ(stops.size(), 1u);
}

TEST_F(RecorderPrograms, CancelDeletesTheTakeAndAStartEndsTheTakeBeforeIt) {
  RecordLinux platform;
  runUntilComplete(platform.create("r1"));
  std::vector<RecordStop> stops;
  auto sub = platform.onStopped("r1", [&](const RecordStop& s) { stops.push_back(s); });
  const std::string first = (out_ / "a.wav").string(), second = (out_ / "b.wav").string();
  runUntilComplete(platform.start("r1", voiceConfig(), first));
  wait(200);
  // Starting again on the same recorder finishes the running take first: its file is kept and its
  // stop event has been delivered by the time this start completes.
  runUntilComplete(platform.start("r1", voiceConfig(), second));
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0], (RecordStop{RecordStopReason::stop, first, std::nullopt}));
  EXPECT_TRUE(fs::exists(first));
  wait(200);
  runUntilComplete(platform.cancel("r1"));
  ASSERT_EQ(stops.size(), 2u);
  // A cancelled take also reports a normal stop, but without a path, since the file is gone.
  EXPECT_EQ(stops[1], (RecordStop{RecordStopReason::stop, std::nullopt, std::nullopt}));
  EXPECT_FALSE(fs::exists(second));
  runUntilComplete(platform.dispose("r1"));
  // After dispose the id is unknown to the platform, so a stop raises an error, unlike the stop
  // without a take on a live recorder, which just returns nothing.
  try {
    runUntilComplete(platform.stop("r1"));
    FAIL() << "a disposed recorder answered";
  } catch (const RecordError& e) {
    EXPECT_EQ(e.code(), "record");
    EXPECT_STREQ(e.what(), "Record has not yet been created or has already been disposed.");
  }
}

TEST_F(RecorderPrograms, StartFailuresNameWhatIsMissing) {
  struct Case {
    std::string sources;
    std::optional<std::string> device;
    std::string removed;  // a program taken off the PATH
    std::string message;  // the beginning of the failure text
  };
  // The first and last rows both have an empty source list. With pactl present that means there is
  // no microphone; without pactl nothing can be checked, so the same list must not block the
  // start.
  const std::vector<Case> cases = {
      {"", std::nullopt, "", "No input device."},
      {"default_mic", "gone_mic", "", "Input device gone_mic not found."},
      {"default_mic", std::nullopt, "parecord", "Cannot run parecord: "},
      {"default_mic", std::nullopt, "ffmpeg", "Cannot run ffmpeg: "},
      // Without pactl the device check is skipped and the take runs.
      {"", std::nullopt, "pactl", ""},
  };
  for (const auto& c : cases) {
    SetUp();
    g_setenv("STUB_SOURCES", c.sources.c_str(), TRUE);
    // The stubs still run on the reduced PATH set below, because their first line names the
    // interpreter by its absolute path.
    if (!c.removed.empty()) fs::remove(bin_ / c.removed);
    // Only the stubs: the machine's own programs must not stand in for a removed one.
    g_setenv("PATH", (bin_.path().string() + ":/nonexistent").c_str(), TRUE);
    RecordLinux platform;
    runUntilComplete(platform.create("r"));
    RecordConfig config = voiceConfig();
    if (c.device) config.device = InputDevice{*c.device, *c.device};
    const std::string path = (out_ / "f.wav").string();
    // attempt hands the exception back as a value, null on success, so one path through the loop
    // serves both the failing rows and the one that must start.
    auto started = attempt(platform.start("r", config, path));
    auto failure = runUntilComplete(started);
    if (c.message.empty()) {
      EXPECT_FALSE(failure) << describeException(failure);
      EXPECT_TRUE(runUntilComplete(platform.isRecording("r")));
    } else {
      ASSERT_TRUE(failure) << c.message;
      try {
        std::rethrow_exception(failure);
      } catch (const RecordError& e) {
        EXPECT_EQ(e.code(), "record");
        // rfind with position 0 matches only at the beginning, so this is a prefix test. The
        // "Cannot run" texts go on with a reason that is not compared.
        EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
      }
      // A failed start must leave no take behind, or the recorder would report that it is
      // recording.
      EXPECT_FALSE(runUntilComplete(platform.isRecording("r")));
    }
    runUntilComplete(platform.dispose("r"));
    TearDown();
    write("parecord", kParecord);
    write("ffmpeg", kFfmpeg);
    write("pactl", kPactl);
  }
}

TEST_F(RecorderPrograms, AProgramThatEndsByItselfEndsTheTakeWithItsLastLines) {
  struct Case {
    const char* parecordExit;
    const char* parecordErr;
    const char* ffmpegExit;
    const char* sourcesAfter;
    std::optional<std::string> error;  // none: the take goes on
  };
  const std::vector<Case> cases = {
      {"1", nullptr, nullptr, "default_mic", "parecord exited (1)."},
      {"2", "Connection failure|  Stream error: Access denied  |", nullptr, "default_mic",
       "parecord exited (2): Connection failure\nStream error: Access denied"},
      {nullptr, nullptr, "1", "default_mic", "ffmpeg exited (1): Invalid data found when processing input"},
      // The microphone went away: capture ends quietly and the take stays open.
      {"1", nullptr, nullptr, "", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.parecordExit) g_setenv("STUB_PARECORD_EXIT", c.parecordExit, TRUE);
    // The stub turns each "|" into a line break. The expected text shows that the lines are
    // trimmed and the empty end is dropped.
    if (c.parecordErr) g_setenv("STUB_PARECORD_ERR", c.parecordErr, TRUE);
    if (c.ffmpegExit) g_setenv("STUB_FFMPEG_EXIT", c.ffmpegExit, TRUE);
    RecordLinux platform;
    runUntilComplete(platform.create("r"));
    std::vector<RecordStop> stops;
    auto sub = platform.onStopped("r", [&](const RecordStop& s) { stops.push_back(s); });
    const std::string path = (out_ / "e.wav").string();
    runUntilComplete(platform.start("r", voiceConfig(), path));
    // Changed only after the start, whose device check still needs the full list. pactl runs
    // launched from here on see the new one, and an empty list makes the exit of parecord count as
    // a lost microphone.
    g_setenv("STUB_SOURCES", c.sourcesAfter, TRUE);
    if (c.error) {
      // Nobody calls stop here: the event has to come from the program's exit alone.
      runMainLoopUntil([&] { return !stops.empty(); }, 10000);
      ASSERT_EQ(stops.size(), 1u);
      EXPECT_EQ(stops[0].reason, RecordStopReason::error);
      // The path is reported even with an error, so a listener can still find what was captured.
      EXPECT_EQ(stops[0].path, path);
      EXPECT_EQ(stops[0].error, c.error);
      EXPECT_FALSE(runUntilComplete(platform.isRecording("r")));
    } else {
      // There is no event to wait for, so a fixed time is given. The stub exits about 100 ms after
      // it starts, which leaves roughly a second for a wrong stop event to show up.
      wait(1200);
      EXPECT_TRUE(stops.empty());
      EXPECT_TRUE(runUntilComplete(platform.isRecording("r")));
      EXPECT_EQ(runUntilComplete(platform.stop("r")), path);
    }
    runUntilComplete(platform.dispose("r"));
    // Rows with a null field set nothing, so values from this row must go. The ffmpeg exit code of
    // the third row would otherwise break the fourth.
    for (const char* v : {"STUB_PARECORD_EXIT", "STUB_PARECORD_ERR", "STUB_FFMPEG_EXIT"}) g_unsetenv(v);
    g_setenv("STUB_SOURCES", "default_mic,usb_mic", TRUE);
  }
}

TEST_F(RecorderPrograms, AnEncoderThatNeverFinishesIsStoppedAndTheTakeEndsInError) {
  // The stub then sleeps for 60 s before it reads its input, so closing the pipe does not make it
  // finish and the recorder has to end it.
  g_setenv("STUB_FFMPEG_HANG", "1", TRUE);
  RecordLinux platform;
  runUntilComplete(platform.create("r"));
  std::vector<RecordStop> stops;
  auto sub = platform.onStopped("r", [&](const RecordStop& s) { stops.push_back(s); });
  const std::string path = (out_ / "h.wav").string();
  runUntilComplete(platform.start("r", voiceConfig(), path));
  wait(300);
  const int64_t began = g_get_monotonic_time();
  // The limit of 20000 ms must stay above the encoder wait, or the test would give up before the
  // recorder does.
  EXPECT_EQ(runUntilComplete(platform.stop("r"), 20000), path);
  const int64_t waitedMs = (g_get_monotonic_time() - began) / 1000;
  // With the 5 s named in the error text, the two bounds accept 4900 to 7999 ms: the encoder gets
  // its full time, and ending it adds little.
  EXPECT_GE(waitedMs, CapturePipeline::kEncoderWaitMs - 100);
  EXPECT_LT(waitedMs, CapturePipeline::kEncoderWaitMs + 3000);
  ASSERT_EQ(stops.size(), 1u);
  // stop has returned the path as for a good take, so the event is where a caller learns that the
  // file may be incomplete.
  EXPECT_EQ(stops[0].reason, RecordStopReason::error);
  EXPECT_EQ(stops[0].error, "ffmpeg did not finish the file within 5 s and was stopped.");
  EXPECT_FALSE(runUntilComplete(platform.isRecording("r")));
  runUntilComplete(platform.dispose("r"));
  g_unsetenv("STUB_FFMPEG_HANG");
}

TEST_F(RecorderPrograms, TheRecorderInterfaceListsDevicesThroughPactl) {
  // The instance is global. The inner block ends the recorder before the instance is reset, so the
  // recorder does not outlive the platform it uses.
  RecordPlatform::setInstance(std::make_unique<RecordLinux>());
  {
    AudioRecorder rec;
    auto devices = runUntilComplete(rec.listInputDevices());
    ASSERT_EQ(devices.size(), 2u);
    // The stub numbers its descriptions from 0, so the second source is "Mic 1". Device equality
    // looks at neither type nor sample rates, so those are not checked here.
    EXPECT_EQ(devices[1], (InputDevice{"usb_mic", "Mic 1"}));
    EXPECT_TRUE(runUntilComplete(rec.hasPermission()));
    runUntilComplete(rec.dispose());
  }
  RecordPlatform::setInstance(nullptr);
}

}  // namespace
}  // namespace tolvek
