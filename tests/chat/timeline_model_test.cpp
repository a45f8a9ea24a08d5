#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/timeline_model.h"
#include "core/client/room_changes.h"
#include "support/signed_in_fixture.h"
#include "splice_recorder.h"

namespace tolvek {
namespace {

using testing::pumpUntil;
using testing::SignedInFixture;
using testing::settle;
using testing::SpliceRecorder;
using Keys = std::vector<std::string>;
using Splices = std::vector<TimelineSplice>;

const char* kSendRoute = "/_matrix/client/v3/rooms/{}/send/{}/{}";

Keys eventIdsOf(const Room& room) {
  Keys out;
  for (const auto& m : room.timeline) out.push_back(m.eventId);
  return out;
}

// Alice's timeline of "Lobby" as a list would see it, once the client has caught up.
struct TimelineFixture {
  SignedInFixture f;
  std::unique_ptr<RoomChanges> changes;
  std::unique_ptr<TimelineModel> model;
  std::unique_ptr<SpliceRecorder<TimelineModel>> rec;

  explicit TimelineFixture(const std::function<void(SignedInFixture&)>& prepare = {}) : f(prepare) {
    f.caughtUp();
    changes = std::make_unique<RoomChanges>(*f.client);
    model = std::make_unique<TimelineModel>(*f.client, *changes, f.lobby);
    rec = std::make_unique<SpliceRecorder<TimelineModel>>(*model);
  }
  ~TimelineFixture() {
    rec.reset();
    model.reset();
  }
  // The echo of the last text Alice sent.
  std::string lastTxn() { return *f.room().timeline.back().txnId; }
};

TEST(TimelineModelTest, StartsWithTheRoomAndIsEmptyForAnUnknownRoom) {
  TimelineFixture t;
  EXPECT_FALSE(t.model->empty());
  EXPECT_EQ(t.model->keys(), eventIdsOf(t.f.room()));
  for (size_t i = 0; i < t.model->size(); ++i) EXPECT_EQ(t.model->at(i).message, t.f.room().timeline[i]);

  TimelineModel nowhere(*t.f.client, *t.changes, "!nowhere:tolvek.test");
  EXPECT_TRUE(nowhere.empty());
}

TEST(TimelineModelTest, EchoKeepsItsRowWhenTheServerCopyArrives) {
  TimelineFixture t;
  const size_t before = t.model->size();
  t.f.client->sendText(t.f.lobby, "hello Bob");
  const std::string key = "~" + t.lastTxn();
  // The echo is shown at once, at the bottom.
  EXPECT_EQ(t.rec->splices, (Splices{{before, 0, {key}}}));
  EXPECT_TRUE(t.model->at(before).message.pending);

  pumpUntil([&] {
    const Message& m = t.f.room().timeline.back();
    return !m.pending && !m.isLocal();
  });
  t.f.caughtUp();
  const std::string serverId = t.f.h.hs.room(t.f.lobby)->timeline.back().eventId;
  // Delivered and synced: still one row, under the key it was shown with, holding the server's copy.
  EXPECT_EQ(t.rec->splices.size(), 1u);
  EXPECT_TRUE(t.rec->removedKeys.empty());
  ASSERT_EQ(t.model->size(), before + 1);
  EXPECT_EQ(t.model->at(before).key, key);
  EXPECT_EQ(t.model->at(before).message.eventId, serverId);
  EXPECT_FALSE(t.model->at(before).message.pending);
  EXPECT_EQ(t.model->at(before).message, t.f.room().timeline.back());
  EXPECT_FALSE(t.rec->changed.empty());
  EXPECT_TRUE(std::all_of(t.rec->changed.begin(), t.rec->changed.end(), [&](const auto& k) { return k == key; }));
  EXPECT_EQ(t.model->find(serverId), before);
}

TEST(TimelineModelTest, PagedHistoryIsOneSpliceAtTheTop) {
  TimelineFixture t([](SignedInFixture& s) {
    for (int i = 0; i < 70; ++i) s.h.hs.sendText(s.lobby, s.bob, "old " + std::to_string(i));
  });
  const Keys shown = t.model->keys();
  const int added = runUntilComplete(t.f.client->loadMore(t.f.lobby));
  ASSERT_GT(added, 0);
  const Keys all = eventIdsOf(t.f.room());
  const Keys older(all.begin(), all.begin() + added);
  EXPECT_EQ(t.rec->splices, (Splices{{0, 0, older}}));
  EXPECT_TRUE(t.rec->changed.empty());
  EXPECT_EQ(t.model->keys(), all);
  EXPECT_EQ(Keys(all.begin() + added, all.end()), shown);
}

TEST(TimelineModelTest, RestartingSyncKeepsTheWaitingEchoAndTouchesOnlyWhatChanged) {
  TimelineFixture t;
  // The first send fails with a server error: the echo waits, pending, for its retry.
  t.f.h.hs.script("PUT", kSendRoute, fake::Reply::error(500, "M_UNKNOWN", "busy"));
  t.f.client->sendText(t.f.lobby, "are you there?");
  const std::string txn = t.lastTxn();
  const std::string key = "~" + txn;
  pumpUntil([&] { return t.f.count("PUT", "/send/") == 1; });
  // The failure reaches the delivery a little later: wait until its back-off timer is set.
  pumpUntil([&] {
    const auto due = t.f.clock->nextDue();
    return due && *due - t.f.clock->nowMs() <= DeliverySchedule::retryDelayMs(0);
  });
  settle();
  ASSERT_TRUE(t.f.room().timeline.back().pending);
  const Keys beforeGap = t.model->keys();
  t.rec->clear();

  // Bob writes more than one sync carries: the next sync restarts the timeline.
  for (int i = 0; i < 40; ++i) t.f.h.hs.sendText(t.f.lobby, t.f.bob, "flood " + std::to_string(i));
  t.f.caughtUp();
  const Keys now = eventIdsOf(t.f.room());
  ASSERT_FALSE(now.empty());
  ASSERT_EQ(now.front(), key);  // the sync dropped every server copy before it
  ASSERT_GT(now.size(), 1u);
  EXPECT_EQ(t.model->keys(), now);
  // No row went and came back: what was removed is gone, what was added is new, and the echo
  // never left.
  for (const auto& k : t.rec->removedKeys) {
    EXPECT_NE(k, key);
    EXPECT_EQ(std::count(now.begin(), now.end(), k), 0) << k;
  }
  EXPECT_EQ(std::count(t.rec->removedKeys.begin(), t.rec->removedKeys.end(), beforeGap.front()), 1);
  for (const auto& s : t.rec->splices)
    for (const auto& k : s.added) EXPECT_EQ(std::count(beforeGap.begin(), beforeGap.end(), k), 0) << k;

  // The retry gets through: the echo's row now shows the server's copy.
  t.rec->clear();
  t.f.clock->advance(DeliverySchedule::retryDelayMs(0));
  pumpUntil([&] { return !t.f.room().timeline.front().pending; });
  t.f.caughtUp();
  EXPECT_TRUE(t.rec->splices.empty()) << "the delivered echo was moved or reloaded";
  EXPECT_EQ(t.model->at(0).key, key);
  EXPECT_FALSE(t.model->at(0).message.isLocal());
  EXPECT_EQ(t.model->at(0).message.txnId, txn);
  EXPECT_NE(std::find(t.rec->changed.begin(), t.rec->changed.end(), key), t.rec->changed.end());
}

TEST(TimelineModelTest, EditAndRedactionChangeTheRowInPlace) {
  struct Case {
    const char* name;
    std::function<void(TimelineFixture&, const std::string& target)> act;
    std::function<bool(const Message&)> shows;
  };
  const Case cases[] = {
      {"edited by its sender",
       [](TimelineFixture& t, const std::string& target) {
         t.f.h.hs.sendEvent(t.f.lobby, t.f.bob, "m.room.message",
                            JsonObject{{"msgtype", "m.text"},
                                       {"body", "* fixed"},
                                       {"m.new_content", JsonObject{{"msgtype", "m.text"}, {"body", "fixed"}}},
                                       {"m.relates_to", JsonObject{{"rel_type", "m.replace"}, {"event_id", target}}}});
       },
       [](const Message& m) { return m.edited && m.body == "fixed"; }},
      {"redacted by its sender",
       [](TimelineFixture& t, const std::string& target) {
         t.f.h.hs.sendEvent(t.f.lobby, t.f.bob, "m.room.redaction", JsonObject{{"redacts", target}});
       },
       [](const Message& m) { return m.redacted && m.body.empty(); }},
      {"reacted to",
       [](TimelineFixture& t, const std::string& target) {
         t.f.h.hs.sendEvent(t.f.lobby, t.f.bob, "m.reaction",
                            JsonObject{{"m.relates_to", JsonObject{{"rel_type", "m.annotation"},
                                                                   {"event_id", target},
                                                                   {"key", "👍"}}}});
       },
       [](const Message& m) { return m.reactions.size() == 1; }},
  };
  for (const auto& c : cases) {
    TimelineFixture t;
    const std::string target = t.f.h.hs.sendText(t.f.lobby, t.f.bob, "tpyo");
    t.f.waitFor(t.f.lobby, target);
    t.f.caughtUp();
    const Keys shown = t.model->keys();
    ASSERT_EQ(shown.back(), target) << c.name;
    t.rec->clear();

    c.act(t, target);
    t.f.caughtUp();
    EXPECT_TRUE(t.rec->splices.empty()) << c.name;
    EXPECT_EQ(t.rec->changed, Keys{target}) << c.name;
    EXPECT_EQ(t.model->keys(), shown) << c.name;
    EXPECT_TRUE(c.shows(t.model->at(shown.size() - 1).message)) << c.name;
  }
}

TEST(TimelineModelTest, RoomLeftAndJoinedAgainReplacesEveryRow) {
  TimelineFixture t;
  const size_t shown = t.model->size();
  ASSERT_GT(shown, 0u);
  runUntilComplete(t.f.client->leave(t.f.lobby));
  settle();
  EXPECT_EQ(t.rec->splices, (Splices{{0, shown, {}}}));
  EXPECT_TRUE(t.model->empty());

  t.rec->clear();
  t.f.h.hs.setMembership(t.f.lobby, t.f.alice, "join");
  t.f.waitJoined(t.f.lobby);
  t.f.caughtUp();
  const Keys rejoined = eventIdsOf(t.f.room());
  ASSERT_FALSE(rejoined.empty());
  EXPECT_EQ(t.rec->splices, (Splices{{0, 0, rejoined}}));
  EXPECT_EQ(t.model->keys(), rejoined);
}

TEST(TimelineModelTest, ListenerThatChangesTheRoomWhileToldIsHeardAfterwards) {
  // A list that answers a change at once (sends, pages back) changes the room while the model is
  // still in the middle of telling of the previous change: here between the two splices of a
  // restarting sync that keeps a waiting echo.
  TimelineFixture t;
  t.f.h.hs.script("PUT", kSendRoute, fake::Reply::error(500, "M_UNKNOWN", "busy"));
  t.f.client->sendText(t.f.lobby, "first");
  const std::string waiting = "~" + t.lastTxn();
  pumpUntil([&] { return t.f.count("PUT", "/send/") == 1; });
  settle();
  bool answered = false;
  Subscription answer = t.model->spliced.listen([&](const TimelineSplice& s) {
    if (answered || s.removed == 0) return;
    answered = true;
    t.f.client->sendText(t.f.lobby, "second");
  });
  for (int i = 0; i < 40; ++i) t.f.h.hs.sendText(t.f.lobby, t.f.bob, "flood " + std::to_string(i));
  pumpUntil([&] { return answered && !t.f.room().timeline.back().pending; });
  t.f.caughtUp();
  ASSERT_TRUE(answered);
  const Keys now = eventIdsOf(t.f.room());
  ASSERT_GE(now.size(), 3u);
  EXPECT_EQ(now.front(), waiting);
  // The second message was delivered and synced: its row keeps the echo's key.
  EXPECT_EQ(t.model->keys().back(), "~" + *t.f.room().timeline.back().txnId);
  EXPECT_EQ(t.rec->mirror, t.model->keys());
  ASSERT_EQ(t.model->size(), now.size());
  for (size_t i = 0; i < now.size(); ++i) EXPECT_EQ(t.model->at(i).message, t.f.room().timeline[i]) << i;
}

TEST(TimelineModelTest, AnnouncementsOfOtherRoomsAndUnchangedSyncsSayNothing) {
  std::string elsewhere;
  TimelineFixture t([&](SignedInFixture& s) { elsewhere = s.h.hs.createRoom(s.alice, "Elsewhere"); });
  ASSERT_TRUE(t.f.client->room(elsewhere));
  t.f.changed.clear();
  t.f.h.hs.sendText(elsewhere, t.f.alice, "not here");
  // Typing in the lobby announces the lobby, but its timeline did not move.
  t.f.h.hs.setTyping(t.f.lobby, t.f.bob, true);
  t.f.caughtUp();
  EXPECT_NE(std::find(t.f.changed.begin(), t.f.changed.end(), t.f.lobby), t.f.changed.end());
  EXPECT_NE(std::find(t.f.changed.begin(), t.f.changed.end(), elsewhere), t.f.changed.end());
  EXPECT_TRUE(t.rec->splices.empty());
  EXPECT_TRUE(t.rec->changed.empty());
}

}  // namespace
}  // namespace tolvek
