/*
 * Connects the search to the client's rooms and the place the user is at. searchContextFor
 * collects the open room, group and community with their names, and scopesFor turns that into the
 * scopes on offer. The resolve functions look up typed names among the rooms of a scope and give
 * back ids. searchDeps binds these lookups and clientSearch to one client, which is how the
 * controller's requests reach the server and come back as a SearchPage.
 */
#include "search/search_scopes.h"

#include "base/text.h"
#include "core/api/api.h"
#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "core/model/room_list.h"
#include "l10n/l10n_choice.h"
#include "shell/nav.h"

namespace tolvek {

namespace {

std::shared_ptr<Room> roomIn(const RoomMap& rooms, const std::string& id) {
  const auto* found = rooms.find(id);
  // Copies the shared pointer, so the caller keeps the room alive on its own; an unknown id gives
  // null.
  return found ? *found : nullptr;
}

bool isChannelOf(const Room& room, const std::string& groupId) {
  return room.isChannel() && room.parent && *room.parent == groupId;
}

}  // namespace

SearchContext searchContextFor(const TolvekClient& client, const Nav& nav,
                               const std::function<std::optional<std::string>(const std::string&)>& communityName) {
  SearchContext c;
  const std::string me = client.myUserId();
  if (nav.room()) c.room = client.room(*nav.room());
  // Group lookup is left out for a direct room, so groupId stays empty there and scopesFor offers
  // the conversation itself.
  if (c.room && !c.room->isDirect) {
    c.groupId = client.hubOf(c.room->id);
    if (c.groupId) {
      if (auto group = client.room(*c.groupId)) c.groupName = group->displayName(me);
    }
  }
  if (nav.section() == Nav::kCommunities && nav.slug()) {
    c.communitySlug = nav.slug();
    // The callback may be an empty function, and calling one would throw. Without a name scopesFor
    // falls back to a general label.
    if (communityName) c.communityName = communityName(*nav.slug());
  }
  if (c.room && c.room->isChannel()) c.channelName = TolvekClient::channelName(*c.room);
  if (c.room && c.room->isDirect) {
    // A direct room may have no other member to name; dmName then stays empty and a general label
    // is used.
    if (const Member* other = c.room->other(me)) c.dmName = other->name();
  }
  return c;
}

std::vector<SearchScope> scopesFor(const SearchContext& c) {
  std::vector<SearchScope> out;
  const Room* room = c.room.get();
  if (room && !room->isDirect) {
    // In a group the wider scope comes first and so is the one selected at the start. Channel
    // "geral" of group "Time" gives "Time", "#geral" and the direct messages; a grouped room that
    // is no channel gets no scope of its own.
    if (c.groupId) {
      out.push_back({SearchScopeKind::group, c.groupId, c.groupName.value_or(tr("Este grupo", "This group"))});
      if (room->isChannel()) out.push_back({SearchScopeKind::room, room->id, "#" + c.channelName.value_or("")});
    } else {
      out.push_back({SearchScopeKind::room, room->id, tr("Esta conversa", "This conversation")});
    }
  }
  if (c.communitySlug) {
    out.push_back({SearchScopeKind::community, c.communitySlug,
                   c.communityName.value_or(tr("Esta comunidade", "This community"))});
  }
  if (room && room->isDirect) {
    out.push_back({SearchScopeKind::room, room->id, c.dmName.value_or(tr("Esta conversa", "This conversation"))});
  }
  // Added without a condition, which is what keeps the list from being empty when nothing is open.
  out.push_back({SearchScopeKind::dms, std::nullopt, tr("Conversas diretas", "Direct messages")});
  return out;
}

std::vector<std::shared_ptr<Room>> roomsOfScope(const RoomMap& rooms, const SearchScope& scope) {
  std::vector<std::shared_ptr<Room>> out;
  switch (scope.kind) {
    case SearchScopeKind::room:
      if (scope.id) {
        if (auto r = roomIn(rooms, *scope.id)) out.push_back(r);
      }
      break;
    case SearchScopeKind::group:
      if (!scope.id) break;
      // The group's own room goes in front of its channels, so its members are the first that
      // resolveSearchSender compares. Channels are still listed when that room is unknown.
      if (auto r = roomIn(rooms, *scope.id)) out.push_back(r);
      for (const auto& [id, r] : rooms) {
        if (r && isChannelOf(*r, *scope.id)) out.push_back(r);
      }
      break;
    case SearchScopeKind::dms:
      for (const auto& [id, r] : rooms) {
        if (r && r->isDirect) out.push_back(r);
      }
      break;
    // No rooms stand for a community, so in that scope resolveSearchSender can answer only a full
    // user id.
    case SearchScopeKind::community: break;
  }
  return out;
}

std::optional<std::string> resolveSearchSender(const RoomMap& rooms, const SearchScope& scope,
                                               const std::string& value) {
  const std::string rest = value.starts_with('@') ? value.substr(1) : value;
  // A full id is passed on without looking for the member, so it also works for someone in none of
  // the scope's rooms. "ana:server" and "@ana:server" give the same result.
  if (rest.find(':') != std::string::npos) return "@" + rest;
  const std::string wanted = unicodeLower(rest);
  // roomsOfScope adds no null pointers, so the rooms are used without a test. With two members of
  // the same name, the first in room order is taken.
  for (const auto& room : roomsOfScope(rooms, scope)) {
    for (const auto& [id, member] : room->members) {
      if ((member.username && unicodeLower(*member.username) == wanted) || unicodeLower(member.name()) == wanted)
        return member.userId;
    }
  }
  return std::nullopt;
}

std::optional<std::string> resolveSearchChannel(const RoomMap& rooms, const SearchScope& scope,
                                                const std::string& value) {
  std::optional<std::string> group;
  if (scope.kind == SearchScopeKind::room && scope.id) {
    const auto room = roomIn(rooms, *scope.id);
    // An open channel widens to its group, so in: can name a sibling channel. Direct rooms, the
    // dms scope and communities leave group empty and resolve to none.
    if (room && !room->isDirect) group = hubOf(rooms, *scope.id);
  } else if (scope.kind == SearchScopeKind::group) {
    group = scope.id;
  }
  if (!group) return std::nullopt;
  const std::string wanted = unicodeLower(value);
  // Channels are compared before the group's own room, so a channel wins when both carry the
  // wanted name.
  for (const auto& [id, r] : rooms) {
    if (r && isChannelOf(*r, *group) && unicodeLower(channelName(*r)) == wanted) return r->id;
  }
  if (const auto hub = roomIn(rooms, *group); hub && unicodeLower(channelName(*hub)) == wanted) return *group;
  return std::nullopt;
}

std::string searchRoomLabel(const RoomMap& rooms, const std::string& roomId, const std::string& me) {
  const auto room = roomIn(rooms, roomId);
  if (!room) return "";
  if (!room->isDirect) return "#" + channelName(*room);
  if (const Member* other = room->other(me)) return other->name();
  // Reached when a direct room has no other member to show.
  return room->displayName(me);
}

namespace {

// A free coroutine rather than a capturing lambda: the request outlives no closure object.
Task<SearchPage> clientSearch(TolvekClient& client, SearchRequest r) {
    Api::SearchQuery q;
    // A resolved channel replaces the chosen scope: the request goes out as "room" with the
    // channel's id, whatever kind the scope had.
    q.scope = r.channelRoomId ? "room" : std::string(r.scope.wire());
    q.id = r.channelRoomId ? r.channelRoomId : r.scope.id;
    q.q = r.input.text;
    q.from = r.from;
    q.order = std::string(wireName(r.order));
    // The resolved id is sent, not the typed name. A from: value that did not resolve therefore
    // puts no sender in the query; the same holds for in: and the scope above.
    q.sender = r.senderId;
    q.before = r.input.before;
    q.after = r.input.after;
    q.has = r.input.has;
    JsonObject answer = co_await client.api().search(std::move(q));
    // A FormatError thrown here leaves through the task and reaches the controller as the failure
    // of its attempt.
    co_return SearchPage::fromJson(answer);
}

}  // namespace

SearchDeps searchDeps(TolvekClient& client) {
  SearchDeps deps;
  deps.search = [&client](SearchRequest r) { return clientSearch(client, std::move(r)); };
  deps.me = [&client] { return client.myUserId(); };
  deps.roomOf = [&client](const std::string& id) { return client.room(id); };
  // Rooms and user id are asked of the client at each call, so a label follows changes made after
  // the binding.
  deps.roomLabel = [&client](const std::string& id) { return searchRoomLabel(client.rooms(), id, client.myUserId()); };
  deps.resolveSender = [&client](const SearchScope& scope, const std::string& value) {
    return resolveSearchSender(client.rooms(), scope, value);
  };
  deps.resolveChannel = [&client](const SearchScope& scope, const std::string& value) {
    return resolveSearchChannel(client.rooms(), scope, value);
  };
  return deps;
}

}  // namespace tolvek
