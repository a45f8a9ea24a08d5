/*
 * Brings the program up as one coroutine of ordered steps, storing the services it makes in
 * AppServices while a trace records the step in progress. Later steps dereference what earlier
 * ones stored: diagnostics comes before the client, the client before the call, and the hooks and
 * telemetry after both. runStartup catches what escapes the sequence and chooses where to report
 * it by how far start-up got: the console before diagnostics exists, diagnostics afterwards, and
 * the window too once it is shown.
 */
#include "startup/startup.h"

#include "base/app_log.h"
#include "call/call_controller.h"
#include "call/call_wakelock.h"
#include "call/ringer.h"
#include "changelog/whats_new_gate.h"
#include "core/client/deep_links.h"
#include "core/client/tolvek_client.h"
#include "core/diagnostics/diagnostics.h"
#include "core/diagnostics/hardware_host.h"
#include "core/diagnostics/telemetry.h"
#include "notify/notifications.h"
#include "notify/sound_player.h"
#include "onboarding/onboarding_gate.h"
#include "shell/chrome_attachment.h"
#include "startup/startup_hooks.h"
#include "update/update_controller.h"

namespace tolvek {

namespace {

// The client as a Listenable for telemetry.
class ClientChanges final : public Listenable {
 public:
  explicit ClientChanges(TolvekClient& client) : client_(client) {}
  [[nodiscard]] Subscription listen(std::function<void()> fn) override { return client_.listen(std::move(fn)); }

 private:
  TolvekClient& client_;
};

// Where start-up was when something failed: the trace printed with the error.
struct StartupTrace {
  int step = 0;
  const char* what = "";
  // name is kept as a pointer, not copied, so it must outlive the trace; the callers pass string
  // literals.
  void at(int n, const char* name) {
    step = n;
    what = name;
  }
  // A failure in step 9 gives "  em _main, passo 9 (TolvekClient::open)" and then "  em main" on a
  // second line.
  std::string text() const {
    return "  em _main, passo " + std::to_string(step) + " (" + what + ")\n  em main";
  }
};

Task<void> startupSteps(StartupHost& host, AppServices& s, StartupTrace& trace, bool& windowShown) {
  trace.at(1, "toolkit");
  host.bindToolkit();

  trace.at(2, "AppDirs::resolve");
  s.dirs = co_await host.resolveDirs();

  trace.at(3, "Diagnostics::start");
  s.diagnostics = host.makeDiagnostics(s.dirs->dataDir);
  co_await s.diagnostics->start();
  s.diagnostics->installErrorHandlers();

  trace.at(4, "date formats");
  host.loadDateFormats();

  trace.at(5, "image cache");
  host.setImageCacheLimits(kImageCacheBytes, kImageCacheEntries);

  trace.at(6, "file picker, connectivity");
  host.registerFilePicker();
  host.installConnectivityGuard();

  trace.at(7, "window");
  const WindowOptions options;  // named: a temporary inside co_await is destroyed twice by GCC 12
  co_await host.showWindow(options);
  // Set after the await, so a throw inside showWindow leaves it false and the error goes to
  // diagnostics without the error view.
  windowShown = true;

  trace.at(8, "AppDirs::migrateLegacyCache");
  // A failed migration is logged and start-up goes on to open the client; an exception not derived
  // from std::exception still ends the sequence.
  try {
    co_await host.migrateLegacyCache(*s.dirs);
  } catch (const std::exception& e) {
    logE("dirs", std::string("migração do cache: ") + e.what());
  }

  trace.at(9, "TolvekClient::open");
  s.client = host.makeClient(*s.dirs);
  {
    Diagnostics* d = s.diagnostics.get();
    s.client->clientInfo = [d]() -> std::optional<JsonObject> { return d->appInfo; };
  }
  co_await s.client->open();

  trace.at(10, "DeepLinks::bind");
  host.bindDeepLinks(*s.client);

  trace.at(11, "CallController");
  s.call = std::make_unique<CallController>(*s.client);
  s.wakelock = std::make_unique<CallWakelock>(*s.call, host.screenInhibitor());

  trace.at(12, "UpdateController");
  s.updater = std::make_unique<UpdateController>();

  trace.at(13, "hooks");
  s.hardware = std::make_unique<HardwareHost>();
  s.hardware->windowState = [&host]() { return host.windowState(); };
  // Needs diagnostics, call, updater and hardware already made: installHooks dereferences the
  // first three at once and takes the hardware pointer.
  installHooks(s);

  trace.at(14, "Telemetry::attach");
  s.clientChanges = std::make_unique<ClientChanges>(*s.client);
  s.diagnostics->telemetry().attach(*s.call, *s.clientChanges, ChromeAttachment::instance(), *s.updater);

  trace.at(15, "exit marker");
  Diagnostics* diagnostics = s.diagnostics.get();
  host.onWindowClose([diagnostics] { diagnostics->markCleanExit(); });

  trace.at(16, "exit request");
  host.onExitRequest([diagnostics] {
    diagnostics->markCleanExit();
    return true;
  });

  trace.at(17, "Ringer, notifications");
  s.ringer = std::make_unique<Ringer>(*s.client, *s.call);
  // The sound cues load once the first screen is on the window.
  SoundPlayer::instance().warmUpAfter = [&host] { return host.afterFirstFrame(); };
  startNotifications(*s.client, *s.ringer);

  trace.at(18, "gates");
  WhatsNewGateSwitch::setEnabled(true);
  OnboardingGateSwitch::setEnabled(true);

  trace.at(19, "TolvekApp");
  host.runApp(s);

  trace.at(20, "UpdateController::start");
  s.updater->start();
}

}  // namespace

AppServices::AppServices() = default;
// Defined here, where the forward-declared service types are complete, as unique_ptr needs for
// deletion. Members are destroyed in reverse order of declaration, so the call goes before the
// client it was built on.
AppServices::~AppServices() = default;

Task<void> runStartup(StartupHost& host, AppServices& services) {
  StartupTrace trace;
  bool windowShown = false;
  std::exception_ptr failure;
  try {
    co_await startupSteps(host, services, trace, windowShown);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  const std::string error = describeException(failure);
  // Null when step 1, step 2 or makeDiagnostics threw. A throw from start() comes after the
  // pointer was stored, so although it is still step 3 it goes to onZoneError.
  if (!services.diagnostics) {
    host.printConsole("erro antes do diagnóstico: " + error + "\n" + trace.text());
    co_return;
  }
  services.diagnostics->onZoneError(error, trace.text());
  // Nothing after the failed step runs; the window, once up, says what happened instead of
  // staying empty.
  if (windowShown) host.showStartupError(error);
}

}  // namespace tolvek
