// The room list and its orders, read from the client's rooms: the top-level rooms (groups and
// direct rooms) in display order, the channels of a group, the group a room belongs to, a
// group's activity and unread count, the saved orders of groups and of direct rooms, and the
// channels a message can point to. Everything is computed on demand; nothing is cached.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/mention_tokens.h"  // ChannelTarget
#include "core/model/room_map.h"

namespace tolvek {

class Room;
using RoomRefs = std::vector<std::shared_ptr<Room>>;

// A group is a room that is neither direct nor a channel.
bool isGroupRoom(const Room& room);

// Every room not left and not a channel: invites first, then by activity (a group by its
// channels' too), newest first, then by room id.
RoomRefs roomList(const RoomMap& rooms);
// The joined channels whose parent is the group, in map order.
RoomRefs channelsOf(const RoomMap& rooms, std::string_view groupId);
int64_t groupActivity(const RoomMap& rooms, const Room& group);
int64_t groupUnread(const RoomMap& rooms, std::string_view groupId);
// The group room of a room: its own id for a group, the parent for a channel whose parent is
// known; none for direct rooms, unknown ids and orphan channels.
std::optional<std::string> hubOf(const RoomMap& rooms, std::string_view roomId);
// A channel's name ("" when unnamed); for any other room the general name of its structure.
std::string channelName(const Room& room);
std::vector<ChannelTarget> channelTargetsFor(const RoomMap& rooms, const Room& room);

// The saved ids that are present, in saved order, then the present ids the saved list lacks
// (or those first with missingFirst). Each id once.
std::vector<std::string> orderIds(const std::vector<std::string>& present, const std::vector<std::string>& saved,
                                  bool missingFirst = false);
// The saved list followed by the candidates it lacks; none when nothing is missing.
std::optional<std::vector<std::string>> appendMissingIds(const std::vector<std::string>& saved,
                                                         const std::vector<std::string>& candidates);

// The joined groups in the saved order, unsaved ones after them in roomList order.
RoomRefs orderedGroups(const RoomMap& rooms, const std::vector<std::string>& groupOrder);
// The given rooms in the saved direct order, rooms the order lacks first; unchanged without one.
RoomRefs orderedDirect(const RoomRefs& given, const std::vector<std::string>& dmOrder);
// The saved group order extended by the joined groups it lacks (in roomList order), or none.
std::optional<std::vector<std::string>> seededGroupOrder(const RoomMap& rooms,
                                                         const std::vector<std::string>& groupOrder);
// The ids kept by setGroupOrder: groups of the map that are not left, in the given order.
std::vector<std::string> filterGroupOrder(const RoomMap& rooms, const std::vector<std::string>& ids);

// A stored id list: split at line feeds, empty pieces dropped.
std::vector<std::string> parseIdList(std::string_view stored);

// The rooms whose kind a repair pass asks the server for: no room type, not direct, joined.
RoomRefs roomKindCandidates(const RoomMap& rooms);
// Re-opens history paging of joined rooms that lost it (no flag, no token, some timeline);
// returns the rooms changed.
RoomRefs reopenHistory(const RoomMap& rooms);

}  // namespace tolvek
