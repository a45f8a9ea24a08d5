/*
 * Connects coroutines with threads and the GLib main loop, and routes failures of detached tasks
 * to a sink or stderr. Worker results return through postToMainContext, so awaiting coroutines
 * resume on the main loop; the run-until functions iterate that loop for callers outside it.
 */
#include "base/task.h"

#include <cstdio>
#include <stdexcept>
#include <thread>

#include <glib.h>

namespace tolvek {

namespace {
DetachedErrorSink& sink() {
  static DetachedErrorSink s;
  return s;
}
}  // namespace

void setDetachedErrorSink(DetachedErrorSink s) { sink() = std::move(s); }

std::string describeException(std::exception_ptr error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

void reportDetachedError(const std::string& tag, std::exception_ptr error) {
  std::string what = describeException(error);
  if (sink()) {
    sink()(tag, what);
  } else {
    std::fprintf(stderr, "[%s] %s\n", tag.c_str(), what.c_str());
  }
}

void postToMainContext(std::function<void()> fn) {
  GSource* source = g_idle_source_new();
  // Idle sources start at a lower priority; raising it keeps posted work from waiting behind
  // ordinary events.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

Task<void> runOnWorker(std::function<void()> fn) {
  Completion<void> done;
  struct Job {
    std::function<void()> fn;
    Completion<void> done;
    std::exception_ptr error;
  };
  // The job passes from this coroutine to the thread and then to the posted callback, which
  // deletes it. Its copy of done shares one state with the local one.
  auto* job = new Job{std::move(fn), done, nullptr};
  std::thread([job] {
    try {
      job->fn();
    } catch (...) {
      job->error = std::current_exception();
    }
    // Hand the result back to the main loop; the completion resumes the awaiting coroutine there.
    postToMainContext([job] {
      if (job->error) {
        job->done.setError(job->error);
      } else {
        job->done.setValue();
      }
      delete job;
    });
  }).detach();
  co_await done;
}

void runMainLoopUntil(const std::function<bool()>& done, int64_t realTimeoutMs) {
  GMainContext* ctx = g_main_context_default();
  const gint64 deadline = g_get_monotonic_time() + realTimeoutMs * 1000;
  bool timedOut = false;
  // The blocking iteration below sleeps until some source is ready; this timer wakes it at the
  // limit even when nothing else happens.
  guint guard = g_timeout_add(
      static_cast<guint>(std::max<int64_t>(realTimeoutMs, 1)),
      [](gpointer p) -> gboolean {
        *static_cast<bool*>(p) = true;
        return G_SOURCE_REMOVE;
      },
      &timedOut);
  while (!done()) {
    if (timedOut || g_get_monotonic_time() > deadline) {
      throw std::runtime_error("main loop: operation did not finish in time");
    }
    g_main_context_iteration(ctx, TRUE);
  }
  if (!timedOut) g_source_remove(guard);
}

void runUntilComplete(Task<void>& task, int64_t realTimeoutMs) {
  runMainLoopUntil([&] { return task.done(); }, realTimeoutMs);
  // Rethrows the task's failure to the caller.
  task.result();
}

}  // namespace tolvek
