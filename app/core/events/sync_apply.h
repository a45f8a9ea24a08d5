// Folding server data into the rooms: a /sync response, a page of older history, and a room's
// call membership. Free functions that change the rooms they are given and keep no state.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/model/room_map.h"

namespace tolvek {

class FastJsonDocument;
class Room;

// What applying a sync response touched; decides what the client saves and announces.
struct Applied {
  // Joined and invited rooms the response carried, in response order, each once.
  std::vector<std::string> roomIds;
  // True when the response carried m.direct, any joined or invited room, or a known left room.
  bool changed = false;
  // Known rooms the response listed as left (they are gone from the map).
  std::vector<std::string> leftIds;
};

// Applies the direct-room list and the "rooms" part of a /sync response. me is my user id (empty
// without a session); directIds is rewritten from m.direct; hereActive is passed on for timeline
// events. Rooms first seen are created in rooms. Group claims are checked against rooms once the
// whole response is in.
// removing holds reaction events whose removal this client has asked for and not yet seen
// answered: the response does not put them back.
// Throws FormatError, before changing anything, when a container of the response has the wrong
// kind (an event list that is not a list, an event that is not an object, a joined room that is
// not an object, a notification count that is not a number, a receipt's "m.read" that is not an
// object); the sync loop then treats the response like a failed request.
Applied applySync(RoomMap& rooms, const Json& response, const std::string& me,
                  std::set<std::string>& directIds, bool hereActive,
                  const std::set<std::string, std::less<>>& removing = {});
// The same over a body parsed by parseFastJsonDocument (base/fast_json.h): same changes, same
// errors, read in place without a Boost tree.
Applied applySync(RoomMap& rooms, const FastJsonDocument& response, const std::string& me,
                  std::set<std::string>& directIds, bool hereActive,
                  const std::set<std::string, std::less<>>& removing = {});

// Prepends a page of older events (a backward /messages answer: "chunk" newest first, "end").
// The room's current state (members, names, pins, power levels, channel tree, parent, call...)
// is kept: old state events never overwrite it. Returns the number of messages added.
// Throws FormatError when "chunk" is present and not a list.
int applyHistory(Room& room, const Json& response);

// Rebuilds room.call from a full room-state answer; returns the number of call members.
int applyCallState(Room& room, const JsonArray& stateEvents);

}  // namespace tolvek
