// Sync responses into the room model: an initial sync of 500 joined rooms with 30 timeline
// events each (parsed and applied into an empty account, warm and in a fresh process), one
// incremental sync carrying one message into that account, and the resident memory of the
// 500-room model. simdjson parses the same body in the same run: the parser's floor that the
// others are measured against. Only the fresh-process benchmark writes a file (the body, in the
// temporary folder, removed afterwards).
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include "base/json.h"
#include "core/model/room.h"
#include "core/events/sync_apply.h"

using namespace tolvek;

namespace {

constexpr int kSyncBenchRooms = 500;
constexpr int kSyncBenchEvents = 30;
constexpr int kSyncBenchMembers = 12;
const std::string kSyncBenchMe = "@user0:bench.example";

std::string syncBenchUser(int i) { return "@user" + std::to_string(i) + ":bench.example"; }

Json syncBenchState(const std::string& type, const std::string& sender, const std::string& stateKey, Json content,
                    const std::string& id, int64_t ts) {
  return JsonObject{{"type", type},         {"sender", sender},
                    {"state_key", stateKey}, {"content", std::move(content)},
                    {"event_id", id},       {"origin_server_ts", ts},
                    {"unsigned", JsonObject{{"age", 86400000}}}};
}

// One joined room as a server sends it on an initial sync: state before the window, 30 messages
// (some replies, some formatted, some with mentions), receipts and a notification count.
Json syncBenchRoom(int r) {
  const std::string tag = std::to_string(r);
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
    state.push_back(syncBenchState("m.room.member", id, id,
                                   JsonObject{{"membership", "join"},
                                              {"displayname", "Pessoa número " + std::to_string(m)},
                                              {"avatar_url", "mxc://bench.example/avatar" + std::to_string(m)},
                                              {"zentor.username", "user" + std::to_string(m)}},
                                   "$member" + tag + "_" + std::to_string(m), base + 10 + m));
  }

  JsonArray timeline;
  for (int i = 0; i < kSyncBenchEvents; ++i) {
    const std::string sender = syncBenchUser(i % kSyncBenchMembers);
    const std::string id = "$event" + tag + "_" + std::to_string(i);
    std::string body = "Mensagem número " + std::to_string(i) + " da sala " + tag +
                       ", com algum texto para parecer uma conversa de verdade entre amigos.";
    JsonObject content{{"msgtype", "m.text"}};
    JsonArray mentioned;
    if (i % 6 == 0) mentioned.push_back(Json(syncBenchUser((i + 1) % kSyncBenchMembers)));
    if (i % 4 == 1) {
      // A reply from another client, with its quoted fallback.
      const std::string target = "$event" + tag + "_" + std::to_string(i - 1);
      body = "> <" + syncBenchUser((i - 1) % kSyncBenchMembers) + "> a mensagem anterior\n\n" + body;
      content["m.relates_to"] = JsonObject{{"m.in_reply_to", JsonObject{{"event_id", target}}}};
    }
    content["body"] = body;
    if (i % 5 == 2) {
      content["format"] = "org.matrix.custom.html";
      content["formatted_body"] = "<p><strong>Mensagem</strong> número " + std::to_string(i) + " com <em>ênfase</em></p>";
    }
    content["m.mentions"] = JsonObject{{"user_ids", std::move(mentioned)}};
    timeline.push_back(JsonObject{{"type", "m.room.message"},
                                  {"sender", sender},
                                  {"content", std::move(content)},
                                  {"event_id", id},
                                  {"origin_server_ts", base + 1000 + int64_t{i} * 1000},
                                  {"unsigned", JsonObject{{"age", 1234 + i}}}});
  }

