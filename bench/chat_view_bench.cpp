// The chat view on a display, against the fake homeserver.
// ChatViewOpen: a room of 60 messages opened to its first complete frame (the timeline's rows laid
// out over the viewport and painted). Counted: the main thread's work from the view's construction
// to that frame's after-paint, that is the time the main loop did not spend waiting in poll.
// ChatViewSwitch: two rooms of 60 messages, the view of one replaced by the view of the other, as
// the shell does on a room change (the old view is hidden at once, and taken out of the window and
// destroyed at low priority after the new one's first frame). Counted: the main thread's work from
// hiding the old view to the new one's first complete frame (and the main thread's processor
// time over the same span); and apart, the work the main loop does after that frame until it is
// idle (the rows built beyond the viewport, the old view's teardown).
// ChatViewScroll: a history of 5,000 loaded messages scrolled from the newest end to the oldest,
// 300 px per frame. Counted: the most live rows at any frame, each frame's main-thread work (the
// scroll step and the frame from its update phase to its after-paint), and the resident memory
// before the room opens, with it open, and after the scroll. Needs a display:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/tolvek_bench --benchmark_filter=ChatView
#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtkmm.h>
#include <unistd.h>

#include "base/task.h"
#include "call/call_controller.h"
#include "call/ringer.h"
#include "core/client/tolvek_client.h"
#include "core/diagnostics/diagnostics.h"
#include "core/diagnostics/telemetry.h"
#include "core/model/room.h"
#include "core/store/secret_store.h"
#include "fake_homeserver.h"
#include "support/temp_dir.h"
#include "ui/chat/chat_view.h"
#include "ui/components/after_frame.h"
#include "ui/components/lazy_list.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/providers.h"
#include "ui/components/scope.h"
#include "ui/theme/theme.h"
#include "update/update_controller.h"

using namespace tolvek;
using Steady = std::chrono::steady_clock;

namespace {

bool chatDisplayReady() {
  static bool ready = [] {
    if (!gtk_init_check(nullptr, nullptr)) return false;
    Gtk::Main::init_gtkmm_internals();
    return true;
  }();
  return ready;
}

// The time the main loop spends blocked in poll: what is not work.
Steady::duration& pollTime() {
  static Steady::duration total{};
  return total;
}
gint timedPoll(GPollFD* fds, guint n, gint timeout) {
  const auto start = Steady::now();
  const gint r = g_poll(fds, n, timeout);
  pollTime() += Steady::now() - start;
  return r;
}
void installTimedPoll() {
  static bool done = false;
  if (done) return;
  g_main_context_set_poll_func(g_main_context_default(), timedPoll);
  done = true;
}

// Main-thread work since a start: the wall time less the time spent waiting in poll.
// The processor time the calling thread has used, in ms: unlike the time out of poll, it leaves
// out the turns the system gives other processes and the waits for the X server's replies.
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Main-thread work since a start: the wall time less the time spent waiting in poll; and apart,
// the processor time the thread used.
struct WorkClock {
  Steady::time_point start = Steady::now();
  Steady::duration polled = pollTime();
  double cpuStart = threadCpuMs();
  double ms() const {
    return std::chrono::duration<double, std::milli>((Steady::now() - start) - (pollTime() - polled)).count();
  }
  double cpuMs() const { return threadCpuMs() - cpuStart; }
};

template <typename Done>
void spinUntil(Done done) {
  while (!done()) Gtk::Main::iteration(true);
}

double residentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Widgets at and below w, the containers' internal children included.
size_t widgetsIn(GtkWidget* w) {
  size_t n = 1;
  if (GTK_IS_CONTAINER(w))
    gtk_container_forall(GTK_CONTAINER(w), +[](GtkWidget* child, gpointer count) {
      *static_cast<size_t*>(count) += widgetsIn(child);
    }, &n);
  return n;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(double(v.size() - 1) * p + 0.5))];
}

struct ChatScene {
  fake::FakeHomeserver hs;
  std::string me, peer, roomId;
  std::vector<std::string> rooms;  // roomId first
  TempDir data, cache;
  MemorySecretStore secrets;
  TolvekClient client{data.path(), cache.path(), secrets};
  CallController call{client};
  Ringer ringer{client, call};
  UpdateController updater;
  Telemetry telemetry;
  Diagnostics diagnostics{data.path(), nullptr, &telemetry};
  Scope scope{client, call, ringer, updater, diagnostics};
  Gtk::Window window;
  OverlayLayer* layer = nullptr;
  Gtk::Box* host = nullptr;
  ChatView* view = nullptr;
  // The frames: set at each after-paint; the phases of the last one.
  int64_t paints = 0;
  Steady::time_point updateAt;
  Steady::duration lastFrame{};
  double constructMs = 0;  // of the last open(): building the view, before any frame
  double openCpuMs = 0;    // of the last open(): the main thread's processor time to its frame

