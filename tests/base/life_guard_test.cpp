#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/life_guard.h"
#include "base/task.h"

namespace tolvek {
namespace {

TEST(LifeGuard, WatchesEndWithTheGuardItsEndOrItsRenewal) {
  auto guard = std::make_unique<LifeGuard>();
  LifeGuard::Watch first = guard->watch();
  EXPECT_TRUE(first);
  guard->renew();
  EXPECT_FALSE(first) << "a renewal ends the watches of the lifetime before";
  LifeGuard::Watch second = guard->watch();
  EXPECT_TRUE(second);
  guard.reset();
  EXPECT_FALSE(second);
  EXPECT_FALSE(LifeGuard::Watch()) << "a watch of nothing is never alive";

  LifeGuard ending;
  LifeGuard::Watch before = ending.watch();
  ending.end();
  EXPECT_FALSE(before);
  EXPECT_FALSE(ending.watch()) << "an ended guard gives only ended watches";
}

// The use it is made for: work that outlives a wait stops when its owner went away meanwhile.
TEST(LifeGuard, WorkStopsAfterAWaitWhenItsOwnerWentAway) {
  ScopedVirtualClock vc;
  struct Owner {
    LifeGuard life;
    int steps = 0;
  };
  auto work = [](Owner* owner) -> Task<void> {
    auto alive = owner->life.watch();
    owner->steps++;
    co_await sleepFor(10);
    if (!alive) co_return;
    owner->steps++;
  };
  Owner kept;
  Task<void> keptWork = work(&kept);
  vc->runAllTimers();
  EXPECT_EQ(kept.steps, 2);

  auto gone = std::make_unique<Owner>();
  Task<void> orphan = work(gone.get());
  gone.reset();
  vc->runAllTimers();  // would write into freed memory without the watch
  EXPECT_TRUE(orphan.done());
}

}  // namespace
}  // namespace tolvek
