// The whole program on a display for widget tests: the fake homeserver, the client and the
// services the root view finds through Scope, a window holding the root overlay, and the root view
// once shown. `DemoApp` adds the demo world, signed in as the demo account.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/files.h"
#include "base/task.h"
#include "call/call_controller.h"
#include "call/ringer.h"
#include "core/client/tolvek_client.h"
#include "core/diagnostics/diagnostics.h"
#include "core/diagnostics/telemetry.h"
#include "core/model/room.h"
#include "core/store/secret_store.h"
#include "demo_world.h"
#include "fake_homeserver.h"
#include "l10n/l10n_choice.h"
#include "notify/notifications.h"
#include "support/temp_dir.h"
#include "shell/nav.h"
#include "ui/chat/chat_view.h"
#include "ui/components/lazy_list.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/scope.h"
#include "ui/shell/shell_screen.h"
#include "ui/shell/tolvek_app.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme.h"
#include "ui_test_util.h"
#include "update/update_controller.h"

namespace tolvek {

#ifndef REQUIRE_DISPLAY
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"
#endif

// Lets the lazy list lay out and fill what came into reach.
inline void layout(LazyList& list) {
  for (int i = 0; i < 6; ++i) {
    uitest::settle();
    list.layoutNow();
  }
  uitest::settle();
}

struct AppHarness {
  fake::FakeHomeserver hs;
  TempDir data, cache;
  MemorySecretStore secrets;
  TolvekClient client{data.path(), cache.path(), secrets};
  CallController call{client};
  Ringer ringer{client, call};
  UpdateController updater;
  Telemetry telemetry;
  Diagnostics diagnostics{data.path(), nullptr, &telemetry};
  Gtk::Window window;
  OverlayLayer* root = Gtk::manage(new OverlayLayer);
  std::unique_ptr<TolvekApp> app;

  explicit AppHarness(std::string serverName = "tolvek.test") : hs(0, std::move(serverName)) {}
  ~AppHarness() {
    app.reset();
    client.stopSync();
    // A setting written last may still be on its way to the data folder: a write left on the worker
    // would finish after the loop stops and hold its chain of waiting tasks forever.
    runUntilComplete(flushFileWrites());
    if (notifications_) {
      // The desktop sink may still be connecting: let it finish before the service goes.
      uitest::waitFor([] { return Notifications::instance()->sink().initialised(); }, 2000);
      stopNotifications();
    }
  }
  AppHarness(const AppHarness&) = delete;
  AppHarness& operator=(const AppHarness&) = delete;

  // Fonts, theme and no animations, as the program sets them; the client's store opened in the
  // language.
  void prepare(AppLocale lang) {
    loadFontConfig(TOLVEK_FONTS_CONF);
    Theme::instance();
    Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
    runUntilComplete(client.open());
    runUntilComplete(client.setLocale(lang));
  }
  // The notification service runs as it does in the program (stopped when the harness goes).
  void runNotifications() {
    startNotifications(client, ringer);
    notifications_ = true;
  }
  // The root view on the window, shown at the size.
  void showRoot(int width, int height) {
    window.add(*root);
    app = std::make_unique<TolvekApp>(Scope{client, call, ringer, updater, diagnostics}, window, *root);
    uitest::showAndWait(window, width, height);
    uitest::settle();
  }
  // The window gets the keyboard focus, as when the user brings it to the front.
  void activate() {
    GdkEvent* e = gdk_event_new(GDK_FOCUS_CHANGE);
    e->focus_change.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
    e->focus_change.send_event = TRUE;
    e->focus_change.in = TRUE;
    gtk_widget_send_focus_change(GTK_WIDGET(window.gobj()), e);
    gdk_event_free(e);
  }

  Gtk::Widget* find(const std::string& name) { return uitest::findByName(*root, name); }
  Gtk::Widget& named(const std::string& name) {
    Gtk::Widget* w = find(name);
    if (!w) throw std::runtime_error("no widget named " + name + " in:\n" + uitest::labelsBelow(*root));
    return *w;
  }
  bool visible(const std::string& name) {
    Gtk::Widget* w = find(name);
    return w && w->get_mapped();
  }
  Shell& shell() {
    auto* s = dynamic_cast<Shell*>(find("shell"));
    if (!s) throw std::runtime_error("no shell on screen: " + (root->base() ? root->base()->get_name() : ""));
    return *s;
  }
  ChatView* chat() { return dynamic_cast<ChatView*>(find("room-pane")); }
  // Lets the shell and the open room's timeline lay out what the last event changed.
  void relayout() {
    uitest::settle();
    shell().rebuildNow();
    uitest::settle();
    if (auto* c = chat()) layout(c->timeline());
  }

 private:
  bool notifications_ = false;
};

// The demo account signed in on the demo world, the root view showing the shell (or, with the
// e-mail unverified, the verification screen).
struct DemoApp : AppHarness {
  struct Options {
    AppLocale lang = AppLocale::pt;
    int width = 1120, height = 740;
    bool verified = true;
    bool notifications = false;
    // Changes the server's world before the account signs in.
    std::function<void(DemoApp&)> beforeLogin;
  };

  demo::DemoWorld world;

  explicit DemoApp(const Options& o) : AppHarness(std::string(demo::kDemoServerName)) {
    demo::DemoWorldOptions options;
    options.nowMs = 1797861600000;
    world = demo::seedDemoWorld(hs, options);
    hs.account(world.demoUserId)->emailVerified = o.verified;
    if (o.beforeLogin) o.beforeLogin(*this);
    prepare(o.lang);
    runUntilComplete(client.login(hs.baseUrl(), std::string(demo::kDemoUsername), std::string(demo::kDemoPassword)));
    if (o.verified) uitest::waitFor([&] { return client.orderedGroups().size() == world.groupIds.size(); });
    if (o.notifications) runNotifications();
    showRoot(o.width, o.height);
  }

  // The joined text channel with the most messages.
  std::string busiestRoom() {
    std::string best;
    size_t most = 0;
    for (const auto& id : world.textChannelIds) {
      auto room = client.room(id);
      if (room && room->timeline.size() > most) {
        most = room->timeline.size();
        best = id;
      }
    }
    return best;
  }
  // Someone else who wrote in the room.
  std::string otherMember(const std::string& roomId) {
    for (const auto& m : client.room(roomId)->timeline)
      if (m.sender != client.myUserId() && !m.sender.empty()) return m.sender;
    return {};
  }
};

}  // namespace tolvek