  // `roomCount` rooms with `messages` messages each from two people, everything loaded into the
  // client.
  explicit ChatScene(int messages, int roomCount = 1) {
    me = hs.addAccount("me", "pw", "Me");
    peer = hs.addAccount("ana", "pw", "Ana");
    for (int r = 0; r < roomCount; ++r) {
      const std::string id = hs.createRoom(me);
      hs.setMembership(id, peer, "join");
      for (int i = 0; i < messages; ++i) {
        std::string body = "mensagem " + std::to_string(i) + ": ";
        // Lines of different lengths, some with markdown, some wrapping.
        for (int w = 0; w < 3 + (i * 7 + r) % 40; ++w) body += (w % 9 == 4) ? "**forte** " : "palavra ";
        hs.sendText(id, i % 3 == 0 ? me : peer, body);
      }
      rooms.push_back(id);
    }
    roomId = rooms.front();
    runUntilComplete(client.open());
    runUntilComplete(client.login(hs.baseUrl(), "me", "pw"), 120000);
    spinUntil([&] {
      if (client.connection() != Connection::online) return false;
      for (const auto& id : rooms)
        if (!client.room(id)) return false;
      return true;
    });
    // The whole history in memory, as after scrolling up through it.
    for (const auto& id : rooms) {
      for (;;) {
        auto room = client.room(id);
        if (!room || int(room->timeline.size()) >= messages || !(room->hasMore || room->prevBatch)) break;
        if (runUntilComplete(client.loadMore(id), 60000) == 0) break;
      }
    }
    Theme::instance();
    layer = Gtk::manage(new OverlayLayer);
    provide(*layer, scope);
    // The shell's main pane: the host of the open room's view.
    host = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    layer->setBase(host);
    window.add(*layer);
    window.set_default_size(1000, 800);
    window.show_all();
    GdkFrameClock* fc = gdk_window_get_frame_clock(window.get_window()->gobj());
    g_signal_connect(fc, "update", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                       static_cast<ChatScene*>(self)->updateAt = Steady::now();
                     }), this);
    g_signal_connect(fc, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                       auto* s = static_cast<ChatScene*>(self);
                       if (s->updateAt != Steady::time_point{}) s->lastFrame = Steady::now() - s->updateAt;
                       s->updateAt = {};
                       ++s->paints;
                     }), this);
    for (int i = 0; i < 20; ++i) Gtk::Main::iteration(false);
    installTimedPoll();
  }

  size_t loaded() const { return client.room(roomId)->timeline.size(); }

  // Builds the view of a room in place of the one shown (dropped with it) and returns when the
  // first frame that shows its rows over the viewport is painted; the main thread's work until then.
  double open() { return open(roomId); }
  double open(const std::string& id) {
    const WorkClock work;
    // The view it replaces is hidden first, then taken out and destroyed at low priority once the
    // new one's frame is drawn, as the shell retires the pane of the room it leaves.
    if (view) {
      view->set_no_show_all(true);
      view->hide();
      retire(view);
    }
    view = Gtk::manage(new ChatView(scope, client.room(id)));
    host->pack_start(*view, Gtk::PACK_EXPAND_WIDGET);
    view->show();
    constructMs = work.ms();
    const int64_t before = paints;
    spinUntil([&] {
      if (paints == before) return false;
      const LazyList& list = view->timeline();
      // Rows live and the canvas as tall as they need: the list has laid them out.
      return list.liveRows() > 0 && list.get_vadjustment()->get_upper() > list.get_vadjustment()->get_page_size() * 0.9;
    });
    openCpuMs = work.cpuMs();
    return work.ms();
  }

  // The main thread's work until the main loop has nothing left to do (bounded: a spinner or the
  // typing dots may keep asking for frames).
  double settle() {
    const WorkClock work;
    for (int i = 0; i < 500 && g_main_context_pending(nullptr); ++i) Gtk::Main::iteration(false);
    return work.ms();
  }

  void close() {
    destroyRetired();
    if (view) {
      host->remove(*view);
      delete view;
    }
    view = nullptr;
    for (int i = 0; i < 10; ++i) Gtk::Main::iteration(false);
  }

  // Views taken out of the window, waiting for their low-priority teardown after the next frame.
  std::vector<Gtk::Widget*> retired;
  AfterFrame retireWait;
  void retire(Gtk::Widget* old) {
    retired.push_back(old);
    if (!retireWait.pending()) retireWait.start(*layer, Glib::PRIORITY_LOW, [this] { destroyRetired(); });
  }
  void destroyRetired() {
    retireWait.cancel();
    // Out of their container, managed widgets are ours to delete.
    for (Gtk::Widget* w : std::exchange(retired, {})) {
      host->remove(*w);
      delete w;
    }
  }

  // One scroll step of `by` px towards the oldest end, up to the frame that shows it; the work.
  double scrollStep(double by) {
    const WorkClock work;
    auto adj = view->timeline().get_vadjustment();
    const int64_t before = paints;
    adj->set_value(std::max(adj->get_lower(), adj->get_value() - by));
    spinUntil([&] { return paints > before; });
    return work.ms();
  }
};