  JsonObject receipt{{"m.read", JsonObject{{kSyncBenchMe, JsonObject{{"ts", base + 40000}}}}}};
  JsonObject receipts;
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

const std::string& syncBenchInitialBody() {
  static const std::string body = [] {
    JsonObject join;
    for (int r = 0; r < kSyncBenchRooms; ++r) join["!room" + std::to_string(r) + ":bench.example"] = syncBenchRoom(r);
    JsonObject direct;
    direct[syncBenchUser(3)] = JsonArray{"!room3:bench.example"};
    JsonObject response{
        {"next_batch", "s72595_4483_1934"},
        {"account_data", JsonObject{{"events", JsonArray{JsonObject{{"type", "m.direct"}, {"content", std::move(direct)}}}}}},
        {"presence", JsonObject{{"events", JsonArray{}}}},
        {"rooms", JsonObject{{"join", std::move(join)}, {"invite", JsonObject{}}, {"leave", JsonObject{}}}},
    };
    return toJson(Json(std::move(response)));
  }();
  return body;
}

std::string syncBenchIncrementalBody(int n) {
  const std::string id = "$live" + std::to_string(n);
  JsonObject event{{"type", "m.room.message"},
                   {"sender", syncBenchUser(2)},
                   {"content", JsonObject{{"msgtype", "m.text"}, {"body", "Chegou agora mesmo"},
                                          {"m.mentions", JsonObject{{"user_ids", JsonArray{}}}}}},
                   {"event_id", id},
                   {"origin_server_ts", 1800000000000 + n},
                   {"unsigned", JsonObject{{"age", 12}}}};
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

// The floor: simdjson's DOM parse of the same body, its parser kept between parses as a client
// would keep it.
void BM_SyncSimdjsonParseInitial500(benchmark::State& state) {
  const std::string& body = syncBenchInitialBody();
  const simdjson::padded_string padded(body);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element doc;
    if (auto error = parser.parse(padded).get(doc)) {
      state.SkipWithError(simdjson::error_message(error));
      break;
    }
    benchmark::DoNotOptimize(doc);
  }
  state.counters["body_mb"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK(BM_SyncSimdjsonParseInitial500)->Unit(benchmark::kMillisecond);

void BM_SyncParseInitial500(benchmark::State& state) {
  const std::string& body = syncBenchInitialBody();
  for (auto _ : state) benchmark::DoNotOptimize(parseJsonLarge(body));
  state.counters["body_mb"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK(BM_SyncParseInitial500)->Unit(benchmark::kMillisecond);

void BM_SyncApplyInitial500(benchmark::State& state) {
  const std::string& body = syncBenchInitialBody();
  size_t messages = 0;
  for (auto _ : state) {
    RoomMap rooms;
    std::set<std::string> directIds;
    {
      Json response = parseJsonLarge(body);
      Applied applied = applySync(rooms, response, kSyncBenchMe, directIds, true);
      benchmark::DoNotOptimize(applied.roomIds.data());
      // Freeing the parsed body and the model is not part of applying it.
      state.PauseTiming();
    }
    messages = 0;
    for (const auto& [id, room] : rooms) messages += room->timeline.size();
    rooms.clear();
    state.ResumeTiming();
  }
  state.counters["messages"] = static_cast<double>(messages);
}
BENCHMARK(BM_SyncApplyInitial500)->Unit(benchmark::kMillisecond);

void BM_SyncApplyIncremental1(benchmark::State& state) {
  RoomMap rooms;
  std::set<std::string> directIds;
  applySync(rooms, parseJsonLarge(syncBenchInitialBody()), kSyncBenchMe, directIds, true);
  std::vector<std::string> bodies;
  for (int n = 0; n < 256; ++n) bodies.push_back(syncBenchIncrementalBody(n));
  Room& target = **rooms.find("!room250:bench.example");
  size_t n = 0;
  for (auto _ : state) {
    Json response = parseJsonLarge(bodies[n++ % bodies.size()]);
    Applied applied = applySync(rooms, response, kSyncBenchMe, directIds, true);
    benchmark::DoNotOptimize(applied.roomIds.data());
    // Keep the room at its size, so that every iteration applies into the same model.
    state.PauseTiming();
    target.timeline.pop_back();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SyncApplyIncremental1)->Unit(benchmark::kMicrosecond);

// ---- The first sync of a fresh process ---------------------------------------------------------
// The program starts itself again with TOLVEK_SYNC_BENCH_FRESH naming a file that holds the body;
// that process reads the body, parses and applies it once (nothing else ran in it before), prints
// the two times in milliseconds and exits before the benchmark library starts.
constexpr const char* kSyncBenchFreshVar = "TOLVEK_SYNC_BENCH_FRESH";

[[maybe_unused]] const bool syncBenchFreshChild = [] {
  const char* path = std::getenv(kSyncBenchFreshVar);
  if (!path) return false;
  std::ifstream in(path, std::ios::binary);
  const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  Json response = parseJsonLarge(body);
  const auto t1 = Clock::now();
  RoomMap rooms;
  std::set<std::string> directIds;
  Applied applied = applySync(rooms, response, kSyncBenchMe, directIds, true);
  const auto t2 = Clock::now();
  auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::printf("%.3f %.3f %zu\n", ms(t1 - t0), ms(t2 - t1), applied.roomIds.size());
  std::fflush(stdout);
  std::_Exit(0);
}();

void BM_SyncFirstInFreshProcess500(benchmark::State& state) {
  const std::string& body = syncBenchInitialBody();
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("tolvek-sync-bench-" + std::to_string(getpid()) + ".json");
  std::ofstream(file, std::ios::binary) << body;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = std::string(kSyncBenchFreshVar) + "='" + file.string() + "' '" + self + "'";
  double parseMs = 0, applyMs = 0;
  int runs = 0;
  for (auto _ : state) {
    FILE* child = popen(command.c_str(), "r");
    double parse = 0, apply = 0;
    size_t roomCount = 0;
    const int read = child ? std::fscanf(child, "%lf %lf %zu", &parse, &apply, &roomCount) : 0;
    const int status = child ? pclose(child) : -1;
    if (read != 3 || status != 0 || roomCount != static_cast<size_t>(kSyncBenchRooms)) {
      state.SkipWithError("the fresh process gave no times");
      break;
    }
    state.SetIterationTime((parse + apply) / 1000.0);
    parseMs += parse;
    applyMs += apply;
    ++runs;
  }
  std::filesystem::remove(file);
  if (runs > 0) {
    state.counters["parse_ms"] = parseMs / runs;
    state.counters["apply_ms"] = applyMs / runs;
  }
}
BENCHMARK(BM_SyncFirstInFreshProcess500)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

int64_t syncBenchResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * 4096;
}

// The resident memory the 500-room model takes once the response that built it is gone.
void BM_SyncModelResidentMemory500(benchmark::State& state) {
  const std::string& body = syncBenchInitialBody();
  double modelMb = 0;
  for (auto _ : state) {
    malloc_trim(0);
    const int64_t before = syncBenchResidentBytes();
    RoomMap rooms;
    std::set<std::string> directIds;
    applySync(rooms, parseJsonLarge(body), kSyncBenchMe, directIds, true);
    malloc_trim(0);
    modelMb = static_cast<double>(syncBenchResidentBytes() - before) / (1024.0 * 1024.0);
    benchmark::DoNotOptimize(rooms.size());
  }
  state.counters["model_rss_mib"] = modelMb;
  state.counters["kib_per_room"] = modelMb * 1024.0 / kSyncBenchRooms;
  state.counters["message_bytes"] = static_cast<double>(sizeof(Message));
}
BENCHMARK(BM_SyncModelResidentMemory500)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
