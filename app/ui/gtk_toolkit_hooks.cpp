/*
 * Turns the events of one GTK window, its frame clock and its display, together with GLib prints
 * and GTK's log messages, into calls of the callbacks that the setters store. The callbacks and
 * the GTK objects sit in one State, whose raw pointer is the user data of the signal handlers; the
 * constructor connects them and the destructor disconnects them before it lets State go. The
 * handlers look up their callback when an event comes, so a setter may be called, or called again,
 * at a later time. The queries for monitors, view and capture read GTK afresh on each call and
 * cache nothing.
 */
#include "ui/gtk_toolkit_hooks.h"

#include "base/app_log.h"

namespace tolvek {

// Held by a shared_ptr so that the print handler and the detached error sink, which can outlive
// the hooks, keep only weak pointers to it. window, display and clock each carry a reference that
// the destructor releases.
struct GtkToolkitHooks::State {
  GtkWindow* window = nullptr;
  std::function<void(const std::optional<std::string>&)> debugPrint;
  std::function<void(const std::string&, const std::string&)> errorHook;
  std::function<bool(const std::string&, const std::string&)> uncaught;
  std::function<void(const std::vector<FrameTiming>&)> frameTimings;
  std::vector<std::function<void()>> postFrame;
  std::function<void(const std::string&)> lifecycle;
  std::function<void()> metrics;
  // Starts as "resumed", so a first event that also gives "resumed" is not reported.
  std::string lastLifecycle = "resumed";
  GdkFrameClock* clock = nullptr;
  // Belongs to the clock above; the two change together in gtkHooksConnectClock.
  gulong afterPaintId = 0;
  std::vector<gulong> windowHandlers;
  std::vector<gulong> displayHandlers;
  GdkDisplay* display = nullptr;
  guint gtkLogHandler = 0;
  GPrintFunc previousPrint = nullptr;
  // A flag of its own, because a null previousPrint is also a usable value: GLib takes null as its
  // default handler.
  bool printInstalled = false;
};

namespace {

// The hooks whose print handler is installed; g_set_print_handler takes a plain function.
std::weak_ptr<GtkToolkitHooks::State>& gtkHooksPrintTarget() {
  // Weak, so a print after the hooks are gone finds no state and returns.
  static std::weak_ptr<GtkToolkitHooks::State> target;
  return target;
}

// Runs at the end of each painted frame. Both times are microseconds of the monotonic clock, so
// they can be subtracted: a frame time of 1000000 and a finish of 1004000 mean 4 ms.
void gtkHooksAfterPaint(GdkFrameClock* clock, gpointer data) {
  auto* s = static_cast<GtkToolkitHooks::State*>(data);
  if (s->frameTimings) {
    FrameTiming t;
    t.vsyncStartUs = gdk_frame_clock_get_frame_time(clock);
    t.rasterFinishUs = g_get_monotonic_time();
    s->frameTimings({t});
  }
  // The list is moved out before it runs. A callback that adds another one then appends to the
  // emptied list, which waits for the next frame, and does not change the vector being looped
  // over.
  auto waiting = std::move(s->postFrame);
  s->postFrame.clear();
  for (auto& fn : waiting) fn();
}

// Does nothing while the window has no clock (not realized yet) or when the clock is the one
// already connected, so it can be called freely. When a window realized again brings another
// clock, the old one is disconnected and released first; otherwise postFrame would be drained by
// two clocks.
void gtkHooksConnectClock(GtkToolkitHooks::State* s) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(s->window));
  if (!clock || clock == s->clock) return;
  if (s->clock) {
    if (g_signal_handler_is_connected(s->clock, s->afterPaintId)) g_signal_handler_disconnect(s->clock, s->afterPaintId);
    g_object_unref(s->clock);
  }
  s->clock = GDK_FRAME_CLOCK(g_object_ref(clock));
  s->afterPaintId = g_signal_connect(clock, "after-paint", G_CALLBACK(gtkHooksAfterPaint), s);
}

void gtkHooksMetricsChanged(GtkToolkitHooks::State* s) {
  if (s->metrics) s->metrics();
}

