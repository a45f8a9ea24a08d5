/*
 * Follows text messages from the typed line to the server's copy. Sending puts a local echo into
 * the timeline at once, with an id made of "~" and its transaction id, and a delivery then makes
 * the request. The transaction id ties everything together: retries reuse it, and the server's
 * copy finds and replaces its echo by it. Scripted replies cause refusals, outages and lost
 * answers, and virtual time lets the back-offs be measured exactly. Further tests cover restarts,
 * threads, replies and edits.
 */
#include <gtest/gtest.h>

#include "support/signed_in_fixture.h"
#include "core/api/api.h"
#include "base/files.h"
#include "base/text.h"

namespace tolvek {
namespace {

using testing::SignedInFixture;
using testing::pumpUntil;
using testing::settle;

// The placeholders are room id, event type and transaction id, which the tests read back as params
// 0, 1 and 2.
const char* kSendRoute = "/_matrix/client/v3/rooms/{}/send/{}/{}";
// The longest wait between two attempts. The driver uses it to tell a back-off timer from the sync
// poll's deadline, which lies further ahead.
constexpr int64_t kLongestBackOffMs = 12800;

// The virtual time at which each send attempt ended, and a driver that runs one delivery through
// its back-offs.
struct Deliveries {
  // Held by reference, so the fixture must outlive this object. The tests declare it after the
  // fixture for that reason.
  SignedInFixture& f;
  std::vector<int64_t> attemptTimes;

  // The timing hook is one static slot shared by the whole program, so two of these must not be
  // alive at once. It reports other requests too, hence the filter for sends.
  explicit Deliveries(SignedInFixture& fixture) : f(fixture) {
    Api::onTiming = [this](const std::string& method, const std::string& path, int64_t, int) {
      if (method == "PUT" && path.find("/send/") != std::string::npos) attemptTimes.push_back(f.clock->nowMs());
    };
  }
  // The hook holds a pointer to this object and would call into a dead one if it stayed set for
  // the next test.
  ~Deliveries() { Api::onTiming = nullptr; }
  // A copy would not be the object the hook writes to, and its destructor would clear the hook
  // while the original still needs it.
  Deliveries(const Deliveries&) = delete;
  Deliveries& operator=(const Deliveries&) = delete;

