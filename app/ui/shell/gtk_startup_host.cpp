#include "ui/shell/gtk_startup_host.h"

#include <glibmm/main.h>
#include <gtkmm/application.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include "base/app_log.h"
#include "call/call_controller.h"
#include "call/call_wakelock.h"
#include "call/guarded_connectivity.h"
#include "call/ringer.h"
#include "core/client/deep_links.h"
#include "core/client/tolvek_client.h"
#include "core/diagnostics/diagnostics.h"
#include "core/diagnostics/hardware_host.h"
#include "platform/file_picker.h"
#include "ui/components/image_cache.h"
#include "ui/components/key_events.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/ui_scale.h"
#include "ui/gtk_toolkit_hooks.h"
#include "ui/shell/startup_error_view.h"
#include "ui/shell/tolvek_app.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme.h"
#include "update/update_controller.h"

namespace tolvek {

namespace {

// Holds the session's idle action off through the application, while the window is its.
class GtkScreenInhibitor final : public ScreenInhibitor {
 public:
  explicit GtkScreenInhibitor(GtkWindow* window) : window_(window) {}
  unsigned inhibit(const char* reason) override {
    GtkApplication* app = gtk_window_get_application(window_);
    return app ? gtk_application_inhibit(app, window_, GTK_APPLICATION_INHIBIT_IDLE, reason) : 0;
  }
  void release(unsigned cookie) override {
    if (GtkApplication* app = gtk_window_get_application(window_)) gtk_application_uninhibit(app, cookie);
  }

 private:
  GtkWindow* window_;
};

}  // namespace

GtkStartupHost::GtkStartupHost(GtkContainer* view) : view_(view) {}
GtkStartupHost::~GtkStartupHost() = default;

Gtk::Window* GtkStartupHost::window() const {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view_));
  return GTK_IS_WINDOW(top) ? Glib::wrap(GTK_WINDOW(top)) : nullptr;
}

void GtkStartupHost::bindToolkit() {
  Gtk::Main::init_gtkmm_internals();
  if (auto conf = shippedFontConfig()) loadFontConfig(*conf);
  Theme::instance();
  root_ = Gtk::manage(new OverlayLayer);
  UiScale::scaleTree(*root_);
  gtk_container_add(view_, GTK_WIDGET(root_->gobj()));
  // Inside the embedder's view the window shows with the view's first frame, which waits for
  // the root: it is shown once it holds the first screen (runApp) or the start-up error.
  if (!viewShowsWindow()) root_->show();
  if (Gtk::Window* w = window()) trackHeldKeys(*w);
}

bool GtkStartupHost::viewShowsWindow() const {
  return g_signal_lookup("first-frame", G_OBJECT_TYPE(view_)) != 0;
}

Task<AppDirs> GtkStartupHost::resolveDirs() {
  AppDirs dirs = co_await AppDirs::resolve();
  co_return dirs;
}

std::unique_ptr<Diagnostics> GtkStartupHost::makeDiagnostics(const std::filesystem::path& dataDir) {
  if (Gtk::Window* w = window()) hooks_ = std::make_unique<GtkToolkitHooks>(w->gobj());
  return std::make_unique<Diagnostics>(dataDir, hooks_.get());
}

void GtkStartupHost::loadDateFormats() {
  // The date formats come from ICU, whose locale data is part of the library and is read on
  // first use.
}

void GtkStartupHost::setImageCacheLimits(int64_t bytes, size_t entries) {
  ImageCache::instance().setLimits(bytes, entries);
}

void GtkStartupHost::registerFilePicker() { TolvekFilePickerLinux::registerPicker(); }

void GtkStartupHost::installConnectivityGuard() { GuardedConnectivity::install(); }

Task<void> GtkStartupHost::showWindow(const WindowOptions& options) {
  Gtk::Window* w = window();
  if (!w) co_return;
  w->set_title(options.title);
  GdkGeometry hints{};
  hints.min_width = options.minWidth;
  hints.min_height = options.minHeight;
  gtk_window_set_geometry_hints(w->gobj(), nullptr, &hints, GDK_HINT_MIN_SIZE);
  w->resize(options.width, options.height);
  // The toolkit's dark controls reload its whole theme, and nothing of the first screen needs them
  // (the stylesheet draws it all): they follow the first frame.
  spawn("theme", darkControlsAfterFirstFrame());
  // Inside the embedder's view the window is shown by the view's first frame, once the root holds
  // a screen; anywhere else nobody else shows it.
  if (w->get_mapped() || !viewShowsWindow()) {
    w->show();
    w->present();
  }
}