void BM_ChatViewOpen(benchmark::State& state) {
  if (!chatDisplayReady()) {
    state.SkipWithError("no display");
    return;
  }
  ChatScene scene(60);
  std::vector<double> ms, construct;
  for (auto _ : state) {
    const double work = scene.open();
    ms.push_back(work);
    construct.push_back(scene.constructMs);
    state.SetIterationTime(work / 1000.0);
    scene.close();
  }
  state.counters["messages"] = double(scene.loaded());
  state.counters["first_frame_work_ms_median"] = percentile(ms, 0.5);
  state.counters["first_frame_work_ms_worst"] = percentile(ms, 1.0);
  state.counters["construct_ms_median"] = percentile(construct, 0.5);
}

void BM_ChatViewSwitch(benchmark::State& state) {
  if (!chatDisplayReady()) {
    state.SkipWithError("no display");
    return;
  }
  ChatScene scene(60, 2);
  scene.open(scene.rooms[0]);
  scene.settle();
  std::vector<double> ms, cpu, after;
  size_t shown = 1;
  for (auto _ : state) {
    shown = 1 - shown;
    const double work = scene.open(scene.rooms[shown]);
    ms.push_back(work);
    cpu.push_back(scene.openCpuMs);
    state.SetIterationTime(work / 1000.0);
    after.push_back(scene.settle());
  }
  // What the last view built: its widgets, and those of its timeline rows on average.
  const LazyList& list = scene.view->timeline();
  size_t rowWidgets = 0;
  for (const auto& key : list.keys())
    if (Gtk::Widget* row = list.rowOf(key)) rowWidgets += widgetsIn(row->gobj());
  state.counters["view_widgets"] = double(widgetsIn(GTK_WIDGET(scene.view->gobj())));
  state.counters["widgets_per_row"] = double(rowWidgets) / double(std::max<size_t>(1, list.liveRows()));
  scene.close();
  state.counters["messages"] = double(scene.client.room(scene.rooms[1])->timeline.size());
  state.counters["switch_work_ms_median"] = percentile(ms, 0.5);
  state.counters["switch_work_ms_worst"] = percentile(ms, 1.0);
  state.counters["switch_cpu_ms_median"] = percentile(cpu, 0.5);
  state.counters["after_frame_work_ms_median"] = percentile(after, 0.5);
}

void BM_ChatViewScroll(benchmark::State& state) {
  if (!chatDisplayReady()) {
    state.SkipWithError("no display");
    return;
  }
  const double before = residentMb();
  ChatScene scene(5000);
  const double loaded = residentMb();
  for (auto _ : state) {
    scene.open();
    const double open = residentMb();
    std::vector<double> work, frames;
    size_t maxLive = 0;
    auto adj = scene.view->timeline().get_vadjustment();
    for (int guard = 0; adj->get_value() > adj->get_lower() && guard < 20000; ++guard) {
      work.push_back(scene.scrollStep(300));
      frames.push_back(std::chrono::duration<double, std::milli>(scene.lastFrame).count());
      maxLive = std::max(maxLive, scene.view->timeline().liveRows());
    }
    state.SetIterationTime(0.001);
    state.counters["messages"] = double(scene.loaded());
    state.counters["frames"] = double(frames.size());
    state.counters["live_rows_max"] = double(maxLive);
    state.counters["rows_created"] = double(scene.view->timeline().createdRows());
    state.counters["frame_ms_p95"] = percentile(frames, 0.95);
    state.counters["frame_ms_worst"] = percentile(frames, 1.0);
    state.counters["frames_over_16ms"] = double(std::count_if(frames.begin(), frames.end(), [](double f) { return f > 16; }));
    state.counters["step_work_ms_p95"] = percentile(work, 0.95);
    state.counters["step_work_ms_worst"] = percentile(work, 1.0);
    state.counters["rss_mb_start"] = before;
    state.counters["rss_mb_history_loaded"] = loaded;
    state.counters["rss_mb_room_open"] = open;
    state.counters["rss_mb_after_scroll"] = residentMb();
    scene.close();
  }
}

}  // namespace

// The scroll first: its memory figures start from a process that has not built a chat view yet.
BENCHMARK(BM_ChatViewScroll)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatViewOpen)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatViewSwitch)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
