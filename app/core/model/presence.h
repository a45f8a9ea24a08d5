// Presence: the status mark next to a user, and the hold that keeps a peer who drops out and
// comes back quickly from flickering.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "base/json.h"

namespace tolvek {

// The wire and stored form of a value is its name.
enum class Presence { online, away, dnd, invisible };

std::string_view presenceName(Presence p);
// The value of that name; online for any other text.
Presence parsePresence(std::string_view name);
// The presence of an m.presence content: our "zentor.status" first, then the standard field;
// anything unknown (the standard "offline" too) is invisible.
Presence presenceFromEvent(const Json& content);

// Holds changes of a user's value for a while before committing them; a change back to the
// shown value inside that time drops the held one, and a repeated report does not restart it.
template <typename T>
class PresenceHold {
 public:
  using Commit = std::function<void(const std::string& userId, const T& value)>;

  explicit PresenceHold(Commit onCommit, int64_t delayMs = 2000)
      : delay(delayMs), onCommit(std::move(onCommit)) {}
  PresenceHold(const PresenceHold&) = delete;
  PresenceHold& operator=(const PresenceHold&) = delete;

  const int64_t delay;
  Commit onCommit;

  void offer(const std::string& userId, const T& value, const T& current) {
    if (value == current) {
      cancel(userId);
      return;
    }
    auto it = pending_.find(userId);
    if (it != pending_.end() && it->second.value == value) return;
    cancel(userId);
    auto& held = pending_[userId];
    held.value = value;
    held.timer = std::make_unique<Timer>();
    held.timer->start(delay, [this, userId] {
      auto found = pending_.find(userId);
      if (found == pending_.end()) return;
      T committed = found->second.value;
      // The timer is running this callback: keep it alive until the call returns.
      auto timer = std::move(found->second.timer);
      pending_.erase(found);
      if (onCommit) onCommit(userId, committed);
    });
  }

  void cancel(const std::string& userId) { pending_.erase(userId); }
  void clear() { pending_.clear(); }
  bool holds(const std::string& userId) const { return pending_.count(userId) > 0; }
  size_t size() const { return pending_.size(); }

 private:
  struct Held {
    std::unique_ptr<Timer> timer;  // cancels itself when the entry goes
    T value{};
  };
  std::map<std::string, Held> pending_;
};

}  // namespace tolvek
