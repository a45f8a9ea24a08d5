/*
 * Derives ordered lists, totals and id orders from a RoomMap, scanning it anew on each call.
 * roomList sorts the top-level rooms, roomListJoinedGroupIds narrows that to joined groups, and
 * orderedGroups and seededGroupOrder merge the result with a saved order through orderIds and
 * appendMissingIds. hubOf leads channelTargetsFor from a room to its group. Returned rooms are the
 * map's own shared objects, and reopenHistory is the one function here that writes to them.
 */
#include "core/model/room_list.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/text.h"
#include "core/model/room.h"

namespace tolvek {

namespace {

// The newest activity among each group's joined channels, by group id, in one pass over the
// rooms (asking channelsOf per group is a pass per group: quadratic with many rooms).
std::unordered_map<std::string_view, int64_t> roomListChannelActivity(const RoomMap& rooms) {
  // The keys are views into the channels' own parent strings, so the result must not outlive those
  // rooms or a change of their parent.
  std::unordered_map<std::string_view, int64_t> out;
  for (const auto& [id, r] : rooms) {
    if (!r->isChannel() || !r->parent || r->membership != Membership::join) continue;
    auto [it, fresh] = out.try_emplace(*r->parent, r->lastActivity);
    if (!fresh) it->second = std::max(it->second, r->lastActivity);
  }
  return out;
}

}  // namespace

bool isGroupRoom(const Room& room) { return !room.isDirect && !room.isChannel(); }

RoomRefs channelsOf(const RoomMap& rooms, std::string_view groupId) {
  RoomRefs out;
  for (const auto& [id, r] : rooms)
    if (r->isChannel() && r->parent && *r->parent == groupId && r->membership == Membership::join) out.push_back(r);
  return out;
}

// The group's own activity is the starting value, so a group without joined channels keeps it. A
// group at 100 with channels at 80 and 140 gives 140.
int64_t groupActivity(const RoomMap& rooms, const Room& group) {
  int64_t best = group.lastActivity;
  for (const auto& c : channelsOf(rooms, group.id)) best = std::max(best, c->lastActivity);
  return best;
}

int64_t groupUnread(const RoomMap& rooms, std::string_view groupId) {
  int64_t total = 0;
  // An id missing from the map adds nothing here, yet joined channels that name it as parent still
  // count below.
  if (const auto* g = rooms.find(groupId)) total += (*g)->unread;
  for (const auto& c : channelsOf(rooms, groupId)) total += c->unread;
  return total;
}

RoomRefs roomList(const RoomMap& rooms) {
  struct Entry {
    std::shared_ptr<Room> room;
    int64_t activity;
  };
  const auto channelActivity = roomListChannelActivity(rooms);
  std::vector<Entry> entries;
  entries.reserve(rooms.size());
  for (const auto& [id, r] : rooms) {
    if (r->membership == Membership::leave || r->isChannel()) continue;
    int64_t activity = r->lastActivity;
    if (isGroupRoom(*r)) {
      if (auto it = channelActivity.find(r->id); it != channelActivity.end()) activity = std::max(activity, it->second);
    }
    entries.push_back({r, activity});
  }
  // The id tie-break makes the order total, which matters because std::sort may swap equal
  // entries. An invite with activity 5 comes before a joined room with 900; two joined rooms at 40
  // fall back to their ids.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    bool ai = a.room->membership == Membership::invite;
    bool bi = b.room->membership == Membership::invite;
    if (ai != bi) return ai;
    if (a.activity != b.activity) return a.activity > b.activity;
    return a.room->id < b.room->id;
  });
  RoomRefs out;
  out.reserve(entries.size());
  for (auto& e : entries) out.push_back(std::move(e.room));
  return out;
}

std::optional<std::string> hubOf(const RoomMap& rooms, std::string_view roomId) {
  const auto* found = rooms.find(roomId);
  if (!found || (*found)->isDirect) return std::nullopt;
  const Room& r = **found;
  if (!r.isChannel()) return r.id;
  // Only the parent's presence in the map is tested, not its membership, so a group already left
  // can still be returned while the map holds it.
  if (r.parent && rooms.contains(*r.parent)) return r.parent;
  return std::nullopt;
}

std::string channelName(const Room& room) {
  if (room.isChannel()) return room.name.value_or("");
  return room.effectiveStructure().generalName();
}

// Gathers candidate ids in display order first, then filters them. With root [a, b], a category
// [c, b] and joined channels b and d, the candidates are a, b, c, d.
std::vector<ChannelTarget> channelTargetsFor(const RoomMap& rooms, const Room& room) {
  std::vector<ChannelTarget> out;
  auto hub = hubOf(rooms, room.id);
  if (!hub) return out;
  const auto* hubRoom = rooms.find(*hub);
  if (!hubRoom) return out;
  GroupStructure structure = (*hubRoom)->effectiveStructure();
  std::vector<std::string> ids;
  std::set<std::string> seen;
  auto add = [&](const std::string& id) {
    if (seen.insert(id).second) ids.push_back(id);
  };
  for (const auto& id : structure.root) add(id);
  for (const auto& cat : structure.categories)
    for (const auto& id : cat.channels) add(id);
  // Joined channels that the structure doesn't list come last, in map order.
  for (const auto& c : channelsOf(rooms, *hub)) add(c->id);
  for (const auto& id : ids) {
    const auto* found = rooms.find(id);
    // The structure may name rooms that are unknown or not joined, so each id is checked against
    // the map.
    if (!found || (*found)->membership != Membership::join) continue;
    const Room& r = **found;
    // The group itself passes when its structure lists it; any other id must be a channel whose
    // parent is this group.
    if (id != *hub && !(r.isChannel() && r.parent && *r.parent == *hub)) continue;
    ChannelTarget t;
    t.roomId = id;
    t.name = r.isChannel() ? r.name.value_or("") : structure.generalName();
    t.voice = r.isVoiceChannel();
    out.push_back(std::move(t));
  }
  return out;
}