Task<void> GtkStartupHost::afterFirstFrame() {
  Gtk::Window* w = window();
  if (!w || firstFrameDrawn_) co_return;
  Completion<void> drawn;
  firstFrameWaiters_.push_back(drawn);
  if (firstFrameWaiters_.size() == 1) {
    firstDraw_ = w->signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>&) {
      firstFrameDrawn();
      return false;
    });
    // A window kept off screen (minimised, on another desktop) draws nothing: its waiters go on
    // regardless after a while.
    firstFrameDeadline_ = Glib::signal_timeout().connect([this] {
      firstFrameDrawn();
      return false;
    }, 3000);
  }
  co_await drawn;
}

Task<void> GtkStartupHost::darkControlsAfterFirstFrame() {
  Task<void> drawn = afterFirstFrame();
  co_await drawn;
  Theme::instance().useDarkControls();
}

void GtkStartupHost::firstFrameDrawn() {
  if (firstFrameDrawn_) return;
  firstFrameDrawn_ = true;
  firstDraw_.disconnect();
  firstFrameDeadline_.disconnect();
  // The waiters run on a later turn of the main loop, once the frame has ended and gone to the
  // display.
  Glib::signal_idle().connect_once([this] {
    for (const Completion<void>& drawn : std::exchange(firstFrameWaiters_, {})) drawn.setValue();
  });
}

Task<void> GtkStartupHost::migrateLegacyCache(const AppDirs& dirs) {
  co_await dirs.migrateLegacyCache();
}

std::unique_ptr<TolvekClient> GtkStartupHost::makeClient(const AppDirs& dirs) {
  return std::make_unique<TolvekClient>(dirs.dataDir, dirs.cacheDir);
}

void GtkStartupHost::bindDeepLinks(TolvekClient& client) { DeepLinks::bind(client); }

std::shared_ptr<ScreenInhibitor> GtkStartupHost::screenInhibitor() {
  Gtk::Window* w = window();
  return w ? std::make_shared<GtkScreenInhibitor>(w->gobj()) : nullptr;
}

Task<std::optional<WindowState>> GtkStartupHost::windowState() {
  Gtk::Window* w = window();
  GdkWindow* gw = w ? gtk_widget_get_window(GTK_WIDGET(w->gobj())) : nullptr;
  if (!gw) co_return std::nullopt;
  const GdkWindowState state = gdk_window_get_state(gw);
  WindowState s;
  s.maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
  s.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
  co_return s;
}

void GtkStartupHost::onWindowClose(std::function<void()> fn) {
  Gtk::Window* w = window();
  if (!w) return;
  w->signal_delete_event().connect([fn = std::move(fn)](GdkEventAny*) {
    fn();
    return false;
  });
}

void GtkStartupHost::onExitRequest(std::function<bool()> fn) {
  Gtk::Window* w = window();
  GtkApplication* app = w ? gtk_window_get_application(w->gobj()) : nullptr;
  if (!app) return;
  exitListeners_.push_back(std::move(fn));
  // The session asks whether the program may end (log-out, shut-down).
  g_signal_connect(app, "query-end", G_CALLBACK(+[](GtkApplication*, gpointer self) {
                     for (auto& listener : static_cast<GtkStartupHost*>(self)->exitListeners_) listener();
                   }),
                   this);
}

void GtkStartupHost::runApp(AppServices& s) {
  Scope scope{*s.client, *s.call, *s.ringer, *s.updater, *s.diagnostics};
  app_ = std::make_unique<TolvekApp>(scope, *window(), *root_);
  root_->show();
}

void GtkStartupHost::showStartupError(const std::string& text) {
  Gtk::Window* w = window();
  root_->setBase(makeStartupErrorView(text, [w] {
    if (w) w->close();
  }));
  root_->show();
}

void GtkStartupHost::printConsole(const std::string& text) { g_printerr("%s\n", text.c_str()); }

}  // namespace tolvek
