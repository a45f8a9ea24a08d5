#include "chat/timeline_model.h"

#include <utility>

#include "core/client/room_changes.h"
#include "core/client/tolvek_client.h"
#include "core/model/room.h"

namespace tolvek {

TimelineModel::TimelineModel(TolvekClient& client, RoomChanges& changes, std::string roomId)
    : client_(client), roomId_(std::move(roomId)), room_(client_.room(roomId_)) {
  if (room_) reset(room_->timeline);
  roomSub_ = changes.listen(roomId_, [this] { refresh(); });
  // A room that is left, or left and joined again, is announced by the client as a whole. The
  // watch holds the room it saw, so a new room cannot pass for it by taking its address.
  replacedSub_ = watch(client_, [this] { return client_.room(roomId_); }, [this] { refresh(); });
}

void TimelineModel::refresh() {
  std::shared_ptr<Room> now = client_.room(roomId_);
  if (now != room_) {
    room_ = std::move(now);
    static const std::vector<Message> kNoMessages;
    reset(room_ ? room_->timeline : kNoMessages);
    return;
  }
  if (room_) update(room_->timeline);
}

}  // namespace tolvek
