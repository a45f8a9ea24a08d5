// Where the palette was opened (SearchContext) and the scopes it offers there, first the one
// selected at the start: the open room's group and channel, the open conversation, the open
// community, and always all direct conversations. Also how the operators from: and in: turn into
// a user id and a channel's room id over the client's rooms, and the label of a result's room.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/room_map.h"
#include "search/search_controller.h"
#include "search/search_models.h"

namespace tolvek {

class Nav;
class Room;
class TolvekClient;

struct SearchContext {
  std::shared_ptr<Room> room{};
  std::optional<std::string> groupId{}, groupName{};
  std::optional<std::string> channelName{};  // when the room is a channel
  std::optional<std::string> communitySlug{}, communityName{};
  std::optional<std::string> dmName{};       // the other member of a direct room
};

// The context of the place nav shows. communityName gives a loaded community's name by slug.
SearchContext searchContextFor(const TolvekClient& client, const Nav& nav,
                               const std::function<std::optional<std::string>(const std::string&)>& communityName);

// The scopes in offering order, labelled in the current language; never empty.
std::vector<SearchScope> scopesFor(const SearchContext& context);

// The rooms a scope covers, in the map's order: the room; the group's room and its channels; the
// direct rooms; none for a community.
std::vector<std::shared_ptr<Room>> roomsOfScope(const RoomMap& rooms, const SearchScope& scope);
// from: one leading "@" dropped; with a ":" a full user id; else the first member of the scope's
// rooms whose user name or name equals it, without case. None when nobody matches.
std::optional<std::string> resolveSearchSender(const RoomMap& rooms, const SearchScope& scope, const std::string& value);
// in: a channel of the scope's group by name without case, else the group's own room when the
// general channel has that name; none outside a group.
std::optional<std::string> resolveSearchChannel(const RoomMap& rooms, const SearchScope& scope,
                                                const std::string& value);
// The label of a result's room: "#" + the channel name for a room that is not direct, the other
// member's name for a direct room, "" for a room the client does not know.
std::string searchRoomLabel(const RoomMap& rooms, const std::string& roomId, const std::string& me);

// The palette's dependencies bound to the client (which outlives them).
SearchDeps searchDeps(TolvekClient& client);

}  // namespace tolvek
