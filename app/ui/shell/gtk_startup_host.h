// The start-up steps on GTK: the root overlay in the embedder's view, the theme and fonts, the
// toolkit hooks of diagnostics, the window options, the close and exit listeners, the root view
// and the error view.
#pragma once

#include <gtk/gtk.h>

#include <sigc++/connection.h>

#include <memory>
#include <vector>

#include "startup/startup.h"

namespace Gtk {
class Window;
}

namespace tolvek {

class GtkToolkitHooks;
class OverlayLayer;
class TolvekApp;

class GtkStartupHost final : public StartupHost {
 public:
  // view: the container the application builds in; its top-level window is the app window.
  explicit GtkStartupHost(GtkContainer* view);
  ~GtkStartupHost() override;

  void bindToolkit() override;
  Task<AppDirs> resolveDirs() override;
  std::unique_ptr<Diagnostics> makeDiagnostics(const std::filesystem::path& dataDir) override;
  void loadDateFormats() override;
  void setImageCacheLimits(int64_t bytes, size_t entries) override;
  void registerFilePicker() override;
  void installConnectivityGuard() override;
  Task<void> showWindow(const WindowOptions& options) override;
  Task<void> afterFirstFrame() override;
  Task<void> migrateLegacyCache(const AppDirs& dirs) override;
  std::unique_ptr<TolvekClient> makeClient(const AppDirs& dirs) override;
  void bindDeepLinks(TolvekClient& client) override;
  std::shared_ptr<ScreenInhibitor> screenInhibitor() override;
  Task<std::optional<WindowState>> windowState() override;
  void onWindowClose(std::function<void()> fn) override;
  void onExitRequest(std::function<bool()> fn) override;
  void runApp(AppServices& services) override;
  void showStartupError(const std::string& text) override;
  void printConsole(const std::string& text) override;

  Gtk::Window* window() const;
  OverlayLayer* root() const { return root_; }
  TolvekApp* app() const { return app_.get(); }

 private:
  // Whether the view is the embedder's, which shows the window with its first frame.
  bool viewShowsWindow() const;
  void firstFrameDrawn();
  Task<void> darkControlsAfterFirstFrame();
  GtkContainer* view_;
  OverlayLayer* root_ = nullptr;
  std::unique_ptr<GtkToolkitHooks> hooks_;
  std::unique_ptr<TolvekApp> app_;
  std::vector<std::function<void()>> closeListeners_;
  std::vector<std::function<bool()>> exitListeners_;
  bool firstFrameDrawn_ = false;
  std::vector<Completion<void>> firstFrameWaiters_;
  sigc::connection firstDraw_, firstFrameDeadline_;
};

}  // namespace tolvek
