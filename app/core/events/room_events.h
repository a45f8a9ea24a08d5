// Room events into the room model: messageFromEvent turns one Matrix event into a timeline
// message, a change of room state, or both. It serves the sync, back-pagination, single fetched
// events and room-state snapshots alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "core/model/message.h"
#include "core/model/room_map.h"

namespace tolvek {

class Room;

// Most targets that wait in Room::pendingReactions before the oldest is dropped for a new one.
inline constexpr size_t kPendingReactionTargets = 300;
// Most targets that wait in Room::pendingEdits before the oldest is dropped for a new one.
inline constexpr size_t kPendingEditTargets = 300;

// A room's claim to belong to a group: its m.space.parent state (state key = group id) or the
// creation key "zentor.parent" of a channel. A claim is accepted only when the group room lists
// the room in its channel tree, or the claim's sender may change the group room's state.
struct GroupClaim {
  std::string roomId;
  std::string groupId;
  std::string sender;
};

// How messageFromEvent checks group claims.
//  - rooms: the client's rooms, where the group room is looked up. Without it no claim is
//    accepted (a room cannot be filed under a group nobody has vouched for).
//  - deferred: when set, claims are collected here instead of being checked at once; applySync
//    uses this to check them after the whole response is applied, so that a channel listed
//    before its group in the same response is still filed under it.
struct GroupLookup {
  const RoomMap* rooms = nullptr;
  std::vector<GroupClaim>* deferred = nullptr;
};

// Whether the group room of claim (looked up in rooms) vouches for it.
bool groupClaimAccepted(const RoomMap& rooms, const GroupClaim& claim);
// Checks claim against rooms and, when accepted, sets the claiming room's parent. True when set.
bool applyGroupClaim(const RoomMap& rooms, const GroupClaim& claim);

// The message the event shows in room's timeline, or none. Applies any change of room state the
// event carries (members, names, pins, power levels, call members, channel tree, brand...).
// hereActive: whether "@here" counts for me now (false while I am not reachable).
// A malformed field reads as absent; a malformed event never throws.
std::optional<Message> messageFromEvent(Room& room, const Json& event, bool hereActive = true,
                                        GroupLookup groups = {});

// What messageFromEvent(room, event, true, groups) changes in the room, without the message: for
// events whose lines nobody shows (a sync's state before its timeline window), so that none is made.
void applyEventToRoom(Room& room, const Json& event, GroupLookup groups = {});

// One event of an invitation's stripped state (type, state key, sender and content; no event id
// and no time), or a full state event in its place: changes the room's state as that state event
// does and makes no line. An event without a type or a state key changes nothing.
void applyStrippedState(Room& room, const Json& event, GroupLookup groups = {});

// Applies to message the newest edit by its own sender that waited for it in room.pendingEdits,
// unless the message is deleted or already shows the latest edit its server bundled with it (that
// one is at least as new as any edit delivered before the message). The message's waiting edits
// are dropped either way.
void attachPendingEdits(Room& room, Message& message);

// A call-membership state key split into (user id, device id). The key may start with "_"; the
// user id ends at the first "_" after its server name's ":" (so a "_" in the local part stays).
std::pair<std::string, std::string> parseCallMemberKey(std::string_view stateKey);

}  // namespace tolvek
