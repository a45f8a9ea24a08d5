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
  // A listener told of a splice may change the room (send, page back) and so call here again
  // while the rows are half spliced: that call only asks for one more round once this one ends.
  if (refreshing_) {
    again_ = true;
    return;
  }
  struct Round {
    bool& flag;
    explicit Round(bool& f) : flag(f) { flag = true; }
    ~Round() { flag = false; }
  } round(refreshing_);
  do {
    again_ = false;
    std::shared_ptr<Room> now = client_.room(roomId_);
    if (now != room_) {
      room_ = std::move(now);
      static const std::vector<Message> kNoMessages;
      reset(room_ ? room_->timeline : kNoMessages);
    } else if (room_) {
      update(room_->timeline);
    }
  } while (again_);
}

}  // namespace tolvek
