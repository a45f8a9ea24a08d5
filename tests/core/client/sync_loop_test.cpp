// The sync loop against the fake homeserver: back-off, token and other errors, global account
// data, hidden rooms coming back, responses that cannot be applied, and a sign-out or account
// switch that lands while a response is being applied.
#include <gtest/gtest.h>

#include "support/client_harness.h"
#include "core/api/api.h"
#include "base/app_log.h"
#include "base/files.h"
#include "base/text.h"

namespace tolvek {
namespace {

using testing::ClientHarness;
using testing::pumpUntil;
using testing::settle;

const char* kLoopSyncPath = "/_matrix/client/v3/sync";

// Alice signed in and in a room with Bob; her loop's long poll is held by the server. Back-off
// waits are read off the virtual clock.
struct LoopFixture {
  ScopedVirtualClock clock;
  ClientHarness h;
  std::string alice, bob, lobby;
  TolvekClient* client = nullptr;

  explicit LoopFixture(bool withRoom = true) {
    alice = h.hs.addAccount("alice", "secret", "Alice");
    bob = h.hs.addAccount("bob", "hunter2", "Bob");
    if (withRoom) {
      lobby = h.hs.createRoom(alice, "Lobby");
      h.hs.setMembership(lobby, bob, "join");
    }
  }
  void signIn() {
    if (!client) client = &h.openClient();
    h.signIn("alice", "secret");
    if (!lobby.empty()) pumpUntil([&] { return client->room(lobby) != nullptr; });
    // The next poll is in and held.
    pumpUntil([&] { return h.hs.heldRequests() == 1; });
  }
  std::string token() const { return "s" + std::to_string(h.hs.streamPosition()); }
  std::vector<fake::RecordedRequest> syncs() const { return h.hs.requestsTo(kLoopSyncPath); }
  // Waits until the server has seen `requests` sync requests and the loop sleeps after the
  // last one, then lets that sleep run out; gives its length. (Before the server sees a request,
  // its connection time-out may be pending too; once it has, the only timer that close is the
  // back-off: request deadlines are 30 s and more away.)
  // The log's own flush timer is not waited for: pending log lines are written at once.
  int64_t backOffAfter(size_t requests) {
    std::optional<int64_t> due;
    pumpUntil([&] {
      if (syncs().size() < requests) return false;
      AppLog::instance().flush();
      due = clock->nextDue();
      return due && *due - clock->nowMs() <= TolvekClient::kSyncBackoffMaxMs;
    });
    const int64_t wait = *due - clock->nowMs();
    connectionDuringWait = client->connection;
    clock->advance(wait);
    return wait;
  }
  Connection connectionDuringWait = Connection::starting;
  bool hasBody(const std::string& body) const {
    auto r = client->room(lobby);
    if (!r) return false;
    for (const auto& m : r->timeline)
      if (m.body == body) return true;
    return false;
  }
};

Json loopMessage(const std::string& id, const std::string& sender, const std::string& body) {
  return JsonObject{{"type", "m.room.message"},
                    {"event_id", id},
                    {"sender", sender},
                    {"origin_server_ts", 1700000000000},
                    {"content", JsonObject{{"msgtype", "m.text"}, {"body", body}}}};
}

// A sync answer with one joined room whose timeline is the given value.
Json loopAnswer(const std::optional<std::string>& nextBatch, const std::string& roomId, Json timelineEvents) {
  JsonObject out;
  if (nextBatch) out["next_batch"] = *nextBatch;
  JsonObject room{{"timeline", JsonObject{{"events", std::move(timelineEvents)}}}};
  out["rooms"] = JsonObject{{"join", JsonObject{{roomId, std::move(room)}}}};
  return out;
}

TEST(ClientSyncLoopTest, BackOffDoublesToTwentySecondsAndStartsOverAfterAnAnswer) {
  LoopFixture f;
  f.signIn();
  const size_t held = f.syncs().size();
  f.h.hs.sendText(f.lobby, f.bob, "wake up");  // answers the held poll
  f.h.hs.setAccountData(f.alice, "org.example.marker", JsonObject{});  // moves the stream on
  const std::string answerToken = f.token();
  f.h.hs.script("GET", kLoopSyncPath, fake::Reply::error(500, "M_UNKNOWN", "down").repeat(7));
  f.h.hs.script("GET", kLoopSyncPath, fake::Reply::ok(JsonObject{{"next_batch", answerToken}}));
  f.h.hs.script("GET", kLoopSyncPath, fake::Reply::error(502, "M_UNKNOWN", "gateway"));

  std::vector<int64_t> waits;
  for (size_t i = 1; i <= 7; ++i) {
    waits.push_back(f.backOffAfter(held + i));
    EXPECT_EQ(f.connectionDuringWait, Connection::offline) << i;
  }
  // The answer after the seventh failure resets the delay: the next failure waits 500 ms again.
  waits.push_back(f.backOffAfter(held + 9));
  EXPECT_EQ(waits, (std::vector<int64_t>{500, 1000, 2000, 4000, 8000, 16000, 20000, 500}));
  pumpUntil([&] { return f.syncs().size() == held + 10 && f.h.hs.heldRequests() == 1; });
  EXPECT_TRUE(f.hasBody("wake up"));
  // The failures and the answer were asked from one token; after the answer, from its token.
  auto syncs = f.syncs();
  const auto failedFrom = syncs[held].queryValue("since");
  ASSERT_TRUE(failedFrom);
  EXPECT_NE(*failedFrom, answerToken);
  for (size_t i = held; i <= held + 7; ++i) EXPECT_EQ(syncs[i].queryValue("since"), failedFrom) << i;
  EXPECT_EQ(syncs[held + 8].queryValue("since"), answerToken);
  EXPECT_EQ(syncs[held + 9].queryValue("since"), answerToken);
}

TEST(ClientSyncLoopTest, TokenErrorsSignOutOtherErrorsAreRetried) {
  struct Case {
    const char* name;
    fake::Reply reply;
    bool signsOut;
  };
  const Case cases[] = {
      {"unknown token", fake::Reply::error(401, "M_UNKNOWN_TOKEN", "who?"), true},
      {"missing token", fake::Reply::error(401, "M_MISSING_TOKEN", "token?"), true},
      {"forbidden", fake::Reply::error(403, "M_FORBIDDEN", "no"), false},
      {"rate limited", fake::Reply::error(429, "M_LIMIT_EXCEEDED", "slow down"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopFixture f;
    f.signIn();
    f.h.hs.sendText(f.lobby, f.bob, "wake up");
    f.h.hs.script("GET", kLoopSyncPath, c.reply);
    const size_t requests = f.syncs().size();  // the failing one comes next
    if (c.signsOut) {
      pumpUntil([&] { return !f.client->session; });
      pumpUntil([&] { return !f.h.hs.requestsTo("/_matrix/client/v3/logout", "POST").empty(); });
      EXPECT_EQ(f.client->connection, Connection::starting);
      EXPECT_TRUE(f.client->rooms.empty());
      // No back-off and no further request.
      settle();
      f.clock->advance(60000);
      settle();
      EXPECT_EQ(f.syncs().size(), requests + 1);
    } else {
      EXPECT_EQ(f.backOffAfter(requests + 1), 500);
      EXPECT_EQ(f.connectionDuringWait, Connection::offline);
      EXPECT_TRUE(f.client->session);
      pumpUntil([&] { return f.syncs().size() == requests + 2 && f.h.hs.heldRequests() == 1; });
      EXPECT_EQ(f.syncs()[requests + 1].queryValue("since"), f.syncs()[requests].queryValue("since"));
      f.h.hs.sendText(f.lobby, f.bob, "back again");
      pumpUntil([&] { return f.client->connection == Connection::online && f.hasBody("back again"); });
    }
  }
}

// Each row of the account-data table, the shapes it skips, and the Store keys it writes.
TEST(ClientSyncLoopTest, GlobalAccountDataTable) {
  LoopFixture f(false);
  auto event = [](const char* type, Json content) { return Json(JsonObject{{"type", type}, {"content", content}}); };
  JsonArray events{
      event("zentor.hidden_rooms", JsonObject{{"rooms", JsonArray{"!a:x", 3, "!b:x"}}}),
      event("zentor.hidden_rooms", JsonObject{{"rooms", "!c:x"}}),  // not a list: skipped
      event("zentor.presence", JsonObject{{"status", "dnd"}}),
      event("zentor.presence", JsonObject{{"status", 2}}),  // not a string: skipped
      event("zentor.communities", JsonObject{{"pinned", JsonArray{"c1"}}}),
      event("zentor.communities", Json(7)),  // not an object: skipped
      event("zentor.group_order", JsonObject{{"groups", JsonArray{"!g2:x", "!g1:x", false}}}),
      event("zentor.dm_order", JsonObject{{"rooms", JsonArray{"!d1:x"}}}),
      event("zentor.dm_order", JsonObject{{"groups", JsonArray{"!d2:x"}}}),  // wrong field: skipped
      event("zentor.community_inbox", JsonObject{{"unread", 4}}),
      event("zentor.community_inbox", JsonObject{{"unread", "9"}}),  // not a number: skipped
      event("zentor.onboarding", JsonObject{{"seen", true}, {"done", JsonArray{"b", "a", 3}}}),
      event("com.example.other", JsonObject{{"rooms", JsonArray{"!z:x"}}}),
      Json(JsonObject{{"type", "zentor.hidden_rooms"}}),  // no content: skipped
  };
  // The first sync of the session gets these.
  f.h.hs.script("GET", kLoopSyncPath,
                fake::Reply::ok(JsonObject{{"next_batch", f.token()}, {"account_data", JsonObject{{"events", events}}}}));
  f.client = &f.h.openClient();
  int communityCalls = 0;
  int onboardingCalls = 0;
  Subscription onboardingSub = f.client->onboarding.listen([&] { ++onboardingCalls; });
  Subscription communitiesSub = f.client->communities.listen([&] {
    if (f.client->communities.value()) ++communityCalls;
  });
  const int64_t presenceRev = f.client->presenceRev.value();
  f.signIn();
  TolvekClient& c = *f.client;

  EXPECT_EQ(c.hiddenIds, (std::set<std::string>{"!a:x", "!b:x"}));
  EXPECT_EQ(c.presence, Presence::dnd);
  EXPECT_GT(c.presenceRev.value(), presenceRev);
  ASSERT_TRUE(c.communities.value());
  EXPECT_EQ(toJson(Json(*c.communities.value())), R"({"pinned":["c1"]})");
  EXPECT_EQ(communityCalls, 1);
  EXPECT_EQ(c.groupOrder, (std::vector<std::string>{"!g2:x", "!g1:x"}));
  EXPECT_EQ(c.dmOrder, (std::vector<std::string>{"!d1:x"}));
  EXPECT_EQ(c.communityInboxUnread.value(), 4);
  EXPECT_EQ(c.store.getString("hidden_rooms"), "!a:x\n!b:x");
  EXPECT_EQ(c.store.getString("presence"), "dnd");
  EXPECT_EQ(c.store.getString("group_order"), "!g2:x\n!g1:x");
  EXPECT_EQ(c.store.getString("dm_order"), "!d1:x");
  // The guide's content has no version: version 0, as the other device wrote it.
  ASSERT_TRUE(c.onboarding.value());
  EXPECT_EQ(c.onboarding.value()->version, 0);
  EXPECT_TRUE(c.onboarding.value()->seen);
  EXPECT_EQ(c.onboarding.value()->done, (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(c.store.getString("onboarding"), R"({"version":0,"seen":true,"declined":false,"done":["a","b"]})");
  EXPECT_EQ(onboardingCalls, 1);

  // A status that names no presence selects online; the same communities again still notify.
  f.h.hs.script("GET", kLoopSyncPath,
                fake::Reply::ok(JsonObject{{"next_batch", f.token()},
                                           {"account_data", JsonObject{{"events", JsonArray{
                                                event("zentor.presence", JsonObject{{"status", "busy"}}),
                                                event("zentor.communities", JsonObject{{"pinned", JsonArray{"c1"}}}),
                                                event("zentor.hidden_rooms", JsonObject{{"rooms", JsonArray{}}}),
                                                event("zentor.onboarding", JsonObject{{"seen", true}, {"done", JsonArray{"a", "b"}}}),
                                            }}}}}));
  f.h.hs.setAccountData(f.alice, "m.direct", JsonObject{});  // answers the held poll
  pumpUntil([&] { return c.presence == Presence::online && c.hiddenIds.empty(); });
  EXPECT_EQ(communityCalls, 2);
  EXPECT_EQ(onboardingCalls, 1) << "an equal guide state notifies nobody";
  pumpUntil([&] { return c.store.getString("hidden_rooms") == ""; });
  EXPECT_EQ(c.store.getString("presence"), "online");
}

TEST(ClientSyncLoopTest, MessageFromSomeoneElseUnhidesAHiddenRoom) {
  LoopFixture f;
  f.h.hs.setAccountData(f.alice, "zentor.hidden_rooms", JsonObject{{"rooms", JsonArray{f.lobby}}});
  f.signIn();
  TolvekClient& c = *f.client;
  ASSERT_EQ(c.hiddenIds.count(f.lobby), 1u);

  f.h.hs.sendText(f.lobby, f.alice, "my own words");
  pumpUntil([&] { return f.hasBody("my own words"); });
  EXPECT_EQ(c.hiddenIds.count(f.lobby), 1u);
  EXPECT_EQ(c.store.getString("hidden_rooms"), f.lobby);

  f.h.hs.sendText(f.lobby, f.bob, "are you there?");
  pumpUntil([&] { return f.hasBody("are you there?"); });
  EXPECT_EQ(c.hiddenIds.count(f.lobby), 0u);
  EXPECT_EQ(c.store.getString("hidden_rooms"), "");
  const std::string path = "/_matrix/client/v3/user/" + f.alice + "/account_data/zentor.hidden_rooms";
  pumpUntil([&] { return !f.h.hs.requestsTo(path, "PUT").empty(); });
  EXPECT_EQ(toJson(f.h.hs.requestsTo(path, "PUT").back().json()), R"({"rooms":[]})");
}

// A response that cannot be applied is asked for again with the old token; odd events inside a
// good response cost nothing else; a response without a token makes the next request an
// initial sync.
TEST(ClientSyncLoopTest, BadResponsesAndMissingTokens) {
  LoopFixture f;
  f.signIn();
  TolvekClient& c = *f.client;
  const std::string stored = *c.store.nextBatch();
  const size_t length = c.room(f.lobby)->timeline.size();

  // The timeline is not a list: nothing of the response is kept, not even its good room.
  const size_t requests = f.syncs().size();
  f.h.hs.sendText(f.lobby, f.bob, "wake up");
  f.h.hs.script("GET", kLoopSyncPath,
                fake::Reply::ok(JsonObject{
                    {"next_batch", "s999"},
                    {"rooms", JsonObject{{"join", JsonObject{
                                  {f.lobby, JsonObject{{"timeline", JsonObject{{"events", JsonArray{
                                                loopMessage("$good", f.bob, "lost with the rest")}}}}}},
                                  {"!other:tolvek.test", JsonObject{{"timeline", JsonObject{{"events", JsonObject{}}}}}},
                              }}}}}));
  Json odd = JsonArray{
      loopMessage("$ts", f.bob, "odd clock"),
      JsonObject{{"event_id", "$untyped"}, {"sender", f.bob}, {"content", JsonObject{{"body", "?"}}}},
      JsonObject{{"type", "com.example.poll"}, {"event_id", "$poll"}, {"sender", f.bob}, {"content", JsonObject{}}},
      loopMessage("$after", f.bob, "after the odd ones"),
  };
  odd.as_array()[0].as_object()["origin_server_ts"] = "noon";
  f.h.hs.setAccountData(f.alice, "org.example.marker", JsonObject{});  // moves the stream on
  const std::string next = f.token();
  f.h.hs.script("GET", kLoopSyncPath, fake::Reply::ok(loopAnswer(next, f.lobby, odd)));
  f.h.hs.script("GET", kLoopSyncPath,
                fake::Reply::ok(loopAnswer(std::nullopt, f.lobby, JsonArray{loopMessage("$notoken", f.bob, "no token")})));

  pumpUntil([&] { return f.syncs().size() == requests + 1 && c.connection == Connection::offline; });
  EXPECT_EQ(c.room(f.lobby)->timeline.size(), length + 1);  // only the woken poll's message
  EXPECT_FALSE(c.room("!other:tolvek.test"));
  EXPECT_EQ(f.backOffAfter(requests + 1), 500);

  pumpUntil([&] { return f.hasBody("no token"); });
  auto syncs = f.syncs();
  ASSERT_GE(syncs.size(), requests + 3);
  const auto woken = syncs[requests - 1].queryValue("since");
  const auto failedWith = syncs[requests].queryValue("since");
  EXPECT_NE(failedWith, woken);
  EXPECT_EQ(syncs[requests + 1].queryValue("since"), failedWith) << "retried from the old token";
  EXPECT_EQ(syncs[requests + 2].queryValue("since"), next);
  const Room& r = *c.room(f.lobby);
  std::vector<std::string> bodies;
  for (const auto& m : r.timeline) bodies.push_back(m.body);
  EXPECT_EQ(std::vector<std::string>(bodies.end() - 3, bodies.end()),
            (std::vector<std::string>{"odd clock", "after the odd ones", "no token"}));
  EXPECT_EQ(r.timeline[r.timeline.size() - 3].ts, 0);
  EXPECT_EQ(c.store.nextBatch(), next) << "an answer without a token leaves the stored one";
  EXPECT_NE(next, stored);

  // The request after an answer without a token is an initial sync.
  pumpUntil([&] { return f.syncs().size() >= requests + 4; });
  const auto initial = f.syncs()[requests + 3];
  EXPECT_FALSE(initial.queryValue("since"));
  EXPECT_EQ(initial.queryValue("timeout"), "0");
}

// A room member may post an event nested as deep as a server lets through: here 30,000 levels,
// within the 64 KiB of an event. The answer that carries it applies like any other: the client
// stays online, the events around it and its readable parts arrive, and the loop goes on from
// that answer's token.
TEST(ClientSyncLoopTest, AnEventNestedThirtyThousandDeepDoesNotStopTheSync) {
  LoopFixture f;
  f.signIn();
  TolvekClient& c = *f.client;
  const size_t requests = f.syncs().size();
  f.h.hs.sendText(f.lobby, f.bob, "wake up");  // answers the held poll
  f.h.hs.setAccountData(f.alice, "org.example.marker", JsonObject{});  // moves the stream on
  const std::string next = f.token();
  Json deep = loopMessage("$deep", f.bob, "deep but readable");
  deep.as_object()["content"].as_object()["nest"] = "@NEST@";
  std::string answer = toJson(loopAnswer(next, f.lobby,
                                         JsonArray{loopMessage("$before", f.bob, "before the deep one"), deep,
                                                   loopMessage("$after", f.bob, "after the deep one")}));
  answer = replaceAll(answer, "\"@NEST@\"", std::string(30000, '[') + std::string(30000, ']'));
  f.h.hs.script("GET", kLoopSyncPath, fake::Reply::text(200, answer, "application/json"));

  pumpUntil([&] { return f.hasBody("after the deep one"); });
  EXPECT_EQ(c.connection, Connection::online);
  const Room& r = *c.room(f.lobby);
  std::vector<std::string> bodies;
  for (const auto& m : r.timeline) bodies.push_back(m.body);
  ASSERT_GE(bodies.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(bodies.end() - 3, bodies.end()),
            (std::vector<std::string>{"before the deep one", "deep but readable", "after the deep one"}));

  // The loop carries on from the deep answer's token, and later events arrive as usual.
  f.h.hs.sendText(f.lobby, f.bob, "later");
  pumpUntil([&] { return f.hasBody("later"); });
  auto syncs = f.syncs();
  ASSERT_GE(syncs.size(), requests + 2);
  EXPECT_EQ(syncs[requests + 1].queryValue("since"), next);
  EXPECT_EQ(c.connection, Connection::online);
}

// A sign-out or a switch to another account while a response is being applied: the rest of that
// response reaches neither the client nor the store. The switch is made from inside the apply,
// at its wait for the hidden-room write that a message from Bob causes.
TEST(ClientSyncLoopTest, SignOutOrSwitchDuringApplyDropsTheRestOfTheResponse) {
  for (bool switchAccount : {false, true}) {
    SCOPED_TRACE(switchAccount ? "switch" : "sign-out");
    LoopFixture f;
    std::string carol = f.h.hs.addAccount("carol", "pw", "Carol");
    f.h.hs.setAccountData(f.alice, "zentor.hidden_rooms", JsonObject{{"rooms", JsonArray{f.lobby}}});
    f.signIn();
    TolvekClient& c = *f.client;
    const std::string aliceToken = *c.store.nextBatch();

    bool fired = false;
    std::vector<std::string> announced;
    Subscription changes = c.roomChanged.listen([&](const std::string& id) {
      if (fired) announced.push_back(id);
    });
    Subscription during = c.listen([&] {
      if (fired || c.hiddenIds.count(f.lobby)) return;
      fired = true;
      if (switchAccount) {
        runUntilComplete(c.logout());
        runUntilComplete(c.login(f.h.hs.baseUrl(), "carol", "pw"));
      } else {
        runUntilComplete(c.logout());
      }
    });
    f.h.hs.sendText(f.lobby, f.bob, "are you there?");
    pumpUntil([&] { return fired; });
    if (switchAccount) pumpUntil([&] { return c.store.nextBatch() && *c.store.nextBatch() != aliceToken; });
    settle();
    runUntilComplete(flushFileWrites());

    EXPECT_TRUE(announced.empty()) << announced.front();
    EXPECT_FALSE(c.room(f.lobby));
    EXPECT_FALSE(std::filesystem::exists(c.store.roomFile(f.lobby)));
    const JsonObject meta = parseJson(readFileNow(f.h.data.path() / "meta.json")).as_object();
    if (switchAccount) {
      EXPECT_EQ(c.session->userId, carol);
      // Alice's hidden-room list is not put to Carol's account data.
      EXPECT_TRUE(f.h.hs.requestsTo("/_matrix/client/v3/user/" + carol + "/account_data/zentor.hidden_rooms").empty());
    } else {
      EXPECT_FALSE(meta.contains("next_batch")) << toJson(Json(meta));
      EXPECT_FALSE(c.session);
    }
  }
}

}  // namespace
}  // namespace tolvek