  // Drives one delivery to its end in virtual time; gives the waits between its attempts.
  std::vector<int64_t> drive(const std::string& txn) {
    // Attempts from an earlier drive stay in the list, so this run's waits are counted from here
    // on.
    const size_t first = attemptTimes.size();
    // A delivery is over when its echo is gone, has failed or has been replaced by the server's
    // copy.
    auto finished = [&] {
      const Message* m = f.echo(txn);
      return !m || m->failed || !m->isLocal();
    };
    size_t seen = first;
    // The limit keeps a delivery that never ends from looping forever. The longest schedule tested
    // here takes seven attempts.
    for (int guard = 0; guard < 20; ++guard) {
      pumpUntil([&] { return attemptTimes.size() > seen; });
      seen = attemptTimes.size();
      if (finished()) break;
      // The failed attempt reaches the delivery a little after the timing hook ran: wait until its
      // back-off timer is set. It is then the earliest timer: the held sync poll's deadline is far off.
      pumpUntil([&] {
        const auto due = f.clock->nextDue();
        return finished() || (due && *due - f.clock->nowMs() <= kLongestBackOffMs);
      });
      if (finished()) break;
      // Other timers (a request's connect watch) may be due sooner: let the delivery register its
      // back-off before time moves, then move to the earliest timer only.
      settle(2);
      // Time moves by exactly what is left until the timer is due, so the differences between
      // attempts equal the back-offs without any rounding.
      f.clock->advance(*f.clock->nextDue() - f.clock->nowMs());
    }
    std::vector<int64_t> waits;
    // Starts at the second attempt, as the first has no wait before it. Attempts ending at 0, 800
    // and 2400 ms give 800 and 1600, and a single attempt gives an empty list.
    for (size_t i = first + 1; i < attemptTimes.size(); ++i) waits.push_back(attemptTimes[i] - attemptTimes[i - 1]);
    return waits;
  }
};

TEST(ClientSendTest, ComposedTextBecomesContentAndEcho) {
  struct Case {
    const char* typed;
    AppLocale language;
    const char* msgtype;
    const char* body;
    MsgKind kind;
  };
  const Case cases[] = {
      {"  hello there \n", AppLocale::en, "m.text", "hello there", MsgKind::text},
      {"/me waves", AppLocale::en, "m.emote", "waves", MsgKind::emote},
      {"  /me  ", AppLocale::en, "m.text", "/me", MsgKind::text},
      {"/meow", AppLocale::en, "m.text", "/meow", MsgKind::text},
      {"@todos e @Aqui venham", AppLocale::pt, "m.text", "@all e @here venham", MsgKind::text},
      {"@todosx fica", AppLocale::pt, "m.text", "@todosx fica", MsgKind::text},
      {"@ALL look", AppLocale::en, "m.text", "@all look", MsgKind::text},
      {"@todos in English", AppLocale::en, "m.text", "@todos in English", MsgKind::text},
  };
  SignedInFixture f;
  for (const auto& c : cases) {
    // The language is a global setting that outlives the test, which is why it is put back after
    // the loop.
    L10n::choice = c.language;
    const size_t before = f.sends().size();
    const size_t length = f.room().timeline.size();
    f.client->sendText(f.lobby, c.typed);
    ASSERT_EQ(f.room().timeline.size(), length + 1) << c.typed;
    // A copy: the timeline may grow, and move, while the send is pumped below.
    const Message echo = f.room().timeline.back();
    EXPECT_EQ(echo.body, c.body);
    EXPECT_EQ(echo.kind, c.kind);
    EXPECT_TRUE(echo.pending);
    EXPECT_EQ(echo.sender, f.alice);
    ASSERT_TRUE(echo.txnId);
    EXPECT_EQ(echo.eventId, "~" + *echo.txnId);
    EXPECT_TRUE(startsWith(*echo.txnId, "tvk"));
    pumpUntil([&] { return f.sends().size() == before + 1; });
    const auto sent = f.sends().back();
    EXPECT_EQ(sent.params[1], "m.room.message");
    EXPECT_EQ(sent.params[2], *echo.txnId);
    Json content = sent.json();
    EXPECT_EQ(content.at("msgtype"), c.msgtype) << c.typed;
    EXPECT_EQ(content.at("body"), c.body) << c.typed;
    // Text without markdown is sent without an HTML version.
    EXPECT_FALSE(content.as_object().contains("format")) << c.typed;
  }
  L10n::choice = AppLocale::system;

  // Room-wide mentions are carried; markdown gives the HTML body.
  f.client->sendText(f.lobby, "**@all** read this");
  // Waits for this very body, because the last recorded send is still the one from the loop until
  // the new request arrives.
  pumpUntil([&] { return f.sends().back().json().at("body") == "**@all** read this"; });
  Json content = f.sends().back().json();
  EXPECT_EQ(content.at("format"), "org.matrix.custom.html");
  EXPECT_NE(std::string(content.at("formatted_body").as_string()).find("<strong>"), std::string::npos);
  EXPECT_EQ(toJson(content.at("m.mentions")), R"({"user_ids":[],"room":true})");

  // Nothing to send: no echo, no request; an unknown room likewise.
  const size_t before = f.sends().size();
  const size_t length = f.room().timeline.size();
  f.client->sendText(f.lobby, "  \n ");
  f.client->sendText("!nowhere:tolvek.test", "hello");
  // A request that must not happen cannot be waited for, so the loop is given some time in which a
  // wrong one would show up.
  settle();
  EXPECT_EQ(f.room().timeline.size(), length);
  EXPECT_EQ(f.sends().size(), before);
}

TEST(ClientSendTest, EchoIsReplacedInPlaceByTheServerCopy) {
  SignedInFixture f;
  f.client->sendText(f.lobby, "first");
  f.client->sendText(f.lobby, "second");
  // The position of "first", with "second" after it. The test keeps the index and not a reference,
  // since messages may move in memory while the sync runs.
  const size_t index = f.room().timeline.size() - 2;
  const std::string txn = *f.room().timeline[index].txnId;
  EXPECT_TRUE(startsWith(f.room().timeline[index].eventId, "~tvk"));
  // A reaction that arrived for the echo before the server's copy.
  f.room().timeline[index].addReaction("👍", f.bob, "$reaction");

  pumpUntil([&] {
    const Message& m = f.room().timeline[index];
    return !m.pending && !m.isLocal();
  });
  const Message& copy = f.room().timeline[index];
  EXPECT_EQ(copy.body, "first");
  EXPECT_EQ(copy.txnId, txn);
  // The reaction was put on the echo, so it has to be carried over when the server's copy takes
  // its place.
  ASSERT_EQ(copy.reactions.size(), 1u);
  EXPECT_EQ(copy.reactions[0].key, "👍");
  const fake::Room* server = f.h.hs.room(f.lobby);
  std::string serverId;
  // The fake server remembers the transaction id of each send, which gives the real event id to
  // compare with.
  for (const auto& e : server->timeline)
    if (e.txnId == txn) serverId = e.eventId;
  EXPECT_EQ(copy.eventId, serverId);
  pumpUntil([&] { return !f.room().timeline.back().pending; });
  EXPECT_EQ(f.room().timeline.back().body, "second");
  EXPECT_EQ(f.room().timeline.size(), index + 2);  // replaced, not added
}

// Four scripted 503 answers are followed by the server's own, so the fifth attempt succeeds. The
// wait starts at 800 ms and doubles each time: 800, 1600, 3200, 6400.
TEST(ClientSendTest, ServerErrorsAreRetriedWithTheSameTransaction) {
  SignedInFixture f;
  Deliveries deliveries(f);
  f.h.hs.script("PUT", kSendRoute, fake::Reply::error(503, "M_UNKNOWN", "down").repeat(4));
  f.client->sendText(f.lobby, "patience");
  const size_t index = f.room().timeline.size() - 1;
  const std::string txn = *f.room().timeline.back().txnId;
  EXPECT_EQ(deliveries.drive(txn), (std::vector<int64_t>{800, 1600, 3200, 6400}));
  auto sends = f.sends();
  ASSERT_EQ(sends.size(), 5u);
  for (const auto& s : sends) EXPECT_EQ(s.params[2], txn);
  pumpUntil([&] { return !f.room().timeline[index].pending; });
  const Message& m = f.room().timeline[index];
  EXPECT_FALSE(m.failed);
  EXPECT_FALSE(m.isLocal());
  EXPECT_EQ(m.body, "patience");
  int copies = 0;
  // Retries under one transaction id must leave a single event in the server's timeline.
  for (const auto& e : f.h.hs.room(f.lobby)->timeline) copies += e.txnId == txn;
  EXPECT_EQ(copies, 1);
}

TEST(ClientSendTest, EachRefusalEndsAsTheScheduleSays) {
  struct Case {
    const char* name;
    fake::Reply reply;
    size_t attempts;
    bool failed;
    std::vector<int64_t> waits;
  };
  // A 403 or 401 is final after one attempt, while rate limiting and server errors are retried.
  // Seven failures in a row end the delivery: the six waits between them double from 800 to 12800
  // ms, and the last one stays at that limit.
  const Case cases[] = {
      {"403 fails at once", fake::Reply::error(403, "M_FORBIDDEN", "no"), 1, true, {}},
      {"rate limiting is retried", fake::Reply::error(429, "M_LIMIT_EXCEEDED", "slow down"), 2, false, {800}},
      {"a rejected token fails the echo", fake::Reply::error(401, "M_UNKNOWN_TOKEN", "who?"), 1, true, {}},
      {"seven server errors fail it",
       fake::Reply::error(502, "M_UNKNOWN", "gateway").repeat(7),
       7,
       true,
       {800, 1600, 3200, 6400, 12800, 12800}},
  };
  for (const auto& c : cases) {
    SignedInFixture f;
    Deliveries deliveries(f);
    f.h.hs.script("PUT", kSendRoute, c.reply);
    f.client->sendText(f.lobby, c.name);
    const std::string txn = *f.room().timeline.back().txnId;
    EXPECT_EQ(deliveries.drive(txn), c.waits) << c.name;
    EXPECT_EQ(f.sends().size(), c.attempts) << c.name;
    const Message* m = f.echo(txn);
    ASSERT_TRUE(m) << c.name;
    EXPECT_EQ(m->failed, c.failed) << c.name;
    if (c.failed) {
      EXPECT_FALSE(m->pending) << c.name;
      EXPECT_TRUE(m->isLocal()) << c.name;
      // At least two announcements are expected, enough for the echo appearing and for its
      // failure.
      EXPECT_GE(std::count(f.changed.begin(), f.changed.end(), f.lobby), 2) << c.name;
    }
  }
}

TEST(ClientSendTest, FailedEchoIsSentAgainAsTheSameEvent) {
  SignedInFixture f;
  Deliveries deliveries(f);
  std::string root = f.h.hs.sendText(f.lobby, f.bob, "root");
  std::string answer = f.h.hs.sendEvent(
      f.lobby, f.bob, "m.room.message",
      JsonObject{{"msgtype", "m.text"},
                 {"body", "in thread"},
                 {"m.relates_to", JsonObject{{"rel_type", "m.thread"}, {"event_id", root}}}});
  // The thread's latest message must be loaded before the send, because the reply's relation names
  // it as the fallback.
  f.waitFor(answer);
  f.h.hs.script("PUT", kSendRoute, fake::Reply::error(400, "M_BAD_JSON", "no"));
  f.client->sendText(f.lobby, "thread reply", std::nullopt, root);
  const size_t index = f.room().timeline.size() - 1;
  const std::string txn = *f.room().timeline.back().txnId;
  deliveries.drive(txn);
  ASSERT_TRUE(f.echo(txn)->failed);
  const Json first = f.sends().back().json();
  // The thread root comes from the caller, but the m.in_reply_to event is the last message in the
  // thread, marked as a fallback for clients without threads.
  EXPECT_EQ(toJson(first.at("m.relates_to")),
            R"({"rel_type":"m.thread","event_id":")" + root +
                R"(","is_falling_back":true,"m.in_reply_to":{"event_id":")" + answer + R"("}})");

