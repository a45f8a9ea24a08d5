// Many rooms: 100, 1,000 and 20,000 (invite spam gets an account there). The room list, the group
// order seeded from it, and a sync that invites to every room, then one that leaves them all.
// The time per room should not grow with the room count.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/json.h"
#include "core/events/sync_apply.h"
#include "core/model/room.h"
#include "core/model/room_list.h"

using namespace tolvek;

namespace {

const std::string kRoomCountMe = "@me:bench.example";

std::string roomCountId(int64_t i) { return "!r" + std::to_string(i) + ":bench.example"; }

// n rooms as a spammed account holds them: a tenth joined groups with a joined channel each,
// a tenth direct rooms, the rest invites.
RoomMap roomCountModel(int64_t n) {
  RoomMap rooms;
  rooms.reserve(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    auto r = std::make_shared<Room>(roomCountId(i));
    r->lastActivity = 1700000000000 + (i * 7919) % 100000;
    if (i % 10 == 0) {
      r->membership = Membership::join;
    } else if (i % 10 == 1) {
      r->membership = Membership::join;
      r->roomType = "zentor.channel";
      r->parent = roomCountId(i - 1);
    } else if (i % 10 == 2) {
      r->membership = Membership::join;
      r->isDirect = true;
    } else {
      r->membership = Membership::invite;
      r->inviter = "@spam:bench.example";
    }
    std::string id = r->id;
    rooms.put(std::move(id), std::move(r));
  }
  return rooms;
}

// Seconds per room (shown as "123n"), the figure that must stay flat.
void roomCountPerRoom(benchmark::State& state) {
  state.counters["per_room"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RoomList(benchmark::State& state) {
  const RoomMap rooms = roomCountModel(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(roomList(rooms).size());
  roomCountPerRoom(state);
}
BENCHMARK(BM_RoomList)->Arg(100)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_SeededGroupOrder(benchmark::State& state) {
  const RoomMap rooms = roomCountModel(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(seededGroupOrder(rooms, {}));
  roomCountPerRoom(state);
}
BENCHMARK(BM_SeededGroupOrder)->Arg(100)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

// One sync that invites the account to n rooms (stripped state: a name and the invite), applied
// to an account that holds none yet.
std::string roomCountInviteBody(int64_t n) {
  JsonObject invite;
  for (int64_t i = 0; i < n; ++i) {
    JsonArray state;
    state.push_back(JsonObject{{"type", "m.room.name"}, {"sender", "@spam:bench.example"}, {"state_key", ""},
                               {"content", JsonObject{{"name", "Ganhe já " + std::to_string(i)}}}});
    state.push_back(JsonObject{{"type", "m.room.member"}, {"sender", "@spam:bench.example"},
                               {"state_key", kRoomCountMe}, {"origin_server_ts", 1700000000000 + i},
                               {"content", JsonObject{{"membership", "invite"}}}});
    invite[roomCountId(i)] = JsonObject{{"invite_state", JsonObject{{"events", std::move(state)}}}};
  }
  return toJson(Json(JsonObject{{"next_batch", "s1"}, {"rooms", JsonObject{{"invite", std::move(invite)}}}}));
}

void BM_SyncApplyInvites(benchmark::State& state) {
  const Json response = parseJsonLarge(roomCountInviteBody(state.range(0)));
  for (auto _ : state) {
    RoomMap rooms;
    std::set<std::string> directIds;
    Applied applied = applySync(rooms, response, kRoomCountMe, directIds, true);
    benchmark::DoNotOptimize(applied.roomIds.data());
    state.PauseTiming();
    rooms.clear();
    state.ResumeTiming();
  }
  roomCountPerRoom(state);
}
BENCHMARK(BM_SyncApplyInvites)->Arg(100)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

// One sync that leaves every room of the model.
void BM_SyncApplyLeaveAll(benchmark::State& state) {
  JsonObject leave;
  for (int64_t i = 0; i < state.range(0); ++i) leave[roomCountId(i)] = JsonObject{};
  const Json response = JsonObject{{"next_batch", "s2"}, {"rooms", JsonObject{{"leave", std::move(leave)}}}};
  for (auto _ : state) {
    state.PauseTiming();
    RoomMap rooms = roomCountModel(state.range(0));
    std::set<std::string> directIds;
    state.ResumeTiming();
    Applied applied = applySync(rooms, response, kRoomCountMe, directIds, true);
    benchmark::DoNotOptimize(applied.leftIds.data());
  }
  roomCountPerRoom(state);
}
BENCHMARK(BM_SyncApplyLeaveAll)->Arg(100)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
