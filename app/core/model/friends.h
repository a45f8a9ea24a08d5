// Friendship read from direct rooms, and the answers to "what name, what handle, is this user a
// plus user" from the member records the client holds. A friend request is a direct room that
// one side created and the other has not joined yet.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "core/model/member.h"
#include "core/model/room_map.h"

namespace tolvek {

class Room;

// friend_: both joined (the keyword forces the underscore); incoming: the other user invited
// me; outgoing: I invited the other user, who has not joined yet.
enum class FriendState { friend_, incoming, outgoing };

struct Friend {
  Member member;
  std::string roomId;
  FriendState state;
};

// Friends and requests from the direct rooms: pending requests of a user with whom I am also a
// friend are dropped; incoming requests first, then by lower-cased name.
std::vector<Friend> friendsFrom(const RoomMap& rooms, std::string_view me);
// My membership is join and some other member has membership join.
bool isFriendRoom(const Room& room, std::string_view me);
// The first joined direct room that holds the user as joined or invited.
std::shared_ptr<Room> existingDirectRoom(const RoomMap& rooms, std::string_view userId);
// The createRoom body of a new direct room with the user.
JsonObject directRoomCreation(std::string_view userId);
// The m.direct account data rebuilt from the direct rooms, with the new room added for the user.
JsonObject directAccountData(const RoomMap& rooms, std::string_view me, std::string_view newRoomId,
                             std::string_view userId);

// The user's member record in room, else the first one in map order; null when none.
const Member* memberRecordOf(const RoomMap& rooms, std::string_view userId, const Room* room);
// The name of another user: the member record's name, else the name cache's.
std::string nameFromRecords(const RoomMap& rooms, std::string_view userId, const Room* room);
// The handle of another user: a user name from the record in room, else from the first record
// that has one, else handleFor(user id).
std::string handleFromRecords(const RoomMap& rooms, std::string_view userId, const Room* room);
// The plus flag of another user's member record; none when there is no record.
std::optional<bool> plusFromRecords(const RoomMap& rooms, std::string_view userId, const Room* room);

}  // namespace tolvek