  f.client->retry(f.lobby, txn);
  // The retry resets the echo's state within the call, before any request has been answered.
  EXPECT_TRUE(f.echo(txn)->pending);
  EXPECT_FALSE(f.echo(txn)->failed);
  deliveries.drive(txn);
  auto sends = f.sends();
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[1].params[2], txn);
  // The second attempt repeats the content of the first in full, thread relation included.
  EXPECT_EQ(toJson(sends[1].json()), toJson(first));
  pumpUntil([&] { return !f.room().timeline[index].pending; });
  EXPECT_FALSE(f.room().timeline[index].isLocal());
  EXPECT_EQ(f.room().timeline[index].threadRoot, root);
}

// An echo still sending when the program ended comes back failed, ready to be sent again under
// its transaction id.
TEST(ClientSendTest, EchoLeftSendingAtExitComesBackFailed) {
  SignedInFixture f;
  f.h.hs.script("PUT", kSendRoute, fake::Reply::hanging());
  f.client->sendText(f.lobby, "unlucky");
  const std::string txn = *f.room().timeline.back().txnId;
  // The request has reached the server but gets no answer, so the echo is saved while it is still
  // pending.
  pumpUntil([&] { return f.sends().size() == 1; });
  runUntilComplete(f.client->store.save({&f.room()}, {}, std::nullopt));
  TolvekClient& again = f.reopenClient();
  Message* echo = f.echo(txn);
  ASSERT_TRUE(echo);
  // No delivery survives a restart, so an echo saved as pending is loaded as failed and waits for
  // the user's retry.
  EXPECT_TRUE(echo->failed);
  EXPECT_FALSE(echo->pending);
  again.retry(f.lobby, txn);
  pumpUntil([&] { return f.sends().size() == 2; });
  EXPECT_EQ(f.sends()[1].params[2], txn);
  EXPECT_EQ(f.sends()[1].json().at("body"), "unlucky");
}

