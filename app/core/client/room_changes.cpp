#include "core/client/room_changes.h"

#include <algorithm>

#include "core/client/tolvek_client.h"

namespace tolvek {

RoomChanges::RoomChanges(const TolvekClient& client) : RoomChanges(client.roomChanged()) {}

RoomChanges::RoomChanges(const Broadcast<std::string>& roomChanged)
    : sub_(roomChanged.listen([this](const std::string& roomId) { dispatch(roomId); })) {}

Subscription RoomChanges::listen(const std::string& roomId, std::function<void()> fn) {
  // Rooms whose listeners all went are dropped now and then: the map stays about as big as the
  // set of rooms listened to, at an amortised constant cost per call.
  if (byRoom_.size() >= cleanAt_) {
    dropUnlistened();
    cleanAt_ = std::max<size_t>(16, byRoom_.size() * 2);
  }
  auto& signal = byRoom_[roomId];
  if (!signal) signal = std::make_shared<Signal>();
  return Subscription(sigc::connection(signal->connect(std::move(fn))));
}

size_t RoomChanges::listenerCount(std::string_view roomId) const {
  auto it = byRoom_.find(roomId);
  return it == byRoom_.end() ? 0 : it->second->size();
}

void RoomChanges::dispatch(const std::string& roomId) {
  auto it = byRoom_.find(roomId);
  if (it == byRoom_.end()) return;
  std::shared_ptr<Signal> signal = it->second;
  if (signal->empty()) {
    byRoom_.erase(it);
    return;
  }
  signal->emit();
}

void RoomChanges::dropUnlistened() {
  std::erase_if(byRoom_, [](const auto& entry) { return entry.second->empty(); });
}

}  // namespace tolvek
