/*
 * Starts external programs through GSubprocess and turns GLib's completion callbacks into shared
 * futures and plain callbacks. A reader pulls chunks from an output pipe one read at a time, and a
 * sink writes queued chunks to the input pipe one write at a time; each completion starts the next
 * operation. Every pending read or write holds a heap-allocated shared_ptr to its state, so the
 * reader or sink may be destroyed while GLib is still working. The state flags have no lock, so
 * calls and callbacks must run on the same main loop thread.
 */
#include "platform/child_process.h"

#include <csignal>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "base/clock.h"

namespace tolvek {

namespace {

// Writing into the input of a program that already ended must fail with an error, not end us.
void ignoreBrokenPipes() {
  static std::once_flag once;
  // The signal setting belongs to the whole process, so once is enough. A write to a closed pipe
  // then fails with an error, which reaches the sink's write callback.
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// Completes `to` whether `from` succeeded or failed; value and error are both dropped, so the
// waiter learns only that the wait is over.
Task<void> forward(SharedFuture<bool> from, SharedFuture<bool> to) {
  try {
    co_await from;
  } catch (...) {
  }
  to.setValue(true);
}

}  // namespace

// ---- ChildProcess ----

std::shared_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                  const std::map<std::string, std::string>& extraEnv) {
  ignoreBrokenPipes();
  if (argv.empty()) throw ProcessStartError("", "no program");
  // All three streams become pipes, so both outputs need a reader or discardStream(); otherwise
  // the program blocks once a pipe is full.
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(GSubprocessFlags(
      G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  for (const auto& [k, v] : extraEnv) g_subprocess_launcher_setenv(launcher, k.c_str(), v.c_str(), TRUE);
  std::vector<const char*> args;
  for (const auto& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* proc = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
  g_object_unref(launcher);
  if (!proc) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    throw ProcessStartError(argv[0], message);
  }
  std::shared_ptr<ChildProcess> p(new ChildProcess());
  p->proc_ = proc;
  p->program_ = argv[0];
  if (const char* id = g_subprocess_get_identifier(proc)) p->pid_ = std::atoi(id);
  // The callback owns its own copy of the future, not the ChildProcess, so waiters still get the
  // exit code after that object is gone.
  auto* exit = new SharedFuture<int>(p->exit_);
  g_subprocess_wait_async(
      proc, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<SharedFuture<int>> done(static_cast<SharedFuture<int>*>(data));
        auto* sp = G_SUBPROCESS(source);
        g_subprocess_wait_finish(sp, result, nullptr);
        // An exit status of 3 gives 3, an end by SIGKILL (9) gives -9; -1 remains when GLib
        // reports neither.
        int code = -1;
        if (g_subprocess_get_if_exited(sp))
          code = g_subprocess_get_exit_status(sp);
        else if (g_subprocess_get_if_signaled(sp))
          code = -g_subprocess_get_term_sig(sp);
        done->setValue(code);
      },
      exit);
  return p;
}

// Drops our reference without signalling the program, which may go on running.
ChildProcess::~ChildProcess() {
  if (proc_) g_object_unref(proc_);
}

GInputStream* ChildProcess::stdoutStream() const {
  GInputStream* s = proc_ ? g_subprocess_get_stdout_pipe(proc_) : nullptr;
  if (!s) throw ProcessError("stdio is not connected");
  return s;
}

GInputStream* ChildProcess::stderrStream() const {
  GInputStream* s = proc_ ? g_subprocess_get_stderr_pipe(proc_) : nullptr;
  if (!s) throw ProcessError("stdio is not connected");
  return s;
}

GOutputStream* ChildProcess::stdinStream() const {
  GOutputStream* s = proc_ ? g_subprocess_get_stdin_pipe(proc_) : nullptr;
  if (!s) throw ProcessError("stdio is not connected");
  return s;
}

void ChildProcess::sendSignal(int signal) {
  if (proc_ && !exit_.ready()) g_subprocess_send_signal(proc_, signal);
}

void ChildProcess::terminate() {
  sendSignal(SIGTERM);
  sendSignal(SIGCONT);
}

// ---- StreamReader ----

struct StreamReader::State : std::enable_shared_from_this<State> {
  GInputStream* stream = nullptr;
  GCancellable* cancellable = g_cancellable_new();
  std::function<void(std::string)> onChunk;
  std::function<void(bool)> onEnd;
  size_t chunkSize = 65536;
  // `reading` marks the single read in flight. `finished` is set by the end, a failure or
  // cancel(), and is never cleared.
  bool paused = false, reading = false, finished = false;

  ~State() {
    g_object_unref(cancellable);
    if (stream) g_object_unref(stream);
  }
  // Starts a read unless one is in flight. Pausing only prevents the next read: a chunk already
  // being read is still delivered.
  void next() {
    if (paused || reading || finished) return;
    reading = true;
    auto* self = new std::shared_ptr<State>(shared_from_this());
    g_input_stream_read_bytes_async(
        stream, chunkSize, G_PRIORITY_DEFAULT, cancellable,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<State>> keep(static_cast<std::shared_ptr<State>*>(data));
          State& s = **keep;
          s.reading = false;
          GError* error = nullptr;
          GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
          // A cancelled read still completes here; its result is freed and no callback runs.
          if (s.finished) {
            if (bytes) g_bytes_unref(bytes);
            g_clear_error(&error);
            return;
          }
          // Null bytes mean a failed read, zero bytes the end of the stream. `finished` is set
          // before onEnd, so destroying the reader inside onEnd leaves the running callback
          // intact.
          if (!bytes || g_bytes_get_size(bytes) == 0) {
            const bool failed = error != nullptr;
            g_clear_error(&error);
            if (bytes) g_bytes_unref(bytes);
            s.finished = true;
            if (s.onEnd) s.onEnd(failed);
            return;
          }
          gsize size = 0;
          const auto* data2 = static_cast<const char*>(g_bytes_get_data(bytes, &size));
          std::string chunk(data2, size);
          g_bytes_unref(bytes);
          auto hold = *keep;
          if (s.onChunk) s.onChunk(std::move(chunk));
          hold->next();
        },
        self);
  }
};

StreamReader::StreamReader(GInputStream* stream, std::function<void(std::string)> onChunk,
                           std::function<void(bool)> onEnd, size_t chunkSize)
    : s_(std::make_shared<State>()) {
  // The reader takes its own reference to the stream. The callbacks must be in place before
  // next(), since reading starts right in the constructor.
  s_->stream = G_INPUT_STREAM(g_object_ref(stream));
  s_->onChunk = std::move(onChunk);
  s_->onEnd = std::move(onEnd);
  s_->chunkSize = chunkSize;
  s_->next();
}

StreamReader::~StreamReader() { cancel(); }

void StreamReader::pause() { s_->paused = true; }
// If the read from before the pause is still in flight, next() does nothing and that read carries
// the chain on, so two never overlap.
void StreamReader::resume() {
  s_->paused = false;
  s_->next();
}
bool StreamReader::paused() const { return s_->paused; }
void StreamReader::cancel() {
  if (s_->finished) return;
  s_->finished = true;
  s_->onChunk = nullptr;
  s_->onEnd = nullptr;
  g_cancellable_cancel(s_->cancellable);
}

// The reader keeps itself alive through a cycle: its state holds onEnd, which holds `holder`,
// which owns the reader. The end of the stream resets `holder` and breaks the cycle.
void discardStream(GInputStream* stream) {
  auto holder = std::make_shared<std::unique_ptr<StreamReader>>();
  *holder = std::make_unique<StreamReader>(stream, [](std::string) {}, [holder](bool) mutable { holder->reset(); });
}

// ---- LineSplitter ----

void LineSplitter::feed(std::string_view chunk) {
  // Lines may span chunks: "ab\r\ncd" delivers "ab" and keeps "cd"; a following "e\n" then
  // delivers "cde".
  pending_.append(chunk);
  size_t start = 0;
  for (size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string line = pending_.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    onLine_(line);
  }
  pending_.erase(0, start);
}

void LineSplitter::finish() {
  if (pending_.empty()) return;
  std::string line = std::move(pending_);
  pending_.clear();
  onLine_(line);
}

// ---- ByteSink ----

namespace {
// Two limits keep the producer from flipping at every chunk: above 256 KiB the backlog turns high,
// at 100 KiB it is still high, and at 64 KiB it turns low.
constexpr size_t kBacklogHigh = 256 * 1024;
constexpr size_t kBacklogLow = 64 * 1024;
}  // namespace

struct ByteSink::State : std::enable_shared_from_this<State> {
  GOutputStream* stream = nullptr;
  std::deque<std::string> queue;
  // Bytes in the queue, including the chunk being written, which stays at the front until its
  // write ends.
  size_t queued = 0;
  bool writing = false, closing = false, failed = false, high = false;
  SharedFuture<bool> done;
  std::function<void(bool)> onBacklog;

