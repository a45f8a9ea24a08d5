/*
 * Supplies the time and one-shot timers, either from GLib's main loop or from a virtual clock
 * whose time is moved by hand. Callers reach the clock in force through appClock(), while a Timer
 * remembers the clock it was started on. Both clocks forget a timer before running its callback,
 * so the callback may freely start or cancel timers.
 */
#include "base/clock.h"

#include <glib.h>

namespace tolvek {

namespace {
Clock* g_clock = nullptr;
SystemClock& systemClock() {
  static SystemClock c;
  return c;
}
}  // namespace

Clock& appClock() { return g_clock ? *g_clock : systemClock(); }
void setClock(Clock* c) { g_clock = c; }

int64_t SystemClock::nowMs() { return g_get_real_time() / 1000; }
int64_t SystemClock::monotonicMs() { return g_get_monotonic_time() / 1000; }

TimerId SystemClock::startTimer(int64_t delayMs, std::function<void()> fn, std::function<void()>) {
  struct Data {
    SystemClock* self;
    TimerId id;
    std::function<void()> fn;
  };
  TimerId id = next_++;
  auto* d = new Data{this, id, std::move(fn)};
  // Negative delays become 0, since the cast to unsigned would make them huge. GLib calls the
  // destroy function after firing and after removal alike, so Data is freed once either way.
  guint src = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::max<int64_t>(delayMs, 0)),
      [](gpointer p) -> gboolean {
        auto* data = static_cast<Data*>(p);
        // Forgotten first, so a cancelTimer() from within fn does not remove the source being
        // dispatched.
        data->self->sources_.erase(data->id);
        auto fn = std::move(data->fn);
        fn();
        return G_SOURCE_REMOVE;
      },
      d, [](gpointer p) { delete static_cast<Data*>(p); });
  sources_[id] = src;
  return id;
}

void SystemClock::cancelTimer(TimerId id) {
  auto it = sources_.find(id);
  if (it == sources_.end()) return;
  g_source_remove(it->second);
  sources_.erase(it);
}

VirtualClock::VirtualClock(int64_t startMs) : start_(startMs), now_(startMs) {}

VirtualClock::~VirtualClock() { dropPendingTimers(); }

void VirtualClock::dropPendingTimers() {
  // A wait that ends may start another (a loop that goes on after a failure); after enough
  // rounds the rest are dropped without a word.
  for (int round = 0; round < 100 && !timers_.empty(); ++round) {
    // The map is moved out because the callbacks may start timers, which then land in the emptied
    // map for the next round.
    std::map<Key, Pending> pending = std::move(timers_);
    timers_.clear();
    dueById_.clear();
    for (auto& [key, timer] : pending)
      if (timer.dropped) timer.dropped();
  }
  timers_.clear();
  dueById_.clear();
}

TimerId VirtualClock::startTimer(int64_t delayMs, std::function<void()> fn, std::function<void()> dropped) {
  TimerId id = next_++;
  int64_t due = now_ + std::max<int64_t>(delayMs, 0);
  // Ids only grow, so the key orders equal due times by start.
  timers_.emplace(Key{due, id}, Pending{std::move(fn), std::move(dropped)});
  dueById_[id] = due;
  return id;
}

void VirtualClock::cancelTimer(TimerId id) {
  auto it = dueById_.find(id);
  if (it == dueById_.end()) return;
  timers_.erase(Key{it->second, id});
  dueById_.erase(it);
}

std::optional<int64_t> VirtualClock::nextDue() const {
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first.due;
}

bool VirtualClock::fireNext() {
  drainMainContext();
  if (timers_.empty()) return false;
  auto it = timers_.begin();
  // setNow() may have passed the due time; the clock must not step back to it.
  now_ = std::max(now_, it->first.due);
  auto fn = std::move(it->second.fn);
  dueById_.erase(it->first.id);
  timers_.erase(it);
  fn();
  drainMainContext();
  return true;
}

void VirtualClock::advance(int64_t ms) {
  const int64_t target = now_ + ms;
  drainMainContext();
  // Timers started on the way count too: from 0, advance(100) fires a timer that restarts itself
  // every 30 at 30, 60 and 90.
  while (!timers_.empty() && timers_.begin()->first.due <= target) {
    fireNext();
  }
  now_ = target;
  drainMainContext();
}

int VirtualClock::runAllTimers(int maxSteps) {
  int n = 0;
  while (n < maxSteps && fireNext()) ++n;
  return n;
}

void Timer::start(int64_t delayMs, std::function<void()> fn) {
  cancel();
  clock_ = &appClock();
  clockLife_ = clock_->lifetime();
  // Cleared before fn runs, so active() is false inside it and fn can start this same Timer again.
  id_ = clock_->startTimer(delayMs, [this, fn = std::move(fn)] {
    id_ = 0;
    fn();
  });
}

void Timer::cancel() {
  // The id means something only to the clock that gave it, and that clock may be gone.
  if (id_ != 0 && !clockLife_.expired()) clock_->cancelTimer(id_);
  id_ = 0;
}

void drainMainContext(int maxIterations) {
  GMainContext* ctx = g_main_context_default();
  // The limit ends the loop even when a source stays ready forever.
  for (int i = 0; i < maxIterations && g_main_context_iteration(ctx, FALSE); ++i) {
  }
}

}  // namespace tolvek
