// The sidebar with 500 direct conversations: a sync that brings one message into one of them.
// Counted: the rows rebuilt per sync (only that room's row should be), the sidebar's own work
// in the client's notifications, and the main-thread work of the frame drawn after it (layout and
// paint, from the frame clock's update phase to its after-paint). Needs a display:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/tolvek_bench --benchmark_filter=Sidebar
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include "base/json.h"
#include "base/task.h"
#include "call/call_controller.h"
#include "call/ringer.h"
#include "core/client/tolvek_client.h"
#include "core/diagnostics/diagnostics.h"
#include "core/diagnostics/telemetry.h"
#include "core/store/secret_store.h"
#include "fake_homeserver.h"
#include "l10n/l10n_choice.h"
#include "shell/sidebar_model.h"
#include "shell/sidebar_rooms.h"
#include "shell/sidebar_nav.h"
#include "support/temp_dir.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/providers.h"
#include "ui/components/scope.h"
#include "ui/shell/sidebar.h"
#include "ui/theme/theme.h"
#include "update/update_controller.h"

using namespace tolvek;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kRooms = 500;

bool sidebarDisplayReady() {
  static bool ready = [] {
    if (!gtk_init_check(nullptr, nullptr)) return false;
    Gtk::Main::init_gtkmm_internals();
    return true;
  }();
  return ready;
}

template <typename Done>
void spinUntil(Done done) {
  while (!done()) Gtk::Main::iteration(true);
}

// The navigation of a shell that shows the home section with no room open.
class HomeNav : public SidebarNav {
 public:
  std::optional<std::string> selectedRoom() const override { return std::nullopt; }
  int section() const override { return 0; }
  void openRoom(const std::string&) override {}
  void openFriends(int) override {}
  void touch() override { n_.notifyListeners(); }
  Subscription listen(std::function<void()> fn) const override { return n_.listen(std::move(fn)); }

 private:
  ChangeNotifier n_;
};

struct SidebarScene {
  fake::FakeHomeserver hs;
  std::string me;
  std::vector<std::string> peers, rooms;
  TempDir data, cache;
  MemorySecretStore secrets;
  TolvekClient client{data.path(), cache.path(), secrets};
  CallController call{client};
  Ringer ringer{client, call};
  UpdateController updater;
  Telemetry telemetry;
  Diagnostics diagnostics{data.path(), nullptr, &telemetry};
  Scope scope{client, call, ringer, updater, diagnostics};
  HomeNav nav;
  Gtk::Window window;
  OverlayLayer* layer = nullptr;
  Sidebar* sidebar = nullptr;
  // Time inside the notifications, bracketed by listeners around the sidebar's own.
  Steady::time_point handlerStart;
  Steady::duration handlers{}, roomHandlers{};
  int64_t roomEvents = 0, notifies = 0;
  Subscriptions brackets;
  // The first frame after a change: from its update phase to its after-paint.
  bool watchFrame = false;
  Steady::time_point frameStart;
  Steady::duration frame{};
  bool frameDone = false;

