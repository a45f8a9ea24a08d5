#include <gtest/gtest.h>

#include "base/files.h"
#include "base/text.h"
#include "core/client/deep_links.h"
#include "core/model/room.h"
#include "support/signed_in_fixture.h"

namespace tolvek {
namespace {

using testing::pumpUntil;
using testing::settle;
using testing::SignedInFixture;

const char* kCallsStateRoute = "/_matrix/client/v3/rooms/{}/state";

struct CallsClient : SignedInFixture {
  std::string device() const { return client->session()->deviceId; }
  std::string stateKey() const { return "_" + alice + "_" + device(); }

  std::vector<std::string> probed() const {
    std::vector<std::string> out;
    for (const auto& r : h.hs.requests())
      if (startsWith(r.path, "/_probe/")) out.push_back(r.path.substr(8));
    return out;
  }
  RtcToken token() {
    Task<RtcToken> t = client->rtcToken(lobby);
    return drive(t);
  }
  Json lastTokenBody() const { return requests("POST", "/rtc/token").back().json(); }
  void setStored(const std::string& key, const std::string& value) {
    runUntilComplete(client->store.setString(key, value));
  }
};

TEST(CallsClientTest, MembershipIsPublishedUnderTheDeviceKeyAndCleared) {
  CallsClient f;
  CallMemberState state;
  state.muted = true;
  state.sharing = true;
  state.joinedTs = 1700000001000;
  state.started = 1700000000000;
  Task<void> join = f.client->setCallMember(f.lobby, true, state);
  f.drive(join);
  auto puts = f.requests("PUT", "/state/org.matrix.msc3401.call.member/");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].params[2], f.stateKey());
  const std::string expected =
      R"({"memberships":[{"application":"m.call","call_id":"","scope":"m.room","device_id":")" + f.device() +
      R"(","focus_active":{"type":"livekit"},"foci_preferred":[],"zentor.muted":true,"zentor.deafened":false,)"
      R"("zentor.sharing":true,"created_ts":1700000001000,"zentor.started":1700000000000}]})";
  EXPECT_EQ(puts[0].body, expected);

  // It comes back through the sync as this device's membership.
  pumpUntil([&] { return f.client->hasStaleCallMember(f.room()); });
  ASSERT_EQ(f.room().call.size(), 1u);
  EXPECT_TRUE(f.room().call[0].muted);

  // Without the times neither key is sent; leaving sends {} under the same key.
  Task<void> plain = f.client->setCallMember(f.lobby, true);
  f.drive(plain);
  const std::string plainBody = f.requests("PUT", "/state/org.matrix.msc3401.call.member/").back().body;
  EXPECT_EQ(plainBody.find("created_ts"), std::string::npos);
  EXPECT_EQ(plainBody.find("zentor.started"), std::string::npos);
  Task<void> leave = f.client->setCallMember(f.lobby, false);
  f.drive(leave);
  puts = f.requests("PUT", "/state/org.matrix.msc3401.call.member/");
  EXPECT_EQ(puts.back().body, "{}");
  EXPECT_EQ(puts.back().params[2], f.stateKey());
  pumpUntil([&] { return !f.client->hasStaleCallMember(f.room()); });

  // Another device of mine is not this device.
  Room r("!x:tolvek.test");
  r.call.push_back(CallMember{.userId = f.alice, .deviceId = "OTHER"});
  EXPECT_FALSE(f.client->hasStaleCallMember(r));
  r.call.push_back(CallMember{.userId = f.alice, .deviceId = f.device()});
  EXPECT_TRUE(f.client->hasStaleCallMember(r));

  // A refusal reaches the caller.
  f.h.hs.script("PUT", "/_matrix/client/v3/rooms/{}/state/{}/{}", fake::Reply::error(403, "M_FORBIDDEN", "Não"));
  Task<void> refused = f.client->setCallMember(f.lobby, true);
  EXPECT_EQ(f.failureOf(refused).errcode, "M_FORBIDDEN");

  // Signed out: nothing is sent and nothing fails.
  runUntilComplete(f.client->logout());
  f.h.hs.clearRequests();
  Task<void> out = f.client->setCallMember(f.lobby, false);
  f.drive(out);
  EXPECT_TRUE(f.h.hs.requests().empty());
  EXPECT_FALSE(f.client->hasStaleCallMember(r));
}