  ~State() {
    if (stream) g_object_unref(stream);
  }
  void backlog() {
    const bool nowHigh = high ? queued > kBacklogLow : queued > kBacklogHigh;
    if (nowHigh == high) return;
    high = nowHigh;
    if (onBacklog) onBacklog(high);
  }
  void pump() {
    // One write at a time keeps the bytes in order. The input is closed only after the queue has
    // run empty.
    if (writing || !stream || done.ready()) return;
    if (queue.empty()) {
      if (closing) finishClose();
      return;
    }
    writing = true;
    auto* self = new std::shared_ptr<State>(shared_from_this());
    // GLib reads from this buffer without copying it, so the chunk must stay in place until the
    // callback. Appending to a deque does not move its existing elements.
    const std::string& front = queue.front();
    g_output_stream_write_all_async(
        stream, front.data(), front.size(), G_PRIORITY_DEFAULT, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<State>> keep(static_cast<std::shared_ptr<State>*>(data));
          State& s = **keep;
          GError* error = nullptr;
          const bool ok = g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, &error);
          s.writing = false;
          s.queued -= s.queue.front().size();
          s.queue.pop_front();
          if (!ok) {
            // The program stopped reading: what is still queued can go nowhere.
            std::string message = error ? error->message : "write failed";
            g_clear_error(&error);
            // Emptying the queue also turns a high backlog low, so a paused producer is told to go
            // on; later chunks are dropped by push().
            s.failed = true;
            s.queue.clear();
            s.queued = 0;
            s.backlog();
            if (s.closing) s.done.setError(std::make_exception_ptr(ProcessError(message)));
            return;
          }
          s.backlog();
          s.pump();
        },
        self);
  }
  void finishClose() {
    auto* self = new std::shared_ptr<State>(shared_from_this());
    g_output_stream_close_async(
        stream, G_PRIORITY_DEFAULT, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<State>> keep(static_cast<std::shared_ptr<State>*>(data));
          g_output_stream_close_finish(G_OUTPUT_STREAM(source), result, nullptr);
          (*keep)->done.setValue(true);
        },
        self);
  }
};

