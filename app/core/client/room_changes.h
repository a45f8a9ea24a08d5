// RoomChanges: the client's room announcements sorted by room, for listeners that show one room
// (a row of the room list, an open timeline). The client's roomChanged broadcast is heard once
// here and passed only to the listeners of the room it names, so a change of one room wakes
// none of the others however many rows are bound.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/notifier.h"

namespace tolvek {

class TolvekClient;

class RoomChanges {
 public:
  // Listens to client.roomChanged() for as long as this object lives.
  explicit RoomChanges(const TolvekClient& client);
  explicit RoomChanges(const Broadcast<std::string>& roomChanged);
  RoomChanges(const RoomChanges&) = delete;
  RoomChanges& operator=(const RoomChanges&) = delete;

  // Calls fn each time the room with this id is announced, until the subscription ends.
  [[nodiscard]] Subscription listen(const std::string& roomId, std::function<void()> fn);
  size_t listenerCount(std::string_view roomId) const;
  // Rooms that have a signal here (listened to now, or until the next clean-up).
  size_t roomCount() const { return byRoom_.size(); }

 private:
  using Signal = sigc::signal<void()>;
  void dispatch(const std::string& roomId);
  void dropUnlistened();

  // Shared so that a dispatch keeps its signal while a listener drops the room's last listener.
  std::map<std::string, std::shared_ptr<Signal>, std::less<>> byRoom_;
  size_t cleanAt_ = 16;
  Subscription sub_;
};

}  // namespace tolvek
