/*
 * Drives the watchers that turn app activity into telemetry events, using a fake toolkit, a
 * movable clock and four fake change sources. A test sets a fixture field, announces the change or
 * advances the clock, then reads the recorded events back from the batch files and the buffer. The
 * hooks read the fields when called, so a field must be set before its source announces anything.
 * The first drawn frame matters: it records the start and begins the delay before the hardware
 * description, on which later display checks depend.
 */
#include "core/diagnostics/diagnostics.h"
#include "core/diagnostics/hardware_host.h"
#include "core/diagnostics/telemetry.h"
#include "support/diag_fixture.h"
#include "fake_toolkit.h"

using namespace tolvek;
namespace fs = std::filesystem;

namespace {

// One of the app's objects as the watchers see it: something that announces changes.
struct FakeSource : Listenable {
  ChangeNotifier notifier;
  Subscription listen(std::function<void()> fn) override { return notifier.listen(std::move(fn)); }
  // Stands for any change in the object. It carries no details, so a watcher has to read the new
  // state through the telemetry hooks.
  void changed() { notifier.notifyListeners(); }
};

class WatchersTest : public DiagFixture {
 protected:
  void SetUp() override {
    DiagFixture::SetUp();
    // With PATH pointing at an empty folder, no external program can be found through it. This
    // keeps the results independent of the computer running the tests.
    fs::create_directories(dir / "empty-bin");
    host = std::make_unique<HardwareHost>(dir / "machine",
                                          std::map<std::string, std::string>{{"PATH", (dir / "empty-bin").string()}});
    host->toolkit = &toolkit;
  }
  void TearDown() override {
    // File work is finished before Diagnostics goes away, and the base fixture is taken down last.
    settle();
    diag.reset();
    DiagFixture::TearDown();
  }
  void startAll(const std::optional<std::string>& lastVersion = std::nullopt) {
    // The version file imitates an earlier run, so it is written before Diagnostics is created.
    // Its trailing newline must not end up in the reported version.
    if (lastVersion) {
      fs::create_directories(logs() / "telemetry");
      writeFileAtomicNow(logs() / "telemetry" / "last_version", *lastVersion + "\n");
    }
    diag = std::make_unique<Diagnostics>(dir.path(), &toolkit, &tel);
    diag->packageInfo = [] { return PackageInfo{"1.5.0", "7"}; };
    runUntilComplete(diag->start());
    settle();
    // The hooks capture the fixture and read its fields at each call, so tests change the app's
    // state by plain assignment. They are all in place before attach connects the watchers.
    tel.isSignedIn = [this] { return signedIn; };
    tel.roomCount = [this] { return rooms; };
    tel.callStatusName = [this] { return std::optional<std::string>(callStatus); };
    tel.callRoomKind = [this] { return std::optional<std::string>("voice"); };
    tel.isSharingScreen = [this] { return sharing; };
    tel.updatePhaseName = [this] { return phase; };
    // Any status other than "idle" counts as the call screen, so "connecting" already leaves
    // "main".
    tel.currentScreen = [this]() -> std::optional<std::string> { return callStatus != "idle" ? "call" : "main"; };
    tel.runningVersion = [] { return std::optional<std::string>("1.5.0"); };
    tel.callAudioDevices = [this] { return devices; };
    tel.callSampleRate = [] { return std::optional<int>(48000); };
    tel.hardwareHost = host.get();
    tel.attach(call, client, window, update);
  }
  // Lets work handed to worker threads (batch and queue files) come back.
  void settle() {
    runMainLoopUntil([this] { return pendingFileWrites() == 0 && !tel.busy(); }, 10000);
    drainMainContext();
  }
  // Every event recorded so far: batch files (unsent: nobody is signed in) and the buffer.
  std::vector<TelemetryEvent> events(const std::string& name = "") {
    // Settling first matters: during a flush, events may have left the buffer without being in a
    // finished file yet. Files are read before the buffer because they hold the older events,
    // which keeps the result in order of recording.
    settle();
    std::vector<TelemetryEvent> all;
    for (const auto& f : tel.batchFiles()) {
      Json b = readJson(f);
      for (const auto& e : b.as_object().at("events").as_array())
        all.push_back({*optInt(e, "ts"), *optString(e, "event"), e.as_object().at("props").as_object()});
    }
    for (const auto& e : tel.buffer()) all.push_back(e);
    std::vector<TelemetryEvent> out;
    for (auto& e : all)
      if (name.empty() || e.event == name) out.push_back(std::move(e));
    return out;
  }
  void setCall(const std::string& status) {
    // The status changes before the announcement because the watcher reads it through
    // callStatusName while handling the change.
    callStatus = status;
    call.changed();
  }
  // The UI thread does nothing for ms: the next watchdog tick comes that late.
  void block(int64_t ms) {
    // Jumps the clock without running timers, then runs the overdue ones. Using advance for the
    // whole time would let the ticks run on schedule, and no stall would show.
    vc->setNow(vc->nowMs() + ms);
    vc->advance(0);
  }

