// The room cache that the benchmark account's syncs leave behind, byte for byte: the digest below
// was taken from the records written before the sync path was made faster, so any change in what
// a sync builds (a field read differently, a message kept or dropped, an order changed) shows here.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/text.h"
#include "core/model/people.h"
#include "core/model/room.h"
#include "core/events/sync_apply.h"
#include "sync_bench_account.h"

namespace tolvek {
namespace {

using namespace sync_bench;

TEST(SyncCache, BenchmarkAccountWritesTheSameRoomRecords) {
  People::instance().clear();
  RoomMap rooms;
  std::set<std::string> directIds;
  const std::string initial = syncBenchInitialBody(500);
  applySync(rooms, parseJsonLarge(initial), kSyncBenchMe, directIds, true);
  for (int n = 0; n < 3; ++n)
    applySync(rooms, parseJsonLarge(syncBenchIncrementalBody(n)), kSyncBenchMe, directIds, true);
  // The same initial sync again, as after a restart: every timeline is limited and starts over.
  applySync(rooms, parseJsonLarge(initial), kSyncBenchMe, directIds, true);

  std::string records;
  for (const auto& [id, room] : rooms) {
    records += id;
    records += '\n';
    records += room->toCacheText();
    records += '\n';
  }
  ASSERT_EQ(rooms.size(), 500u);
  // One record read back in full, so that a wrong digest can be told from a broken writer.
  const Room& sample = **rooms.find("!room250:bench.example");
  EXPECT_EQ(Room::fromCacheText(sample.toCacheText()), sample);
  EXPECT_EQ(sample.timeline.size(), 30u);
  EXPECT_EQ(records.size(), 5355979u);
  EXPECT_EQ(sha256Hex(records), "21c3780b7218ad1a1a2199e9742d42de2ff177a80298b3372c06de580b8a6224");
}

}  // namespace
}  // namespace tolvek
