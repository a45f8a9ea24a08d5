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
#include <type_traits>
#include <utility>
#include <variant>

namespace tolvek {

template <typename T>
class Task;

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

template <typename T>
struct ReturnSlot;

template <typename T>
struct TaskPromise : PromiseBase, ReturnSlot<T> {
  Task<T> get_return_object();
  FinalAwaiter<TaskPromise> final_suspend() noexcept { return {}; }
};

template <typename T>
struct ReturnSlot {
  std::optional<T> value;
  template <typename U>
  void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
};
template <>
struct ReturnSlot<void> {
  void return_void() {}
};

// The handle of a task and what every task does with it: hand it over when the owner goes away,
// be waited for, be detached.
template <typename Promise>
class TaskBase {
 public:
  using Handle = std::coroutine_handle<Promise>;

  TaskBase() = default;
  explicit TaskBase(Handle h) : h_(h) {}
  TaskBase(TaskBase&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  TaskBase& operator=(TaskBase&& o) noexcept {
    if (this != &o) {
      release();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  TaskBase(const TaskBase&) = delete;
  TaskBase& operator=(const TaskBase&) = delete;
  ~TaskBase() { release(); }

  bool valid() const { return bool(h_); }
  bool done() const { return h_ && h_.promise().finished; }
  std::exception_ptr error() const { return h_ ? h_.promise().error : nullptr; }

  bool await_ready() const noexcept { return done(); }
  void await_suspend(std::coroutine_handle<> awaiting) noexcept { h_.promise().continuation = awaiting; }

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

 protected:
  void rethrowFailure() const {
    if (h_.promise().error) std::rethrow_exception(h_.promise().error);
  }
  Handle h_;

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
};

}  // namespace detail

template <typename T = void>
class [[nodiscard]] Task : public detail::TaskBase<detail::TaskPromise<T>> {
  using Base = detail::TaskBase<detail::TaskPromise<T>>;

 public:
  using promise_type = detail::TaskPromise<T>;
  using Base::Base;

  // The result of a finished task; rethrows its failure.
  std::add_lvalue_reference_t<T> result() {
    this->rethrowFailure();
    if constexpr (!std::is_void_v<T>) return *this->h_.promise().value;
  }
  T await_resume() {
    this->rethrowFailure();
    if constexpr (!std::is_void_v<T>) return std::move(*this->h_.promise().value);
  }
};

namespace detail {
template <typename T>
Task<T> TaskPromise<T>::get_return_object() {
  return Task<T>(std::coroutine_handle<TaskPromise>::from_promise(*this));
}
}  // namespace detail

// Starts fn's task and lets it run on; its failure is logged under tag.
inline void spawn(std::string tag, Task<void> task) { std::move(task).detach(std::move(tag)); }

namespace detail {

struct CompletionState {
  std::exception_ptr error;
  std::coroutine_handle<> waiter;
  bool ready = false;
};
template <typename T>
struct ValueCompletionState : CompletionState {
  std::optional<T> value;
};

// What every completion does: be completed once, with a value or a failure, and resume its waiter.
template <typename State>
class CompletionBase {
 public:
  void setError(std::exception_ptr e) const {
    if (s_->ready) return;
    s_->error = std::move(e);
    finish();
  }
  bool ready() const { return s_->ready; }
  bool await_ready() const noexcept { return s_->ready; }
  void await_suspend(std::coroutine_handle<> h) const noexcept { s_->waiter = h; }

 protected:
  CompletionBase() : s_(std::make_shared<State>()) {}
  void finish() const {
    s_->ready = true;
    if (auto w = std::exchange(s_->waiter, {})) w.resume();
  }
  void rethrowFailure() const {
    if (s_->error) std::rethrow_exception(s_->error);
  }
  std::shared_ptr<State> s_;
};

}  // namespace detail

// A one-shot awaitable completion that callback-style code fulfils: the bridge between GLib
// callbacks and coroutines. Complete it with setValue/setError exactly once; awaiting it
// resumes the awaiting coroutine right there (we are already on the main loop). Copies share
// one completion.
template <typename T>
class Completion : public detail::CompletionBase<detail::ValueCompletionState<T>> {
 public:
  void setValue(T v) const {
    if (this->s_->ready) return;
    this->s_->value.emplace(std::move(v));
    this->finish();
  }
  T await_resume() const {
    this->rethrowFailure();
    return std::move(*this->s_->value);
  }
};

template <>
class Completion<void> : public detail::CompletionBase<detail::CompletionState> {
 public:
  void setValue() const {
    if (s_->ready) return;
    finish();
  }
  void await_resume() const { rethrowFailure(); }
};

// Awaits task and gives its failure instead of throwing it (none when it succeeded), so that
// the code that reacts to a failure may itself co_await, which a catch block may not.
inline Task<std::exception_ptr> attempt(Task<void> task) {
  std::exception_ptr failure;
  try {
    co_await task;
  } catch (...) {
    failure = std::current_exception();
  }
  co_return failure;
}

// The same for a task with a value: the value, or the failure.
template <typename T>
struct Attempt {
  std::optional<T> value;
  std::exception_ptr failure;
};
template <typename T>
  requires(!std::is_void_v<T>)
Task<Attempt<T>> attempt(Task<T> task) {
  Attempt<T> out;
  try {
    out.value.emplace(co_await task);
  } catch (...) {
    out.failure = std::current_exception();
  }
  co_return out;
}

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
