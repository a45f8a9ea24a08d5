#include <gtest/gtest.h>

#include <set>

#include "base/clock.h"
#include "base/life_guard.h"
#include "core/api/api.h"
#include "core/api/api_exception.h"
#include "core/client/outbox.h"
#include "core/model/room.h"
#include "fake_homeserver.h"
#include "support/client_harness.h"

namespace tolvek {
namespace {

using testing::pumpUntil;
using testing::settle;

const char* kSendRoute = "/_matrix/client/v3/rooms/{}/send/{}/{}";

// Ana in her room on the fake homeserver, an Api with her token, a session she can end, and
// virtual time for the waits between tries.
struct OutboxFixture {
  ScopedVirtualClock clock;
  fake::FakeHomeserver hs;
  std::string ana = hs.addAccount("ana", "pw");
  std::string room = hs.createRoom(ana, "Room");
  std::shared_ptr<Api> api = std::make_shared<Api>(hs.baseUrl(), hs.tokenFor(ana));
  LifeGuard session;
  Outbox outbox{1000};

  SessionTicket ticket() { return SessionTicket(session.watch(), api); }
  std::vector<fake::RecordedRequest> sends() const {
    std::vector<fake::RecordedRequest> out;
    for (const auto& r : hs.requests())
      if (r.method == "PUT" && r.path.find("/rooms/" + room + "/send/") != std::string::npos) out.push_back(r);
    return out;
  }
  Task<Outbox::Sent> send(const std::string& txn) {
    return outbox.sendWithRetries(ticket(), room, "m.room.message", txn, JsonObject{{"body", "hi"}});
  }
  // Runs the delivery to its end, moving time to each wait between tries; gives the waits.
  std::vector<int64_t> drive(Task<Outbox::Sent>& task) {
    static const std::set<int64_t> kWaits = {800, 1600, 3200, 6400, 12800};
    std::vector<int64_t> waits;
    while (!task.done()) {
      pumpUntil([&] {
        auto due = clock->nextDue();
        return task.done() || (due && kWaits.count(*due - clock->nowMs()));
      });
      if (task.done()) break;
      waits.push_back(*clock->nextDue() - clock->nowMs());
      clock->advance(waits.back());
    }
    return waits;
  }
};

TEST(Outbox, TransactionIdsCountUpFromTheirStart) {
  Outbox outbox(1700000000000);
  EXPECT_EQ(outbox.nextTxn(), "tvk1700000000000");
  EXPECT_EQ(outbox.nextTxn(), "tvk1700000000001");
}

// Every failure the schedule retries is tried again after its wait under the same transaction
// id; a refusal ends the delivery at once; seven failures in a row end it with the last one.
TEST(Outbox, DeliveryFollowsTheSchedule) {
  struct Case {
    const char* name;
    std::optional<fake::Reply> reply;  // none: the server takes it
    std::vector<int64_t> waits;
    std::optional<std::string> failure;  // the errcode it ends with; none when delivered
  };
  const Case cases[] = {
      {"delivered at once", std::nullopt, {}, std::nullopt},
      {"server errors, then delivered", fake::Reply::error(503, "M_UNKNOWN", "down").repeat(3), {800, 1600, 3200},
       std::nullopt},
      {"rate limited, then delivered", fake::Reply::error(429, "M_LIMIT_EXCEEDED", "slow"), {800}, std::nullopt},
      {"refused", fake::Reply::error(403, "M_FORBIDDEN", "no"), {}, "M_FORBIDDEN"},
      {"never taken", fake::Reply::error(502, "M_UNKNOWN", "gateway").always(),
       {800, 1600, 3200, 6400, 12800, 12800}, "M_UNKNOWN"},
  };
  for (const auto& c : cases) {
    OutboxFixture f;
    if (c.reply) f.hs.script("PUT", kSendRoute, *c.reply);
    Task<Outbox::Sent> t = f.send("tvk7");
    EXPECT_EQ(f.drive(t), c.waits) << c.name;
    const auto sends = f.sends();
    EXPECT_EQ(sends.size(), c.waits.size() + 1) << c.name;
    for (const auto& s : sends) EXPECT_EQ(s.params[2], "tvk7") << c.name;
    if (c.failure) {
      try {
        runUntilComplete(t);
        ADD_FAILURE() << c.name << ": delivered";
      } catch (const ApiException& e) {
        EXPECT_EQ(e.errcode, *c.failure) << c.name;
      }
    } else {
      Outbox::Sent sent = runUntilComplete(t);
      ASSERT_EQ(f.hs.room(f.room)->timeline.back().txnId, "tvk7") << c.name;
      EXPECT_EQ(sent.eventId, f.hs.room(f.room)->timeline.back().eventId) << c.name;
      EXPECT_GE(sent.rttMs, 0) << c.name;
    }
  }
}

// A session that ends during a wait sends nothing more: the delivery ends signed out.
TEST(Outbox, DeliveryStopsWhenItsSessionEndsDuringAWait) {
  OutboxFixture f;
  f.hs.script("PUT", kSendRoute, fake::Reply::error(503, "M_UNKNOWN", "down"));
  Task<Outbox::Sent> t = f.send("tvk8");
  pumpUntil([&] { return f.sends().size() == 1; });
  settle();
  f.session.renew();
  f.clock->advance(12800);
  settle();
  ASSERT_TRUE(t.done());
  EXPECT_EQ(f.sends().size(), 1u);
  try {
    runUntilComplete(t);
    ADD_FAILURE() << "delivered";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.errcode, "M_LOGGED_OUT");
  }
}

TEST(Outbox, MarkingAFailureTouchesOnlyThatEcho) {
  Room r("!r:x");
  r.timeline.emplace_back("one", "~tvk1", MsgKind::text, "@me:x", 1, "tvk1", MessageInit{.pending = true});
  r.timeline.emplace_back("two", "~tvk2", MsgKind::text, "@me:x", 2, "tvk2", MessageInit{.pending = true});
  r.timeline.emplace_back("copy", "$3", MsgKind::text, "@me:x", 3, "tvk3");
  Outbox::markFailed(r, "tvk2");
  Outbox::markFailed(r, "tvk3");  // the server's copy is no echo: nothing to mark
  Outbox::markFailed(r, "tvk9");
  EXPECT_TRUE(r.timeline[0].pending && !r.timeline[0].failed);
  EXPECT_TRUE(!r.timeline[1].pending && r.timeline[1].failed);
  EXPECT_TRUE(!r.timeline[2].pending && !r.timeline[2].failed);
}

}  // namespace
}  // namespace tolvek
