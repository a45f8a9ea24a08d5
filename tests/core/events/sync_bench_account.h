// The benchmark account's sync bodies: an initial sync of N joined rooms (state before the
// window, 30 messages each, receipts, a fully-read marker, a notification count) and incremental
// syncs of one message. Shared by the sync benchmarks and the test that keeps the account's room
// cache unchanged while the sync path is made faster.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"

namespace tolvek::sync_bench {

// Events get the numbers 0 to 29. syncBenchRoom sets its fully-read marker on the fixed id ending
// in "_20", so a value of 20 or less would leave that marker on a message outside the window.
inline constexpr int kSyncBenchEvents = 30;
// Sizes the member list, the rotation of senders and the joined member count in the summary
// together. Users 1, 2 and 3 are named directly in the bodies, so this must stay above 3 for them
// to be members.
inline constexpr int kSyncBenchMembers = 12;
// Must spell the same id as syncBenchUser(0): that makes the account itself a joined member of
// each room and the sender of messages 0, 12 and 24.
inline const std::string kSyncBenchMe = "@user0:bench.example";

inline std::string syncBenchUser(int i) { return "@user" + std::to_string(i) + ":bench.example"; }

// The content is taken by value and moved into the event, so callers can hand over a temporary
// without a deep copy. The age is a constant, not worked out from a clock, which keeps the text
// identical from run to run.
inline Json syncBenchState(const std::string& type, const std::string& sender, const std::string& stateKey,
                           Json content, const std::string& id, int64_t ts) {
  return JsonObject{{"type", type},         {"sender", sender},
                    {"state_key", stateKey}, {"content", std::move(content)},
                    {"event_id", id},       {"origin_server_ts", ts},
                    {"unsigned", JsonObject{{"age", 86400000}}}};
}

// One joined room as a server sends it on an initial sync: state before the window, 30 messages
// (some replies, some formatted, some with mentions), receipts and a notification count.
inline Json syncBenchRoom(int r) {
  // Goes into each event id, so ids stay distinct between rooms: message 7 of room 3 is
  // "$event3_7".
  const std::string tag = std::to_string(r);
  // Rooms start 100000 ms apart, and a room's last message is at base + 30000, so the messages of
  // two rooms do not overlap in time. Room 3 starts at 1700000300000. Widening r first keeps the
  // multiplication in 64 bits.
  const int64_t base = 1700000000000 + int64_t{r} * 100000;
  JsonArray state;
  state.push_back(syncBenchState("m.room.create", syncBenchUser(1), "",
                                 JsonObject{{"creator", syncBenchUser(1)}, {"room_version", "10"}}, "$create" + tag, base));
  state.push_back(syncBenchState("m.room.name", syncBenchUser(1), "", JsonObject{{"name", "Sala de conversa " + tag}},
                                 "$name" + tag, base + 1));
  state.push_back(syncBenchState("m.room.topic", syncBenchUser(1), "",
                                 JsonObject{{"topic", "Assuntos da sala " + tag + " e outras coisas"}}, "$topic" + tag,
                                 base + 2));
  state.push_back(syncBenchState("m.room.join_rules", syncBenchUser(1), "", JsonObject{{"join_rule", "invite"}},
                                 "$rules" + tag, base + 3));
  JsonObject users;
  // Two users have a level of their own, 100 and 50; the other members fall back to users_default,
  // 0.
  users[syncBenchUser(1)] = 100;
  users[syncBenchUser(2)] = 50;
  state.push_back(syncBenchState("m.room.power_levels", syncBenchUser(1), "",
                                 JsonObject{{"users", std::move(users)},
                                            {"users_default", 0},
                                            {"events_default", 0},
                                            {"state_default", 50},
                                            {"kick", 50},
                                            {"ban", 50},
                                            {"invite", 0},
                                            {"redact", 50}},
                                 "$power" + tag, base + 4));
  for (int m = 0; m < kSyncBenchMembers; ++m) {
    const std::string id = syncBenchUser(m);
    // Each user sends their own join, so sender and state key are the same id. The times run from
    // base + 10 to base + 21, after the other state and before the first message at base + 1000.
    state.push_back(syncBenchState("m.room.member", id, id,
                                   JsonObject{{"membership", "join"},
                                              {"displayname", "Pessoa número " + std::to_string(m)},
                                              {"avatar_url", "mxc://bench.example/avatar" + std::to_string(m)},
                                              {"zentor.username", "user" + std::to_string(m)}},
                                   "$member" + tag + "_" + std::to_string(m), base + 10 + m));
  }

  JsonArray timeline;
  for (int i = 0; i < kSyncBenchEvents; ++i) {
    // Senders take turns: message 13 comes from user 1.
    const std::string sender = syncBenchUser(i % kSyncBenchMembers);
    const std::string id = "$event" + tag + "_" + std::to_string(i);
    std::string body = "Mensagem número " + std::to_string(i) + " da sala " + tag +
                       ", com algum texto para parecer uma conversa de verdade entre amigos.";
    JsonObject content{{"msgtype", "m.text"}};
    JsonArray mentioned;
    // Messages 0, 6, 12, 18 and 24 mention the next sender in turn, so message 6 mentions user 7.
    // Here i + 1 is odd and cannot be a multiple of 12, so the account itself is not mentioned, in
    // keeping with the highlight count of 0.
    if (i % 6 == 0) mentioned.push_back(Json(syncBenchUser((i + 1) % kSyncBenchMembers)));
    // Replies are messages 1, 5, 9 and so on up to 29. The first is 1, so i - 1 always names an
    // event in this window: message 5 answers message 4 and quotes user 4.
    if (i % 4 == 1) {
      // A reply from another client, with its quoted fallback.
      const std::string target = "$event" + tag + "_" + std::to_string(i - 1);
      // The quote has to be put in front before the body is stored in the content below.
      body = "> <" + syncBenchUser((i - 1) % kSyncBenchMembers) + "> a mensagem anterior\n\n" + body;
      content["m.relates_to"] = JsonObject{{"m.in_reply_to", JsonObject{{"event_id", target}}}};
    }
    content["body"] = body;
    // Messages 2, 7, 12, 17, 22 and 27 carry HTML as well. Message 17 is both a reply and
    // formatted.
    if (i % 5 == 2) {
      content["format"] = "org.matrix.custom.html";
      content["formatted_body"] = "<p><strong>Mensagem</strong> número " + std::to_string(i) + " com <em>ênfase</em></p>";
    }
    // Set on every message, with an empty list when nobody is mentioned.
    content["m.mentions"] = JsonObject{{"user_ids", std::move(mentioned)}};
    timeline.push_back(JsonObject{{"type", "m.room.message"},
                                  {"sender", sender},
                                  {"content", std::move(content)},
                                  {"event_id", id},
                                  {"origin_server_ts", base + 1000 + int64_t{i} * 1000},
                                  {"unsigned", JsonObject{{"age", 1234 + i}}}});
  }

  // The account's own receipt is dated 10 seconds after the last message, which is at base +
  // 30000.
  JsonObject receipt{{"m.read", JsonObject{{kSyncBenchMe, JsonObject{{"ts", base + 40000}}}}}};
  JsonObject receipts;
  // The receipt sits on message 29, while the fully-read marker stays at message 20, so the two
  // read positions differ in each room.
  receipts["$event" + tag + "_" + std::to_string(kSyncBenchEvents - 1)] = std::move(receipt);
  return JsonObject{
      {"timeline", JsonObject{{"events", std::move(timeline)}, {"limited", true}, {"prev_batch", "p" + tag}}},
      {"state", JsonObject{{"events", std::move(state)}}},
      {"account_data", JsonObject{{"events", JsonArray{JsonObject{
                                                 {"type", "m.fully_read"},
                                                 {"content", JsonObject{{"event_id", "$event" + tag + "_20"}}}}}}}},
      {"ephemeral", JsonObject{{"events", JsonArray{JsonObject{{"type", "m.receipt"}, {"content", std::move(receipts)}}}}}},
      {"unread_notifications", JsonObject{{"notification_count", r % 7}, {"highlight_count", 0}}},
      {"summary", JsonObject{{"m.joined_member_count", kSyncBenchMembers}}},
  };
}

// The initial sync of an account with this many joined rooms, as compact JSON text.
inline std::string syncBenchInitialBody(int roomCount) {
  JsonObject join;
  // The incremental bodies write into room 250, so they reach a room from this sync only when
  // roomCount is at least 251.
  for (int r = 0; r < roomCount; ++r) join["!room" + std::to_string(r) + ":bench.example"] = syncBenchRoom(r);
  JsonObject direct;
  // Marks room 3 as a direct chat with user 3. The entry is written whatever roomCount is, so with
  // fewer than 4 rooms it names a room absent from the join map.
  direct[syncBenchUser(3)] = JsonArray{"!room3:bench.example"};
  JsonObject response{
      {"next_batch", "s72595_4483_1934"},
      {"account_data", JsonObject{{"events", JsonArray{JsonObject{{"type", "m.direct"}, {"content", std::move(direct)}}}}}},
      {"presence", JsonObject{{"events", JsonArray{}}}},
      {"rooms", JsonObject{{"join", std::move(join)}, {"invite", JsonObject{}}, {"leave", JsonObject{}}}},
  };
  return toJson(Json(std::move(response)));
}

// One incremental sync carrying one message (numbered n) into "!room250:bench.example".
inline std::string syncBenchIncrementalBody(int n) {
  // The "$live" prefix keeps these ids apart from the "$event" ids of the initial sync.
  const std::string id = "$live" + std::to_string(n);
  // The time is later than any in an initial sync of 500 rooms, and it grows with n, so successive
  // messages stay in order. The sender is user 2, not the account itself.
  JsonObject event{{"type", "m.room.message"},
                   {"sender", syncBenchUser(2)},
                   {"content", JsonObject{{"msgtype", "m.text"}, {"body", "Chegou agora mesmo"},
                                          {"m.mentions", JsonObject{{"user_ids", JsonArray{}}}}}},
                   {"event_id", id},
                   {"origin_server_ts", 1800000000000 + n},
                   {"unsigned", JsonObject{{"age", 12}}}};
  // The window is not limited and there is no state section, so this reads as a continuation of
  // the room. The count of 1 differs from the initial sync's 250 % 7 = 5.
  JsonObject room{{"timeline", JsonObject{{"events", JsonArray{std::move(event)}}, {"limited", false},
                                          {"prev_batch", "p_live" + std::to_string(n)}}},
                  {"ephemeral", JsonObject{{"events", JsonArray{}}}},
                  {"unread_notifications", JsonObject{{"notification_count", 1}, {"highlight_count", 0}}}};
  JsonObject join;
  join["!room250:bench.example"] = std::move(room);
  JsonObject response{{"next_batch", "s72596_" + std::to_string(n)},
                      {"rooms", JsonObject{{"join", std::move(join)}}},
                      {"presence", JsonObject{{"events", JsonArray{}}}},
                      {"account_data", JsonObject{{"events", JsonArray{}}}}};
  return toJson(Json(std::move(response)));
}

}  // namespace tolvek::sync_bench