TEST(CallsClientTest, RoomIdFromALinkTravelsEncoded) {
  CallsClient f;
  auto link = roomLinkFrom("tolvek://room/!a%2F..%2Fb:tolvek.test/$e");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->roomId, "!a/../b:tolvek.test");
  Task<void> t = f.client->setCallMember(link->roomId, true);
  ApiException e = f.failureOf(t);
  EXPECT_NE(e.status, -1);  // the server could not find such a room: a clear error
  auto puts = f.requests("PUT", "/state/org.matrix.msc3401.call.member/");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_NE(puts[0].rawPath.find("%2F..%2Fb"), std::string::npos) << puts[0].rawPath;
  EXPECT_EQ(puts[0].params[0], "!a/../b:tolvek.test");
}

TEST(CallsClientTest, TokenRegionChoice) {
  CallsClient f;
  f.h.hs.callRegions = {{"sa", "São Paulo", 400, true}, {"us", "Virginia", 0, true}};

  // Nothing cached: both probed at once, the faster wins and is kept with the time.
  RtcToken tok = f.token();
  EXPECT_EQ(tok.region, "us");
  EXPECT_EQ(tok.url, f.h.hs.callServerUrl + "/us");
  EXPECT_FALSE(tok.token.empty());
  EXPECT_EQ(toJson(f.lastTokenBody()), toJson(Json(JsonObject{{"room_id", f.lobby}, {"region", "us"}})));
  EXPECT_EQ(f.client->store.getString("rtc_region"), "us|" + std::to_string(f.clock->nowMs()));
  const auto probes = f.probed();
  ASSERT_EQ(probes.size(), 4u);
  // The slow region's second probe comes after the fast region's first: they ran side by side.
  auto firstUs = std::find(probes.begin(), probes.end(), "us") - probes.begin();
  auto lastSa = std::find(probes.rbegin(), probes.rend(), "sa").base() - 1 - probes.begin();
  EXPECT_LT(firstUs, lastSa);

  // A choice younger than a day is used without probing; one a day old is not.
  const int64_t now = f.clock->nowMs();
  f.setStored("rtc_region", "sa|" + std::to_string(now - 86399999));
  f.h.hs.clearRequests();
  EXPECT_EQ(f.token().region, "sa");
  EXPECT_TRUE(f.probed().empty());
  EXPECT_TRUE(f.requests("", "/rtc/regions").empty());
  f.setStored("rtc_region", "sa|" + std::to_string(now - 86400000));
  f.h.hs.clearRequests();
  EXPECT_EQ(f.token().region, "us");
  EXPECT_EQ(f.probed().size(), 4u);
  EXPECT_EQ(f.client->store.getString("rtc_region"), "us|" + std::to_string(f.clock->nowMs()));
  // Not two pieces, or a time that is not a number: treated as absent / expired.
  for (const std::string stored : {"sa", "sa|1|2", "sa|soon"}) {
    f.setStored("rtc_region", stored);
    f.h.hs.clearRequests();
    EXPECT_EQ(f.token().region, "us") << stored;
    EXPECT_FALSE(f.probed().empty()) << stored;
  }

  // Equal answers go to the first in the list; no answers at all to the first region too.
  f.h.hs.callRegions = {{"eu", "Frankfurt", 0, false}, {"sa", "São Paulo", 0, false}};
  runUntilComplete(f.client->store.remove("rtc_region"));
  f.h.hs.clearRequests();
  Task<RtcToken> silent = f.client->rtcToken(f.lobby);
  // Both probes wait at once; then their 3 s deadline passes.
  pumpUntil([&] { return f.probed().size() == 2; }, 30000);
  f.clock->advance(3000);
  EXPECT_EQ(runUntilComplete(silent, 30000).region, "eu");
  EXPECT_EQ(f.client->store.getString("rtc_region"), "eu|" + std::to_string(f.clock->nowMs()));

  // A preference is used as it is: no probe, "rtc_region" neither read nor written.
  Task<void> pref = f.client->setRegionPreference("sa");
  f.drive(pref);
  EXPECT_EQ(f.client->regionPreference(), "sa");
  f.setStored("rtc_region", "eu|" + std::to_string(f.clock->nowMs()));
  f.h.hs.clearRequests();
  EXPECT_EQ(f.token().region, "sa");
  EXPECT_TRUE(f.probed().empty());
  EXPECT_TRUE(f.requests("", "/rtc/regions").empty());
  EXPECT_EQ(f.client->store.getString("rtc_region"), "eu|" + std::to_string(f.clock->nowMs()));
  Task<void> automatic = f.client->setRegionPreference(std::nullopt);
  f.drive(automatic);
  EXPECT_EQ(f.client->store.getString("rtc_region_pref"), "");
  EXPECT_EQ(f.client->regionPreference(), std::nullopt);
}