// Passes on changes only. The state is remembered even without a listener, so a listener set later
// hears nothing until the next change.
void gtkHooksLifecycle(GtkToolkitHooks::State* s, const std::string& state) {
  if (state == s->lastLifecycle) return;
  s->lastLifecycle = state;
  if (s->lifecycle) s->lifecycle(state);
}

// The index keeps two monitors of the same model apart. A monitor without a model name at index 1
// gives "1:".
std::string gtkHooksMonitorId(GdkMonitor* m, int index) {
  const char* model = gdk_monitor_get_model(m);
  return std::to_string(index) + ":" + (model ? model : "");
}

}  // namespace

std::string GtkToolkitHooks::lifecycleOf(GdkWindowState state) {
  // Tested before the focus bit, so a minimised window that still has that bit counts as "hidden".
  if (state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) return "hidden";
  if (state & GDK_WINDOW_STATE_FOCUSED) return "resumed";
  return "inactive";
}

GtkToolkitHooks::GtkToolkitHooks(GtkWindow* window) : state_(std::make_shared<State>()) {
  State* s = state_.get();
  // The reference keeps the GObject valid after the window is destroyed, so the destructor can
  // still ask it about its handlers.
  s->window = GTK_WINDOW(g_object_ref(window));
  GtkWidget* w = GTK_WIDGET(window);
  // The unary plus turns the lambda into a plain function pointer, which the G_CALLBACK cast
  // needs.
  auto onRealize = +[](GtkWidget*, gpointer data) { gtkHooksConnectClock(static_cast<State*>(data)); };
  s->windowHandlers.push_back(g_signal_connect(w, "realize", G_CALLBACK(onRealize), s));
  // A window that is already realized won't send "realize" now, so its clock is connected here.
  if (gtk_widget_get_realized(w)) gtkHooksConnectClock(s);
  auto onConfigure = +[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
    gtkHooksMetricsChanged(static_cast<State*>(data));
    // FALSE lets the event go on to the other handlers; the hooks only watch.
    return FALSE;
  };
  s->windowHandlers.push_back(g_signal_connect(w, "configure-event", G_CALLBACK(onConfigure), s));
  auto onScale = +[](GObject*, GParamSpec*, gpointer data) { gtkHooksMetricsChanged(static_cast<State*>(data)); };
  s->windowHandlers.push_back(g_signal_connect(w, "notify::scale-factor", G_CALLBACK(onScale), s));
  auto onState = +[](GtkWidget*, GdkEventWindowState* e, gpointer data) -> gboolean {
    gtkHooksLifecycle(static_cast<State*>(data), lifecycleOf(e->new_window_state));
    return FALSE;
  };
  s->windowHandlers.push_back(g_signal_connect(w, "window-state-event", G_CALLBACK(onState), s));
  // "detached" is set by this signal only; lifecycleOf never returns it.
  auto onDestroy = +[](GtkWidget*, gpointer data) { gtkHooksLifecycle(static_cast<State*>(data), "detached"); };
  s->windowHandlers.push_back(g_signal_connect(w, "destroy", G_CALLBACK(onDestroy), s));
  s->display = GDK_DISPLAY(g_object_ref(gtk_widget_get_display(w)));
  auto onMonitor = +[](GdkDisplay*, GdkMonitor*, gpointer data) { gtkHooksMetricsChanged(static_cast<State*>(data)); };
  s->displayHandlers.push_back(g_signal_connect(s->display, "monitor-added", G_CALLBACK(onMonitor), s));
  s->displayHandlers.push_back(g_signal_connect(s->display, "monitor-removed", G_CALLBACK(onMonitor), s));
}

