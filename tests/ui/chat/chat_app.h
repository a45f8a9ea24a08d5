// The demo account signed in on the fake homeserver, the root view showing the shell: the world
// of the chat view's display tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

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
#include "shell/nav.h"
#include "support/temp_dir.h"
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

// Lets the lazy list lay out and fill what came into reach.
inline void layout(LazyList& list) {
  for (int i = 0; i < 6; ++i) {
    uitest::settle();
    list.layoutNow();
  }
  uitest::settle();
}

// The demo account signed in, the root view showing the shell.
struct ChatApp {
  fake::FakeHomeserver hs{0, std::string(demo::kDemoServerName)};
  demo::DemoWorld world;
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

  ChatApp(AppLocale lang, int width = 1120, int height = 740) {
    demo::DemoWorldOptions options;
    options.nowMs = 1797861600000;
    world = demo::seedDemoWorld(hs, options);
    loadFontConfig(TOLVEK_FONTS_CONF);
    Theme::instance();
    Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
    runUntilComplete(client.open());
    runUntilComplete(client.setLocale(lang));
    runUntilComplete(client.login(hs.baseUrl(), std::string(demo::kDemoUsername), std::string(demo::kDemoPassword)));
    uitest::waitFor([&] { return client.orderedGroups().size() == world.groupIds.size(); });
    window.add(*root);
    app = std::make_unique<TolvekApp>(Scope{client, call, ringer, updater, diagnostics}, window, *root);
    uitest::showAndWait(window, width, height);
    uitest::settle();
  }
  ~ChatApp() {
    app.reset();
    client.stopSync();
  }
  Shell& shell() { return *dynamic_cast<Shell*>(uitest::findByName(*root, "shell")); }
  ChatView* chat() { return dynamic_cast<ChatView*>(uitest::findByName(*root, "room-pane")); }
  void relayout() {
    uitest::settle();
    shell().rebuildNow();
    uitest::settle();
    if (auto* c = chat()) layout(c->timeline());
  }
  // The joined room with the most messages.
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
  // Someone else who is in the room.
  std::string otherMember(const std::string& roomId) {
    for (const auto& m : client.room(roomId)->timeline)
      if (m.sender != client.myUserId() && !m.sender.empty()) return m.sender;
    return {};
  }
};

}  // namespace tolvek
