/*
 * Derives friends and requests from direct rooms by comparing two memberships: mine, kept on the
 * room, and the other user's, kept in the member record. Two further functions build the JSON for
 * opening a direct room and for listing such rooms per user. The remaining lookups answer name,
 * handle and plus flag from member records, trying the given room first and then the whole map in
 * its order.
 */
#include "core/model/friends.h"

#include <algorithm>
#include <set>

#include "base/text.h"
#include "core/model/people.h"
#include "core/model/room.h"

namespace tolvek {

// Works in three passes: collect one entry per direct room, keep one entry per user, then order
// the result for display.
std::vector<Friend> friendsFrom(const RoomMap& rooms, std::string_view me) {
  std::vector<Friend> all;
  for (const auto& [id, r] : rooms) {
    if (!r->isDirect) continue;
    const Member* other = r->other(me);
    if (!other) continue;
    FriendState state;
    if (r->membership == Membership::invite) {
      state = FriendState::incoming;
    } else if (r->membership == Membership::join) {
      if (other->membership == Membership::join) state = FriendState::friend_;
      else if (other->membership == Membership::invite) state = FriendState::outgoing;
      else continue;
    } else {
      continue;
    }
    all.push_back(Friend{*other, id, state});
  }
  // Friendships must come first because the next loop keeps the first entry of each user. With
  // [incoming, friend_] for one user, the sort gives [friend_, incoming] and the request is
  // dropped. Being stable, it leaves entries of equal rank in map order.
  std::stable_sort(all.begin(), all.end(), [](const Friend& a, const Friend& b) {
    return a.state == FriendState::friend_ && b.state != FriendState::friend_;
  });
  std::vector<Friend> unique;
  std::set<std::string> seen;
  for (auto& f : all)
    if (seen.insert(f.member.userId).second) unique.push_back(std::move(f));
  // Lower-cased names are computed once per entry, paired with the index into unique, instead of
  // at each comparison.
  std::vector<std::pair<std::string, size_t>> keys;
  for (size_t i = 0; i < unique.size(); ++i) keys.emplace_back(unicodeLower(unique[i].member.name()), i);
  // The comparator reads states from unique, so its entries may be moved out only after this sort.
  // Friends ana and Bia with a request from Zeca come out as Zeca, ana, Bia.
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    bool ai = unique[a.second].state == FriendState::incoming;
    bool bi = unique[b.second].state == FriendState::incoming;
    if (ai != bi) return ai;
    return a.first < b.first;
  });
  std::vector<Friend> out;
  out.reserve(unique.size());
  for (const auto& k : keys) out.push_back(std::move(unique[k.second]));
  return out;
}

// Does not look at isDirect, so a group with one other joined member also passes.
bool isFriendRoom(const Room& room, std::string_view me) {
  if (room.membership != Membership::join) return false;
  for (const auto& [id, m] : room.members)
    if (id != me && m.membership == Membership::join) return true;
  return false;
}

// A room where the user is still only invited counts too, so a pending request is found as well as
// a friendship.
std::shared_ptr<Room> existingDirectRoom(const RoomMap& rooms, std::string_view userId) {
  for (const auto& [id, r] : rooms) {
    if (!r->isDirect || r->membership != Membership::join) continue;
    const Member* m = r->member(userId);
    if (m && (m->membership == Membership::join || m->membership == Membership::invite)) return r;
  }
  return nullptr;
}

JsonObject directRoomCreation(std::string_view userId) {
  JsonObject body;
  body["preset"] = "trusted_private_chat";
  body["is_direct"] = true;
  JsonArray invite;
  invite.emplace_back(userId);
  body["invite"] = std::move(invite);
  return body;
}

JsonObject directAccountData(const RoomMap& rooms, std::string_view me, std::string_view newRoomId,
                             std::string_view userId) {
  JsonObject out;
  auto append = [&](std::string_view user, std::string_view roomId) {
    auto it = out.find(user);
    if (it == out.end()) it = out.emplace(user, JsonArray()).first;
    // The new room may already be in the map (the sync can bring it before the create answer).
    JsonArray& ids = it->value().as_array();
    for (const Json& existing : ids)
      if (existing.is_string() && sv(existing.get_string()) == roomId) return;
    ids.emplace_back(roomId);
  };
  for (const auto& [id, r] : rooms) {
    if (!r->isDirect) continue;
    // Only the first member other than me is used, so each direct room is listed under a single
    // user.
    for (const auto& [memberId, m] : r->members) {
      if (memberId == me) continue;
      append(memberId, id);
      break;
    }
  }
  // Added last, so the new room is listed even when the map does not hold it yet; append ignores
  // it when it is already there.
  append(userId, newRoomId);
  return out;
}

const Member* memberRecordOf(const RoomMap& rooms, std::string_view userId, const Room* room) {
  if (room)
    if (const Member* m = room->member(userId)) return m;
  for (const auto& [id, r] : rooms)
    if (const Member* m = r->member(userId)) return m;
  return nullptr;
}

std::string nameFromRecords(const RoomMap& rooms, std::string_view userId, const Room* room) {
  if (const Member* m = memberRecordOf(rooms, userId, room)) return m->name();
  return People::instance().nameOf(userId);
}

// Does not use memberRecordOf: a record without a user name must not end the search, as a later
// room may have one.
std::string handleFromRecords(const RoomMap& rooms, std::string_view userId, const Room* room) {
  if (room)
    if (const Member* m = room->member(userId); m && m->username) return *m->username;
  for (const auto& [id, r] : rooms)
    if (const Member* m = r->member(userId); m && m->username) return *m->username;
  return handleFor(userId, std::nullopt);
}

// No value means that no record was found, which differs from a known false.
std::optional<bool> plusFromRecords(const RoomMap& rooms, std::string_view userId, const Room* room) {
  if (const Member* m = memberRecordOf(rooms, userId, room)) return m->isPlus;
  return std::nullopt;
}

}  // namespace tolvek