  SidebarScene() {
    me = hs.addAccount("me", "pw", "Me");
    JsonObject direct;
    for (int i = 0; i < kRooms; ++i) {
      const std::string peer = hs.addAccount("p" + std::to_string(i), "pw", "Pessoa " + std::to_string(i));
      const std::string room = hs.createRoom(me);
      hs.setMembership(room, peer, "join");
      hs.sendText(room, peer, "olá " + std::to_string(i));
      direct[peer] = JsonArray{Json(room)};
      peers.push_back(peer);
      rooms.push_back(room);
    }
    hs.setAccountData(me, "m.direct", Json(direct));
    runUntilComplete(client.open());
    runUntilComplete(client.login(hs.baseUrl(), "me", "pw"), 120000);
    spinUntil([&] { return client.connection() == Connection::online && client.rooms().size() >= size_t(kRooms); });
    // A saved order over every room: a new message moves no row.
    runUntilComplete(client.setDmOrder(rooms));

    Theme::instance();
    // Listeners before the sidebar's start the clock; listeners after it stop it.
    brackets += client.roomChanged().listen([this](const std::string&) {
      ++roomEvents;
      handlerStart = Steady::now();
    });
    brackets += client.listen([this] {
      ++notifies;
      handlerStart = Steady::now();
    });
    layer = Gtk::manage(new OverlayLayer);
    provide(*layer, scope);
    window.add(*layer);
    sidebar = Gtk::manage(new Sidebar(client, nav));
    sidebar->set_size_request(240, -1);
    layer->setBase(sidebar);
    brackets += client.roomChanged().listen([this](const std::string&) {
      roomHandlers += Steady::now() - handlerStart;
      handlers += Steady::now() - handlerStart;
    });
    brackets += client.listen([this] { handlers += Steady::now() - handlerStart; });
    window.set_default_size(312, 900);
    window.show_all();
    GdkFrameClock* fc = gdk_window_get_frame_clock(window.get_window()->gobj());
    g_signal_connect(fc, "update", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                       auto* s = static_cast<SidebarScene*>(self);
                       if (s->watchFrame && !s->frameDone) s->frameStart = Steady::now();
                     }), this);
    g_signal_connect(fc, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                       auto* s = static_cast<SidebarScene*>(self);
                       if (s->watchFrame && !s->frameDone && s->frameStart != Steady::time_point{}) {
                         s->frame = Steady::now() - s->frameStart;
                         s->frameDone = true;
                       }
                     }), this);
    spinUntil([&] { return sidebar->model().ids().size() == size_t(kRooms); });
    for (int i = 0; i < 20; ++i) Gtk::Main::iteration(false);
  }

  // One message into room i; returns when the frame after it was painted.
  void oneSync(int i, int n) {
    const std::string& room = rooms[size_t(i)];
    const std::string text = "nova " + std::to_string(n);
    handlers = {};
    roomHandlers = {};
    frameDone = false;
    frameStart = {};
    watchFrame = true;
    hs.sendText(room, peers[size_t(i)], text);
    spinUntil([&] {
      const SidebarRow* row = sidebar->model().row(room);
      return row && row->preview.find(text) != std::string::npos;
    });
    sidebar->queue_draw();
    spinUntil([&] { return frameDone; });
    watchFrame = false;
  }
};

void BM_SidebarOneRoomSync(benchmark::State& state) {
  if (!sidebarDisplayReady()) {
    state.SkipWithError("no display");
    return;
  }
  SidebarScene scene;
  int n = 0;
  // One sync first: the first one after sign-in announces every room.
  scene.oneSync(0, n++);
  int64_t rebuilt = 0, syncs = 0;
  std::vector<double> sidebarMs, frameMs, totalMs;
  for (auto _ : state) {
    const int64_t before = scene.sidebar->rowsBuilt();
    scene.oneSync((n * 37) % kRooms, n);
    ++n;
    rebuilt += scene.sidebar->rowsBuilt() - before;
    ++syncs;
    const double h = std::chrono::duration<double, std::milli>(scene.handlers).count();
    const double f = std::chrono::duration<double, std::milli>(scene.frame).count();
    sidebarMs.push_back(h);
    frameMs.push_back(f);
    totalMs.push_back(h + f);
    state.SetIterationTime((h + f) / 1000.0);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["rows_rebuilt_per_sync"] = double(rebuilt) / double(syncs);
  state.counters["sidebar_ms_median"] = median(sidebarMs);
  state.counters["frame_ms_median"] = median(frameMs);
  state.counters["total_ms_median"] = median(totalMs);
  state.counters["total_ms_worst"] = *std::max_element(totalMs.begin(), totalMs.end());
  state.counters["room_events"] = double(scene.roomEvents);
  state.counters["notifies"] = double(scene.notifies);
}

}  // namespace

BENCHMARK(BM_SidebarOneRoomSync)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
