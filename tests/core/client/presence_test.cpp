/*
 * These tests follow presence from the raw event content to what the client shows. The first reads
 * content and names, the second drives PresenceHold alone on virtual time, and the last two go
 * through a TolvekClient on a harness with a fake homeserver. Reports about others pass through
 * the hold, whereas my own presence comes from my stored choice and the state of the connection.
 * Since the hold runs on the virtual clock, its changes land when a test advances time.
 */
#include <gtest/gtest.h>

#include "support/client_harness.h"
#include "core/model/presence.h"
#include "support/client_test_access.h"

namespace tolvek {
namespace {

using testing::ClientHarness;
using testing::pumpUntil;

Json presenceEvent(const std::string& sender, const std::string& state) {
  return JsonObject{{"type", "m.presence"}, {"sender", sender}, {"content", JsonObject{{"presence", state}}}};
}

TEST(PresenceTest, ContentAndNames) {
  struct Case {
    Json content;
    Presence expected;
  };
  // A known zentor.status wins over the presence field: dnd beats online in the first row. An
  // unknown one, such as bogus, is passed over and presence decides. Content with neither field,
  // or that is no object, reads as invisible.
  const Case cases[] = {
      {JsonObject{{"zentor.status", "dnd"}, {"presence", "online"}}, Presence::dnd},
      {JsonObject{{"zentor.status", "away"}}, Presence::away},
      {JsonObject{{"zentor.status", "offline"}, {"presence", "online"}}, Presence::invisible},
      {JsonObject{{"zentor.status", "bogus"}, {"presence", "online"}}, Presence::online},
      {JsonObject{{"presence", "unavailable"}}, Presence::away},
      {JsonObject{{"presence", "offline"}}, Presence::invisible},
      {JsonObject{}, Presence::invisible},
      {Json(3), Presence::invisible},
  };
  for (const auto& c : cases) EXPECT_EQ(presenceFromEvent(c.content), c.expected) << toJson(c.content);
  EXPECT_EQ(parsePresence("dnd"), Presence::dnd);
  // An unknown word falls back to online here, unlike empty event content, which gives invisible.
  EXPECT_EQ(parsePresence("busy"), Presence::online);
  EXPECT_EQ(presenceName(Presence::invisible), "invisible");
}

// Each row: offers at given virtual times (ms) against the value shown then; the commits seen.
TEST(PresenceTest, HoldSmoothsQuickChanges) {
  // The time counts from the start of the case, not from the offer before.
  struct Offer {
    int64_t at;
    Presence value;
  };
  struct Case {
    const char* name;
    std::vector<Offer> offers;
    std::vector<std::pair<int64_t, Presence>> commits;
  };
  // The deadline belongs to the value. In the third row the same value at 1500 leaves it at 0 +
  // 2000; in the fourth a new value at 1000 moves it to 1000 + 2000 = 3000. In the second row the
  // offer equals the shown value, which drops what was waiting.
  const Case cases[] = {
      {"a change shows after 2 s", {{0, Presence::away}}, {{2000, Presence::away}}},
      {"gone and back within 2 s shows nothing", {{0, Presence::invisible}, {1500, Presence::online}}, {}},
      {"a repeated report keeps the first deadline", {{0, Presence::away}, {1500, Presence::away}}, {{2000, Presence::away}}},
      {"a newer value restarts the hold", {{0, Presence::away}, {1000, Presence::dnd}}, {{3000, Presence::dnd}}},
  };
  for (const auto& c : cases) {
    ScopedVirtualClock clock(0);
    std::vector<std::pair<int64_t, Presence>> seen;
    Presence shown = Presence::online;
    PresenceHold<Presence> hold([&](const std::string& user, const Presence& value) {
      EXPECT_EQ(user, "@bob:x");
      seen.emplace_back(clock->nowMs(), value);
      // Each offer passes in the value shown at that time, so a commit has to update it for later
      // offers to be compared correctly.
      shown = value;
    });
    int64_t now = 0;
    for (const auto& offer : c.offers) {
      // Turns the absolute time into a step: offers at 0 and 1500 advance by 0 and then 1500.
      clock->advance(offer.at - now);
      now = offer.at;
      hold.offer("@bob:x", offer.value, shown);
    }
    // Later than the last deadline in the table, 3000 ms, so a row that expects no commit would
    // show a stray one.
    clock->advance(10000);
    EXPECT_EQ(seen, c.commits) << c.name;
  }
}

TEST(PresenceTest, PeersFirstAtOnceThenThroughTheHold) {
  ScopedVirtualClock clock;
  ClientHarness h;
  TolvekClient& client = h.openClient();
  // Later checks compare with this starting value, because the test doesn't rely on the counter
  // beginning at zero.
  int64_t rev = client.presenceRev().value();

  // An object where the list of events belongs is taken as no change.
  EXPECT_FALSE(client.applyPresenceEvents(Json(JsonObject{})));
  JsonArray first{presenceEvent("@bob:x", "online"), presenceEvent("@carol:x", "offline"),
                  Json(JsonObject{{"type", "m.typing"}, {"sender", "@dan:x"}})};
  EXPECT_TRUE(client.applyPresenceEvents(Json(first)));
  EXPECT_EQ(client.presenceOf("@bob:x"), Presence::online);
  EXPECT_EQ(client.presenceOf("@carol:x"), Presence::invisible);
  EXPECT_EQ(client.presenceOf("@dan:x"), Presence::invisible);

  // Ten seconds later Bob goes away: shown only 2 s after the report.
  clock->advance(10000);
  EXPECT_FALSE(client.applyPresenceEvents(Json(JsonArray{presenceEvent("@bob:x", "unavailable")})));
  EXPECT_EQ(client.presenceOf("@bob:x"), Presence::online);
  clock->advance(1999);
  EXPECT_EQ(client.presenceOf("@bob:x"), Presence::online);
  clock->advance(1);
  EXPECT_EQ(client.presenceOf("@bob:x"), Presence::away);
  EXPECT_EQ(client.presenceRev().value(), rev + 1);  // the caller counts the first batch, the hold its commit
}

TEST(PresenceTest, OwnChoiceIsStoredSentAndHiddenWhileOffline) {
  ScopedVirtualClock clock;
  ClientHarness h;
  std::string alice = h.hs.addAccount("alice", "secret");
  TolvekClient& client = h.openClient();
  h.signIn("alice", "secret");

  // My own m.presence events are ignored.
  client.applyPresenceEvents(Json(JsonArray{presenceEvent(alice, "offline")}));
  EXPECT_EQ(client.presenceOf(alice), Presence::online);

  int64_t rev = client.presenceRev().value();
  runUntilComplete(client.setPresence(Presence::dnd));
  // The checks below read the request body, so the test first waits until the request has reached
  // the fake homeserver.
  pumpUntil([&] { return !h.hs.requestsTo("/_matrix/client/v3/user/" + alice + "/account_data/zentor.presence").empty(); });
  auto puts = h.hs.requestsTo("/_matrix/client/v3/user/" + alice + "/account_data/zentor.presence", "PUT");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(toJson(puts[0].json()), R"({"status":"dnd"})");
  EXPECT_EQ(client.store.getString("presence"), "dnd");
  EXPECT_EQ(client.presenceRev().value(), rev + 1);
  // Choosing dnd also makes the client count as not reachable here, although it is still
  // connected.
  EXPECT_FALSE(client.hereReachable());

  // The same choice again writes and sends nothing.
  runUntilComplete(client.setPresence(Presence::dnd));
  // Gives a mistaken second request time to arrive before the requests are counted.
  testing::settle();
  EXPECT_EQ(h.hs.requestsTo("/_matrix/client/v3/user/" + alice + "/account_data/zentor.presence").size(), 1u);
  EXPECT_EQ(client.presenceRev().value(), rev + 1);

  // Sets the connection state directly, with no real network loss. Being offline hides my choice
  // without erasing it: the same client shows dnd again once it is back online.
  testing::ClientTestAccess::setConnection(client, Connection::offline);
  EXPECT_EQ(client.presenceOf(alice), Presence::invisible);
  testing::ClientTestAccess::setConnection(client, Connection::online);
  EXPECT_EQ(client.presenceOf(alice), Presence::dnd);
}

}  // namespace
}  // namespace tolvek