  FakeToolkit toolkit;
  // Declared before diag, which holds a pointer to it, so it is also destroyed later.
  Telemetry tel;
  std::unique_ptr<Diagnostics> diag;
  std::unique_ptr<HardwareHost> host;
  FakeSource call, client, window, update;
  bool signedIn = false;
  int rooms = 0;
  std::string callStatus = "idle";
  bool sharing = false;
  std::optional<std::string> phase;
  std::optional<CallAudioDevices> devices;
};

TEST_F(WatchersTest, FirstFrameRecordsStartAndAnAppliedUpdateOnce) {
  startAll("1.4.0");
  // No other time passes between start and the first frame, so startup_ms is 1800.
  vc->advance(1800);
  toolkit.drawFrame();
  toolkit.drawFrame();  // once per run
  auto open = events("app_open");
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(toJson(open[0].props), R"({"startup_ms":1800,"previous_crash":false})");
  auto applied = events("update_applied");
  // "from" comes from the version file and "to" from the running version. The file is then
  // rewritten, so the next run sees no update.
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(toJson(applied[0].props), R"({"from":"1.4.0","to":"1.5.0"})");
  EXPECT_EQ(readFileNow(logs() / "telemetry" / "last_version"), "1.5.0");

  // The hardware description follows 3 s later, once, with the displays and audio.
  toolkit.toolkitDisplays = {{1920, 1080, 1, 60}};
  vc->advance(3000);
  auto hw = events("hardware");
  ASSERT_EQ(hw.size(), 1u);
  EXPECT_EQ(optString(hw[0].props, "reason"), "start");
  EXPECT_EQ(optString(hw[0].props, "os"), "linux");
  ASSERT_EQ(events("displays").size(), 1u);
  EXPECT_EQ(optInt(events("displays")[0].props, "d0_hz"), 60);
  ASSERT_EQ(events("audio_devices").size(), 1u);
  // The fake machine offers no audio hardware, hence the zero counts. The rate comes from the
  // callSampleRate hook.
  EXPECT_EQ(toJson(events("audio_devices")[0].props), R"({"reason":"start","in_count":0,"out_count":0,"rtc_in_rate":48000})");
}

TEST_F(WatchersTest, NoUpdateEventWhenTheVersionIsTheSameAndAfterAnUncleanExit) {
  fs::create_directories(logs());
  // A session file still marked as not clean means the previous run did not close properly, which
  // app_open reports as previous_crash.
  writeFileAtomicNow(logs() / "session.json", R"({"started":"x","clean":false})");
  startAll("1.5.0");
  toolkit.drawFrame();
  EXPECT_TRUE(events("update_applied").empty());
  EXPECT_EQ(optBool(events("app_open")[0].props, "previous_crash"), true);
}

TEST_F(WatchersTest, BlockedUiThreadGivesFreezeEventsAndAtMostOneReportPer300Seconds) {
  startAll();
  vc->advance(10000);
  // The stall counts from when the tick was due, 500 ms into the block: 3000 - 500 = 2500.
  block(3000);
  auto freezes = events("freeze");
  ASSERT_EQ(freezes.size(), 1u);
  EXPECT_EQ(toJson(freezes[0].props), R"({"stall_ms":2500,"screen":"main","lifecycle":"resumed"})");
  EXPECT_TRUE(logHas("E [freeze] interface parada por 2500 ms em main"));
  auto q = diag->queued();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_TRUE(endsWith(q[0].filename().string(), "-freeze.json"));

  vc->advance(60000);
  // About 63 seconds after the first freeze, this one is still recorded as an event, but its
  // report falls within the 300 second limit.
  block(3200);
  EXPECT_EQ(events("freeze").size(), 2u);
  EXPECT_EQ(diag->queued().size(), 1u);  // within 300 s: no second report

  vc->advance(1000);
  // A gap this long is taken for sleep and not for a freeze, so it adds no event.
  block(120000);  // a suspended machine
  EXPECT_EQ(events("freeze").size(), 2u);
  vc->advance(1000);
  // The tick is about 1400 ms late here, below what counts as a freeze.
  block(1900);  // not long enough
  EXPECT_EQ(events("freeze").size(), 2u);
}

TEST_F(WatchersTest, SlowFramesAreCountedPerMinuteWindow) {
  startAll();
  // Times are in microseconds. The extra 999 show that durations are cut to whole milliseconds:
  // 120.999 ms is reported as 120.
  auto frame = [](int64_t ms) { return FrameTiming{1000000, 1000000 + ms * 1000 + 999}; };
  toolkit.frameTimings({frame(16), frame(30), frame(12)});
  vc->advance(61000);
  toolkit.frameTimings({frame(16)});  // closes a window whose slowest frame took 30 ms
  EXPECT_TRUE(events("frames").empty());

  toolkit.frameTimings({frame(16), frame(120), frame(40)});
  vc->advance(30000);
  toolkit.frameTimings({frame(33)});
  EXPECT_TRUE(events("frames").empty());  // the window is 30 s old
  vc->advance(30000);
  // At 60 seconds this frame closes the window and is itself counted: 16, 120, 40, 33 and 8 make
  // five. Three exceed 32 ms, one exceeds 100 ms, and the worst is 120.
  toolkit.frameTimings({frame(8)});
  auto frames = events("frames");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(toJson(frames[0].props), R"({"frames":5,"slow_32":3,"slow_100":1,"worst_ms":120,"screen":"main"})");
}

TEST_F(WatchersTest, CallsGiveJoinLeaveReconnectShareAndScreenTime) {
  startAll();
  toolkit.drawFrame();  // starts the "main" screen span
  vc->advance(20000);
  setCall("connecting");
  setCall("connected");
  sharing = true;
  call.changed();
  // Sharing is still on, so a repeated announcement must not record a second start.
  call.changed();
  setCall("reconnecting");
  // Returning from "reconnecting" is not a new call, so the list below has one call_join and one
  // call_reconnect.
  setCall("connected");
  vc->advance(95000);
  sharing = false;
  setCall("idle");
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : events())
      if (e.event.rfind("call_", 0) == 0 || e.event == "screen_share_start" || e.event == "screen_time") out.push_back(e.event);
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"call_join", "screen_time", "screen_share_start", "call_reconnect",
                                               "call_leave", "screen_time"}));
  EXPECT_EQ(toJson(events("call_leave")[0].props), R"({"room_kind":"voice","duration_s":95})");
  auto spans = events("screen_time");
  // Leaving "main" closes its span at 20 seconds. The call screen's span runs for the 95 seconds
  // until the status is "idle" again.
  EXPECT_EQ(toJson(spans[0].props), R"({"screen":"main","seconds":20})");
  EXPECT_EQ(toJson(spans[1].props), R"({"screen":"call","seconds":95})");
}

