#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/notifier.h"
#include "base/task.h"

using namespace tolvek;

namespace {
Task<int> addLater(int a, int b, int64_t ms) {
  co_await sleepFor(ms);
  co_return a + b;
}
Task<int> failLater(int64_t ms) {
  co_await sleepFor(ms);
  throw std::runtime_error("boom");
}
Task<int> chain() {
  int x = co_await addLater(1, 2, 100);
  int y = co_await addLater(x, 10, 200);
  co_return y;
}
}  // namespace

TEST(Task, DeliversValueThroughChainedAwaitsInVirtualTime) {
  ScopedVirtualClock vc;
  auto t = chain();
  EXPECT_FALSE(t.done());
  vc->advance(99);
  EXPECT_FALSE(t.done());
  vc->advance(1);
  EXPECT_FALSE(t.done());
  vc->advance(200);
  ASSERT_TRUE(t.done());
  EXPECT_EQ(t.result(), 13);
}

TEST(Task, ExceptionTravelsThroughAwait) {
  ScopedVirtualClock vc;
  auto outer = [](int64_t ms) -> Task<std::string> {
    try {
      co_await failLater(ms);
    } catch (const std::runtime_error& e) {
      co_return std::string("caught ") + e.what();
    }
    co_return "none";
  };
  auto t = outer(50);
  vc->runAllTimers();
  ASSERT_TRUE(t.done());
  EXPECT_EQ(t.result(), "caught boom");
  auto bare = failLater(10);
  vc->runAllTimers();
  EXPECT_THROW(bare.result(), std::runtime_error);
}

TEST(Task, DetachedFailureReachesTheSink) {
  ScopedVirtualClock vc;
  std::vector<std::string> seen;
  setDetachedErrorSink([&](const std::string& tag, const std::string& what) { seen.push_back(tag + ":" + what); });
  spawn("sync", [](int64_t ms) -> Task<void> {
    co_await failLater(ms);
  }(5));
  EXPECT_TRUE(seen.empty());
  vc->runAllTimers();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "sync:boom");
  setDetachedErrorSink(nullptr);
}

TEST(Task, GenerationStopsSupersededLoop) {
  // A long operation captures the generation when it starts and stops once it has moved on.
  ScopedVirtualClock vc;
  int generation = 0;
  std::vector<int> ticks;
  auto loop = [&](int id) -> Task<void> {
    const int gen = ++generation;
    for (int i = 0; i < 10; ++i) {
      co_await sleepFor(100);
      if (gen != generation) co_return;
      ticks.push_back(id);
    }
  };
  auto a = loop(1);
  vc->advance(250);
  auto b = loop(2);
  vc->advance(1000);
  EXPECT_TRUE(a.done());
  EXPECT_TRUE(b.done());
  EXPECT_EQ(std::count(ticks.begin(), ticks.end(), 1), 2);
  EXPECT_EQ(std::count(ticks.begin(), ticks.end(), 2), 10);
}

TEST(Task, WorkerResultComesBackOnTheMainLoop) {
  std::thread::id worker;
  auto t = [&]() -> Task<int> {
    int v = 0;
    co_await runOnWorker([&] {
      worker = std::this_thread::get_id();
      v = 42;
    });
    co_return v;
  }();
  EXPECT_EQ(runUntilComplete(t), 42);
  EXPECT_NE(worker, std::this_thread::get_id());
}

