// Which direct conversations the home side and the rail list, and what each room row of the
// sidebar shows, as plain values: the widgets compare a row's new value with the old one and
// touch only rows whose value changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/room_list.h"

namespace tolvek {

class AppLocalizations;
class Room;
class TolvekClient;

// The joined direct rooms of the room list (invites first, then by activity) with at least one
// other joined member; hidden rooms are left out unless their id is keep (the room open now).
RoomRefs homeDirectRooms(const TolvekClient& client, const std::optional<std::string>& keep = std::nullopt);

// The filter of the sidebar's field: trimmed and lower-cased; empty filters nothing.
std::string sidebarFilterOf(std::string_view text);
// The rooms whose display name for me, lower-cased, contains the filter.
RoomRefs filterRooms(const RoomRefs& rooms, std::string_view filter, std::string_view me);

// Pending invites to rooms that are not direct, plus incoming friend requests.
int homePendingCount(const TolvekClient& client);

// What one room row of the sidebar shows.
struct SidebarRow {
  std::string roomId;
  std::string name;
  std::optional<std::string> peerId;  // a direct room's other member: the name is a nickname
  std::vector<std::string> peerBadges;
  bool peerBot = false;
  int64_t unread = 0;
  bool typing = false;
  std::string preview;
  bool previewNotSent = false;
  std::string time;
  int callPeople = 0;
  bool selected = false;
  bool operator==(const SidebarRow&) const = default;
};

SidebarRow sidebarRowOf(const TolvekClient& client, const AppLocalizations& texts, const Room& room, bool selected);

}  // namespace tolvek
