// TimelineModel: the rows of one room's timeline for a list that is fed splices. It follows the
// room through the client: each announcement of the room brings the rows up to date with the
// fewest splices (history paged in is one splice at the top; a sync that restarts the timeline
// keeps what it still holds), and messages changed in place are announced by key. Only when the
// client drops the room or holds a different room object under its id (left and joined again,
// another account) are all rows replaced.
#pragma once

#include <memory>
#include <string>

#include "base/notifier.h"
#include "chat/timeline_rows.h"

namespace tolvek {

class Room;
class RoomChanges;
class TolvekClient;

class TimelineModel : private TimelineRows {
 public:
  // Shows client.room(roomId) from now on (no rows while the client has no such room).
  TimelineModel(TolvekClient& client, RoomChanges& changes, std::string roomId);

  const std::string& roomId() const { return roomId_; }

  using TimelineRows::at;
  using TimelineRows::changed;
  using TimelineRows::empty;
  using TimelineRows::find;
  using TimelineRows::keys;
  using TimelineRows::rows;
  using TimelineRows::size;
  using TimelineRows::spliced;

 private:
  void refresh();

  TolvekClient& client_;
  std::string roomId_;
  // Held so that the room object cannot be freed and another take its address unnoticed.
  std::shared_ptr<Room> room_;
  Subscription roomSub_;
  Subscription replacedSub_;
  bool refreshing_ = false;
  bool again_ = false;
};

}  // namespace tolvek
