/*
 * Ties a window to the full-screen singleton and to the navigation keys, and bundles both in one
 * handle whose release undoes them. The singleton receives a raw pointer to the operations object,
 * which the handle owns.
 */
#include "ui/shell/window_chrome.h"

#include <memory>

#include "shell/chrome_attachment.h"
#include "shell/nav.h"
#include "shell/rail_shortcuts.h"
#include "shell/window_fullscreen.h"
#include "ui/components/key_events.h"

namespace tolvek {

namespace {

class GtkWindowOps final : public WindowManagerOps {
 public:
  explicit GtkWindowOps(Gtk::Window& window) : window_(window) {}
  bool isFullscreen() const override { return state() & GDK_WINDOW_STATE_FULLSCREEN; }
  bool isMaximized() const override { return window_.is_maximized(); }
  void setFullscreen(bool on) override {
    if (on) {
      window_.fullscreen();
    } else {
      window_.unfullscreen();
    }
  }
  void maximize() override { window_.maximize(); }

 private:
  int state() const {
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window_.gobj()));
    // Before the window is realized there is no GdkWindow, so the state reads as 0, not
    // full-screen.
    return w ? gdk_window_get_state(w) : 0;
  }
  Gtk::Window& window_;
};

// Holds the key handler and the window operations until the subscription ends.
struct Chrome {
  std::unique_ptr<GtkWindowOps> ops;
  Subscription keys;
  // This body runs before the members are destroyed, so the singleton lets go of ops while it
  // still exists.
  ~Chrome() { WindowFullscreen::instance().uninstall(ops.get()); }
};

}  // namespace

std::shared_ptr<void> installWindowChrome(Gtk::Window& window) {
  auto chrome = std::make_shared<Chrome>();
  chrome->ops = std::make_unique<GtkWindowOps>(window);
  WindowFullscreen::instance().install(chrome->ops.get());
  chrome->keys = addWindowKeyHandler(window, [](const KeyPress& press) {
    // The navigation state is looked up at each key press, so a shell rebuilt after installation
    // is still followed.
    return handleChromeKey(press, ChromeAttachment::instance().nav());
  });
  return chrome;
}

}  // namespace tolvek