// A message sent just before the program ended that did reach the server: after a restart its
// failed echo is joined by the server's copy, or, when the copy came through history, a retry
// that the server answers with the known event drops the echo.
TEST(ClientSendTest, FailedEchoEndsAsTheOneServerCopy) {
  // The first round lets the sync bring the server's copy. The second puts 31 messages after it,
  // so the copy has to be fetched from history.
  for (const bool throughHistory : {false, true}) {
    SignedInFixture f;
    f.h.hs.script("PUT", kSendRoute, fake::Reply::hanging());
    f.client->sendText(f.lobby, "made it");
    const std::string txn = *f.room().timeline.back().txnId;
    pumpUntil([&] { return f.sends().size() == 1; });
    runUntilComplete(f.client->store.save({&f.room()}, {}, std::nullopt));
    // Read before the client is closed. The fake server gets it together with the transaction id,
    // so that the kept event counts as sent from this very session.
    const std::string token = f.client->session()->accessToken;
    const Json content = f.sends()[0].json();
    f.h.closeClient();
    // The server kept the message although its answer never arrived.
    const std::string kept = f.h.hs.sendEvent(f.lobby, f.alice, "m.room.message", content, txn, token);
    // Enough later messages that the next sync leaves a gap before them.
    if (throughHistory)
      for (int i = 0; i < 31; ++i) f.h.hs.sendText(f.lobby, f.bob, "later " + std::to_string(i));

    // The old pointer became stale when the client was closed, and the fixture's helpers go
    // through this one.
    f.client = &f.h.openClient();
    if (throughHistory) {
      pumpUntil([&] { return f.client->store.nextBatch() == "s" + std::to_string(f.h.hs.streamPosition()); });
      // The sync is up to date and the echo still failed, which shows that the copy lay in the gap
      // and was not delivered.
      ASSERT_TRUE(f.echo(txn) && f.echo(txn)->failed);
      runUntilComplete(f.client->loadMore(f.lobby));
      // Sent under the old transaction id, so the server answers with the event it already has and
      // does not create a second one.
      f.client->retry(f.lobby, txn);
      pumpUntil([&] { return f.sends().size() == 2; });
      settle();
    }
    f.waitFor(kept);
    int copies = 0;
    for (const auto& m : f.room().timeline) {
      // Counts by the server's event id. A leftover echo has another id and is caught by the next
      // check, as it would still be pending or failed.
      copies += m.eventId == kept;
      EXPECT_FALSE(m.pending || m.failed) << m.body << " through history: " << throughHistory;
    }
    EXPECT_EQ(copies, 1) << "through history: " << throughHistory;
  }
}

