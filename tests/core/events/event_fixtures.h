// Small builders of Matrix events for the event and sync tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.h"
#include "core/model/people.h"
#include "core/model/room.h"
#include "core/model/room_map.h"

namespace tolvek::testing_events {

// Builds Matrix events as parsed JSON trees that tests can hand straight to the event readers.
// event sets the fields a room event carries, state adds a state key to what event returns, and
// text, member and reaction shape a content and pass it down as JSON text, which event parses
// again. addRoom stands apart and puts a new room into a room map.
inline Json j(std::string_view text) { return parseJson(text); }

// A room event; content is JSON text.
inline Json event(std::string_view type, std::string_view id, std::string_view sender, std::string_view content,
                  int64_t ts = 1000) {
  JsonObject e;
  e["type"] = type;
  e["event_id"] = id;
  e["sender"] = sender;
  e["origin_server_ts"] = ts;
  e["content"] = parseJson(content);
  return e;
}

inline Json state(std::string_view type, std::string_view id, std::string_view sender, std::string_view stateKey,
                  std::string_view content, int64_t ts = 1000) {
  Json e = event(type, id, sender, content, ts);
  // Added in place to the finished event. An event built without this step has no state key at
  // all, which the readers treat differently from an empty one.
  e.as_object()["state_key"] = stateKey;
  return e;
}

inline Json text(std::string_view id, std::string_view sender, std::string_view body, int64_t ts = 1000) {
  JsonObject c;
  c["msgtype"] = "m.text";
  c["body"] = body;
  return event("m.room.message", id, sender, toJson(c), ts);
}

inline Json member(std::string_view id, std::string_view sender, std::string_view target,
                   std::string_view membership, std::string_view extra = "", int64_t ts = 1000) {
  // Put together as plain text, so extra must be bare fields without braces or a leading comma,
  // such as "displayname":"Bea".
  std::string content = "{\"membership\":\"" + std::string(membership) + "\"";
  if (!extra.empty()) content += "," + std::string(extra);
  content += "}";
  return state("m.room.member", id, sender, target, content, ts);
}

inline Json reaction(std::string_view id, std::string_view sender, std::string_view target, std::string_view key) {
  JsonObject rel;
  rel["rel_type"] = "m.annotation";
  rel["event_id"] = target;
  rel["key"] = key;
  JsonObject c;
  c["m.relates_to"] = std::move(rel);
  return event("m.reaction", id, sender, toJson(c));
}

inline std::shared_ptr<Room>& addRoom(RoomMap& rooms, std::string_view id) {
  // The id serves both as map key and as the room's own id.
  return rooms.put(std::string(id), std::make_shared<Room>(std::string(id)));
}

}  // namespace tolvek::testing_events