TEST_F(WatchersTest, UpdatesFocusAndTheFirstRoomList) {
  startAll();
  client.changed();  // not signed in yet
  signedIn = true;
  client.changed();  // no rooms yet
  rooms = 12;
  // The clock has not moved since start, so the first room list comes at 2500 ms. The change after
  // it records nothing more.
  vc->advance(2500);
  client.changed();
  client.changed();
  auto sync = events("sync_initial");
  ASSERT_EQ(sync.size(), 1u);
  EXPECT_EQ(toJson(sync[0].props), R"({"ms":2500,"rooms":12})");

  phase = "downloading";
  update.changed();
  phase = "installing";
  update.changed();
  // The phase is still "installing", so only the step into it counts and one event is recorded.
  update.changed();
  phase = "failed";
  update.changed();
  EXPECT_EQ(toJson(events("update_installing")[0].props), R"({"to":"1.5.0"})");
  EXPECT_EQ(events("update_installing").size(), 1u);
  EXPECT_EQ(events("update_failed").size(), 1u);

  toolkit.lifecycle("inactive");  // the first change only starts the clock
  EXPECT_TRUE(events("app_focus").empty());
  vc->advance(7000);
  toolkit.lifecycle("hidden");  // and flushes at once
  settle();
  auto focus = events("app_focus");
  ASSERT_EQ(focus.size(), 1u);
  EXPECT_EQ(toJson(focus[0].props), R"({"from":"inactive","to":"hidden","seconds":7})");
  // The flush moved the buffer into a batch file, where events() found app_focus.
  EXPECT_TRUE(tel.buffer().empty());
  EXPECT_FALSE(tel.batchFiles().empty());
}