TEST(ClientSendTest, RepliesNameOnlyLoadedMessages) {
  SignedInFixture f;
  std::string hello = f.h.hs.sendText(f.lobby, f.bob, "hello");
  f.waitFor(hello);
  f.client->sendText(f.lobby, "hi bob", hello);
  const Message& echo = f.room().timeline.back();
  ASSERT_TRUE(echo.replyTo);
  EXPECT_EQ(echo.replyTo->eventId, hello);
  EXPECT_EQ(echo.replyTo->sender, f.bob);
  EXPECT_EQ(echo.replyTo->body, "hello");
  pumpUntil([&] { return f.sends().size() == 1; });
  EXPECT_EQ(toJson(f.sends()[0].json().at("m.relates_to")), R"({"m.in_reply_to":{"event_id":")" + hello + R"("}})");

  // A reply to a message that is not in the timeline is sent as an ordinary message, without a
  // relation.
  f.client->sendText(f.lobby, "to nowhere", std::string("$not-loaded"));
  EXPECT_FALSE(f.room().timeline.back().replyTo);
  pumpUntil([&] { return f.sends().size() == 2; });
  EXPECT_FALSE(f.sends()[1].json().as_object().contains("m.relates_to"));

  EXPECT_EQ(toJson(TolvekClient::replyRelation(hello)), R"({"m.relates_to":{"m.in_reply_to":{"event_id":")" + hello + R"("}}})");
  // An id beginning with "~" is a local echo's. The server does not know it, so no relation is
  // built from it.
  EXPECT_TRUE(TolvekClient::replyRelation(std::string("~tvk1")).empty());
}

