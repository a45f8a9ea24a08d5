// A start-up host that records every step it is asked for and can fail any of them; services
// are real (diagnostics, client) on test folders.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "call/call_wakelock.h"
#include "core/client/tolvek_client.h"
#include "core/diagnostics/diagnostics.h"
#include "core/diagnostics/hardware_host.h"
#include "core/diagnostics/telemetry.h"
#include "core/store/secret_store.h"
#include "startup/startup.h"
#include "support/temp_dir.h"

namespace tolvek::testing {

// Stands in for the desktop, the toolkit and the folders while the real start-up sequence runs.
// Most overrides first pass their name to step(), which records it and runs the failure a test
// planted for that name; then they hand back a real service or keep what they were given. Tests
// set the hooks and failures before start-up, and afterwards read the recorded steps, texts and
// listeners. The services made here use the host's folders, secrets and telemetry, so the host
// must outlive them. The inhibitor is shared, so a test sees the same count as the code that holds
// it.
class RecordingInhibitor final : public ScreenInhibitor {
 public:
  // The new count doubles as the handle: the first call returns 1.
  unsigned inhibit(const char*) override { return ++held; }
  // The handle is ignored and the count is unsigned, so a release without a matching inhibit wraps
  // to a huge number and fails a check for 0.
  void release(unsigned) override { --held; }
  unsigned held = 0;
};

class FakeStartupHost final : public StartupHost {
 public:
  TempDir data, cache;
  MemorySecretStore secrets;
  Telemetry telemetry;
  std::vector<std::string> steps;
  std::vector<std::string> console;
  std::vector<std::string> errorViews;
  // Keys must match the texts passed to step(), such as "resolveDirs"; a name that no step uses
  // has no effect.
  std::map<std::string, std::function<void()>> failAt;  // step name -> throws
  std::function<void(AppServices&)> atRunApp;
  std::function<std::unique_ptr<TolvekClient>(const AppDirs&)> clientMaker;
  std::vector<std::function<void()>> closeListeners;
  std::vector<std::function<bool()>> exitListeners;
  std::shared_ptr<RecordingInhibitor> inhibitor = std::make_shared<RecordingInhibitor>();
  std::optional<Completion<void>> firstFrame;
  WindowOptions shownWith;
  int64_t cacheBytes = 0;
  size_t cacheEntries = 0;

  void step(const std::string& name) {
    // Recorded before the failure runs, so a step that throws is still the last entry in the list.
    steps.push_back(name);
    if (auto it = failAt.find(name); it != failAt.end()) it->second();
  }

  void bindToolkit() override { step("toolkit"); }
  Task<AppDirs> resolveDirs() override {
    // Inside the coroutine, so a planted failure travels in the task and surfaces where start-up
    // awaits it.
    step("resolveDirs");
    co_return AppDirs{data.path(), cache.path()};
  }
  std::unique_ptr<Diagnostics> makeDiagnostics(const std::filesystem::path& dataDir) override {
    step("diagnostics");
    // Given the host's own telemetry, so a test can call the hooks that start-up installs on it.
    return std::make_unique<Diagnostics>(dataDir, nullptr, &telemetry);
  }
  void loadDateFormats() override { step("dateFormats"); }
  void setImageCacheLimits(int64_t bytes, size_t entries) override {
    step("imageCache");
    cacheBytes = bytes;
    cacheEntries = entries;
  }
  void registerFilePicker() override { step("filePicker"); }
  void installConnectivityGuard() override { step("connectivity"); }
  Task<void> showWindow(const WindowOptions& options) override {
    step("showWindow");
    // Kept after the step, so a planted failure leaves the default options here.
    shownWith = options;
    co_return;
  }
  // Completes at once unless a test holds it with firstFrame.
  Task<void> afterFirstFrame() override {
    if (firstFrame) co_await *firstFrame;
  }
  Task<void> migrateLegacyCache(const AppDirs&) override {
    step("migrateLegacyCache");
    co_return;
  }
  std::unique_ptr<TolvekClient> makeClient(const AppDirs& dirs) override {
    step("client");
    // A test's maker replaces the default client, but the "client" step is already recorded by
    // then.
    if (clientMaker) return clientMaker(dirs);
    return std::make_unique<TolvekClient>(dirs.dataDir, dirs.cacheDir, secrets);
  }
  void bindDeepLinks(TolvekClient&) override { step("deepLinks"); }
  std::shared_ptr<ScreenInhibitor> screenInhibitor() override {
    step("screenInhibitor");
    return inhibitor;
  }
  // Records no step, like the first-frame wait and the two error outputs, so the expected step
  // lists leave these out.
  Task<std::optional<WindowState>> windowState() override { co_return WindowState{true, false}; }
  void onWindowClose(std::function<void()> fn) override {
    step("windowClose");
    // Kept rather than called: a test fires the listener itself to act out closing the window.
    closeListeners.push_back(std::move(fn));
  }
  void onExitRequest(std::function<bool()> fn) override {
    step("exitRequest");
    exitListeners.push_back(std::move(fn));
  }
  void runApp(AppServices& services) override {
    step("runApp");
    if (atRunApp) atRunApp(services);
  }
  void showStartupError(const std::string& text) override { errorViews.push_back(text); }
  void printConsole(const std::string& text) override { console.push_back(text); }
};

}  // namespace tolvek::testing
