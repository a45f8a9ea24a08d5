// Task<T>: the program's asynchronous operation.
//
// A Task starts running as soon as it is created (eager) and runs on the GLib main loop of the
// UI thread until its first co_await that has to wait. Awaiting a Task gives its value or
// rethrows its exception. A Task whose owner drops it before it ends keeps running and frees
// itself when done; use detach() for work that is not awaited, so that its failure is logged.
//
// GCC 12 caveat: a lambda that captures non-trivial values BY VALUE, written as a temporary
// inside a co_await expression (`co_await runOnWorker([path] {...})`), is destroyed twice.
// Bind such a lambda to a named local first (`std::function<void()> work = [path] {...};
// co_await runOnWorker(std::move(work));`). Captures by reference and plain temporaries
// (strings, Json) are fine.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tolvek {

// Where failures of detached tasks go. The log installs itself here; until then they are printed.
using DetachedErrorSink = std::function<void(const std::string& tag, const std::string& what)>;
void setDetachedErrorSink(DetachedErrorSink sink);
void reportDetachedError(const std::string& tag, std::exception_ptr error);
// The message of an exception_ptr ("unknown error" for non-std exceptions).
std::string describeException(std::exception_ptr error);

namespace detail {

struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;
  bool ownerGone = false;      // the Task object was destroyed before the coroutine ended
  bool finished = false;
  std::string detachTag;       // set by detach(): log the failure under this tag

  std::suspend_never initial_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }

  template <typename Promise>
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> h) noexcept {
      auto& p = h.promise();
      p.finished = true;
      if (p.continuation) return p.continuation;
      if (p.ownerGone) {
        if (p.error) reportDetachedError(p.detachTag.empty() ? "async" : p.detachTag, p.error);
        h.destroy();
      }
      return std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
};

}  // namespace detail

template <typename T = void>
class [[nodiscard]] Task {
 public:
  struct promise_type : detail::PromiseBase {
    std::optional<T> value;
    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    detail::PromiseBase::FinalAwaiter<promise_type> final_suspend() noexcept { return {}; }
    template <typename U>
    void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : h_(h) {}
  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) { release(); h_ = std::exchange(o.h_, {}); }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { release(); }

  bool valid() const { return bool(h_); }
  bool done() const { return h_ && h_.promise().finished; }
  // The result of a finished task; rethrows its failure.
  T& result() {
    auto& p = h_.promise();
    if (p.error) std::rethrow_exception(p.error);
    return *p.value;
  }
  std::exception_ptr error() const { return h_ ? h_.promise().error : nullptr; }

  bool await_ready() const noexcept { return done(); }
  void await_suspend(std::coroutine_handle<> awaiting) noexcept { h_.promise().continuation = awaiting; }
  T await_resume() {
    auto& p = h_.promise();
    if (p.error) std::rethrow_exception(p.error);
    return std::move(*p.value);
  }

  // Lets the task run on after this object is gone; a failure is logged under tag.
  void detach(std::string tag) && {
    if (!h_) return;
    if (done()) {
      if (h_.promise().error) reportDetachedError(tag, h_.promise().error);
      h_.destroy();
      h_ = {};
      return;
    }
    h_.promise().detachTag = std::move(tag);
    h_.promise().ownerGone = true;
    h_ = {};
  }

 private:
  void release() {
    if (!h_) return;
    if (h_.promise().finished) {
      h_.destroy();
    } else {
      h_.promise().ownerGone = true;
    }
    h_ = {};
  }
  Handle h_;
};

template <>
class [[nodiscard]] Task<void> {
 public:
  struct promise_type : detail::PromiseBase {
    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    detail::PromiseBase::FinalAwaiter<promise_type> final_suspend() noexcept { return {}; }
    void return_void() {}
  };
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : h_(h) {}
  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) { release(); h_ = std::exchange(o.h_, {}); }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { release(); }

  bool valid() const { return bool(h_); }
  bool done() const { return h_ && h_.promise().finished; }
  void result() {
    if (h_.promise().error) std::rethrow_exception(h_.promise().error);
  }
  std::exception_ptr error() const { return h_ ? h_.promise().error : nullptr; }

  bool await_ready() const noexcept { return done(); }
  void await_suspend(std::coroutine_handle<> awaiting) noexcept { h_.promise().continuation = awaiting; }
  void await_resume() {
    if (h_.promise().error) std::rethrow_exception(h_.promise().error);
  }

  void detach(std::string tag) && {
    if (!h_) return;
    if (done()) {
      if (h_.promise().error) reportDetachedError(tag, h_.promise().error);
      h_.destroy();
      h_ = {};
      return;
    }
    h_.promise().detachTag = std::move(tag);
    h_.promise().ownerGone = true;
    h_ = {};
  }

 private:
  void release() {
    if (!h_) return;
    if (h_.promise().finished) {
      h_.destroy();
    } else {
      h_.promise().ownerGone = true;
    }
    h_ = {};
  }
  Handle h_;
};