// The awaiting coroutine must resume on the main thread even when the worker finishes while
// the main thread is not iterating the main context (it is asleep here, so nothing owns it).
TEST(Task, WorkerResultIsNotResumedOnTheWorkerWhenTheMainThreadIsBusy) {
  std::thread::id resumedOn;
  bool workerDone = false;
  auto body = [&]() -> Task<void> {
    co_await runOnWorker([&] { workerDone = true; });
    resumedOn = std::this_thread::get_id();
  };
  auto t = body();
  while (!workerDone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(t.done());
  runUntilComplete(t);
  EXPECT_EQ(resumedOn, std::this_thread::get_id());
}

TEST(VirtualClock, LongBackOffTakesNoRealTime) {
  ScopedVirtualClock vc;
  std::vector<int64_t> firedAt;
  auto backoff = [&]() -> Task<void> {
    int64_t delay = 500;
    for (int i = 0; i < 8; ++i) {
      co_await sleepFor(delay);
      firedAt.push_back(nowMs());
      delay = std::min<int64_t>(delay * 2, 20000);
    }
  };
  const int64_t start = nowMs();
  const auto real = std::chrono::steady_clock::now();
  auto t = backoff();
  vc->runAllTimers();
  ASSERT_TRUE(t.done());
  std::vector<int64_t> gaps;
  int64_t prev = start;
  for (auto f : firedAt) gaps.push_back(f - prev), prev = f;
  EXPECT_EQ(gaps, (std::vector<int64_t>{500, 1000, 2000, 4000, 8000, 16000, 20000, 20000}));
  EXPECT_LT(std::chrono::steady_clock::now() - real, std::chrono::seconds(1));
}

TEST(VirtualClock, TimerCancelAndTiesInStartOrder) {
  ScopedVirtualClock vc;
  std::string order;
  Timer cancelled;
  cancelled.start(10, [&] { order += "x"; });
  appClock().startTimer(10, [&] { order += "a"; });
  appClock().startTimer(10, [&] { order += "b"; });
  cancelled.cancel();
  vc->advance(10);
  EXPECT_EQ(order, "ab");
  {
    Timer scoped;
    scoped.start(5, [&] { order += "z"; });
  }
  vc->advance(10);
  EXPECT_EQ(order, "ab");
}

// A timer may outlive the clock it was started on (a process-wide object that outlives a test's
// virtual clock): it is then no longer active, and cancelling or destroying it does not touch
// that clock.
TEST(VirtualClock, ATimerOutlivesItsClockAsInactive) {
  Timer timer;
  bool fired = false;
  {
    auto gone = std::make_unique<ScopedVirtualClock>();
    timer.start(10, [&] { fired = true; });
    EXPECT_TRUE(timer.active());
  }
  EXPECT_FALSE(timer.active());
  timer.cancel();
  ScopedVirtualClock next;
  timer.start(5, [&] { fired = true; });
  EXPECT_TRUE(timer.active());
  next->advance(5);
  EXPECT_TRUE(fired);
  EXPECT_FALSE(timer.active());
}

// A test's clock that goes while coroutines still sleep on it ends those sleeps with ClockGone:
// the coroutines unwind to their end and free their frames (each frame holds a copy of token).
// A coroutine that reacts by sleeping again sleeps on the same clock and is ended as well.
TEST(VirtualClock, DestroyedClockEndsThePendingSleepsAndFreesTheirFrames) {
  auto token = std::make_shared<int>(0);
  std::vector<std::string> failures;
  setDetachedErrorSink([&](const std::string& tag, const std::string& what) { failures.push_back(tag + ": " + what); });
  auto sleeper = []([[maybe_unused]] std::shared_ptr<int> held, int64_t ms) -> Task<void> { co_await sleepFor(ms); };
  bool retried = false;
  {
    ScopedVirtualClock vc;
    spawn("nested", []([[maybe_unused]] std::shared_ptr<int> held) -> Task<void> {
      int sum = co_await addLater(1, 2, 5000);
      ADD_FAILURE() << "woke with " << sum;
    }(token));
    spawn("retrying", [](std::shared_ptr<int> held, bool& retried,
                         std::function<Task<void>(std::shared_ptr<int>, int64_t)> sleeper) -> Task<void> {
      std::exception_ptr first = co_await attempt(sleeper(held, 1000));
      if (!first) co_return;
      retried = true;
      co_await sleeper(held, 1000);
    }(token, retried, sleeper));
    vc->advance(100);
    EXPECT_EQ(token.use_count(), 4);
    EXPECT_EQ(vc->pendingTimers(), 2u);
  }
  EXPECT_EQ(token.use_count(), 1) << "a coroutine frame outlived its clock";
  EXPECT_TRUE(retried);
  EXPECT_EQ(failures, (std::vector<std::string>{"nested: the clock went away during a wait",
                                                "retrying: the clock went away during a wait"}));
  setDetachedErrorSink(nullptr);
}

TEST(Notifiers, SubscriptionsEndWithTheirOwnerAndValuesSpeakOnlyOnChange) {
  ValueNotifier<int> v(1);
  int calls = 0;
  {
    Subscription s = v.listen([&] { ++calls; });
    EXPECT_FALSE(v.set(1));
    EXPECT_TRUE(v.set(2));
    EXPECT_EQ(calls, 1);
  }
  v.set(3);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(v.listenerCount(), 0u);

  Broadcast<std::string> rooms;
  std::vector<std::string> got;
  Subscriptions bag;
  bag += rooms.listen([&](const std::string& r) { got.push_back(r); });
  rooms.emit("!a");
  bag.clear();
  rooms.emit("!b");
  EXPECT_EQ(got, std::vector<std::string>{"!a"});
}

TEST(Task, CompletionsResumeTheirWaiterOnceWithTheFirstOutcome) {
  Completion<int> number;
  auto waitNumber = [](Completion<int> c) -> Task<int> { co_return co_await c; };
  Task<int> t = waitNumber(number);
  EXPECT_FALSE(t.done());
  number.setValue(7);
  number.setValue(8);  // the first outcome stays
  number.setError(std::make_exception_ptr(std::runtime_error("late")));
  ASSERT_TRUE(t.done());
  EXPECT_EQ(t.result(), 7);

  Completion<void> signal;
  auto waitSignal = [](Completion<void> c) -> Task<void> { co_await c; };
  Task<void> failed = waitSignal(signal);
  signal.setError(std::make_exception_ptr(std::runtime_error("refused")));
  signal.setValue();
  ASSERT_TRUE(failed.done());
  EXPECT_THROW(failed.result(), std::runtime_error);
  // Completed before anyone waits: the waiter goes straight on.
  Task<void> late = waitSignal(signal);
  EXPECT_TRUE(late.done());
}

// A failure handed back by attempt() can be reacted to with further waits; a success gives no
// failure and, for a task with a value, the value.
TEST(Task, AttemptGivesTheFailureInsteadOfThrowing) {
  ScopedVirtualClock vc;
  auto react = [](int64_t failAfter) -> Task<std::string> {
    std::exception_ptr failure = co_await attempt([](int64_t ms) -> Task<void> { co_await failLater(ms); }(failAfter));
    if (!failure) co_return "no failure";
    co_await sleepFor(5);  // reacting to it may wait
    co_return "reacted to " + describeException(failure);
  };
  Task<std::string> failing = react(10);
  vc->runAllTimers();
  ASSERT_TRUE(failing.done());
  EXPECT_EQ(failing.result(), "reacted to boom");

  auto succeed = []() -> Task<void> { co_await sleepFor(1); };
  Task<std::exception_ptr> fine = attempt(succeed());
  vc->runAllTimers();
  ASSERT_TRUE(fine.done());
  EXPECT_FALSE(fine.result());

  Task<Attempt<int>> sum = attempt(addLater(2, 3, 10));
  Task<Attempt<int>> boom = attempt(failLater(10));
  vc->runAllTimers();
  EXPECT_EQ(sum.result().value, 5);
  EXPECT_FALSE(sum.result().failure);
  EXPECT_FALSE(boom.result().value);
  EXPECT_EQ(describeException(boom.result().failure), "boom");
}