GtkToolkitHooks::~GtkToolkitHooks() {
  State* s = state_.get();
  // The print and log handlers are global to the process, so they are taken back before the state
  // they lead to goes.
  if (s->printInstalled) g_set_print_handler(s->previousPrint);
  if (s->gtkLogHandler) g_log_remove_handler("Gtk", s->gtkLogHandler);
  // A destroyed window has already dropped its handlers.
  auto disconnect = [](gpointer instance, gulong id) {
    if (instance && id && g_signal_handler_is_connected(instance, id)) g_signal_handler_disconnect(instance, id);
  };
  if (s->clock) {
    disconnect(s->clock, s->afterPaintId);
    g_object_unref(s->clock);
  }
  for (gulong id : s->windowHandlers) disconnect(s->window, id);
  for (gulong id : s->displayHandlers) disconnect(s->display, id);
  g_object_unref(s->display);
  g_object_unref(s->window);
}

// The handler takes the place of the previous one without calling it, so printed text goes to
// debugPrint alone.
void GtkToolkitHooks::setDebugPrint(std::function<void(const std::optional<std::string>&)> fn) {
  state_->debugPrint = std::move(fn);
  gtkHooksPrintTarget() = state_;
  GPrintFunc previous = g_set_print_handler([](const gchar* text) {
    auto s = gtkHooksPrintTarget().lock();
    if (!s || !s->debugPrint) return;
    if (!text) {
      s->debugPrint(std::nullopt);
      return;
    }
    std::string_view t(text);
    // Removes a single line end: "a\n" becomes "a", and "a\n\n" becomes "a\n".
    if (!t.empty() && t.back() == '\n') t.remove_suffix(1);
    s->debugPrint(std::string(t));
  });
  // Only the first call keeps the previous handler. On a second call, previous is this function's
  // own handler, and restoring that would leave it installed after the destructor.
  if (!state_->printInstalled) {
    state_->previousPrint = previous;
    state_->printInstalled = true;
  }
}

void GtkToolkitHooks::setErrorHook(std::function<void(const std::string&, const std::string&)> fn) {
  state_->errorHook = std::move(fn);
  // One log handler is enough, as it reads errorHook at each message; a later call just swaps the
  // function.
  if (state_->gtkLogHandler) return;
  // GTK reports broken layouts, sizes and drawing as critical messages and warnings.
  state_->gtkLogHandler = g_log_set_handler(
      "Gtk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
      [](const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
        // A raw pointer, valid because the destructor removes this handler before it releases the
        // state.
        auto* s = static_cast<State*>(data);
        if (s->errorHook) s->errorHook(message ? message : "", "");
      },
      state_.get());
}

void GtkToolkitHooks::setUncaughtErrorHandler(std::function<bool(const std::string&, const std::string&)> fn) {
  state_->uncaught = std::move(fn);
  // The sink is not taken back by the destructor, so it holds the state weakly and falls back to
  // the log once that is gone.
  std::weak_ptr<State> weak = state_;
  // Failures of detached tasks are this program's uncaught asynchronous errors.
  setDetachedErrorSink([weak](const std::string& tag, const std::string& what) {
    auto s = weak.lock();
    // True from the handler means the failure is dealt with; false, or no handler, sends it to the
    // log. A tag "audio" arrives as "task audio".
    if (s && s->uncaught && s->uncaught(what, "task " + tag)) return;
    logE(tag, what);
  });
}

void GtkToolkitHooks::setFrameTimingsCallback(std::function<void(const std::vector<FrameTiming>&)> fn) {
  state_->frameTimings = std::move(fn);
}

// The callback runs once, after the next paint. Before the window is realized it waits in
// postFrame, and the realize handler connects the clock that will run it.
void GtkToolkitHooks::addPostFrameCallback(std::function<void()> fn) {
  state_->postFrame.push_back(std::move(fn));
  gtkHooksConnectClock(state_.get());
  // An idle window paints nothing, so a draw is asked for; without it the callback could wait
  // indefinitely.
  if (gtk_widget_get_realized(GTK_WIDGET(state_->window))) gtk_widget_queue_draw(GTK_WIDGET(state_->window));
}

void GtkToolkitHooks::setLifecycleListener(std::function<void(const std::string&)> fn) {
  state_->lifecycle = std::move(fn);
}

void GtkToolkitHooks::setMetricsObserver(std::function<void()> fn) { state_->metrics = std::move(fn); }

