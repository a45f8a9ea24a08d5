// The recorder's pieces without programs: the semaphore and the recorder's line of operations,
// ids, the value types, the command lines, the error tail, the level, and the pactl parsers and
// route monitor fed with pactl's C-locale output.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/task.h"
#include "platform/audio_recorder.h"
#include "platform/capture_pipeline.h"
#include "platform/pactl.h"
#include "platform/record_types.h"

namespace tolvek {
namespace {

// ---- semaphore and the recorder's line ----

Task<void> holdAndLog(Semaphore& s, std::vector<int>& log, int id, Completion<void> release) {
  // The id is logged once the semaphore is held, so the log shows the order of entry. The
  // semaphore and the log are references and must outlive the coroutine.
  co_await s.acquire();
  log.push_back(id);
  // Parks the coroutine while it holds the semaphore. The completion is passed by value but shares
  // its state with the test's object, whose setValue resumes this line.
  co_await release;
  s.release();
}

TEST(Semaphore, WaitersProceedInArrivalOrderAndAnUnheldReleaseFails) {
  Semaphore s;
  std::vector<int> log;
  Completion<void> a, b, c;
  // Tasks run at once up to their first wait: the first takes the semaphore and logs 1, and the
  // other two queue up behind it without a main loop.
  auto t1 = holdAndLog(s, log, 1, a);
  auto t2 = holdAndLog(s, log, 2, b);
  auto t3 = holdAndLog(s, log, 3, c);
  EXPECT_EQ(log, std::vector<int>({1}));
  EXPECT_EQ(s.waiting(), 2u);
  // Resumes the first holder, whose release lets the second in before setValue returns, so the log
  // can be checked on the next line.
  a.setValue();
  EXPECT_EQ(log, std::vector<int>({1, 2}));
  b.setValue();
  c.setValue();
  EXPECT_EQ(log, std::vector<int>({1, 2, 3}));
  // Back to 0 after three acquires and three releases. The extra release below must throw and not
  // push the count below zero.
  EXPECT_EQ(s.count(), 0);
  try {
    s.release();
    FAIL() << "released a semaphore nobody holds";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Unable to release semaphore.");
  }
}

// A platform whose creation waits until the test lets it go and whose amplitude read can fail.
struct HeldPlatform : RecordPlatform {
  // While this is unset, create stays pending and the recorder's operations have to wait for it.
  Completion<void> createGate;
  // Calls are noted on entry, before any wait, so the list shows what the recorder has asked for
  // and in what order.
  std::vector<std::string> calls;
  bool failAmplitude = false;
  Task<void> create(std::string) override {
    calls.push_back("create");
    co_await createGate;
  }
  Task<void> start(std::string, RecordConfig, std::string) override {
    calls.push_back("start");
    co_return;
  }
  Task<std::optional<std::string>> stop(std::string) override {
    calls.push_back("stop");
    co_return std::optional<std::string>("/take.wav");
  }
  Task<void> cancel(std::string) override { co_return; }
  Task<bool> isRecording(std::string) override {
    // The answer is true whether or not a take was started, which makes dispose find a running
    // take and stop it.
    calls.push_back("isRecording");
    co_return true;
  }
  Task<bool> hasPermission(std::string) override {
    calls.push_back("hasPermission");
    co_return true;
  }
  Task<Amplitude> getAmplitude(std::string) override {
    calls.push_back("getAmplitude");
    // Thrown inside a coroutine, so the error is stored in the task and comes out of result(), not
    // out of the call itself.
    if (failAmplitude) throw RecordError("record", "boom");
    co_return Amplitude{-6, -3};
  }
  Task<std::vector<InputDevice>> listInputDevices(std::string) override { co_return std::vector<InputDevice>{}; }
  Task<void> dispose(std::string) override {
    calls.push_back("dispose");
    co_return;
  }
  // The recorder id is ignored: every listener hangs on the one broadcast, and the test emits on
  // it directly.
  Subscription onStateChanged(const std::string&, std::function<void(RecordState)> fn) override {
    return states.listen([fn](const RecordState& s) { fn(s); });
  }
  Subscription onStopped(const std::string&, std::function<void(const RecordStop&)> fn) override {
    return stops.listen(fn);
  }
  Broadcast<RecordState> states;
  Broadcast<RecordStop> stops;
};

TEST(AudioRecorder, OperationsWaitForCreationAndAFailureFreesTheLine) {
  HeldPlatform platform;
  AudioRecorder rec(platform);
  // Queued behind the creation: the platform has seen "create" but not yet "hasPermission".
  auto permission = rec.hasPermission();
  EXPECT_FALSE(permission.done());
  EXPECT_EQ(platform.calls, std::vector<std::string>({"create"}));
  // Opening the gate completes the creation and then the waiting operation within this call, so
  // done() holds without running a main loop.
  platform.createGate.setValue();
  ASSERT_TRUE(permission.done());
  EXPECT_TRUE(permission.result());

  platform.failAmplitude = true;
  auto failed = rec.getAmplitude();
  ASSERT_TRUE(failed.done());
  EXPECT_THROW(failed.result(), RecordError);
  // The failed operation has given the semaphore back. If it had not, the next getAmplitude would
  // wait forever.
  EXPECT_EQ(rec.semaphore().count(), 0);
  platform.failAmplitude = false;
  auto level = rec.getAmplitude();
  ASSERT_TRUE(level.done());
  EXPECT_EQ(level.result().current, -6);

  // Events reach listeners; after dispose (which stops the running take) nothing does.
  std::vector<RecordStop> seen;
  auto sub = rec.onStopped([&](const RecordStop& s) { seen.push_back(s); });
  platform.stops.emit(RecordStop{RecordStopReason::error, "/a.wav", "x"});
  ASSERT_EQ(seen.size(), 1u);
  auto disposed = rec.dispose();
  ASSERT_TRUE(disposed.done());
  disposed.result();
  // Only the last three calls are compared. The order matters: the take is stopped before the
  // platform recorder is disposed.
  EXPECT_EQ(std::vector<std::string>(platform.calls.end() - 3, platform.calls.end()),
            std::vector<std::string>({"isRecording", "stop", "dispose"}));
  // The subscription object still exists here, so it is the dispose that cuts the listener off.
  platform.stops.emit(RecordStop{});
  EXPECT_EQ(seen.size(), 1u);
}

TEST(RecordTypes, IdsStatesDevicesAndStops) {
  // The third group starts with the version digit 4 and the fourth with 8, 9, a or b, the variant
  // bits of a random UUID.
  const std::regex v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> ids;
  for (int i = 0; i < 200; ++i) {
    const std::string id = uuidV4();
    EXPECT_TRUE(std::regex_match(id, v4)) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 200u);

  // The state comes as a bare number or inside a map under "state": 1 is record and 0 is pause.
  // Text gives no state at all.
  EXPECT_EQ(recordStateFromEvent(Json(1)), RecordState::record);
  EXPECT_EQ(recordStateFromEvent(parseJson(R"({"state":1})")), RecordState::record);
  EXPECT_EQ(recordStateFromEvent(Json(0)), RecordState::pause);
  EXPECT_FALSE(recordStateFromEvent(Json("record")));

  const InputDevice d = InputDevice::fromMap(parseJson(R"({"id":"mic","label":"Mic"})"));
  EXPECT_EQ(d.type, InputDeviceType::unknown);
  EXPECT_TRUE(d.sampleRates.empty());
  // Empty sample rates are left out of the map, while the type is written even when it is unknown.
  EXPECT_EQ(toJson(d.toMap()), R"({"id":"mic","label":"Mic","type":"unknown"})");
  const InputDevice usb{"mic", "Mic", InputDeviceType::usb, {48000}};
  // Devices are equal by id and label alone, and the hash has to agree. The two differ in type and
  // rates, so a test that cares about those must compare them separately.
  EXPECT_EQ(d, usb);
  EXPECT_EQ(d.hash(), usb.hash());
  EXPECT_EQ(toJson(usb.toMap()), R"({"id":"mic","label":"Mic","type":"usb","sampleRates":[48000]})");
  EXPECT_THROW(InputDevice::fromMap(parseJson(R"({"id":"mic"})")), FormatError);

  const RecordStop stop{RecordStopReason::error, std::nullopt, "parecord exited (1)."};
  EXPECT_EQ(stop.toString(), "RecordStop(reason: error, path: null, error: parecord exited (1).)");
  // Writing to a map and reading back must keep both the missing path and the error text. A value
  // that is no map gives nothing.
  EXPECT_EQ(RecordStop::fromMap(stop.toMap()), stop);
  EXPECT_FALSE(RecordStop::fromMap(Json(2)));

  RecordConfig c;
  EXPECT_EQ(c.toString().rfind("RecordConfig(", 0), 0u);
  const Json m = c.toMap();
  // The enum travels as its number here, whereas the other configurations below use names.
  EXPECT_EQ(toJson(*field(m, "audioInterruption")), "1");
  EXPECT_EQ(toJson(*field(m, "iosConfig")),
            R"({"categoryOptions":"defaultToSpeaker,allowBluetooth,allowBluetoothA2DP","manageAudioSession":false})");
  EXPECT_EQ(toJson(*field(m, "androidConfig")),
            R"({"useLegacy":false,"muteAudio":false,"manageBluetooth":true,"audioSource":"defaultSource","speakerphone":false,"audioManagerMode":"modeNormal"})");
}

// ---- command lines, tail, level ----

TEST(CapturePipeline, CommandLinesAndChannelCounts) {
  RecordConfig c;
  c.sampleRate = 16000;
  c.numChannels = 1;
  // Device and processing flags appear only when they are set, so a plain configuration gives just
  // these five arguments.
  EXPECT_EQ(parecordArgs(c), std::vector<std::string>({"--raw", "--format=s16le", "--rate=16000", "--channels=1",
                                                       "--latency-msec=100"}));
  c.device = InputDevice{"alsa_input.usb-mic", "USB"};
  c.autoGain = true;
  c.echoCancel = true;
  EXPECT_EQ(parecordArgs(c),
            std::vector<std::string>({"--raw", "--format=s16le", "--rate=16000", "--channels=1", "--latency-msec=100",
                                      "--device=alsa_input.usb-mic", "--property=auto_gain_control=1",
                                      "--property=echo_cancellation=1"}));
  // The path is one argument with its space left as it is. The list is not a shell command line,
  // so quotes would become part of the file name.
  EXPECT_EQ(ffmpegArgs(c, "/t/a b.wav"),
            std::vector<std::string>({"-loglevel", "error", "-nostats", "-f", "s16le", "-ar", "16000", "-ac", "1", "-i",
                                      "-", "-c:a", "pcm_s16le", "-f", "wav", "/t/a b.wav"}));

  // The channel count is held between 1 and 2: 0 and -3 become 1, and 6 becomes 2. The sample rate
  // is left alone.
  const std::vector<std::pair<int, int>> channels = {{0, 1}, {-3, 1}, {1, 1}, {2, 2}, {6, 2}};
  for (auto [given, used] : channels) {
    RecordConfig k;
    k.numChannels = given;
    EXPECT_EQ(adjustConfig(k).numChannels, used) << given;
    EXPECT_EQ(adjustConfig(k).sampleRate, k.sampleRate);
  }
  // With no output the text ends in a full stop; otherwise a colon and the program's own lines
  // follow, with nothing added at the end.
  EXPECT_EQ(exitError("parecord", 1, ""), "parecord exited (1).");
  EXPECT_EQ(exitError("ffmpeg", 187, "a\nb"), "ffmpeg exited (187): a\nb");
}

TEST(CapturePipeline, OutputTailKeepsTheLastThreeLinesOfTheLast1024Bytes) {
  struct Case {
    std::vector<std::string> chunks;
    std::string text;
  };
  // With "\nreal error\n" this makes 1112 bytes. The last 1024 start 88 bytes into the line, so
  // 1012 x's remain of it, and that cut piece must not appear in the text.
  const std::string longLine(1100, 'x');
  const std::vector<Case> cases = {
      {{"  one\n\ntwo  \n", "three\nfour\n"}, "two\nthree\nfour"},
      {{""}, ""},
      // The kept part starts in the middle of the long line: that piece goes.
      {{longLine + "\nreal error\n"}, "real error"},
      // Nothing after the partial line: it stays.
      {{std::string(1500, 'y')}, std::string(1024, 'y')},
      // Malformed bytes are replaced, not dropped.
      {{"bad \xff byte\n"}, "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh tail. Lines may be spread over several chunks, and the text is read
    // after end() has closed the input.
    OutputTail tail;
    for (const auto& chunk : c.chunks) tail.add(chunk);
    tail.end();
    EXPECT_EQ(tail.textNow(), c.text);
  }
}

TEST(CapturePipeline, LevelIsThePeakOfTheLatestChunk) {
  AmplitudeTracker t;
  EXPECT_EQ(t.amplitude().current, -160);
  // The bytes are little-endian, so this is 0x4000, half of full scale: 20 * log10(0.5) is about
  // -6.02. The length is passed because the zero byte would end a plain C string.
  t.update(std::string("\x00\x40", 2));  // 16384
  EXPECT_NEAR(t.amplitude().current, -6.02, 0.01);
  t.update("");
  EXPECT_NEAR(t.amplitude().current, -6.02, 0.01);  // an empty chunk changes nothing
  t.update(std::string("\x7f", 1));                 // a lone byte holds no sample
  // Unlike an empty chunk, one without a whole sample does reset the current level. The maximum
  // keeps the loudest value so far.
  EXPECT_EQ(t.amplitude().current, -160);
  EXPECT_NEAR(t.amplitude().max, -6.02, 0.01);
  // The magnitude 32768 does not fit into 16 bits, so it has to be taken in a wider type. Measured
  // against 32767 it gives about 0.0003 dB, hence a level just above zero.
  t.update(std::string("\x00\x80\x01\x00", 4));  // -32768 and 1
  EXPECT_GT(t.amplitude().current, 0);
  EXPECT_LT(t.amplitude().current, 0.001);
  t.reset();
  EXPECT_EQ(t.amplitude().current, -160);
  EXPECT_EQ(t.amplitude().max, -160);
}

// ---- pactl ----

const std::vector<std::string> kSources = {
    "Source #0",
    "\tState: SUSPENDED",
    "\tName: alsa_output.pci.analog-stereo.monitor",
    "\tDescription: Monitor of Built-in Audio",
    "\tSample Specification: s16le 2ch 44100Hz",
    "Source #1",
    "\tName: alsa_input.usb-Headset",
    "\tDescription: USB Headset Mono",
    "\tSample Specification: s16le 1ch 48000Hz",
    "\tProperties:",
    "\t\tnode.name = \"alsa_input.usb-Headset.node\"",
    "Source #2",
    "\tName: sine_input",
    "\tSample Specification: float32le 1ch",
    "Source #3",
    "\tName: loopback.monitor",
    "\tDescription: Loopback",
};

TEST(Pactl, SourceListsLeaveMonitorsOut) {
  const auto devices = parsePactlSources(kSources);
  // Four sources go in and two come out. Source #3 has an ordinary description, so the ".monitor"
  // ending of its name must be enough to drop it.
  ASSERT_EQ(devices.size(), 2u);
  // The node.name property wins over the Name line when a source has one.
  EXPECT_EQ(devices[0].id, "alsa_input.usb-Headset.node");
  EXPECT_EQ(devices[0].label, "USB Headset Mono");
  EXPECT_EQ(devices[0].sampleRates, std::vector<int>({48000}));
  EXPECT_EQ(devices[1].id, "sine_input");
  EXPECT_EQ(devices[1].label, "sine_input");  // no description: the name
  // The sample specification of this source has no rate, so the list stays empty and no default is
  // put in.
  EXPECT_TRUE(devices[1].sampleRates.empty());
  EXPECT_TRUE(parsePactlSources({"Source #0", "\tName: a.monitor", "\tDescription: Monitor of A"}).empty());

  EXPECT_EQ(parseShortSourceNames({"0\talsa_output.monitor\tmodule-alsa-card.c\ts16le 2ch 44100Hz\tIDLE",
                                   "1\tsine_input\tmodule-sine-source.c\tfloat32le 1ch 44100Hz\tRUNNING", "junk"}),
            std::set<std::string>({"sine_input"}));
  // A line whose first column is not a number is skipped and does not spoil the others.
  EXPECT_EQ(parseShortIndexes({"57\ta\tb", "x\ty", "60\tc"}), std::set<int64_t>({57, 60}));
}

TEST(Pactl, EventsAndStreamSources) {
  EXPECT_EQ(parsePactlEvent("Event 'remove' on source #57"), (PactlEvent{"remove", "source", 57}));
  EXPECT_EQ(parsePactlEvent("Event 'new' on source-output #3"), (PactlEvent{"new", "source-output", 3}));
  // Each line breaks the form in one place: no number, a trailing space, a lower-case start, a
  // space in the kind, no object. The whole line has to match.
  for (const char* bad : {"Event 'new' on source #", "Event 'new' on source #3 ", "event 'new' on source #3",
                          "Event 'ne w' on source #3", "Event 'new' on #3"})
    EXPECT_FALSE(parsePactlEvent(bad)) << bad;

  const std::vector<std::string> outputs = {
      "Source Output #10", "\tSource: 4", "\tProperties:", "\t\tapplication.process.id = \"111\"",
      "Source Output #11", "\tSource: 57",  "\tProperties:", "\t\tapplication.process.id = \"222\"",
      "Source Output #12", "\tSource: 4294967295", "\t\tapplication.process.id = \"333\""};
  // Finds the block with this process id and returns the source named in it, so 222 gives 57, not
  // the 4 of its neighbours.
  EXPECT_EQ(parseStreamSource(outputs, 222), 57);
  EXPECT_EQ(parseStreamSource(outputs, 111), 4);
  EXPECT_FALSE(parseStreamSource(outputs, 333));  // not connected to any source
  EXPECT_FALSE(parseStreamSource(outputs, 999));
}

// pactl answers from tables the test changes as it goes.
struct FakePactl {
  // Keyed by the arguments joined with single spaces, for example "list short sources".
  std::map<std::string, std::vector<std::string>> answers;
  std::vector<std::string> asked;
  PactlRunner runner() {
    // The runner keeps a pointer to this object, so the object has to outlive the monitor that
    // uses it.
    return [this](std::vector<std::string> args) -> Task<std::vector<std::string>> {
      std::string key;
      for (const auto& a : args) key += (key.empty() ? "" : " ") + a;
      asked.push_back(key);
      // A question without a prepared answer gives an empty list, which is how the test shows a
      // stream that does not exist yet.
      co_return answers[key];
    };
  }
  void streamOn(int source) {
    answers["list source-outputs"] = {"Source Output #5", "\tSource: " + std::to_string(source),
                                      "\t\tapplication.process.id = \"4242\""};
  }
};

TEST(RouteMonitor, AMoveAwayFromALiveSourceIsQuietAndFromAGoneOneIsALoss) {
  FakePactl pactl;
  RouteMonitor monitor("pactl", pactl.runner());
  int lost = 0;
  monitor.watch(4242, [&] { ++lost; });
  // Before the stream exists nothing is found; the real "new" event finds it.
  runUntilComplete(monitor.handleEvent("Event 'new' on source-output #0"));
  EXPECT_FALSE(monitor.sourceIndex());
  pactl.streamOn(57);
  runUntilComplete(monitor.handleEvent("Event 'new' on source-output #5"));
  EXPECT_EQ(monitor.sourceIndex(), 57);
  // The user moved the stream while 57 still exists.
  pactl.streamOn(60);
  // Source 57 is still in the list, so the stream was moved on purpose: the monitor follows it to
  // 60 and reports no loss.
  pactl.answers["list short sources"] = {"57\tmic\tm\ts\tRUNNING", "60\tusb\tm\ts\tRUNNING"};
  runUntilComplete(monitor.handleEvent("Event 'change' on source-output #5"));
  EXPECT_EQ(monitor.sourceIndex(), 60);
  EXPECT_EQ(lost, 0);
  // Another source goes: ignored. Its own source goes: lost, once.
  runUntilComplete(monitor.handleEvent("Event 'remove' on source #57"));
  EXPECT_EQ(lost, 0);
  runUntilComplete(monitor.handleEvent("Event 'remove' on source #60"));
  EXPECT_EQ(lost, 1);
  // The loss has already been reported, so a repeated event for the same source must not call back
  // again.
  runUntilComplete(monitor.handleEvent("Event 'remove' on source #60"));
  EXPECT_EQ(lost, 1);

  // The stream moved because its source disappeared.
  monitor.watch(4242, [&] { ++lost; });
  pactl.streamOn(57);
  runUntilComplete(monitor.handleEvent("Event 'new' on source-output #5"));
  pactl.streamOn(60);
  // The same move from 57 to 60, but 57 is now missing from the list. The stream lives on
  // elsewhere, yet it counts as a loss and brings the total to 2.
  pactl.answers["list short sources"] = {"60\tusb\tm\ts\tRUNNING"};
  runUntilComplete(monitor.handleEvent("Event 'change' on source-output #5"));
  EXPECT_EQ(lost, 2);
}

}  // namespace
}  // namespace tolvek
