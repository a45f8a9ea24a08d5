#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/notifier.h"

using namespace tolvek;

namespace {

// A notifier with two facts, announced together, as the client announces its state.
struct Account : ChangeNotifier {
  int connection = 0;
  std::string name;
};

}  // namespace

TEST(Watch, WakesOnlyWhenTheProjectedValueChanged) {
  struct Step {
    int connection;
    const char* name;
    int wakes;  // of the connection watcher, counted from the start
  };
  const Step steps[] = {
      {0, "", 0},       // announced, nothing moved
      {0, "Alice", 0},  // another fact moved
      {1, "Alice", 1},
      {1, "Alice", 1},
      {2, "Bob", 2},
      {0, "Bob", 3},  // back to the first value: still a change from the last one
  };
  Account account;
  int wakes = 0;
  std::vector<int> seen;
  Subscription sub = watch(account, [&] { return account.connection; }, [&] {
    ++wakes;
    seen.push_back(account.connection);
  });
  for (const auto& s : steps) {
    account.connection = s.connection;
    account.name = s.name;
    account.notifyListeners();
    EXPECT_EQ(wakes, s.wakes) << s.connection << " " << s.name;
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 0}));

  sub.reset();
  account.connection = 5;
  account.notifyListeners();
  EXPECT_EQ(wakes, 3);
  EXPECT_EQ(account.listenerCount(), 0u);
}

TEST(Watch, BaselineIsTheValueWhenWatchingStarts) {
  // A change made before watching is what the caller already read: it does not wake later.
  Account account;
  account.connection = 1;
  account.notifyListeners();
  int wakes = 0;
  Subscription sub = watch(account, [&] { return account.connection; }, [&] { ++wakes; });
  account.notifyListeners();
  EXPECT_EQ(wakes, 0);
  account.connection = 2;
  account.notifyListeners();
  EXPECT_EQ(wakes, 1);
}

TEST(Watch, WorksOnValueNotifiersAndProjectionsOfThem) {
  ValueNotifier<std::optional<std::string>> onboarding;
  std::vector<bool> started;
  Subscription sub = watch(onboarding, [&] { return onboarding.value().has_value(); },
                           [&] { started.push_back(onboarding.value().has_value()); });
  onboarding.set("step 1");
  onboarding.set("step 2");  // the notifier speaks, the projection stays true
  onboarding.set(std::nullopt);
  EXPECT_EQ(started, (std::vector<bool>{true, false}));
}

TEST(Watch, ListenerMayEndItsSubscriptionOrChangeTheSourceAgain) {
  ValueNotifier<int> level(0);
  // Ends its own subscription on the first wake: never woken again.
  int once = 0;
  Subscription first;
  first = watch(level, [&] { return level.value(); }, [&] {
    ++once;
    first.reset();
  });
  // Pushes the value on while being told of it: each value it sees is a new one.
  std::vector<int> bumped;
  Subscription second = watch(level, [&] { return level.value(); }, [&] {
    bumped.push_back(level.value());
    if (level.value() < 3) level.set(level.value() + 1);
  });
  level.set(1);
  level.set(10);
  EXPECT_EQ(once, 1);
  EXPECT_EQ(bumped, (std::vector<int>{1, 2, 3, 10}));
  EXPECT_EQ(level.value(), 10);
}
