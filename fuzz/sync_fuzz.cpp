// libFuzzer target: any bytes as the body of a /sync answer, parsed into a document and applied
// to an account that already holds rooms (a group with a channel, a direct room, an invite), both
// through a Boost tree and as the sync loop reads it (a fast document): the two must build the
// same rooms. Then every room's cache record is written and read back: the reader must take
// whatever the writer wrote, and writing what it read must give the same text again.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/fast_json.h"
#include "base/json.h"
#include "base/json_document.h"
#include "core/events/room_events.h"
#include "core/events/sync_apply.h"
#include "core/model/room.h"

using namespace tolvek;

namespace {

const std::string kSyncFuzzMe = "@me:fuzz.example";

void require(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok) {
    fprintf(stderr, "sync fuzz: %s %s\n", what, detail.c_str());
    abort();
  }
}

// The account the answers land in, as an earlier sync left it.
constexpr std::string_view kSyncFuzzBase = R"({"next_batch":"s1","account_data":{"events":[
{"type":"m.direct","content":{"@bob:fuzz.example":["!dm:fuzz.example"]}}]},
"rooms":{"join":{
"!group:fuzz.example":{"state":{"events":[
 {"type":"m.room.create","sender":"@bob:fuzz.example","state_key":"","event_id":"$c","origin_server_ts":1,"content":{"creator":"@bob:fuzz.example"}},
 {"type":"m.room.name","sender":"@bob:fuzz.example","state_key":"","event_id":"$n","origin_server_ts":2,"content":{"name":"Grupo"}},
 {"type":"m.room.power_levels","sender":"@bob:fuzz.example","state_key":"","event_id":"$p","origin_server_ts":3,"content":{"users":{"@bob:fuzz.example":100},"users_default":0}},
 {"type":"m.room.member","sender":"@bob:fuzz.example","state_key":"@bob:fuzz.example","event_id":"$mb","origin_server_ts":4,"content":{"membership":"join","displayname":"Bob"}},
 {"type":"m.room.member","sender":"@me:fuzz.example","state_key":"@me:fuzz.example","event_id":"$mm","origin_server_ts":5,"content":{"membership":"join","displayname":"Eu"}}]},
 "timeline":{"limited":true,"prev_batch":"p1","events":[
 {"type":"m.room.message","sender":"@bob:fuzz.example","event_id":"$m1","origin_server_ts":10,"content":{"msgtype":"m.text","body":"oi"}},
 {"type":"m.reaction","sender":"@me:fuzz.example","event_id":"$r1","origin_server_ts":11,"content":{"m.relates_to":{"rel_type":"m.annotation","event_id":"$m1","key":"👍"}}},
 {"type":"m.room.message","sender":"@me:fuzz.example","event_id":"$m2","origin_server_ts":12,"content":{"msgtype":"m.image","body":"foto.png","url":"mxc://fuzz.example/a","info":{"mimetype":"image/png","size":10,"w":2,"h":2}}}]},
 "unread_notifications":{"notification_count":1}},
"!chan:fuzz.example":{"state":{"events":[
 {"type":"m.room.create","sender":"@bob:fuzz.example","state_key":"","event_id":"$cc","origin_server_ts":1,"content":{"creator":"@bob:fuzz.example","type":"zentor.channel","zentor.parent":"!group:fuzz.example"}},
 {"type":"m.room.name","sender":"@bob:fuzz.example","state_key":"","event_id":"$cn","origin_server_ts":2,"content":{"name":"geral"}}]},
 "timeline":{"events":[{"type":"m.room.message","sender":"@bob:fuzz.example","event_id":"$cm","origin_server_ts":20,"content":{"msgtype":"m.text","body":"no canal"}}]}},
"!dm:fuzz.example":{"timeline":{"events":[{"type":"m.room.message","sender":"@bob:fuzz.example","event_id":"$d1","origin_server_ts":30,"content":{"msgtype":"m.text","body":"só nós"}}]}}},
"invite":{"!inv:fuzz.example":{"invite_state":{"events":[
 {"type":"m.room.name","sender":"@eve:fuzz.example","state_key":"","content":{"name":"Convite"}},
 {"type":"m.room.member","sender":"@eve:fuzz.example","state_key":"@me:fuzz.example","origin_server_ts":40,"content":{"membership":"invite"}}]}}}}})";

