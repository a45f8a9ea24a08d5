// The demo account signed in on the fake homeserver with the services of the Scope, and a themed
// window holding the root overlay: the ground of the people widgets' tests and screenshots.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/task.h"
#include "call/call_controller.h"
#include "call/ringer.h"
#include "core/client/tolvek_client.h"
#include "core/diagnostics/diagnostics.h"
#include "core/diagnostics/telemetry.h"
#include "core/store/secret_store.h"
#include "demo_world.h"
#include "fake_homeserver.h"
#include "l10n/l10n_choice.h"
#include "support/temp_dir.h"
#include "ui/components/providers.h"
#include "ui/components/scope.h"
#include "ui/ui_test_util.h"
#include "ui/widget_driver.h"
#include "update/update_controller.h"

namespace tolvek::uitest {

// Members are built in the order they are declared, and the order matters: the server is seeded
// before the client exists, clientPtr is set before the reference client is bound to it, and the
// Scope comes after the services it is made from. Destruction runs the other way, so the window
// goes first, while the services are still there.
struct PeopleApp {
  fake::FakeHomeserver hs{0, std::string(demo::kDemoServerName)};
  demo::DemoWorld world;
  TempDir data, cache;
  MemorySecretStore secrets;
  std::unique_ptr<TolvekClient> clientPtr;
  TolvekClient& client;
  CallController call{client};
  Ringer ringer{client, call};
  UpdateController updater;
  Telemetry telemetry;
  Diagnostics diagnostics{data.path(), nullptr, &telemetry};
  Scope scope{client, call, ringer, updater, diagnostics};
  ThemedWindow win;

  explicit PeopleApp(AppLocale lang = AppLocale::pt)
      : world(seed(hs)), clientPtr(std::make_unique<TolvekClient>(data.path(), cache.path(), secrets)),
        client(*clientPtr) {
    Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
    runUntilComplete(client.open());
    runUntilComplete(client.setLocale(lang));
    runUntilComplete(client.login(hs.baseUrl(), std::string(demo::kDemoUsername), std::string(demo::kDemoPassword)),
                     30000);
    // Login alone is not enough: the tests read rooms at once, so the constructor also waits for a
    // connection and a stored sync position.
    waitFor([&] { return client.connection() == Connection::online && client.store.nextBatch(); }, 30000);
    provide(*win.layer, scope);
  }
  ~PeopleApp() {
    // Takes the widgets down and runs what the main loop still holds before any member is
    // destroyed, so that late callbacks find the client and the call controller alive.
    win.layer->setBase(nullptr);
    settle();
  }

  // Static, because it runs in the initializer list, before the object is complete.
  static demo::DemoWorld seed(fake::FakeHomeserver& hs) {
    demo::DemoWorldOptions o;
    o.nowMs = nowMs();
    return demo::seedDemoWorld(hs, o);
  }

  std::string labels() { return labelsBelow(*win.layer); }
  bool shows(const std::string& text) { return labels().find(text) != std::string::npos; }
  Gtk::Widget& named(const std::string& name) {
    Gtk::Widget* w = findByName(*win.layer, name);
    if (!w) throw std::runtime_error("no widget named " + name + " in:\n" + labels());
    return *w;
  }
  std::string lang() const { return l10nIsPt() ? "pt" : "en"; }
};

}  // namespace tolvek::uitest
