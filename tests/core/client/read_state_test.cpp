/*
 * Drives a signed-in client against a fake homeserver and checks read markers, thread read marks,
 * typing notices, history paging and the fetching of threads and single messages. Most tests take
 * the same path: the server gets a message, the test waits until the client has synced it, calls
 * the client, then compares the room with the requests the server recorded. Requests begun by
 * markRead and setTyping outlive the call, so pumpUntil waits for an expected one and settle gives
 * an unwanted one time to appear. The records in f.changed and f.notified pile up, so they are
 * cleared just before the call under test.
 */
#include <gtest/gtest.h>

#include "base/text.h"
#include "support/signed_in_fixture.h"
#include "support/client_test_access.h"

namespace tolvek {
namespace {

using testing::pumpUntil;
using testing::SignedInFixture;
using testing::settle;

const char* kReadThreadRoute = "/_matrix/client/v1/rooms/{}/relations/{}/m.thread";

// Builds a reply as raw JSON for a hand-made server answer; nothing is stored on the server, so
// sync does not deliver it. The body follows from the id: "$p1a" gives "reply $p1a".
Json threadReply(const std::string& id, const std::string& root, const std::string& sender, int64_t ts) {
  return JsonObject{{"type", "m.room.message"},
                    {"event_id", id},
                    {"sender", sender},
                    {"origin_server_ts", ts},
                    {"content", JsonObject{{"msgtype", "m.text"},
                                           {"body", "reply " + id},
                                           {"m.relates_to", JsonObject{{"rel_type", "m.thread"}, {"event_id", root}}}}}};
}

// Stores the reply on the fake server, so unlike threadReply it reaches the client through sync.
// Returns the new event id, which callers pass to waitFor.
std::string sendThreadReply(fake::FakeHomeserver& hs, const std::string& room, const std::string& sender,
                            const std::string& root, const std::string& body) {
  return hs.sendEvent(room, sender, "m.room.message",
                      JsonObject{{"msgtype", "m.text"},
                                 {"body", body},
                                 {"m.relates_to", JsonObject{{"rel_type", "m.thread"}, {"event_id", root}}}});
}

TEST(ReadStateTest, MarkReadSendsBothMarkersOnceForTheNewestConfirmedMessage) {
  SignedInFixture f;
  f.h.hs.sendText(f.lobby, f.bob, "one");
  const std::string two = f.h.hs.sendText(f.lobby, f.bob, "two");
  f.waitFor(f.lobby, two);
  // My own message, still being sent, is newer but cannot be marked.
  f.h.hs.script("PUT", "/_matrix/client/v3/rooms/{}/send/{}/{}", fake::Reply::hanging());
  f.client->sendText(f.lobby, "still going");
  // Showing the unsent message already announced the room, which would spoil the check below that
  // markRead announces no room change.
  f.changed.clear();
  f.notified = 0;

  f.client->markRead(f.lobby);
  // Checked before anything is pumped: the marker and the unread count move inside the call,
  // without waiting for the server.
  EXPECT_EQ(f.room().readMarker, two);
  EXPECT_EQ(f.room().unread, 0);
  EXPECT_GT(f.notified, 0);
  EXPECT_TRUE(f.changed.empty());
  pumpUntil([&] { return f.count("POST", "/read_markers") == 1; });
  EXPECT_EQ(toJson(f.requests("POST", "/read_markers")[0].json()),
            R"({"m.read":")" + two + R"(","m.fully_read":")" + two + R"("})");

  // The marker already stands at the newest confirmed message, so a repeated call must not send
  // the same request again.
  f.client->markRead(f.lobby);
  settle();
  EXPECT_EQ(f.count("POST", "/read_markers"), 1u);

  // A failing request is ignored; the marker stays moved.
  const std::string three = f.h.hs.sendText(f.lobby, f.bob, "three");
  f.waitFor(f.lobby, three);
  f.h.hs.script("POST", "/_matrix/client/v3/rooms/{}/read_markers", fake::Reply::error(500, "M_UNKNOWN", "down"));
  f.client->markRead(f.lobby);
  pumpUntil([&] { return f.count("POST", "/read_markers") == 2; });
  // Lets the client take in the 500 answer first; otherwise the checks below could pass before a
  // rollback or a notice had a chance to happen.
  settle();
  EXPECT_EQ(f.room().readMarker, three);
  EXPECT_TRUE(f.notices.empty());

  // A room holding only my echoes has nothing to mark.
  auto local = std::make_shared<Room>("!echoes:tolvek.test");
  local->membership = Membership::join;
  // The room's only message is pending and has a local "~" id, so there is no confirmed event to
  // put a marker on.
  local->timeline.emplace_back("mine", "~tvk9", MsgKind::text, f.alice, 1, std::string("tvk9"),
                               MessageInit{.pending = true});
  testing::ClientTestAccess::putRoom(*f.client, local);
  f.client->markRead(local->id);
  f.client->markRead("!unknown:tolvek.test");
  settle();
  EXPECT_FALSE(local->readMarker);
  // Still the two requests from the earlier steps: neither the echo-only room nor the unknown one
  // sent anything.
  EXPECT_EQ(f.count("POST", "/read_markers"), 2u);
}

TEST(ReadStateTest, ThreadReadMarksAreKeptOnThisDeviceOnly) {
  SignedInFixture f;
  const std::string root = f.h.hs.sendText(f.lobby, f.bob, "root");
  f.waitFor(f.lobby, root);
  f.changed.clear();
  // No reply loaded: nothing is recorded or announced.
  f.client->markThreadRead(f.lobby, root);
  EXPECT_FALSE(f.room().threadReads.find(root));
  EXPECT_TRUE(f.changed.empty());

  sendThreadReply(f.h.hs, f.lobby, f.bob, root, "first");
  const std::string second = sendThreadReply(f.h.hs, f.lobby, f.bob, root, "second");
  // A thread mark is the timestamp of the newest loaded reply, not an event id, so the expected
  // value is taken from the synced message.
  const int64_t newest = f.waitFor(f.lobby, second).ts;
  f.changed.clear();
  // Remembers where the request log stands, so that the loop at the end looks only at what was
  // sent from here on.
  const size_t before = f.h.hs.requests().size();
  f.client->markThreadRead(f.lobby, root);
  ASSERT_TRUE(f.room().threadReads.find(root));
  EXPECT_EQ(*f.room().threadReads.find(root), newest);
  EXPECT_EQ(f.changed, (std::vector<std::string>{f.lobby}));
  // Called again from the announcement with nothing newer: silence, so no loop.
  f.client->markThreadRead(f.lobby, root);
  EXPECT_EQ(f.changed.size(), 1u);

  // Saved with the room, and nothing went to the server.
  runUntilComplete(flushFileWrites());
  std::vector<Room> stored = runUntilComplete(f.client->store.rooms());
  // Without this flag the loop would pass unnoticed if the lobby were absent from the store.
  bool found = false;
  for (const auto& r : stored) {
    if (r.id != f.lobby) continue;
    found = true;
    ASSERT_TRUE(r.threadReads.find(root));
    EXPECT_EQ(*r.threadReads.find(root), newest);
  }
  EXPECT_TRUE(found);
  // The sync goes on polling with GET in the background, so only the method is checked: a PUT or
  // POST would mean that the mark had left the device.
  for (size_t i = before; i < f.h.hs.requests().size(); ++i)
    EXPECT_EQ(f.h.hs.requests()[i].method, "GET") << f.h.hs.requests()[i].path;
}

TEST(ReadStateTest, TypingCarriesTheTimeOutAndIgnoresErrors) {
  SignedInFixture f;
  f.client->setTyping(f.lobby, true);
  pumpUntil([&] { return f.count("PUT", "/typing/") == 1; });
  const auto first = f.requests("PUT", "/typing/")[0];
  // The parameters are the placeholders of the route in order: 0 is the room, 1 the user who
  // types.
  EXPECT_EQ(first.params[1], f.alice);
  EXPECT_EQ(toJson(first.json()), R"({"typing":true,"timeout":20000})");

  f.h.hs.script("PUT", "/_matrix/client/v3/rooms/{}/typing/{}", fake::Reply::error(500, "M_UNKNOWN", "down"));
  f.client->setTyping(f.lobby, false);
  pumpUntil([&] { return f.count("PUT", "/typing/") == 2; });
  settle();
  // The timeout goes along even when typing stops, so both bodies have the same shape.
  EXPECT_EQ(toJson(f.requests("PUT", "/typing/")[1].json()), R"({"typing":false,"timeout":20000})");
  EXPECT_TRUE(f.notices.empty());
}

TEST(ReadStateTest, LoadMorePagesBackAndStopsWhenHistoryIsComplete) {
  // Seventy messages are more than the first sync hands out, so the room is left with a prevBatch
  // token to page back from.
  SignedInFixture f([](SignedInFixture& s) {
    for (int i = 0; i < 70; ++i) s.h.hs.sendText(s.lobby, s.bob, "old " + std::to_string(i));
  });
  Room& lobby = f.room();
  ASSERT_TRUE(lobby.prevBatch);
  // Copied, because lobby refers to the live room and loadMore may replace its token.
  const std::string token = *lobby.prevBatch;
  const size_t length = lobby.timeline.size();
  const std::string newest = lobby.timeline.back().eventId;
  // Waits for outstanding syncs before clearing, so that the single announcement expected below
  // can only come from loadMore.
  f.caughtUp();
  f.changed.clear();

  const int added = runUntilComplete(f.client->loadMore(f.lobby));
  ASSERT_EQ(f.count("GET", "/messages"), 1u);
  const auto request = f.requests("GET", "/messages")[0];
  EXPECT_EQ(request.queryValue("from"), token);
  EXPECT_EQ(request.queryValue("dir"), "b");
  EXPECT_GT(added, 0);
  // The return value is the number of messages really added. Together with the unchanged last
  // message this shows that the page went in before the loaded ones.
  EXPECT_EQ(lobby.timeline.size(), length + static_cast<size_t>(added));
  EXPECT_EQ(lobby.timeline.back().eventId, newest);
  EXPECT_EQ(f.changed, (std::vector<std::string>{f.lobby}));

  // A failure reaches the caller and leaves the room as it was.
  f.h.hs.script("GET", "/_matrix/client/v3/rooms/{}/messages", fake::Reply::error(500, "M_UNKNOWN", "down"));
  const auto before = lobby.timeline.size();
  // The token has to survive a failure, since the next attempt must ask for the same page again.
  const auto beforeToken = lobby.prevBatch;
  EXPECT_THROW(runUntilComplete(f.client->loadMore(f.lobby)), ApiException);
  EXPECT_EQ(lobby.timeline.size(), before);
  EXPECT_EQ(lobby.prevBatch, beforeToken);

  // Complete history: no request at all.
  lobby.hasMore = false;
  lobby.prevBatch.reset();
  const size_t requests = f.count("GET", "/messages");
  EXPECT_EQ(runUntilComplete(f.client->loadMore(f.lobby)), 0);
  EXPECT_EQ(runUntilComplete(f.client->loadMore("!unknown:tolvek.test")), 0);
  EXPECT_EQ(f.count("GET", "/messages"), requests);
}

// A page asked for before a sync with a gap replaced the timeline would hide the gap behind the
// wrong messages: it is dropped, and paging goes on from the gap.
TEST(ReadStateTest, PageAskedForBeforeAGapIsDropped) {
  SignedInFixture f([](SignedInFixture& s) {
    for (int i = 0; i < 40; ++i) s.h.hs.sendText(s.lobby, s.bob, "old " + std::to_string(i));
  });
  f.caughtUp();
  ASSERT_TRUE(f.room().prevBatch);
  // The page the client will be given, read now with Alice's token.
  Api reader(f.h.hs.baseUrl(), f.client->session()->accessToken);
  const Json page = runUntilComplete(reader.messages(f.lobby, f.room().prevBatch));
  // The sync pauses (one refused poll, then its back-off) while a burst of messages makes a gap.
  f.h.hs.script("GET", "/_matrix/client/v3/sync", fake::Reply::error(500, "M_UNKNOWN", "busy"));
  f.h.hs.sendText(f.lobby, f.bob, "wake");
  // Once offline, the client has seen the refused poll and is waiting out its back-off, so the
  // burst below piles up on the server unsynced.
  pumpUntil([&] { return f.client->connection() == Connection::offline; });
  for (int i = 0; i < 35; ++i) f.h.hs.sendText(f.lobby, f.bob, "new " + std::to_string(i));

  // The answer is held back so that the sync with the gap is applied while the page is still on
  // its way.
  f.h.hs.script("GET", "/_matrix/client/v3/rooms/{}/messages", fake::Reply::delayed(1000, fake::Reply::ok(page)));
  Task<int> paging = f.client->loadMore(f.lobby);
  pumpUntil([&] { return f.count("GET", "/messages") == 1; });
  // Ends the back-off, which runs on the test's clock; caughtUp then waits until the sync has
  // replaced the timeline.
  f.clock->advance(TolvekClient::kSyncBackoffStartMs);
  f.caughtUp();
  auto shown = [&] {
    std::vector<std::string> ids;
    for (const auto& m : f.room().timeline) ids.push_back(m.eventId);
    return ids;
  };
  const std::optional<std::string> gap = f.room().prevBatch;
  const std::vector<std::string> window = shown();
  // Of "new 0" to "new 34" the window keeps the last 30, "new 5" to "new 34". The five before them
  // lie in the gap and can only be reached through the new token.
  ASSERT_EQ(f.room().timeline.front().body, "new 5");

  EXPECT_EQ(runUntilComplete(paging), 0);
  EXPECT_EQ(shown(), window);
  // Had the late page put its own older token here, the messages in the gap would be skipped for
  // good.
  EXPECT_EQ(f.room().prevBatch, gap);
  EXPECT_GT(runUntilComplete(f.client->loadMore(f.lobby)), 0);
  EXPECT_EQ(f.requests("GET", "/messages").back().queryValue("from"), gap);
}

TEST(ReadStateTest, LoadMoreWithoutSessionRaisesSignedOut) {
  testing::ClientHarness h;
  TolvekClient& client = h.openClient();
  auto r = std::make_shared<Room>("!r:tolvek.test");
  r->membership = Membership::join;
  // Put in by hand, since without a session no sync could deliver a room.
  testing::ClientTestAccess::putRoom(client, r);
  try {
    runUntilComplete(client.loadMore(r->id));
    // Reached only if loadMore returns normally; without it the test would pass with the catch
    // block never run.
    ADD_FAILURE() << "no exception";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.errcode, "M_LOGGED_OUT");
    // Status 0 means that no HTTP answer was involved, which the empty request log below confirms.
    EXPECT_EQ(e.status, 0);
  }
  EXPECT_TRUE(h.hs.requests().empty());
}

TEST(ReadStateTest, FetchThreadReadsAtMostFivePages) {
  struct Case {
    const char* name;
    int lastPage;  // the page without "next_batch" (0: every page has one)
    size_t requests;
  };
  // Pages are counted from 1, so a lastPage of 0 never matches and every answer offers another
  // page. Only the client's own limit ends that case, after five requests.
  const Case cases[] = {{"endless thread", 0, 5}, {"two pages", 2, 2}, {"one page", 1, 1}};
  for (const auto& c : cases) {
    SignedInFixture f;
    const std::string root = f.h.hs.sendText(f.lobby, f.bob, "root");
    f.waitFor(f.lobby, root);
    int page = 0;
    f.h.hs.route("GET", kReadThreadRoute, [&](const fake::RecordedRequest&) {
      ++page;
      JsonArray chunk;
      chunk.push_back(threadReply("$p" + std::to_string(page) + "a", root, f.bob, 1000 + page));
      // The reaction and the bare string must both be skipped, so each page of four entries yields
      // two replies.
      chunk.push_back(JsonObject{{"type", "m.reaction"}, {"event_id", "$react"}, {"sender", f.bob}});
      chunk.push_back(Json("not an event"));
      chunk.push_back(threadReply("$p" + std::to_string(page) + "b", root, f.alice, 1000 + page));
      JsonObject answer{{"chunk", std::move(chunk)}};
      if (page != c.lastPage) answer["next_batch"] = "n" + std::to_string(page);
      return fake::Reply::ok(answer);
    });
    const size_t length = f.room().timeline.size();
    TolvekClient::ThreadPage got = runUntilComplete(f.client->fetchThread(f.lobby, root));

    const auto asked = f.requests("GET", "/relations/");
    ASSERT_EQ(asked.size(), c.requests) << c.name;
    EXPECT_FALSE(asked[0].queryValue("from")) << c.name;
    // Each request carries the token of the page before it: asked[1] asks from "n1", which page 1
    // handed out.
    for (size_t i = 1; i < asked.size(); ++i) EXPECT_EQ(asked[i].queryValue("from"), "n" + std::to_string(i)) << c.name;
    ASSERT_EQ(got.replies.size(), 2 * c.requests) << c.name;
    EXPECT_EQ(got.replies[0].eventId, "$p1a");
    EXPECT_EQ(got.replies[1].eventId, "$p1b");
    // With two pages there are four replies and the last is "$p2b", so pages are appended in the
    // order they were fetched.
    EXPECT_EQ(got.replies.back().eventId, "$p" + std::to_string(c.requests) + "b");
    ASSERT_TRUE(got.root) << c.name;
    EXPECT_EQ(got.root->body, "root");
    EXPECT_EQ(f.room().timeline.size(), length) << c.name;  // replies are not added
    // The root is still in the loaded timeline, so it is taken from there without a request.
    EXPECT_EQ(f.count("GET", "/context/"), 0u) << c.name;
  }
}

TEST(ReadStateTest, RootsAndEventsNotLoadedAreFetched) {
  SignedInFixture f;
  const std::string root = f.h.hs.sendText(f.lobby, f.bob, "the root");
  const std::string reply = sendThreadReply(f.h.hs, f.lobby, f.alice, root, "answer");
  f.waitFor(f.lobby, reply);
  // The root scrolled out of the loaded timeline.
  auto& timeline = f.room().timeline;
  // Removes the root from the client's memory only; the server still has it and can answer for it.
  std::erase_if(timeline, [&](const Message& m) { return m.eventId == root; });

  TolvekClient::ThreadPage got = runUntilComplete(f.client->fetchThread(f.lobby, root));
  ASSERT_EQ(f.count("GET", "/context/"), 1u);
  EXPECT_EQ(f.requests("GET", "/context/")[0].queryValue("limit"), "1");
  ASSERT_TRUE(got.root);
  EXPECT_EQ(got.root->eventId, root);
  EXPECT_EQ(got.root->body, "the root");
  ASSERT_EQ(got.replies.size(), 1u);
  EXPECT_EQ(got.replies[0].body, "answer");
  EXPECT_EQ(got.replies[0].threadRoot, root);

  std::optional<Message> one = runUntilComplete(f.client->fetchMessage(f.lobby, reply));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->body, "answer");
  EXPECT_FALSE(runUntilComplete(f.client->fetchMessage("!unknown:tolvek.test", reply)));
  // One request for the root and one for the reply, which is asked for although it is loaded. The
  // unknown room added none.
  EXPECT_EQ(f.count("GET", "/context/"), 2u);
  try {
    runUntilComplete(f.client->fetchMessage(f.lobby, "$missing"));
    ADD_FAILURE() << "no exception";
  } catch (const ApiException& e) {
    // In a known room a missing event is an error that reaches the caller, while an unknown room
    // just gives an empty result.
    EXPECT_EQ(e.status, 404);
  }
  EXPECT_FALSE(runUntilComplete(f.client->fetchThread("!unknown:tolvek.test", root)).root);
}

}  // namespace
}  // namespace tolvek