ByteSink::ByteSink() : s_(std::make_shared<State>()) {}
ByteSink::~ByteSink() { s_->onBacklog = nullptr; }

void ByteSink::setBacklogListener(std::function<void(bool)> fn) { s_->onBacklog = std::move(fn); }
bool ByteSink::backlogHigh() const { return s_->high; }
bool ByteSink::closed() const { return s_->closing; }
SharedFuture<bool> ByteSink::finished() const { return s_->done; }

void ByteSink::push(std::string chunk) {
  if (s_->closing || s_->failed || chunk.empty()) return;
  s_->queued += chunk.size();
  s_->queue.push_back(std::move(chunk));
  s_->backlog();
  s_->pump();
}

void ByteSink::attach(GOutputStream* stream) {
  if (s_->stream) return;
  s_->stream = G_OUTPUT_STREAM(g_object_ref(stream));
  s_->pump();
}

// `closing` is set before pump(), which ends the input only when it sees that flag. A write in
// flight goes on draining the queue from its callback. Further calls return the same future.
SharedFuture<bool> ByteSink::close() {
  if (!s_->closing) {
    s_->closing = true;
    s_->onBacklog = nullptr;
    if (s_->failed)
      s_->done.setValue(true);
    else if (!s_->stream)
      s_->done.setValue(true);  // nothing was ever attached: nothing to end
    else
      s_->pump();
  }
  return s_->done;
}

// ---- waiting with a limit ----

Task<void> waitAtMost(SharedFuture<bool> future, int64_t ms) {
  if (future.ready()) co_return;
  SharedFuture<bool> either;
  spawn("print", forward(future, either));
  const TimerId timer = appClock().startTimer(ms, [either] { either.setValue(true); },
                                              [either] { either.setValue(true); });
  co_await either;
  appClock().cancelTimer(timer);
}

}  // namespace tolvek