TEST(CallsClientTest, TokenWithoutRegionsAndFailures) {
  CallsClient f;
  // An empty list: the token request names no region and nothing is cached.
  f.h.hs.script("POST", "/_matrix/client/unstable/zentor/rtc/token",
                fake::Reply::ok(JsonObject{{"url", "wss://sfu"}, {"token", "t"}, {"region", "any"}}));
  RtcToken tok = f.token();
  EXPECT_EQ(tok.region, "any");
  EXPECT_TRUE(field(f.lastTokenBody(), "region")->is_null());
  EXPECT_EQ(f.client->store.getString("rtc_region"), std::nullopt);

  // A failing region list fails the call without a token request; so does a refused token.
  f.h.hs.clearRequests();
  f.h.hs.script("GET", "/_matrix/client/unstable/zentor/rtc/regions", fake::Reply::error(500, "M_UNKNOWN", "x"));
  Task<RtcToken> noList = f.client->rtcToken(f.lobby);
  EXPECT_EQ(f.failureOf(noList).status, 500);
  EXPECT_TRUE(f.requests("", "/rtc/token").empty());
  f.h.hs.callRegions = {{"sa", "São Paulo", 0, true}};
  f.h.hs.script("POST", "/_matrix/client/unstable/zentor/rtc/token",
                fake::Reply::error(403, "ZENTOR_CALL_FULL", "Canal cheio"));
  Task<RtcToken> full = f.client->rtcToken(f.lobby);
  EXPECT_EQ(f.failureOf(full).errcode, "ZENTOR_CALL_FULL");
}

TEST(CallsClientTest, RefreshReadsTheCallStateOfCallRooms) {
  CallsClient f;
  // The lobby shows a call member the server no longer has; a voice channel has one the client
  // has not seen; a plain room with no call is not asked.
  const std::string voice = f.h.hs.createRoom(f.alice, "Voz");
  const std::string plain = f.h.hs.createRoom(f.alice, "Texto");
  f.h.hs.setState(voice, f.bob, std::string(kCallMemberEventType), "_" + f.bob + "_BOBDEV",
                  Json(callMemberContent(true, "BOBDEV")));
  pumpUntil([&] { return f.client->room(voice) && f.client->room(plain); });
  f.client->room(voice)->roomType = "zentor.channel";
  f.client->room(voice)->channelKind = "voice";
  f.client->room(voice)->call.clear();
  f.room().call = {CallMember{.userId = f.bob, .deviceId = "GONE"}};
  f.quiet();
  f.changed.clear();
  f.h.hs.clearRequests();

  Task<void> t = f.client->refreshCallMembers();
  f.drive(t);
  auto asked = f.requests("GET", "/state");
  std::vector<std::string> askedIds;
  for (const auto& r : asked) askedIds.push_back(r.params[0]);
  std::vector<std::string> candidates;
  for (const auto& [id, r] : f.client->rooms())
    if (id == f.lobby || id == voice) candidates.push_back(id);
  EXPECT_EQ(askedIds, candidates);
  EXPECT_TRUE(f.room().call.empty());
  ASSERT_EQ(f.client->room(voice)->call.size(), 1u);
  EXPECT_EQ(f.client->room(voice)->call[0].deviceId, "BOBDEV");
  EXPECT_EQ(f.changed, candidates);
  // Saved: the room file holds the new call state.
  runUntilComplete(flushFileWrites());
  Room stored = Room::fromCacheText(readFileNow(f.client->store.roomFile(voice)));
  ASSERT_EQ(stored.call.size(), 1u);

  // The first failure ends the pass; an answer that is not a list leaves its room alone.
  f.room().call = {CallMember{.userId = f.bob, .deviceId = "GONE"}};
  f.h.hs.clearRequests();
  f.changed.clear();
  f.h.hs.script("GET", kCallsStateRoute, fake::Reply::error(500, "M_UNKNOWN", "x"));
  Task<void> failing = f.client->refreshCallMembers();
  f.drive(failing);
  EXPECT_EQ(f.requests("GET", "/state").size(), 1u);
  EXPECT_TRUE(f.changed.empty());
  EXPECT_EQ(f.room().call.size(), 1u);
  f.h.hs.script("GET", kCallsStateRoute, fake::Reply::ok(JsonObject{}).repeat(2));
  Task<void> odd = f.client->refreshCallMembers();
  f.drive(odd);
  EXPECT_TRUE(f.changed.empty());
  EXPECT_EQ(f.room().call.size(), 1u);
}

}  // namespace
}  // namespace tolvek

