// The start-up sequence with a recording host: the order of its steps, what fails where, and the
// hooks it leaves behind.
#include <gtest/gtest.h>

#include <fstream>

#include "base/app_log.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "call/call_controller.h"
#include "call/ringer.h"
#include "changelog/whats_new_gate.h"
#include "core/api/api.h"
#include "core/api/api_exception.h"
#include "fake_startup_host.h"
#include "notify/notifications.h"
#include "notify/sound_player.h"
#include "onboarding/onboarding_gate.h"
#include "update/update_controller.h"

namespace tolvek::testing {
namespace {

// Runs the real start-up against the recording host and checks the order of its steps, where an
// error ends up and what is left in place. A test plants failures or hooks in the host, calls
// run(), then reads the host, the filled services and the log. Where an error shows depends on how
// far start-up got: the console before diagnostics exists, the log after that, and also the window
// once it is up. The members are destroyed in reverse order, so the services go while the host
// they borrow from is still there.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override { AppLog::instance().resetForTests(); }
  void TearDown() override {
    // Work still queued must run now, while the host and the services exist. The log is reset
    // afterwards, so lines written by that work don't leak into the next test.
    drainMainContext();
    AppLog::instance().resetForTests();
  }
  // A failing step does not throw out of here; the tests with planted failures go on to check what
  // start-up did with the error.
  void run() { runUntilComplete(runStartup(host, services), 30000); }
  size_t logCount(const std::string& text) const {
    const std::string log = AppLog::instance().recent();
    size_t n = 0;
    // Moves on one character after each hit, so overlapping matches count too: "aa" is found twice
    // in "aaa".
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  ScopedVirtualClock clock{1741079107042};
  FakeStartupHost host;
  AppServices services;
};

TEST_F(StartupTest, RunsTheStepsInOrderWithEverythingInPlaceBeforeTheRootView) {
  // The starting values are the opposite of what is expected, so the checks fail if the root view
  // hook never runs.
  struct AtRunApp {
    bool hooks = false, attached = false, gates = false, notifications = false, updaterStarted = true;
    size_t inhibitorHeld = 99;
  } seen;
  size_t clientListenersAtMake = 0;
  host.clientMaker = [&](const AppDirs& dirs) {
    auto c = std::make_unique<TolvekClient>(dirs.dataDir, dirs.cacheDir, host.secrets);
    // Taken from the bare client as a baseline; a higher count at the root view means that
    // start-up added listeners.
    clientListenersAtMake = c->listenerCount();
    return c;
  };
  host.atRunApp = [&](AppServices& s) {
    const Diagnostics& d = *s.diagnostics;
    // Checks that the hooks are set, without calling them.
    seen.hooks = d.reportSender && d.telemetrySender && d.callSnapshot && d.userReportSender && Api::onTiming &&
                 host.telemetry.isSignedIn && host.telemetry.roomCount && host.telemetry.callStatusName &&
                 host.telemetry.callRoomKind && host.telemetry.isSharingScreen && host.telemetry.updatePhaseName &&
                 host.telemetry.runningVersion && host.telemetry.currentScreen && host.telemetry.hardwareHost &&
                 host.telemetry.callAudioDevices && host.telemetry.callSampleRate;
    seen.attached = s.client->listenerCount() > clientListenersAtMake;
    seen.gates = WhatsNewGateSwitch::enabled() && OnboardingGateSwitch::enabled();
    // Compares addresses: notifications must use the very ringer the services own, not a second
    // one.
    seen.notifications = Notifications::instance() && &Notifications::instance()->ringer() == s.ringer.get();
    seen.updaterStarted = s.updater->started();
    seen.inhibitorHeld = host.inhibitor->held;
  };
  EXPECT_FALSE(WhatsNewGateSwitch::enabled());
  EXPECT_FALSE(OnboardingGateSwitch::enabled());
  // Must be set before run(), or the wait for the first frame would finish at once. Start-up still
  // completes while the frame is held back, so it doesn't wait for it.
  host.firstFrame.emplace();
  run();

  // The exact list also fixes that the window opens before the client does, which is what lets a
  // client failure be shown in it.
  EXPECT_EQ(host.steps, (std::vector<std::string>{"toolkit", "resolveDirs", "diagnostics", "dateFormats", "imageCache",
                                                  "filePicker", "connectivity", "showWindow", "migrateLegacyCache",
                                                  "client", "deepLinks", "screenInhibitor", "windowClose",
                                                  "exitRequest", "runApp"}));
  EXPECT_TRUE(seen.hooks) << "diagnostics and telemetry hooks are installed before the root view";
  EXPECT_TRUE(seen.attached) << "telemetry listens to the client";
  EXPECT_TRUE(seen.gates);
  EXPECT_TRUE(seen.notifications);
  EXPECT_FALSE(seen.updaterStarted) << "the updater starts after the root view";
  EXPECT_TRUE(services.updater->started());
  EXPECT_EQ(seen.inhibitorHeld, 0u) << "an idle call holds the screensaver off";
  EXPECT_TRUE(host.console.empty());
  EXPECT_TRUE(host.errorViews.empty());
  EXPECT_TRUE(services.diagnostics->telemetry().started());

  // The window and the image cache as the window manager and the toolkit were told.
  EXPECT_EQ(host.cacheBytes, 41943040);
  EXPECT_EQ(host.cacheEntries, 400u);
  EXPECT_EQ(host.shownWith.width, 1120);
  EXPECT_EQ(host.shownWith.height, 740);
  EXPECT_EQ(host.shownWith.minWidth, 360);
  EXPECT_EQ(host.shownWith.minHeight, 480);
  EXPECT_EQ(host.shownWith.title, "Tolvek");

  // The client answers bots with the diagnostics' app information.
  ASSERT_TRUE(services.client->clientInfo);
  // The hook returns an optional, so the expected information is wrapped in one to compare them.
  EXPECT_EQ(services.client->clientInfo(), std::optional<JsonObject>(services.diagnostics->appInfo));

  // The sound cues wait for the window's first frame, then every file gets its voice.
  drainMainContext();
  // The queue has just been drained, so the zero shows that the players wait for the frame itself
  // and not merely for a turn of the main loop.
  EXPECT_EQ(SoundPlayer::instance().voiceCount(), 0u) << "no player before the first frame";
  host.firstFrame->setValue();
  // Lets the work that was waiting for the frame run before the voices are counted.
  drainMainContext();
  EXPECT_EQ(SoundPlayer::instance().voiceCount(), 8u);

  // The wakelock follows the call.
  services.call->setStatus(CallStatus::connecting, "!r:x");
  EXPECT_EQ(host.inhibitor->held, 1u);
  services.call->setStatus(CallStatus::idle, std::nullopt);
  EXPECT_EQ(host.inhibitor->held, 0u);
}

// Resolving the directories comes before diagnostics is made, so the console is the one place left
// for the error. The printed text starts with the error and also names the step that failed.
TEST_F(StartupTest, AnErrorResolvingTheDirectoriesIsPrintedAndNoWindowOpens) {
  host.failAt["resolveDirs"] = [] { throw std::runtime_error("HOME ilegível"); };
  run();
  ASSERT_EQ(host.console.size(), 1u);
  const std::string& printed = host.console.front();
  // Searching backwards from position 0 can match at the very start alone, so this is a "starts
  // with" check.
  EXPECT_EQ(printed.rfind("erro antes do diagnóstico: HOME ilegível\n", 0), 0u) << printed;
  EXPECT_NE(printed.find("passo 2 (AppDirs::resolve)"), std::string::npos) << printed;
  EXPECT_EQ(host.steps, (std::vector<std::string>{"toolkit", "resolveDirs"}));
  EXPECT_TRUE(host.errorViews.empty()) << "no window to show it in";
  EXPECT_FALSE(services.diagnostics);
}

// Unlike the other planted failures, this one does not stop start-up: the remaining steps run
// through to the root view and the updater starts.
TEST_F(StartupTest, AFailingLegacyCacheMoveLogsOneErrorAndStartUpGoesOn) {
  host.failAt["migrateLegacyCache"] = [] { throw std::runtime_error("pasta trancada"); };
  run();
  EXPECT_EQ(logCount("[dirs] migração do cache: pasta trancada"), 1u) << AppLog::instance().recent();
  EXPECT_EQ(host.steps.back(), "runApp");
  EXPECT_TRUE(services.updater->started());
  EXPECT_TRUE(host.errorViews.empty());
}

TEST_F(StartupTest, AFailingClientOpenGoesToDiagnosticsAndTheWindowShowsTheError) {
  // A store whose rooms folder is a file cannot be opened.
  writeFileAtomicNow(host.data.path() / "rooms", "x");
  run();
  ASSERT_EQ(host.errorViews.size(), 1u);
  EXPECT_NE(host.errorViews.front().find("rooms"), std::string::npos) << host.errorViews.front();
  // The step is recorded before the client is built, so it stays last in the list and "deepLinks"
  // is not reached.
  EXPECT_EQ(host.steps.back(), "client") << "nothing after the failed step runs";
  // These stay null after a failed client step, so code that runs afterwards can't count on them.
  EXPECT_FALSE(services.call);
  EXPECT_FALSE(services.updater);
  EXPECT_TRUE(host.console.empty()) << "diagnostics exists: the error goes there";
  EXPECT_EQ(logCount("passo 9 (TolvekClient::open)"), 1u) << AppLog::instance().recent();
}

// Date formats load after diagnostics is made and before the window opens, so this failure falls
// between the two: it reaches the log, but there is no window to show it in.
TEST_F(StartupTest, AnErrorWhileDiagnosticsStartsGoesToDiagnosticsNotTheConsole) {
  host.failAt["dateFormats"] = [] { throw std::runtime_error("sem dados de datas"); };
  run();
  EXPECT_TRUE(host.console.empty());
  EXPECT_EQ(logCount("sem dados de datas"), 1u);
  EXPECT_TRUE(host.errorViews.empty()) << "the window was not up yet";
}

TEST_F(StartupTest, BothExitPathsMarkTheSessionClean) {
  run();
  const auto session = host.data.path() / "logs" / "session.json";
  // Reads the file again on each call, so it shows what is on disk at that moment.
  auto clean = [&] { return parseJson(readFileNow(session)).as_object().at("clean").as_bool(); };
  // If the marker were already clean here, finding it clean after the listener runs would prove
  // nothing.
  ASSERT_FALSE(clean()) << "a running session is not clean";
  ASSERT_EQ(host.closeListeners.size(), 1u);
  host.closeListeners.front()();
  EXPECT_TRUE(clean());
  EXPECT_EQ(logCount("saida limpa"), 1u);

  // Starting again sets the marker back to not clean, so the exit request has to clean it by
  // itself and can't pass on the work of the window close.
  runUntilComplete(services.diagnostics->start());  // a new session marker
  ASSERT_FALSE(clean());
  ASSERT_EQ(host.exitListeners.size(), 1u);
  EXPECT_TRUE(host.exitListeners.front()()) << "the exit may proceed";
  EXPECT_TRUE(clean());
}

}  // namespace
}  // namespace tolvek::testing
