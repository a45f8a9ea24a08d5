// The room cache that the benchmark account's syncs leave behind, byte for byte: the digest below
// was taken from the records written before the sync path was made faster, so any change in what
// a sync builds (a field read differently, a message kept or dropped, an order changed) shows here.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/fast_json.h"
#include "base/json_document.h"
#include "base/text.h"
#include "core/model/people.h"
#include "core/model/room.h"
#include "core/events/sync_apply.h"
#include "sync_bench_account.h"

namespace tolvek {
namespace {

using namespace sync_bench;

// The account's initial sync, three incremental ones and the initial sync again (as after a
// restart: every timeline is limited and starts over), each body applied by apply(body, rooms,
// directIds); every room's record in map order.
template <typename Apply>
std::string benchmarkAccountRecords(Apply apply, RoomMap& rooms) {
  People::instance().clear();
  std::set<std::string> directIds;
  const std::string initial = syncBenchInitialBody(500);
  apply(initial, rooms, directIds);
  for (int n = 0; n < 3; ++n) apply(syncBenchIncrementalBody(n), rooms, directIds);
  apply(initial, rooms, directIds);

  std::string records;
  for (const auto& [id, room] : rooms) {
    records += id;
    records += '\n';
    records += room->toCacheText();
    records += '\n';
  }
  return records;
}

const Json& rootOf(const Json& v) { return v; }
const Json& rootOf(const JsonDocument& doc) { return doc.root(); }

// Each body parsed by parse, its tree applied.
template <typename Parse>
auto appliedTree(Parse parse) {
  return [parse](const std::string& body, RoomMap& rooms, std::set<std::string>& directIds) {
    const auto doc = parse(body);
    applySync(rooms, rootOf(doc), kSyncBenchMe, directIds, true);
  };
}

TEST(SyncCache, BenchmarkAccountWritesTheSameRoomRecords) {
  RoomMap rooms;
  const std::string records = benchmarkAccountRecords(appliedTree(parseJsonLarge), rooms);
  ASSERT_EQ(rooms.size(), 500u);
  // One record read back in full, so that a wrong digest can be told from a broken writer.
  const Room& sample = **rooms.find("!room250:bench.example");
  EXPECT_EQ(Room::fromCacheText(sample.toCacheText()), sample);
  EXPECT_EQ(sample.timeline.size(), 30u);
  EXPECT_EQ(records.size(), 5355979u);
  EXPECT_EQ(sha256Hex(records), "21c3780b7218ad1a1a2199e9742d42de2ff177a80298b3372c06de580b8a6224");
}

// The sync loop reads its answers as documents that own their arena, and the sync path reads
// them as fast documents (which read these bodies themselves, without handing them on): the rooms
// either builds must be the rooms the shared parse builds, record for record.
TEST(SyncCache, DocumentsBuildTheSameRoomsAsTheSharedParse) {
  RoomMap shared;
  const std::string expected = benchmarkAccountRecords(appliedTree(parseJsonLarge), shared);
  RoomMap owned, fast;
  const std::string ownedRecords = benchmarkAccountRecords(appliedTree(parseJsonDocument), owned);
  const std::string fastRecords = benchmarkAccountRecords(
      [](const std::string& body, RoomMap& rooms, std::set<std::string>& directIds) {
        const FastJsonDocument doc = parseFastJsonDocument(body);
        EXPECT_TRUE(doc.fast());
        applySync(rooms, doc, kSyncBenchMe, directIds, true);
      },
      fast);
  for (const auto* records : {&ownedRecords, &fastRecords}) {
    EXPECT_EQ(records->size(), expected.size());
    EXPECT_TRUE(*records == expected) << "the rooms differ";
    EXPECT_EQ(sha256Hex(*records), "21c3780b7218ad1a1a2199e9742d42de2ff177a80298b3372c06de580b8a6224");
  }
  for (const RoomMap* rooms : {&owned, &fast}) {
    ASSERT_EQ(rooms->size(), 500u);
    for (const auto& [id, room] : *rooms) EXPECT_EQ(*room, **shared.find(id)) << id;
  }
}

}  // namespace
}  // namespace tolvek
