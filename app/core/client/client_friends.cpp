// TolvekClient: friends and friend requests over direct rooms, and the direct room with a user.
#include <algorithm>

#include "core/api/api.h"
#include "base/app_log.h"
#include "core/model/room.h"
#include "core/client/tolvek_client.h"

namespace tolvek {

namespace {

constexpr std::string_view kTag = "profile";

}  // namespace

// ---- friends ----

std::vector<Friend> TolvekClient::friends() const { return friendsFrom(rooms_, myUserId()); }

bool TolvekClient::isFriendRoom(const Room& r) const { return tolvek::isFriendRoom(r, myUserId()); }

Task<FriendState> TolvekClient::addFriend(std::string userId) {
  for (const Friend& f : friends()) {
    if (f.member.userId != userId) continue;
    if (f.state != FriendState::incoming) co_return f.state;
    co_await api().join(f.roomId);
    co_return FriendState::friend_;
  }
  co_await openDm(std::move(userId));
  co_return FriendState::outgoing;
}

Task<std::string> TolvekClient::openDm(std::string userId) {
  if (auto existing = existingDirectRoom(rooms_, userId)) {
    std::string id = existing->id;
    co_await unhideRoom(id);
    co_return id;
  }
  const SessionTicket ticket = requireSession();
  std::string roomId = co_await ticket.api().createRoom(directRoomCreation(userId));
  if (!ticket.current()) co_return roomId;
  putAccountDataLater(kTag, "m.direct", directAccountData(rooms_, myUserId(), roomId, userId));
  directIds_.insert(roomId);
  // The sync may have brought the new room before the create answer did; it is direct too.
  if (auto early = room(roomId); early && !early->isDirect) {
    early->isDirect = true;
    roomChanged_.emit(roomId);
    notifyListeners();
  }
  co_return roomId;
}

}  // namespace tolvek
