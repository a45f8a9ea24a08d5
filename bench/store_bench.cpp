// The room cache and the store under load: 500 cached rooms of 60 messages each, and one save
// of 50 changed rooms with every file flushed to disk.
#include <benchmark/benchmark.h>

#include "base/json.h"
#include "core/model/room.h"
#include "core/store/secret_store.h"
#include "core/store/store.h"
#include "support/temp_dir.h"

using namespace tolvek;

namespace {

// Every value derives from r and the loop counters, so each run builds identical rooms. The room
// and event ids contain r and stay distinct between rooms, while the 12 members are the same
// people in every room.
Room benchRoom(int r) {
  Room room("!room" + std::to_string(r) + ":bench.example");
  room.name = "Sala " + std::to_string(r);
  room.topic = "Assuntos da sala " + std::to_string(r);
  room.membership = Membership::join;
  room.lastActivity = 1700000000000 + r;
  room.prevBatch = "t" + std::to_string(r) + "_batch";
  room.hasMore = true;
  room.powerUsers.put("@admin:bench.example", 100);
  for (int m = 0; m < 12; ++m) {
    std::string id = "@user" + std::to_string(m) + ":bench.example";
    MemberInit init;
    init.avatar = "mxc://bench.example/avatar" + std::to_string(m);
    init.displayName = "Pessoa " + std::to_string(m);
    init.username = "user" + std::to_string(m);
    room.members.put(id, Member(Membership::join, id, std::move(init)));
  }
  // The remainders set the mix for 60 messages: each of the 12 members sends 5, 6 are images (0,
  // 10 to 50), 9 are replies (0, 7 to 56) and 12 carry reactions (0, 5 to 55). Message 0 is all
  // three at once.
  for (int i = 0; i < 60; ++i) {
    std::string sender = "@user" + std::to_string(i % 12) + ":bench.example";
    MessageInit init;
    if (i % 10 == 0) {
      MediaRef media;
      media.url = "mxc://bench.example/media" + std::to_string(i);
      media.mimeType = "image/png";
      media.size = 123456;
      media.width = 800;
      media.height = 600;
      media.fileName = "foto.png";
      init.media = std::move(media);
    }
    if (i % 7 == 0) init.replyTo = ReplyRef{"$reply" + std::to_string(i), sender, "uma resposta curta"};
    Message msg("Mensagem número " + std::to_string(i) + " com algum texto para parecer uma conversa de verdade.",
                "$event" + std::to_string(r) + "_" + std::to_string(i), i % 10 == 0 ? MsgKind::image : MsgKind::text,
                sender, 1700000000000 + i * 1000, std::nullopt, std::move(init));
    // Two users react with the same emoji under separate event ids, so a reacted message holds a
    // repeated key with two senders.
    if (i % 5 == 0) {
      msg.addReaction("👍", "@user1:bench.example", "$r1_" + std::to_string(i));
      msg.addReaction("👍", "@user2:bench.example", "$r2_" + std::to_string(i));
    }
    room.timeline.push_back(std::move(msg));
  }
  return room;
}

std::vector<Room> benchRooms(int n) {
  std::vector<Room> rooms;
  rooms.reserve(n);
  for (int r = 0; r < n; ++r) rooms.push_back(benchRoom(r));
  return rooms;
}

void BM_RoomCacheEncodeDecode500(benchmark::State& state) {
  const auto rooms = benchRooms(500);
  size_t bytes = 0;
  std::vector<std::string> texts;
  std::vector<Room> back;
  for (auto _ : state) {
    // Clearing a vector keeps its capacity, so these reservations allocate only in the first
    // iteration.
    texts.reserve(rooms.size());
    back.reserve(rooms.size());
    for (const auto& room : rooms) texts.push_back(room.toCacheText());
    // Reset on each pass, so the counter reports the size of one encoding of all 500 rooms, not a
    // sum over iterations.
    bytes = 0;
    for (const auto& text : texts) {
      bytes += text.size();
      back.push_back(Room::fromCacheText(text));
    }
    benchmark::DoNotOptimize(back.data());
    // Freeing the results is neither encoding nor decoding.
    state.PauseTiming();
    texts.clear();
    back.clear();
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RoomCacheEncodeDecode500)->Unit(benchmark::kMillisecond);

// Each text is a temporary freed inside the timed loop, so unlike the round trip above this time
// includes the freeing.
void BM_RoomCacheEncode500(benchmark::State& state) {
  const auto rooms = benchRooms(500);
  for (auto _ : state) {
    for (const auto& room : rooms) benchmark::DoNotOptimize(room.toCacheText());
  }
}
BENCHMARK(BM_RoomCacheEncode500)->Unit(benchmark::kMillisecond);

void BM_RoomCacheDecode500(benchmark::State& state) {
  const auto rooms = benchRooms(500);
  std::vector<std::string> texts;
  // Encoded ahead of the loop, which leaves only decoding and the freeing of each decoded room in
  // the measured time.
  for (const auto& room : rooms) texts.push_back(room.toCacheText());
  for (auto _ : state) {
    for (const auto& text : texts) benchmark::DoNotOptimize(Room::fromCacheText(text));
  }
}
BENCHMARK(BM_RoomCacheDecode500)->Unit(benchmark::kMillisecond);

void BM_StoreSave50(benchmark::State& state) {
  TempDir dir;
  MemorySecretStore secrets;
  // Declared after the folder and the secrets, so it is destroyed before either of them.
  Store store(dir.path(), secrets);
  runUntilComplete(store.open());
  auto rooms = benchRooms(50);
  std::vector<const Room*> changed;
  // These pointers lead into the vector's own elements, so rooms must not grow or be reordered
  // from here on.
  for (const auto& room : rooms) changed.push_back(&room);
  int batch = 0;
  for (auto _ : state) {
    // The new count reaches the store through the pointers in changed and makes every room differ
    // from its previous save. The first pass saves count 0 with "s0", the next count 1 with "s1".
    for (auto& room : rooms) room.unread = batch;
    runUntilComplete(store.save(changed, {}, "s" + std::to_string(batch++)));
  }
}
// Wall-clock time is used because waiting for the disk takes hardly any processor time.
BENCHMARK(BM_StoreSave50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
