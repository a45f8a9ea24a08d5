// Start-up: brings up every long-lived service in a fixed order, wires the diagnostics and
// telemetry hooks, marks clean exits, and runs the root view. The steps are plain code over
// StartupHost, which the GTK binding implements and the tests fake.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/task.h"
#include "core/store/app_dirs.h"

namespace tolvek {

class Diagnostics;
class TolvekClient;
class CallController;
class CallWakelock;
class ScreenInhibitor;
class UpdateController;
class Ringer;
class HardwareHost;
class Listenable;
struct WindowState;

// What the window manager is told before the window shows.
struct WindowOptions {
  int width = 1120, height = 740;
  int minWidth = 360, minHeight = 480;
  std::string title = "Tolvek";
};

// The limits of the process-wide cache of decoded images.
inline constexpr int64_t kImageCacheBytes = 41943040;  // 40 MiB
inline constexpr size_t kImageCacheEntries = 400;

// Everything start-up made. It lives until the process ends; the hooks read it when they are
// called, never a copy taken at start.
struct AppServices {
  std::optional<AppDirs> dirs;
  std::unique_ptr<Diagnostics> diagnostics;
  std::unique_ptr<TolvekClient> client;
  std::unique_ptr<CallController> call;
  std::unique_ptr<CallWakelock> wakelock;
  std::unique_ptr<UpdateController> updater;
  std::unique_ptr<Ringer> ringer;
  std::unique_ptr<HardwareHost> hardware;
  std::unique_ptr<Listenable> clientChanges;  // the client as telemetry listens to it
  AppServices();
  ~AppServices();
};

class StartupHost {
 public:
  virtual ~StartupHost() = default;

  virtual void bindToolkit() = 0;
  virtual Task<AppDirs> resolveDirs() = 0;
  // Diagnostics on the data directory, with the toolkit's hooks.
  virtual std::unique_ptr<Diagnostics> makeDiagnostics(const std::filesystem::path& dataDir) = 0;
  virtual void loadDateFormats() = 0;
  virtual void setImageCacheLimits(int64_t bytes, size_t entries) = 0;
  virtual void registerFilePicker() = 0;
  virtual void installConnectivityGuard() = 0;
  // Applies the options, waits until the window can be shown, then shows and focuses it.
  virtual Task<void> showWindow(const WindowOptions& options) = 0;
  // Completes once the window has drawn its first frame: work that the first screen does not
  // need waits for it.
  virtual Task<void> afterFirstFrame() = 0;
  virtual Task<void> migrateLegacyCache(const AppDirs& dirs) = 0;
  virtual std::unique_ptr<TolvekClient> makeClient(const AppDirs& dirs) = 0;
  virtual void bindDeepLinks(TolvekClient& client) = 0;
  // What holds the screensaver off during calls.
  virtual std::shared_ptr<ScreenInhibitor> screenInhibitor() = 0;
  // Asks the window manager whether the window is full screen and maximised.
  virtual Task<std::optional<WindowState>> windowState() = 0;
  // The window manager's close event.
  virtual void onWindowClose(std::function<void()> fn) = 0;
  // The toolkit's exit request; fn answers whether the exit may proceed.
  virtual void onExitRequest(std::function<bool()> fn) = 0;
  virtual void runApp(AppServices& services) = 0;
  // The full-window error view, when a step fails after the window is up.
  virtual void showStartupError(const std::string& text) = 0;
  virtual void printConsole(const std::string& text) = 0;
};

// main(): runs the steps; an error before diagnostics exists is printed to the console with the
// prefix "erro antes do diagnóstico: ", the error and where start-up was; a later one goes to
// Diagnostics::onZoneError, and once the window is up the error view shows it.
Task<void> runStartup(StartupHost& host, AppServices& services);

}  // namespace tolvek
