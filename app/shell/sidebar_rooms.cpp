/*
 * Picks the direct rooms the sidebar lists, counts what awaits an answer and builds each row as a
 * comparable value. homeDirectRooms decides which rooms qualify, filterRooms narrows them by name,
 * and sidebarRowOf gathers what one row shows from the client and the room. No state is kept
 * between calls.
 */
#include "shell/sidebar_rooms.h"

#include <set>

#include "base/text.h"
#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "shell/room_preview.h"

namespace tolvek {

namespace {

// Membership must be join: a direct room whose other side is only invited or has left does not
// qualify.
bool hasOtherJoined(const Room& room, std::string_view me) {
  for (const auto& [id, member] : room.members)
    if (id != me && member.membership == Membership::join) return true;
  return false;
}

// The distinct people in the room's call (a user on two devices counts once).
int callPeopleOf(const Room& room) {
  std::set<std::string> people;
  for (const CallMember& m : room.call) people.insert(m.userId);
  return int(people.size());
}

}  // namespace

RoomRefs homeDirectRooms(const TolvekClient& client, const std::optional<std::string>& keep) {
  const std::string me = client.myUserId();
  RoomRefs out;
  for (const auto& room : client.roomList()) {
    if (!room->isDirect || room->membership != Membership::join) continue;
    if (client.hiddenIds().count(room->id) && !(keep && *keep == room->id)) continue;
    if (!hasOtherJoined(*room, me)) continue;
    out.push_back(room);
  }
  return out;
}

std::string sidebarFilterOf(std::string_view text) { return unicodeLower(trim(text)); }

// The filter must already be lower-cased, as sidebarFilterOf returns it; only the names are
// lowered here. "an" finds "Ana" through "ana", but "An" would find nothing.
RoomRefs filterRooms(const RoomRefs& rooms, std::string_view filter, std::string_view me) {
  if (filter.empty()) return rooms;
  RoomRefs out;
  for (const auto& room : rooms)
    if (unicodeLower(room->displayName(me)).find(filter) != std::string::npos) out.push_back(room);
  return out;
}

// Two invites to rooms that are not direct, one direct invite and one incoming request give 3, as
// the direct invite is skipped.
int homePendingCount(const TolvekClient& client) {
  int n = 0;
  for (const auto& room : client.roomList())
    if (room->membership == Membership::invite && !room->isDirect) ++n;
  for (const Friend& f : client.friends())
    if (f.state == FriendState::incoming) ++n;
  return n;
}

SidebarRow sidebarRowOf(const TolvekClient& client, const AppLocalizations& texts, const Room& room, bool selected) {
  const std::string me = client.myUserId();
  SidebarRow row;
  row.roomId = room.id;
  row.selected = selected;
  // A group's unread count comes from the client's groupUnread; direct rooms and channels use
  // their own field.
  const bool group = !room.isDirect && !room.isChannel();
  row.unread = group ? client.groupUnread(room.id) : room.unread;
  // A direct room with no other member found takes the display name instead and leaves peerId
  // empty.
  if (const Member* peer = room.isDirect ? room.other(me) : nullptr) {
    row.peerId = peer->userId;
    row.name = client.nameOf(peer->userId, &room);
    row.peerBadges = peer->badges;
    row.peerBot = peer->isBot;
  } else {
    row.name = room.displayName(me);
  }
  row.typing = !room.typingNow().empty();
  row.preview = previewOf(texts, room, me);
  row.previewNotSent = isPreviewNotSent(room, me);
  // Without a positive activity time the label stays empty.
  row.time = room.lastActivity > 0 ? timeLabel(texts, room.lastActivity) : std::string();
  // Call activity shows on group rows only: the group's own call and its channels'.
  if (group) {
    row.callPeople = callPeopleOf(room);
    // People are distinct within one room only: someone in both the group's call and a channel's
    // call adds 2.
    for (const auto& channel : client.channelsOf(room.id)) row.callPeople += callPeopleOf(*channel);
  }
  return row;
}

}  // namespace tolvek