TEST(ClientSendTest, EditsCarryThePrefixAndTheNewContent) {
  SignedInFixture f;
  f.client->sendText(f.lobby, "draft");
  const size_t index = f.room().timeline.size() - 1;
  const std::string txn = *f.room().timeline.back().txnId;
  // An edit needs the server's event id, so the test waits until the echo has been replaced.
  pumpUntil([&] { return !f.room().timeline[index].pending; });
  const std::string mine = f.room().timeline[index].eventId;

  runUntilComplete(f.client->editMessage(f.lobby, mine, "  **final** words "));
  EXPECT_EQ(f.room().timeline[index].body, "**final** words");
  EXPECT_TRUE(f.room().timeline[index].edited);
  ASSERT_EQ(f.sends().size(), 2u);
  const Json edit = f.sends()[1].json();
  // An edit is an event of its own and needs a new transaction id. With the old one the server
  // would take it for a repeat of the first send.
  EXPECT_NE(f.sends()[1].params[2], txn);
  EXPECT_EQ(edit.at("msgtype"), "m.text");
  // The outer body has "* " in front for clients that do not understand edits, while m.new_content
  // holds the clean text.
  EXPECT_EQ(edit.at("body"), "* **final** words");
  EXPECT_EQ(std::string(edit.at("formatted_body").as_string()).rfind("* <strong>final</strong>", 0), 0u);
  EXPECT_EQ(edit.at("m.new_content").at("body"), "**final** words");
  EXPECT_EQ(std::string(edit.at("m.new_content").at("formatted_body").as_string()).rfind("<strong>final</strong>", 0), 0u);
  EXPECT_EQ(toJson(edit.at("m.relates_to")), R"({"rel_type":"m.replace","event_id":")" + mine + R"("})");
  EXPECT_EQ(f.sends().size(), 2u);

  // Another user's message and a local echo are not edited.
  std::string theirs = f.h.hs.sendText(f.lobby, f.bob, "bob's");
  f.waitFor(theirs);
  runUntilComplete(f.client->editMessage(f.lobby, theirs, "hijack"));
  runUntilComplete(f.client->editMessage(f.lobby, "~" + txn, "echo"));
  // Both calls finish quietly: no request and, as the next line shows, no notice.
  EXPECT_EQ(f.sends().size(), 2u);
  EXPECT_TRUE(f.notices.empty());

  // A refused edit keeps the local text and says so.
  L10n::choice = AppLocale::en;
  f.h.hs.script("PUT", kSendRoute, fake::Reply::error(403, "M_FORBIDDEN", "no"));
  // The refusal does not throw here. It reaches the user as a notice, and the edited text is not
  // rolled back.
  runUntilComplete(f.client->editMessage(f.lobby, mine, "again"));
  EXPECT_EQ(f.room().timeline[index].body, "again");
  ASSERT_EQ(f.notices.size(), 1u);
  // Only the beginning is compared, since the reason follows it. English was chosen above because
  // the notice is translated.
  EXPECT_EQ(f.notices[0].rfind("Couldn't edit the message: ", 0), 0u);
  L10n::choice = AppLocale::system;
}

}  // namespace
}  // namespace tolvek
