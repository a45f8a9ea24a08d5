// The sign-in screens' widget tests: the program's root view with real services on a fake
// homeserver in this process, driven with key and pointer events.
#pragma once

#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app_harness.h"
#include "base/task.h"
#include "call/call_controller.h"
#include "call/ringer.h"
#include "core/api/api.h"
#include "core/client/tolvek_client.h"
#include "core/diagnostics/diagnostics.h"
#include "core/diagnostics/telemetry.h"
#include "core/store/secret_store.h"
#include "fake_homeserver.h"
#include "l10n/l10n_choice.h"
#include "support/temp_dir.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/scope.h"
#include "ui/shell/tolvek_app.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme.h"
#include "ui_test_util.h"
#include "update/update_controller.h"

namespace tolvek::uitest {

#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

// The GdkWindow that receives widget's pointer events (its own, or the input window it owns).
inline GdkWindow* eventWindowOf(Gtk::Widget& w) {
  GdkWindow* parent = gtk_widget_get_window(w.gobj());
  if (!parent || gtk_widget_get_has_window(w.gobj())) return parent;
  for (GList* l = gdk_window_peek_children(parent); l; l = l->next) {
    gpointer data = nullptr;
    gdk_window_get_user_data(GDK_WINDOW(l->data), &data);
    if (data == w.gobj() && gdk_window_is_visible(GDK_WINDOW(l->data))) return GDK_WINDOW(l->data);
  }
  return parent;
}

// A click in the middle of widget, as the display server would deliver it.
inline bool click(Gtk::Widget& w) {
  GdkWindow* win = eventWindowOf(w);
  if (!win) return false;
  double x = w.get_allocated_width() / 2.0, y = w.get_allocated_height() / 2.0;
  if (win == gtk_widget_get_window(w.gobj()) && !gtk_widget_get_has_window(w.gobj())) {
    Gtk::Allocation a = w.get_allocation();
    x += a.get_x();
    y += a.get_y();
  }
  return pressButton(win, x, y);
}

// Types text with key events into whatever has the keyboard focus in widget's window.
inline void typeText(Gtk::Widget& anyInWindow, const std::string& text) {
  for (gunichar c : Glib::ustring(text)) sendKey(anyInWindow, gdk_unicode_to_keyval(c));
}

// Clicks a field, empties it with the keyboard and types text into it.
inline void fillField(Gtk::Widget& entry, const std::string& text) {
  click(entry);
  settle();
  sendKey(entry, GDK_KEY_a, GDK_CONTROL_MASK);
  sendKey(entry, GDK_KEY_BackSpace);
  typeText(entry, text);
}

// The signed-out program on a display, with problem reports reaching the server.
struct SigninApp : AppHarness {
  // server: what TOLVEK_HOMESERVER names (the fake homeserver when empty).
  explicit SigninApp(AppLocale lang, std::string server = "") {
    setenv("TOLVEK_HOMESERVER", server.empty() ? hs.baseUrl().c_str() : server.c_str(), 1);
    prepare(lang);
    diagnostics.reportSender = [this](Json report) { return send(std::move(report)); };
    diagnostics.userReportSender = [this](Json report) { return sendWithId(std::move(report)); };
    showRoot(1120, 740);
    // The window has the keyboard focus, as the desktop would give it.
    activate();
    settle();
  }
  ~SigninApp() {
    app.reset();
    unsetenv("TOLVEK_HOMESERVER");
  }
  Task<void> send(Json report) { co_await client.api().sendDiagnostics(report.as_object()); }
  Task<std::string> sendWithId(Json report) { co_return co_await client.api().sendDiagnosticsWithId(report.as_object()); }

  std::string home() {
    Gtk::Widget* base = root->base();
    return base ? base->get_name() : "";
  }
  Gtk::Entry& entry(const std::string& name) { return dynamic_cast<Gtk::Entry&>(named(name)); }
  Gtk::Button& button(const std::string& name) { return dynamic_cast<Gtk::Button&>(named(name)); }
  std::string labels() { return labelsBelow(*root); }
  bool shows(const std::string& text) { return labels().find(text) != std::string::npos; }
  bool waitShows(const std::string& text, int ms = 15000) {
    return waitFor([&] { return shows(text); }, ms);
  }
  // The inline error of the current page is on show.
  bool findErrorLine() { return findByName(*root, "error-line") != nullptr; }
  std::string lang() const { return l10nIsPt() ? "pt" : "en"; }
};

}  // namespace tolvek::uitest
