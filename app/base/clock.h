// The one source of time and timers. Everything that waits or reads "now" goes through appClock(),
// so that tests can swap in a VirtualClock and run a 20 s back-off in microseconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "base/task.h"

namespace tolvek {

using TimerId = uint64_t;

class Clock {
 public:
  Clock() = default;
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;
  virtual ~Clock() = default;
  // Wall-clock milliseconds since the epoch.
  virtual int64_t nowMs() = 0;
  // Milliseconds of a clock that never goes back (for durations).
  virtual int64_t monotonicMs() = 0;
  // Calls fn once after delayMs on the main loop. The id stays unique for the process. A clock
  // destroyed before the timer fires calls dropped instead (when given), so that whoever waits
  // on the timer can end its wait.
  virtual TimerId startTimer(int64_t delayMs, std::function<void()> fn, std::function<void()> dropped) = 0;
  TimerId startTimer(int64_t delayMs, std::function<void()> fn) {
    return startTimer(delayMs, std::move(fn), nullptr);
  }
  // Cancels a timer that has not fired; unknown or fired ids are ignored.
  virtual void cancelTimer(TimerId id) = 0;
  // Expires when the clock is destroyed (with the timers it still held).
  std::weak_ptr<const void> lifetime() const { return life_; }

 private:
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
};

// The GLib main loop's clock: g_get_real_time, g_get_monotonic_time and g_timeout_add.
class SystemClock final : public Clock {
 public:
  int64_t nowMs() override;
  int64_t monotonicMs() override;
  using Clock::startTimer;
  // The system clock lives as long as the process: dropped is never called.
  TimerId startTimer(int64_t delayMs, std::function<void()> fn, std::function<void()> dropped) override;
  void cancelTimer(TimerId id) override;

 private:
  std::map<TimerId, unsigned> sources_;
  TimerId next_ = 1;
};

// Time that moves only when a test says so. Timers fire in due order, ties in start order.
// Timers still pending when the clock goes are dropped: their dropped callbacks run (a
// coroutine sleeping on the clock ends with ClockGone), so no waiting coroutine frame is left
// behind.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(int64_t startMs = 1700000000000);
  ~VirtualClock() override;
  int64_t nowMs() override { return now_; }
  int64_t monotonicMs() override { return now_ - start_; }
  using Clock::startTimer;
  TimerId startTimer(int64_t delayMs, std::function<void()> fn, std::function<void()> dropped) override;
  void cancelTimer(TimerId id) override;
  // Drops every pending timer without firing it, timers started meanwhile included (see above).
  void dropPendingTimers();

  // Moves time forward by ms, firing every timer that falls due on the way at its own time,
  // and lets the main loop run pending work after each one (so coroutines woken by a timer
  // can start their next timer within the same advance).
  void advance(int64_t ms);
  // Jumps to the next pending timer and fires it; false when none is pending.
  bool fireNext();
  // Fires timers until none is pending or maxSteps were fired; returns how many fired.
  int runAllTimers(int maxSteps = 10000);
  size_t pendingTimers() const { return timers_.size(); }
  // Due time of the earliest pending timer.
  std::optional<int64_t> nextDue() const;
  void setNow(int64_t ms) { now_ = ms; }

 private:
  struct Key {
    int64_t due;
    TimerId id;
    bool operator<(const Key& o) const { return due != o.due ? due < o.due : id < o.id; }
  };
  int64_t start_;
  int64_t now_;
  struct Pending {
    std::function<void()> fn;
    std::function<void()> dropped;
  };
  TimerId next_ = 1;
  std::map<Key, Pending> timers_;
  std::map<TimerId, int64_t> dueById_;
};

// The clock in force (a SystemClock unless a test installed another).
Clock& appClock();
// Installs c as the clock (nullptr restores the system clock). The caller keeps c alive.
void setClock(Clock* c);

inline int64_t nowMs() { return appClock().nowMs(); }

// Installs a VirtualClock for the lifetime of this object (tests).
class ScopedVirtualClock {
 public:
  explicit ScopedVirtualClock(int64_t startMs = 1700000000000) : clock_(startMs) { setClock(&clock_); }
  // The waits ended here may start new ones: they land on this clock too, not the system's.
  ~ScopedVirtualClock() {
    clock_.dropPendingTimers();
    setClock(nullptr);
  }
  VirtualClock* operator->() { return &clock_; }
  VirtualClock& get() { return clock_; }

 private:
  VirtualClock clock_;
};

// A timer that cancels itself when destroyed or restarted: the usual member for debounces. A
// timer whose clock is gone (a test's virtual clock) is inactive and never touches that clock.
class Timer {
 public:
  Timer() = default;
  ~Timer() { cancel(); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  void start(int64_t delayMs, std::function<void()> fn);
  void cancel();
  bool active() const { return id_ != 0 && !clockLife_.expired(); }

 private:
  TimerId id_ = 0;
  Clock* clock_ = nullptr;  // the clock the timer was started on
  std::weak_ptr<const void> clockLife_;
};

// What a sleep throws when its clock was destroyed before the sleep ended.
class ClockGone : public std::runtime_error {
 public:
  ClockGone() : std::runtime_error("the clock went away during a wait") {}
};

// Resumes the awaiting coroutine after ms on the clock in force; throws ClockGone when that
// clock is destroyed first.
struct SleepAwaiter {
  int64_t ms;
  bool clockGone = false;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    appClock().startTimer(ms, [h] { h.resume(); }, [this, h] {
      clockGone = true;
      h.resume();
    });
  }
  void await_resume() const {
    if (clockGone) throw ClockGone();
  }
};
inline SleepAwaiter sleepFor(int64_t ms) { return SleepAwaiter{ms}; }
inline SleepAwaiter sleepFor(std::chrono::milliseconds ms) { return SleepAwaiter{ms.count()}; }

// Drains the default main context without blocking: every source that is ready now runs.
void drainMainContext(int maxIterations = 10000);

}  // namespace tolvek