// taken is shared by both loops, so a repeat in either list is dropped. Present [a, b, c] with
// saved [c, x, a, c] gives [c, a, b], or [b, c, a] with missingFirst.
std::vector<std::string> orderIds(const std::vector<std::string>& present, const std::vector<std::string>& saved,
                                  bool missingFirst) {
  std::set<std::string> presentSet(present.begin(), present.end());
  std::set<std::string> savedSet(saved.begin(), saved.end());
  std::vector<std::string> inOrder, missing;
  std::set<std::string> taken;
  for (const auto& id : saved)
    if (presentSet.count(id) && taken.insert(id).second) inOrder.push_back(id);
  for (const auto& id : present)
    if (!savedSet.count(id) && taken.insert(id).second) missing.push_back(id);
  std::vector<std::string> out = missingFirst ? missing : inOrder;
  const auto& rest = missingFirst ? inOrder : missing;
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// The saved part is copied untouched, including repeats and ids that are no longer candidates.
// Saved [x, a] with candidates [a, b, b] gives [x, a, b].
std::optional<std::vector<std::string>> appendMissingIds(const std::vector<std::string>& saved,
                                                         const std::vector<std::string>& candidates) {
  // Holds views into both arguments, which stay unchanged while the set is in use.
  std::unordered_set<std::string_view> known(saved.begin(), saved.end());
  std::vector<std::string> added;
  for (const auto& id : candidates)
    if (known.insert(id).second) added.push_back(id);
  if (added.empty()) return std::nullopt;
  std::vector<std::string> out = saved;
  out.insert(out.end(), added.begin(), added.end());
  return out;
}

namespace {

std::vector<std::string> roomListJoinedGroupIds(const RoomMap& rooms) {
  std::vector<std::string> ids;
  for (const auto& r : roomList(rooms))
    if (r->membership == Membership::join && isGroupRoom(*r)) ids.push_back(r->id);
  return ids;
}

}  // namespace

RoomRefs orderedGroups(const RoomMap& rooms, const std::vector<std::string>& groupOrder) {
  RoomRefs out;
  // orderIds returns only ids from its first argument, all taken from this map. The unchecked
  // lookup relies on every room being stored under its own id.
  for (const auto& id : orderIds(roomListJoinedGroupIds(rooms), groupOrder)) out.push_back(*rooms.find(id));
  return out;
}

RoomRefs orderedDirect(const RoomRefs& given, const std::vector<std::string>& dmOrder) {
  // Without a saved order, repeated rooms are passed through as given; below, they merge into one
  // per id.
  if (dmOrder.empty()) return given;
  InsertionMap<std::shared_ptr<Room>> byId;
  std::vector<std::string> ids;
  for (const auto& r : given) {
    if (!byId.contains(r->id)) ids.push_back(r->id);
    byId.put(r->id, r);  // a repeated id keeps its first place and its last room
  }
  RoomRefs out;
  for (const auto& id : orderIds(ids, dmOrder, true)) out.push_back(*byId.find(id));
  return out;
}

// Groups that are no longer joined keep their place in the saved order, since ids are only ever
// added.
std::optional<std::vector<std::string>> seededGroupOrder(const RoomMap& rooms,
                                                         const std::vector<std::string>& groupOrder) {
  return appendMissingIds(groupOrder, roomListJoinedGroupIds(rooms));
}

std::vector<std::string> filterGroupOrder(const RoomMap& rooms, const std::vector<std::string>& ids) {
  std::set<std::string> allowed;
  // Invited groups are allowed here, unlike in roomListJoinedGroupIds. Repeats in the given ids
  // are kept.
  for (const auto& [id, r] : rooms)
    if (isGroupRoom(*r) && r->membership != Membership::leave) allowed.insert(id);
  std::vector<std::string> out;
  for (const auto& id : ids)
    if (allowed.count(id)) out.push_back(id);
  return out;
}

std::vector<std::string> parseIdList(std::string_view stored) {
  std::vector<std::string> out;
  for (auto& piece : split(stored, "\n"))
    if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

RoomRefs roomKindCandidates(const RoomMap& rooms) {
  RoomRefs out;
  for (const auto& [id, r] : rooms)
    if (!r->roomType && !r->isDirect && r->membership == Membership::join) out.push_back(r);
  return out;
}

RoomRefs reopenHistory(const RoomMap& rooms) {
  RoomRefs out;
  for (const auto& [id, r] : rooms) {
    if (r->membership != Membership::join || r->hasMore || r->prevBatch || r->timeline.empty()) continue;
    // Changes the shared room itself despite the const map. The set flag also makes an immediate
    // second call skip this room.
    r->hasMore = true;
    out.push_back(r);
  }
  return out;
}

}  // namespace tolvek