namespace tolvek {
namespace {

TEST(CallsClientTest, StartUpReadsTheCallStateOfStoredCallRooms) {
  testing::SignedInFixture f;
  // A call member left over in the cache from the last run.
  f.room().call = {CallMember{.userId = f.bob, .deviceId = "OLD"}};
  runUntilComplete(f.client->store.save({&f.room()}, {}, std::nullopt));
  f.h.closeClient();
  f.h.hs.clearRequests();
  f.h.openClient();
  pumpUntil([&] { return !f.h.hs.requestsTo("/_matrix/client/v3/rooms/" + f.lobby + "/state", "GET").empty(); });
  pumpUntil([&] { return f.h.client->room(f.lobby) && f.h.client->room(f.lobby)->call.empty(); });
  runUntilComplete(flushFileWrites());
  EXPECT_TRUE(Room::fromCacheText(readFileNow(f.h.client->store.roomFile(f.lobby))).call.empty());
}

}  // namespace
}  // namespace tolvek

namespace tolvek {
namespace {

// A room left while the start-up pass still waits for the call state of another room is not
// written again: its file stays deleted and the next start does not bring it back.
TEST(CallsClientTest, StartUpPassDoesNotSaveARoomLeftMeanwhile) {
  testing::SignedInFixture f;
  const std::string voice = f.h.hs.createRoom(f.alice, "Voz");
  pumpUntil([&] { return f.client->room(voice) != nullptr; });
  for (const std::string& id : {f.lobby, voice}) {
    f.client->room(id)->call = {CallMember{.userId = f.bob, .deviceId = "OLD"}};
    runUntilComplete(f.client->store.save({f.client->room(id).get()}, {}, std::nullopt));
  }
  // Only the call pass asks for room state at this start.
  runUntilComplete(f.client->store.setString("room_kinds_v1", "1"));
  f.h.closeClient();
  // The first room asked about answers; the second request hangs.
  std::vector<std::string> asked;
  f.h.hs.route("GET", kCallsStateRoute, [&](const fake::RecordedRequest& req) {
    asked.push_back(req.params[0]);
    return asked.size() == 1 ? fake::Reply::ok(JsonArray{}) : fake::Reply::hanging();
  });
  TolvekClient& client = f.h.openClient();
  pumpUntil([&] { return asked.size() == 2; });
  const std::string left = asked[0];
  f.h.hs.setMembership(left, f.alice, "leave");
  pumpUntil([&] { return client.room(left) == nullptr; });
  runUntilComplete(flushFileWrites());
  ASSERT_FALSE(std::filesystem::exists(client.store.roomFile(left)));

  f.clock->advance(Api::kRequestTimeoutMs + 1000);  // the second request gives up; the pass ends
  settle();
  runUntilComplete(flushFileWrites());
  EXPECT_FALSE(std::filesystem::exists(client.store.roomFile(left)));
  f.h.closeClient();
  EXPECT_FALSE(f.h.openClient().room(left));
}

}  // namespace
}  // namespace tolvek
