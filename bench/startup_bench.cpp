// The program from its start to its first frame: the time from spawning `tolvek` until its
// window is mapped, which the runner does when the view has drawn its first frame. Each run has
// a HOME of its own, so nothing of the user's caches or profile takes part.
//   WarmStart: one fresh HOME, one untimed start first (files in the page cache, the caches the
//              program builds under HOME in place), then the timed starts.
//   FirstStart: a new HOME for every start, as on a first start after installing.
// Needs a display and a session bus of its own: bench/first_frame.sh runs it so.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

namespace fs = std::filesystem;

long windowPid(Display* display, Window window) {
  Atom netPid = XInternAtom(display, "_NET_WM_PID", False);
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(display, window, netPid, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                         &after, &data) == Success &&
      data && items == 1)
    pid = *reinterpret_cast<long*>(data);
  if (data) XFree(data);
  return pid;
}

struct Start {
  double seconds = -1;     // until the window was mapped; negative when none was
  double cpuSeconds = 0;   // processor time the program used, user and system
};

// Starts the program with home as HOME and measures until a window of it is mapped (30 s at
// most). The program is ended right after; its processor time is read when it has ended.
Start startToFirstFrame(Display* display, const std::string& home) {
  std::vector<gchar*> argv{const_cast<gchar*>(TOLVEK_PROGRAM), nullptr};
  gchar** env = g_get_environ();
  env = g_environ_setenv(env, "HOME", home.c_str(), TRUE);
  for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                           "TOLVEK_DATA_DIR", "APPIMAGE", "GST_REGISTRY"})
    env = g_environ_unsetenv(env, name);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, True);  // drop whatever came before this start

  const auto started = std::chrono::steady_clock::now();
  GPid pid = 0;
  const auto flags =
      GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  const bool spawned = g_spawn_async(nullptr, argv.data(), env, flags, nullptr, nullptr, &pid, nullptr);
  g_strfreev(env);
  Start result;
  if (!spawned) return result;

  double& seconds = result.seconds;
  const auto limit = started + std::chrono::seconds(30);
  while (seconds < 0 && std::chrono::steady_clock::now() < limit) {
    if (!XPending(display)) {
      pollfd watch{ConnectionNumber(display), POLLIN, 0};
      poll(&watch, 1, 100);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && windowPid(display, event.xmap.window) == pid)
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  kill(pid, SIGTERM);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  g_spawn_close_pid(pid);
  auto secondsOf = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  result.cpuSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
  return result;
}

std::string freshHome() {
  g_autofree gchar* dir = g_dir_make_tmp("tolvek-bench-home-XXXXXX", nullptr);
  return dir;
}

void startBenchmark(benchmark::State& state, bool warm) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no display");
    return;
  }
  std::vector<std::string> homes;
  std::string home = freshHome();
  homes.push_back(home);
  if (warm && startToFirstFrame(display, home).seconds < 0)
    state.SkipWithError("no window on the untimed start");
  double cpu = 0;
  for (auto _ : state) {
    if (!warm) homes.push_back(home = freshHome());
    const Start start = startToFirstFrame(display, home);
    if (start.seconds < 0) {
      state.SkipWithError("no window within 30 s");
      break;
    }
    state.SetIterationTime(start.seconds);
    cpu += start.cpuSeconds;
  }
  // Less sensitive to a busy machine than the time on the clock.
  state.counters["program_cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
  for (const auto& h : homes) fs::remove_all(h);
  XCloseDisplay(display);
}

void BM_WarmStartToFirstFrame(benchmark::State& state) { startBenchmark(state, true); }
void BM_FirstStartToFirstFrame(benchmark::State& state) { startBenchmark(state, false); }

}  // namespace

BENCHMARK(BM_WarmStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FirstStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