// Starts fn's task and lets it run on; its failure is logged under tag.
inline void spawn(std::string tag, Task<void> task) { std::move(task).detach(std::move(tag)); }

// A one-shot awaitable completion that callback-style code fulfils: the bridge between GLib
// callbacks and coroutines. Complete it with setValue/setError exactly once; awaiting it
// resumes the awaiting coroutine right there (we are already on the main loop).
template <typename T>
class Completion {
 public:
  struct State {
    std::optional<T> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    bool ready = false;
  };

  Completion() : s_(std::make_shared<State>()) {}

  void setValue(T v) const {
    if (s_->ready) return;
    s_->value.emplace(std::move(v));
    finish();
  }
  void setError(std::exception_ptr e) const {
    if (s_->ready) return;
    s_->error = std::move(e);
    finish();
  }
  bool ready() const { return s_->ready; }

  bool await_ready() const noexcept { return s_->ready; }
  void await_suspend(std::coroutine_handle<> h) const noexcept { s_->waiter = h; }
  T await_resume() const {
    if (s_->error) std::rethrow_exception(s_->error);
    return std::move(*s_->value);
  }

 private:
  void finish() const {
    s_->ready = true;
    if (auto w = std::exchange(s_->waiter, {})) w.resume();
  }
  std::shared_ptr<State> s_;
};

template <>
class Completion<void> {
 public:
  struct State {
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    bool ready = false;
  };
  Completion() : s_(std::make_shared<State>()) {}
  void setValue() const {
    if (s_->ready) return;
    finish();
  }
  void setError(std::exception_ptr e) const {
    if (s_->ready) return;
    s_->error = std::move(e);
    finish();
  }
  bool ready() const { return s_->ready; }
  bool await_ready() const noexcept { return s_->ready; }
  void await_suspend(std::coroutine_handle<> h) const noexcept { s_->waiter = h; }
  void await_resume() const {
    if (s_->error) std::rethrow_exception(s_->error);
  }

 private:
  void finish() const {
    s_->ready = true;
    if (auto w = std::exchange(s_->waiter, {})) w.resume();
  }
  std::shared_ptr<State> s_;
};

// Queues fn to run on the main context from any thread. Unlike g_main_context_invoke it never
// runs fn in the calling thread, even when the main thread is not iterating at that moment.
void postToMainContext(std::function<void()> fn);

// Runs fn on a worker thread and resumes the awaiting coroutine on the main loop with its result.
// fn must not touch UI-thread state.
Task<void> runOnWorker(std::function<void()> fn);
template <typename T>
Task<T> runOnWorker(std::function<T()> fn) {
  std::optional<T> out;
  co_await runOnWorker(std::function<void()>([&] { out.emplace(fn()); }));
  co_return std::move(*out);
}

// Runs the default main context until task has finished (tests and the command-line tools).
// Gives up after realTimeoutMs of real time and throws std::runtime_error.
void runUntilComplete(Task<void>& task, int64_t realTimeoutMs = 30000);
template <typename T>
T runUntilComplete(Task<T>& task, int64_t realTimeoutMs = 30000) {
  void runMainLoopUntil(const std::function<bool()>& done, int64_t realTimeoutMs);
  runMainLoopUntil([&] { return task.done(); }, realTimeoutMs);
  return std::move(task.result());
}
template <typename T>
T runUntilComplete(Task<T>&& task, int64_t realTimeoutMs = 30000) {
  Task<T> t = std::move(task);
  return runUntilComplete(t, realTimeoutMs);
}
inline void runUntilComplete(Task<void>&& task, int64_t realTimeoutMs = 30000) {
  Task<void> t = std::move(task);
  runUntilComplete(t, realTimeoutMs);
}
// Iterates the default main context until done() or the real-time limit (throws on the limit).
void runMainLoopUntil(const std::function<bool()>& done, int64_t realTimeoutMs = 30000);

}  // namespace tolvek