// Sizes are in device pixels: a monitor of 1920x1080 at scale 2 is given as 3840x2160. GDK states
// refresh rates in thousandths of a hertz, so 59940 becomes 59.94.
std::vector<ToolkitDisplay> GtkToolkitHooks::displays() {
  std::vector<ToolkitDisplay> out;
  const int n = gdk_display_get_n_monitors(state_->display);
  for (int k = 0; k < n; ++k) {
    GdkMonitor* m = gdk_display_get_monitor(state_->display, k);
    if (!m) continue;
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    const int scale = std::max(1, gdk_monitor_get_scale_factor(m));
    ToolkitDisplay d;
    d.width = static_cast<double>(g.width) * scale;
    d.height = static_cast<double>(g.height) * scale;
    d.pixelRatio = scale;
    d.refreshRate = gdk_monitor_get_refresh_rate(m) / 1000.0;
    out.push_back(d);
  }
  return out;
}

// Empty until the window is realized. If no monitor is found for it, displayRefreshRate keeps its
// default.
std::optional<ToolkitView> GtkToolkitHooks::view() {
  GtkWidget* w = GTK_WIDGET(state_->window);
  if (!gtk_widget_get_realized(w)) return std::nullopt;
  int width = 0, height = 0;
  gtk_window_get_size(state_->window, &width, &height);
  const int scale = std::max(1, gtk_widget_get_scale_factor(w));
  ToolkitView v;
  v.pixelRatio = scale;
  v.physicalWidth = static_cast<double>(width) * scale;
  v.physicalHeight = static_cast<double>(height) * scale;
  if (GdkMonitor* m = gdk_display_get_monitor_at_window(state_->display, gtk_widget_get_window(w))) {
    v.displayRefreshRate = gdk_monitor_get_refresh_rate(m) / 1000.0;
  }
  return v;
}

// Unlike displays(), sizes stay in logical units and the scale is given beside them. primaryId is
// left as it was when GDK names no primary monitor.
ServiceScreens GtkToolkitHooks::screenService() {
  ServiceScreens out;
  GdkMonitor* primary = gdk_display_get_primary_monitor(state_->display);
  const int n = gdk_display_get_n_monitors(state_->display);
  for (int k = 0; k < n; ++k) {
    GdkMonitor* m = gdk_display_get_monitor(state_->display, k);
    if (!m) continue;
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    ServiceDisplay d;
    d.id = gtkHooksMonitorId(m, k);
    d.logicalWidth = g.width;
    d.logicalHeight = g.height;
    d.scale = std::max(1, gdk_monitor_get_scale_factor(m));
    if (m == primary) out.primaryId = d.id;
    out.displays.push_back(std::move(d));
  }
  return out;
}

// Grabs the window on the calling thread and leaves only the PNG encoding to a worker. Without a
// GDK window, when hidden, at zero size or after a failed grab or encoding, the result is empty.
// After the wait it uses only its locals, not the hooks.
Task<std::optional<std::string>> GtkToolkitHooks::captureWindowPng() {
  GtkWidget* w = GTK_WIDGET(state_->window);
  GdkWindow* gw = gtk_widget_get_window(w);
  if (!gw || !gtk_widget_get_visible(w)) co_return std::nullopt;
  const int width = gdk_window_get_width(gw);
  const int height = gdk_window_get_height(gw);
  if (width <= 0 || height <= 0) co_return std::nullopt;
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gw, 0, 0, width, height);
  if (!pixbuf) co_return std::nullopt;
  // The encoding runs on a worker; the pixbuf is not touched here meanwhile.
  auto png = std::make_shared<std::optional<std::string>>();
  std::function<void()> encode = [pixbuf, png] {
    gchar* buffer = nullptr;
    gsize size = 0;
    if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) {
      *png = std::string(buffer, size);
    }
    // buffer is still null after a failed save, which g_free accepts.
    g_free(buffer);
  };
  try {
    Task<void> t = runOnWorker(std::move(encode));
    co_await t;
  } catch (...) {
    // A failure on the worker becomes an empty result, and the pixbuf is still released below.
    png->reset();
  }
  g_object_unref(pixbuf);
  co_return *png;
}

}  // namespace tolvek