// Whether two parsed values are the same, a NaN (Boost.JSON reads "0e400" as one) equal to a NaN.
bool sameValue(const Json& a, const Json& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case boost::json::kind::double_:
      return a.get_double() == b.get_double() || (std::isnan(a.get_double()) && std::isnan(b.get_double()));
    case boost::json::kind::array: {
      const JsonArray &x = a.get_array(), &y = b.get_array();
      return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), sameValue);
    }
    case boost::json::kind::object: {
      const JsonObject &x = a.get_object(), &y = b.get_object();
      return x.size() == y.size() &&
             std::equal(x.begin(), x.end(), y.begin(), [](const auto& p, const auto& q) {
               return p.key() == q.key() && sameValue(p.value(), q.value());
             });
    }
    default:
      return a == b;
  }
}

// A sync applies its rooms' state sections through applyEventToRoom, which makes no lines: each
// joined room's state must leave the room as the same events through messageFromEvent do.
void requireSameStateBothWays(const RoomMap& rooms, const Json& response) {
  const Json* sections = field(response, "rooms");
  const JsonObject* join = sections ? optObject(*sections, "join") : nullptr;
  if (!join) return;
  for (const auto& [key, data] : *join) {
    const std::string id(key.data(), key.size());
    const Json* stateSection = field(data, "state");
    const JsonArray* events = stateSection ? optArray(*stateSection, "events") : nullptr;
    if (!events) continue;
    const auto* held = rooms.find(id);
    Room viaState = held && *held ? **held : Room(id);
    Room viaMessages = viaState;
    for (const auto& e : *events) {
      if (!e.is_object()) continue;
      applyEventToRoom(viaState, e, GroupLookup{&rooms, nullptr});
      messageFromEvent(viaMessages, e, true, GroupLookup{&rooms, nullptr});
    }
    require(viaState == viaMessages, "a state section changes the room differently without lines:", id);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Json base = parseJson(kSyncFuzzBase);
  // Both readings see the same time (typing and invitations are stamped with it).
  ScopedVirtualClock clock;
  RoomMap rooms;
  std::set<std::string> directIds;
  applySync(rooms, base, kSyncFuzzMe, directIds, true);

  // Read as the sync loop reads it, into a document of its own; the shared parse must read the
  // same value, or refuse the same text.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<JsonDocument> response;
  try {
    response.emplace(parseJsonDocument(text));
  } catch (const FormatError&) {
    bool refused = false;
    try {
      parseJsonLarge(text);
    } catch (const FormatError&) {
      refused = true;
    }
    require(refused, "the shared parse reads a text that a document refuses");
    return 0;
  }
  require(sameValue(response->root(), parseJsonLarge(text)), "a document reads differently from the shared parse");
  requireSameStateBothWays(rooms, response->root());
  bool refused = false;
  try {
    applySync(rooms, response->root(), kSyncFuzzMe, directIds, true);
  } catch (const FormatError&) {
    // A response of the wrong shape is refused whole; the rooms are as they were.
    refused = true;
  }

  // The same text as the sync loop reads it: same refusal, same direct rooms, same rooms.
  RoomMap fastRooms;
  std::set<std::string> fastDirectIds;
  applySync(fastRooms, base, kSyncFuzzMe, fastDirectIds, true);
  bool fastRefused = false;
  try {
    applySync(fastRooms, parseFastJsonBody(std::string(text)), kSyncFuzzMe, fastDirectIds, true);
  } catch (const FormatError&) {
    fastRefused = true;
  }
  require(fastRefused == refused, "a fast document is refused otherwise than its Boost tree");
  require(fastDirectIds == directIds, "a fast document gives other direct rooms");
  require(fastRooms.size() == rooms.size(), "a fast document builds other rooms");
  for (const auto& [id, room] : rooms) {
    const auto* fast = fastRooms.find(id);
    require(fast && *fast && **fast == *room, "a fast document builds a room otherwise:", id);
  }

  for (const auto& [id, room] : rooms) {
    require(room && room->id == id, "room filed under another id", id);
    const std::string text = room->toCacheText();
    std::optional<Room> back;
    try {
      back.emplace(Room::fromCacheText(text));
    } catch (const FormatError& e) {
      require(false, "room record does not read back:", std::string(e.what()) + "\n" + text);
    }
    require(back->toCacheText() == text, "room record changes when read back:", text);
  }
  return 0;
}
