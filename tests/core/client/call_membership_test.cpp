/*
 * Checks the helpers behind joining a call: the membership content a device publishes, how a
 * device finds its own membership in a room, and the choice of a voice region. The region tests go
 * from the cached choice to the ranking of measured times, and then to chooseRegion, which probes
 * addresses on a local HTTP server.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/api/api.h"
#include "base/clock.h"
#include "core/client/call_membership.h"
#include "core/model/room.h"
#include "support/loopback_server.h"

using namespace tolvek;
using std::chrono::microseconds;

namespace {

TEST(CallMembership, ContentKeepsKeyOrderAndOptionalTimes) {
  EXPECT_EQ(callMemberStateKey("@ana:srv", "DEV1"), "_@ana:srv_DEV1");
  // The comparison is on text, so the order of the keys counts. The two numbers end up as
  // created_ts and zentor.started.
  EXPECT_EQ(toJson(callMemberContent(true, "DEV1", {true, false, true, 1000, 900})),
            R"({"memberships":[{"application":"m.call","call_id":"","scope":"m.room","device_id":"DEV1",)"
            R"("focus_active":{"type":"livekit"},"foci_preferred":[],"zentor.muted":true,)"
            R"("zentor.deafened":false,"zentor.sharing":true,"created_ts":1000,"zentor.started":900}]})");
  // Times that are not set leave their keys out, while flags that are not set are sent as false.
  EXPECT_EQ(toJson(callMemberContent(true, "D", {})),
            R"({"memberships":[{"application":"m.call","call_id":"","scope":"m.room","device_id":"D",)"
            R"("focus_active":{"type":"livekit"},"foci_preferred":[],"zentor.muted":false,)"
            R"("zentor.deafened":false,"zentor.sharing":false}]})");
  // Leaving ignores the device and the state, even when flags and times are set.
  EXPECT_EQ(toJson(callMemberContent(false, "DEV1", {true, true, true, 1, 2})), "{}");
}

TEST(CallMembership, OwnMembershipMatchesUserAndDevice) {
  Room room("!r:srv");
  room.call.push_back(CallMember{"@me:srv", "OTHER"});
  // User and device must match in the same member; the same user on another device is not enough.
  EXPECT_FALSE(hasOwnCallMember(room, "@me:srv", "DEV"));
  room.call.push_back(CallMember{"@me:srv", "DEV"});
  EXPECT_TRUE(hasOwnCallMember(room, "@me:srv", "DEV"));
  EXPECT_FALSE(hasOwnCallMember(room, "@you:srv", "DEV"));
}

TEST(CallMembership, CachedRegionIsValidForOneDay) {
  const int64_t now = 1700000000000;
  EXPECT_EQ(cachedRegionValue("sa", now), "sa|1700000000000");
  // A day is 86400000 ms: an age one millisecond below it still counts, an age of exactly one day
  // does not.
  EXPECT_EQ(cachedRegion("sa|" + std::to_string(now - 86399999), now), "sa");
  EXPECT_EQ(cachedRegion("sa|" + std::to_string(now - 86400000), now), std::nullopt);
  EXPECT_EQ(cachedRegion("sa|abc", now), std::nullopt);
  EXPECT_EQ(cachedRegion("sa|12x", now), std::nullopt);
  // Text that does not split into exactly two pieces counts as no choice.
  EXPECT_EQ(cachedRegion("sa", now), std::nullopt);
  EXPECT_EQ(cachedRegion("sa|1|2", now), std::nullopt);
  EXPECT_EQ(cachedRegion("", now), std::nullopt);
}

TEST(CallMembership, FastestRegionRanksWithTiesInListOrder) {
  EXPECT_EQ(fastestRegion({}), std::nullopt);
  // With no answer at all the first region is still taken, so only an empty list gives no result.
  EXPECT_EQ(fastestRegion({std::nullopt, std::nullopt}), 0u);
  EXPECT_EQ(fastestRegion({microseconds(900), microseconds(300), microseconds(300)}), 1u);
  EXPECT_EQ(fastestRegion({std::nullopt, microseconds(500), microseconds(400)}), 2u);
  EXPECT_EQ(fastestRegion({microseconds(7), std::nullopt}), 0u);
}

// The probes of all regions run at the same time against real HTTP endpoints, and the fastest
// region wins; a region that does not answer loses.
TEST(CallMembership, ChooseRegionProbesConcurrently) {
  LoopbackServer server;
  // The last value is the delay of the reply in milliseconds.
  server.route("/slow1", {200, "ok", "text/plain", 400});
  server.route("/fast", {200, "ok", "text/plain", 40});
  server.route("/slow2", {200, "ok", "text/plain", 400});
  std::vector<RtcRegion> regions = {
      {"eu", "Europa", server.base() + "/slow1"},
      {"sa", "Brasil", server.base() + "/fast"},
      {"us", "EUA", server.base() + "/slow2"},
      {"xx", "Fora", "http://127.0.0.1:1/closed"},
  };
  const int64_t started = appClock().monotonicMs();
  auto chosen = runUntilComplete(chooseRegion(regions, &Api::probe));
  // Side by side, the slow regions need about 2 x 400 = 800 ms, which leaves room for a busy
  // machine below the limit.
  const int64_t elapsed = appClock().monotonicMs() - started;
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->id, "sa");
  // Each probe makes two requests: one after the other the slow ones alone would take 1.6 s.
  EXPECT_LT(elapsed, 1400);
  // Two requests each show that the slow regions were measured to the end, not dropped once the
  // fast one was done.
  EXPECT_EQ(server.count("/slow1"), 2);
  EXPECT_EQ(server.count("/slow2"), 2);

  EXPECT_EQ(runUntilComplete(chooseRegion({}, &Api::probe)), std::nullopt);
  auto none = runUntilComplete(chooseRegion({{"a", "A", "http://127.0.0.1:1/a"}, {"b", "B", "http://127.0.0.1:1/b"}},
                                            &Api::probe));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->id, "a");
}

}  // namespace
