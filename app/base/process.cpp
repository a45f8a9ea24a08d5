/*
 * Starts a program through GLib and turns its callbacks into co_await points. One callback reports
 * the exit and another the collected output; both write into a shared ProcessRun and complete its
 * Completions, which resume the coroutine. The coroutine waits for the exit under the time-out,
 * then for the output under a separate grace timer, while ProcessGuard in its frame handles the
 * clean-up.
 */
#include "base/process.h"

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

#include <gio/gio.h>

#include "base/clock.h"

namespace tolvek {

namespace {

// What the GLib callbacks of one run share with the waiting coroutine; they may outlive it.
struct ProcessRun {
  Completion<void> exited;
  // Completed by the end of the output or by the grace timer, whichever comes first; the later one
  // is ignored, and outputDone tells them apart.
  Completion<void> outputOrGrace;
  bool outputDone = false;
  bool timedOut = false;
  bool waitFailed = false;
  std::string out;
  std::string err;
  GCancellable* commCancel = g_cancellable_new();
  ~ProcessRun() { g_object_unref(commCancel); }
};
using ProcessRunPtr = std::shared_ptr<ProcessRun>;

std::string processBytesText(GBytes* b) {
  if (!b) return {};
  gsize n = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(b, &n));
  return std::string(data ? data : "", n);
}

// A negative pid addresses the whole group. Pid 0 stands for no known pid and must not pass, since
// kill(0) would hit this program's own group.
void processKillGroup(pid_t pid) {
  if (pid > 0) ::kill(-pid, SIGKILL);
}

// Runs in the child between fork and exec, so only async-signal-safe calls belong here. The
// child's pid becomes its group id, which processKillGroup relies on.
void processChildSetup(gpointer) {
  // Its own process group, so a time-out kills whatever the program started too.
  ::setpgid(0, 0);
}

// Ends the run on every way out of the coroutine, also when the task is destroyed while it
// waits: a program still running (and what it started) is killed, pending timers are dropped.
struct ProcessGuard {
  ProcessRunPtr run;
  pid_t pid = 0;
  GSubprocess* proc = nullptr;
  Clock* clock = nullptr;
  TimerId deadline = 0;
  TimerId grace = 0;
  ~ProcessGuard() {
    if (clock) {
      if (deadline) clock->cancelTimer(deadline);
      if (grace) clock->cancelTimer(grace);
    }
    // An exited program whose output is still open counts as unfinished, because something in its
    // group may hold the pipe.
    if (!run->exited.ready() || !run->outputOrGrace.ready()) {
      g_cancellable_cancel(run->commCancel);
      processKillGroup(pid);
    }
    g_object_unref(proc);
  }
};

}  // namespace

Task<ProcessResult> runProcess(std::vector<std::string> argv, ProcessOptions options) {
  if (argv.empty() || argv[0].empty()) throw ProcessError("nenhum programa");
  int flags = G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
              (options.captureStderr ? G_SUBPROCESS_FLAGS_STDERR_PIPE : G_SUBPROCESS_FLAGS_STDERR_SILENCE);
  if (options.environment) flags |= G_SUBPROCESS_FLAGS_SEARCH_PATH_FROM_ENVP;
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(flags));
  if (options.environment) {
    // Filled completely before envp takes pointers into it, since a growing vector moves its
    // strings. LANG with value C becomes LANG=C.
    std::vector<std::string> pairs;
    for (const auto& [k, v] : *options.environment) pairs.push_back(k + "=" + v);
    std::vector<const gchar*> envp;
    for (const auto& p : pairs) envp.push_back(p.c_str());
    envp.push_back(nullptr);
    g_subprocess_launcher_set_environ(launcher, const_cast<gchar**>(envp.data()));
  }
  g_subprocess_launcher_set_child_setup(launcher, processChildSetup, nullptr, nullptr);
  std::vector<const gchar*> args;
  for (const auto& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* proc = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
  g_object_unref(launcher);
  if (!proc) {
    std::string what = argv[0] + ": " + (error ? error->message : "não iniciou");
    g_clear_error(&error);
    throw ProcessError(what);
  }
  // GLib gives no identifier once the program has been reaped; pid is then 0 and processKillGroup
  // does nothing.
  const char* ident = g_subprocess_get_identifier(proc);
  const pid_t pid = ident ? static_cast<pid_t>(std::atol(ident)) : 0;

  auto run = std::make_shared<ProcessRun>();
  g_subprocess_wait_async(
      proc, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        auto* holder = static_cast<ProcessRunPtr*>(data);
        GError* err = nullptr;
        if (!g_subprocess_wait_finish(G_SUBPROCESS(src), res, &err)) (*holder)->waitFailed = true;
        g_clear_error(&err);
        (*holder)->exited.setValue();
        // setValue may run the coroutine to its end right here, so the holder keeps the run alive
        // until after that call.
        delete holder;
      },
      new ProcessRunPtr(run));
  // An empty standard input: the program reads end-of-file at once.
  GBytes* noInput = g_bytes_new(nullptr, 0);
  g_subprocess_communicate_async(
      proc, noInput, run->commCancel,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        auto* holder = static_cast<ProcessRunPtr*>(data);
        GBytes* out = nullptr;
        GBytes* err = nullptr;
        GError* error = nullptr;
        if (g_subprocess_communicate_finish(G_SUBPROCESS(src), res, &out, &err, &error)) {
          (*holder)->out = processBytesText(out);
          (*holder)->err = processBytesText(err);
          (*holder)->outputDone = true;
        }
        if (out) g_bytes_unref(out);
        if (err) g_bytes_unref(err);
        g_clear_error(&error);
        (*holder)->outputOrGrace.setValue();
        delete holder;
      },
      new ProcessRunPtr(run));
  g_bytes_unref(noInput);

  Clock& clock = appClock();
  ProcessGuard guard{run, pid, proc, &clock};
  // The kill does not end the wait itself: the exit callback does, once the program is dead.
  // timedOut is set first so that the resumed coroutine sees it.
  guard.deadline = clock.startTimer(options.timeoutMs, [run, pid] {
    if (run->exited.ready()) return;
    run->timedOut = true;
    processKillGroup(pid);
  });
  co_await run->exited;
  clock.cancelTimer(guard.deadline);
  guard.deadline = 0;

  ProcessResult result;
  result.timedOut = run->timedOut;
  // exitCode keeps its -1 unless the program ended by itself in time: exit(3) gives 3, a death by
  // SIGSEGV leaves -1.
  if (!run->timedOut && !run->waitFailed && g_subprocess_get_if_exited(proc)) {
    result.exitCode = g_subprocess_get_exit_status(proc);
  }
  // The exit can be seen before the output ends, for instance when a background child inherited
  // the pipe.
  if (!run->outputOrGrace.ready()) {
    guard.grace = clock.startTimer(options.outputGraceMs, [run] { run->outputOrGrace.setValue(); });
    co_await run->outputOrGrace;
    clock.cancelTimer(guard.grace);
    guard.grace = 0;
  }
  if (run->outputDone) {
    result.out = std::move(run->out);
    result.err = std::move(run->err);
  } else {
    // Something the program left behind still holds the pipe: stop reading and end it.
    result.outputComplete = false;
    g_cancellable_cancel(run->commCancel);
    processKillGroup(pid);
  }
  co_return result;
}

}  // namespace tolvek