TEST_F(WatchersTest, DisplayCheckRunsThreeSecondsAfterTheLastChangeAndOnlyReportsRealChanges) {
  toolkit.toolkitDisplays = {{1920, 1080, 1, 60}};
  toolkit.toolkitView = ToolkitView{1200, 800, 1, 60.0};
  startAll();
  toolkit.metrics();  // before the hardware was described: ignored
  toolkit.drawFrame();
  vc->advance(3000);
  ASSERT_EQ(events("displays").size(), 1u);

  // A burst of window resizes: one check 3 s after the last, and no event (window only).
  for (int k = 0; k < 5; ++k) {
    toolkit.toolkitView->physicalWidth += 10;
    toolkit.metrics();
    vc->advance(200);
  }
  vc->advance(2700);
  EXPECT_EQ(events("displays").size(), 1u);

  toolkit.toolkitDisplays.push_back({2560, 1440, 1, 144});
  // A new announcement restarts the wait. At 2900 ms nothing has been checked yet, and the further
  // 100 ms complete the three seconds.
  toolkit.metrics();
  vc->advance(2900);
  EXPECT_EQ(events("displays").size(), 1u);
  vc->advance(100);
  auto displays = events("displays");
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(optString(displays[1].props, "reason"), "change");
  EXPECT_EQ(optInt(displays[1].props, "count"), 2);
  // The five resizes of 10 pixels took the width from 1200 to 1250. They show up here because the
  // added display is a real change.
  EXPECT_EQ(optInt(displays[1].props, "win_w"), 1250);
}

TEST_F(WatchersTest, CallDeviceChangesAndConnectingCheckTheAudioDevices) {
  startAll();
  toolkit.drawFrame();
  vc->advance(3000);
  ASSERT_EQ(events("audio_devices").size(), 1u);

  // The call offers two inputs with "m1" selected, and one output with none selected. The kind
  // "usb" comes from the label, as the id says nothing about it.
  devices = CallAudioDevices{{{"default", "Default"}, {"m1", "USB Mic"}}, {{"default", "Default"}}, "m1", std::nullopt};
  setCall("connecting");
  vc->advance(1900);
  EXPECT_EQ(events("audio_devices").size(), 1u);
  // Completes the two seconds that a device change waits before the check: 1900 + 100.
  vc->advance(100);
  auto audio = events("audio_devices");
  ASSERT_EQ(audio.size(), 2u);
  EXPECT_EQ(optString(audio[1].props, "reason"), "change");
  EXPECT_EQ(optString(audio[1].props, "app_in_kind"), "usb");

  // Connecting schedules a check 8 s later; the description did not change, so no event.
  setCall("connected");
  vc->advance(8000);
  EXPECT_EQ(events("audio_devices").size(), 2u);
  // The output device changes: an event 2 s later.
  devices->outputs.push_back({"s2", "HDMI Output"});
  // The selection moves to the new output before the change is announced, so the check sees both
  // together.
  devices->selectedOutput = "s2";
  call.changed();
  vc->advance(2000);
  audio = events("audio_devices");
  ASSERT_EQ(audio.size(), 3u);
  EXPECT_EQ(optString(audio[2].props, "app_out_kind"), "hdmi");
}

TEST_F(WatchersTest, ReportsOffMeansNoWatcherEventsAndNoHardwareThisRun) {
  startAll();
  runUntilComplete(diag->setSendReports(false));
  // The first frame is drawn while reports are off. As it counts once per run, switching reports
  // on later doesn't bring back the start event or the hardware description.
  toolkit.drawFrame();
  vc->advance(3000);
  block(3000);
  setCall("connecting");
  runUntilComplete(diag->setSendReports(true));
  vc->advance(10000);
  EXPECT_TRUE(events().empty());
  // The block above would otherwise have queued a freeze report, so the switch covers reports as
  // well as events.
  EXPECT_TRUE(diag->queued().empty());
  // The hardware was not described in this run, so display changes stay idle.
  toolkit.metrics();
  vc->advance(3000);
  EXPECT_TRUE(events("displays").empty());
}

}  // namespace
