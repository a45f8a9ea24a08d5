// Applying /sync responses and history pages to the rooms.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/fast_json.h"
#include "base/json_document.h"
#include "core/model/people.h"
#include "core/events/room_events.h"
#include "core/events/sync_apply.h"
#include "event_fixtures.h"

namespace tolvek {
namespace {

using namespace testing_events;

// The local user in these tests. applySync receives this id, so typing notices, receipts,
// invitations and message copies carrying "@me:s" are treated as the user's own, while other ids
// such as "@a:s" stand for the rest of the room.
const std::string kMe = "@me:s";

// Holds the state that applySync reads and writes: the room map, the set of direct room ids and a
// virtual clock. GoogleTest builds a new fixture object for each test, so these members start
// fresh, but they last across several apply() calls within a test, which is how the tests feed one
// response after another to the same rooms.
class SyncApply : public ::testing::Test {
 protected:
  // People is reached through a process-wide instance that outlives the fixture, so people
  // recorded by one test would still be there in the next without this clear.
  void SetUp() override { People::instance().clear(); }

  // A response with one joined room whose sections are given as JSON text.
  static Json joined(std::string_view roomId, std::string_view roomJson) {
    // The pieces are pasted together without escaping: roomId must hold no quote or backslash, and
    // roomJson must be a complete JSON value. For example joined("!d:s", "{}") gives
    // {"rooms":{"join":{"!d:s":{}}}}.
    return j(std::string(R"({"rooms":{"join":{")") + std::string(roomId) + "\":" + std::string(roomJson) + "}}}");
  }
  // Wraps events, oldest first, as the timeline section of one joined room. The extra text is
  // pasted in as further members of the timeline object, so it is written without a leading comma
  // or braces, as in "limited":true,"prev_batch":"tok".
  static Json timeline(std::string_view roomId, const std::vector<Json>& events, std::string_view extra = "") {
    JsonArray list(events.begin(), events.end());
    std::string t = R"({"events":)" + toJson(list);
    // The comma is added here and only for non-empty extra text, since a trailing comma would make
    // the JSON invalid.
    if (!extra.empty()) t += "," + std::string(extra);
    t += "}";
    return joined(roomId, R"({"timeline":)" + t + "}");
  }
  // Leaves applySync's last parameter, the reaction ids being removed, at its default; the test
  // that needs it calls applySync directly. hereActive says whether an @here mention should reach
  // the user.
  Applied apply(const Json& response, bool hereActive = true) {
    return applySync(rooms, response, kMe, directIds, hereActive);
  }
  // The id must already be in the map, because the result of find is dereferenced without a check.
  // Tests that are unsure assert rooms.contains first.
  Room& room(std::string_view id) { return **rooms.find(id); }

  // A fixed start time makes values taken from the clock exact: typingAt and the date of an
  // undated invitation are compared with it. It moves only when a test advances it.
  ScopedVirtualClock clock{1700000000000};
  RoomMap rooms;
  // Passed to applySync as input and output: an m.direct event rewrites it, and later responses in
  // the same test see the result.
  std::set<std::string> directIds;
};

Message echo(std::string txn, std::string body, int64_t ts = 500) {
  // Builds a local message that the server has not yet confirmed. Its event id is a placeholder
  // made from the transaction id, so "tvk1" gives "~tvk1", and the transaction id is also stored
  // by itself, which lets the server's copy find this line.
  return Message(std::move(body), "~" + txn, MsgKind::text, kMe, ts, txn, MessageInit{.pending = true});
}

// Builds the server's copy of a message the user sent. The real event id differs from the echo's
// "~" placeholder, so the transaction_id under "unsigned" is the link between the two. The default
// time of 600 differs from the echo's 500, which keeps the two distinguishable.
Json ownCopy(const char* id, const char* txn, const char* body, int64_t ts = 600) {
  Json e = text(id, kMe, body, ts);
  e.as_object()["unsigned"] = j(std::string(R"({"transaction_id":")") + txn + "\"}");
  return e;
}

TEST_F(SyncApply, NewRoomIsCreatedJoinedAndReported) {
  // The room is not in the map beforehand, so applying the response has to create it. No "limited"
  // flag is given, which matters for the prev_batch check below.
  Applied a = apply(timeline("!new:s", {member("$1", "@a:s", "@a:s", "join"), text("$2", "@a:s", "hi", 2000)},
                             R"("prev_batch":"p1")"));
  ASSERT_TRUE(rooms.contains("!new:s"));
  Room& r = room("!new:s");
  EXPECT_EQ(r.membership, Membership::join);
  EXPECT_EQ(a.roomIds, std::vector<std::string>{"!new:s"});
  EXPECT_TRUE(a.changed);
  EXPECT_TRUE(a.leftIds.empty());
  // Both events become lines: the join as a system line and the text as a message. The room's last
  // activity then takes the time of the text, 2000.
  ASSERT_EQ(r.timeline.size(), 2u);
  EXPECT_EQ(r.timeline[0].system, SystemEvent::joined);
  EXPECT_EQ(r.timeline[1].body, "hi");
  EXPECT_EQ(r.lastActivity, 2000);
  EXPECT_EQ(r.prevBatch, std::nullopt) << "a room without history flag takes no token";

  // An empty response changes nothing and reports nothing.
  Applied none = apply(j("{}"));
  // "changed" stays false when a response brings nothing.
  EXPECT_FALSE(none.changed);
  EXPECT_TRUE(none.roomIds.empty());
}

TEST_F(SyncApply, StateAddsNoLinesAndTimelineDoes) {
  // The same kinds of event act differently by section. Member and name events under "state" set
  // the room's data silently, while the topic event under "timeline" also yields a line. The state
  // events carry no time, so the last activity of 5 comes from the topic event.
  Applied a = apply(joined("!r:s", R"({
      "state":{"events":[{"type":"m.room.member","event_id":"$m","sender":"@a:s","state_key":"@a:s","content":{"membership":"join","displayname":"Ana"}},
                         {"type":"m.room.name","event_id":"$n","sender":"@a:s","state_key":"","content":{"name":"Room"}}]},
      "timeline":{"events":[{"type":"m.room.topic","event_id":"$t","sender":"@a:s","state_key":"","content":{"topic":"x"},"origin_server_ts":5}]}})"));
  Room& r = room("!r:s");
  EXPECT_EQ(r.name, "Room");
  EXPECT_EQ(r.member("@a:s")->displayName, "Ana");
  ASSERT_EQ(r.timeline.size(), 1u);
  EXPECT_EQ(r.timeline[0].system, SystemEvent::topicChanged);
  EXPECT_EQ(r.lastActivity, 5);
}

TEST_F(SyncApply, DirectRoomsComeFromMDirect) {
  // Starts with an id that the coming m.direct event does not list, to show that the event
  // replaces the whole set rather than adding to it.
  directIds = {"!stale:s"};
  addRoom(rooms, "!d:s");
  // The content maps a user to a list of room ids. The number 5 inside a list and the string given
  // in place of a list are skipped without losing the valid ids around them.
  Applied a = apply(j(R"({"account_data":{"events":[{"type":"m.direct","content":{"@a:s":["!d:s",5],"@b:s":["!e:s"],"@c:s":"x"}}]},
                         "rooms":{"join":{"!d:s":{}}}})"));
  // "!e:s" is kept although no such room is in the map, so the set may name rooms that have not
  // arrived yet.
  EXPECT_EQ(directIds, (std::set<std::string>{"!d:s", "!e:s"}));
  EXPECT_TRUE(room("!d:s").isDirect);
  EXPECT_TRUE(a.changed);
  // Leaving m.direct out of a response keeps the list; the flag is never cleared by the sync.
  apply(joined("!d:s", "{}"));
  EXPECT_TRUE(room("!d:s").isDirect);
  EXPECT_EQ(directIds.size(), 2u);
}

TEST_F(SyncApply, LimitedTimelineKeepsUnsentAndFailedMessages) {
  // Sets up one line that came from the server and two local ones, one pending and one failed, so
  // the limited sync below has to tell them apart.
  Room& r = *addRoom(rooms, "!r:s");
  r.membership = Membership::join;
  r.timeline.push_back(*messageFromEvent(r, text("$old", "@a:s", "old")));
  r.timeline.push_back(echo("tvk1", "still sending"));
  Message failed = echo("tvk2", "gave up");
  // A failed message is no longer pending. The two flags are separate, so code that keeps unsent
  // messages has to look at both.
  failed.pending = false;
  failed.failed = true;
  r.timeline.push_back(failed);

  // "limited" means the server left out events between the old lines and these. "$old" is dropped,
  // because keeping it would hide the gap, but the two local messages exist nowhere else and are
  // kept, placed before the new event.
  apply(timeline("!r:s", {text("$new", "@a:s", "new")}, R"("limited":true)"));
  ASSERT_EQ(r.timeline.size(), 3u);
  EXPECT_EQ(r.timeline[0].body, "still sending");
  EXPECT_EQ(r.timeline[1].body, "gave up");
  EXPECT_TRUE(r.timeline[1].failed);
  EXPECT_EQ(r.timeline[2].eventId, "$new");
  EXPECT_FALSE(r.hasMore) << "no prev_batch: nothing to page back to";
  EXPECT_EQ(r.prevBatch, std::nullopt);

  // A second gap drops "$new" in the same way and keeps the two local messages, so the count is
  // again 2 + 1 = 3. This time a token comes with it, so the older events can be paged in from
  // there.
  apply(timeline("!r:s", {text("$newer", "@a:s", "newer")}, R"("limited":true,"prev_batch":"tok")"));
  EXPECT_TRUE(r.hasMore);
  EXPECT_EQ(r.prevBatch, "tok");
  EXPECT_EQ(r.timeline.size(), 3u);

  // A room with an empty timeline takes the token when it expects more and has none.
  Room& e = *addRoom(rooms, "!e:s");
  // hasMore with no stored token is a room that expects history but has no place to start from.
  // The response below is not limited, yet its token is taken, unlike in the new room of the first
  // test, where no history was expected.
  e.hasMore = true;
  apply(timeline("!e:s", {}, R"("prev_batch":"p")"));
  EXPECT_EQ(e.prevBatch, "p");
  EXPECT_TRUE(e.hasMore);
}

TEST_F(SyncApply, CreationEndsBackPagination) {
  // The response says both that there is a gap and where to page from, but it also contains
  // m.room.create, the first event of a room. Nothing can be older, so the creation overrides the
  // flag and the token.
  apply(timeline("!r:s", {state("m.room.create", "$c", "@a:s", "", "{}"), member("$m", "@a:s", "@a:s", "join")},
                 R"("limited":true,"prev_batch":"tok")"));
  Room& r = room("!r:s");
  EXPECT_FALSE(r.hasMore);
  EXPECT_EQ(r.prevBatch, std::nullopt);
  // The creator is the sender of the create event, whose content here is empty.
  EXPECT_EQ(r.creator, "@a:s");
}

TEST_F(SyncApply, EchoIsReplacedInPlaceWithItsReactions) {
  // The timeline starts as echo one, echo two, "$other". After the sync the two echoes must have
  // become "$1" and "$2" at places 0 and 1, with "$other" still last.
  Room& r = *addRoom(rooms, "!r:s");
  r.timeline.push_back(echo("tvk1", "one"));
  r.timeline.push_back(echo("tvk2", "two"));
  r.timeline.push_back(*messageFromEvent(r, text("$other", "@a:s", "after")));
  // This reaction sits on the local line and is absent from the server's copy, so replacing the
  // line must carry it over or it would be lost.
  r.timeline[0].addReaction("👍", "@a:s", "$ra");
  // 700 lies above the copies' time of 600, so the check below would notice the room's time going
  // back to that of a copy.
  r.lastActivity = 700;

  // The copies arrive in the other order; each finds its own echo.
  apply(timeline("!r:s", {ownCopy("$2", "tvk2", "two"), ownCopy("$1", "tvk1", "one")}));
  ASSERT_EQ(r.timeline.size(), 3u);
  EXPECT_EQ(r.timeline[0].eventId, "$1");
  EXPECT_FALSE(r.timeline[0].pending);
  ASSERT_EQ(r.timeline[0].reactions.size(), 1u);
  EXPECT_EQ(r.timeline[0].reactions[0].myEventId("@a:s"), "$ra");
  EXPECT_EQ(r.timeline[1].eventId, "$2");
  EXPECT_EQ(r.timeline[2].eventId, "$other");
  EXPECT_EQ(r.lastActivity, 700) << "a replaced echo does not move the room";

  // A second copy of the same event replaces the first instead of adding a line.
  apply(timeline("!r:s", {ownCopy("$1", "tvk1", "one, again")}));
  ASSERT_EQ(r.timeline.size(), 3u);
  EXPECT_EQ(r.timeline[0].body, "one, again");
  EXPECT_EQ(r.timeline[0].reactions.size(), 1u);
}

// One timeline that repeats events: of the room's own, of its own earlier ones, and of echoes it
// has just replaced. Each event keeps one line, at the place of its first copy, with the last text;
// an echo whose copy carries the id of a later line (two lines with one id) makes the echo's place
// the first one. A long batch (looked up through an index) and a short one (searched) alike.
TEST_F(SyncApply, EventsRepeatedInOneTimelineKeepOneLineEachAtTheFirstPlace) {
  {
    // Traced: the copy of "$x" takes the echo's place 0 by its transaction id, although "$x" is
    // already at place 1. The next "$x" then updates the first line with that id, place 0, and
    // place 1 keeps its old text. "$y" is appended at place 2 and its repeat updates it there.
    Room& small = *addRoom(rooms, "!small:s");
    small.timeline.push_back(echo("tvk9", "sending"));
    small.timeline.push_back(*messageFromEvent(small, text("$x", "@a:s", "x")));
    apply(timeline("!small:s", {ownCopy("$x", "tvk9", "copy"), text("$x", "@a:s", "x, again"), text("$y", "@a:s", "y"),
                                text("$y", "@a:s", "y, again")}));
    ASSERT_EQ(small.timeline.size(), 3u);
    EXPECT_EQ(small.timeline[0].body, "x, again");
    EXPECT_EQ(small.timeline[1].body, "x");
    EXPECT_EQ(small.timeline[2].body, "y, again");
  }

  Room& r = *addRoom(rooms, "!r:s");
  // Places before the sync: "$old0" to "$old39" at 0 to 39, the two echoes at 40 and 41, and
  // "$late" at 42, which makes 43 lines.
  for (int i = 0; i < 40; ++i) r.timeline.push_back(*messageFromEvent(r, text("$old" + std::to_string(i), "@a:s", "old")));
  r.timeline.push_back(echo("tvk1", "sending"));
  r.timeline.push_back(echo("tvk2", "sending too"));
  r.timeline.push_back(*messageFromEvent(r, text("$late", "@a:s", "late")));

  // "$new0" is appended at place 43, "$e1" takes the echo at 40 and "$old7" is updated at 7. The
  // copy of "$late" carries "tvk2", so it takes the echo at 41 and leaves two lines with that id,
  // at 41 and 42.
  std::vector<Json> events{text("$new0", "@b:s", "first"), ownCopy("$e1", "tvk1", "sent"),
                           text("$old7", "@a:s", "old, again"), ownCopy("$late", "tvk2", "late copy")};
  // These repeats refer to lines that this same batch has just added or renamed, so the lookup has
  // to be kept up to date while the batch is applied. "$e1" comes without a transaction id now and
  // can be found only by its new event id.
  events.push_back(text("$new0", "@b:s", "first, again"));
  events.push_back(text("$e1", kMe, "sent, again"));
  events.push_back(text("$late", "@a:s", "late, again"));
  // Makes the batch long and adds "$new1" to "$new29" at places 44 to 72, so "$newN" stands at 43
  // + N.
  for (int i = 1; i < 30; ++i) events.push_back(text("$new" + std::to_string(i), "@b:s", "new"));
  // One repeat of an event from this batch and one of a line from before it, both after many
  // additions, when a stale position would show.
  events.push_back(text("$new5", "@b:s", "fifth, again"));
  events.push_back(text("$old39", "@a:s", "last, again"));
  apply(timeline("!r:s", events));

  // 43 earlier lines plus the 30 distinct "$new" events; replaced echoes and repeated events add
  // nothing.
  ASSERT_EQ(r.timeline.size(), 43u + 30u);
  const std::vector<std::tuple<size_t, std::string, std::string>> expected{
      {7, "$old7", "old, again"}, {39, "$old39", "last, again"}, {40, "$e1", "sent, again"},
      {41, "$late", "late, again"}, {42, "$late", "late"}, {43, "$new0", "first, again"},
      {44, "$new1", "new"}, {48, "$new5", "fifth, again"}, {72, "$new29", "new"}};
  for (const auto& [at, id, body] : expected) {
    EXPECT_EQ(r.timeline[at].eventId, id) << at;
    EXPECT_EQ(r.timeline[at].body, body) << at;
  }
  // The repeat of "$e1" must not bring back the pending state that the first copy ended.
  EXPECT_FALSE(r.timeline[40].pending);
  std::set<std::string> ids;
  for (const auto& m : r.timeline) {
    // "$late" is the one id expected twice, at places 41 and 42, as checked above; a second line
    // for another id is an error.
    if (m.eventId == "$late") continue;
    EXPECT_TRUE(ids.insert(m.eventId).second) << m.eventId << " twice";
  }
}

TEST_F(SyncApply, EchoWithServerIdIsReplacedAndPendingReactionsAttach) {
  Room& r = *addRoom(rooms, "!r:s");
  Message sent = echo("tvk3", "sent");
  // The event id is already the server's while the line is still pending. The copy below has no
  // transaction id, so this covers matching by event id alone.
  sent.eventId = "$3";  // the send answered before the sync came
  r.timeline.push_back(sent);
  // The reaction's target "$late" is not in the room yet, so it is kept in pendingReactions under
  // that id until the message arrives.
  messageFromEvent(r, reaction("$early", "@a:s", "$late", "🎉"));

  // "$3" replaces the pending line, and "$late" is new and picks up the reaction waiting for it,
  // after which the waiting entry is gone.
  apply(timeline("!r:s", {text("$3", kMe, "sent"), text("$late", "@b:s", "late")}));
  ASSERT_EQ(r.timeline.size(), 2u);
  EXPECT_FALSE(r.timeline[0].pending);
  ASSERT_EQ(r.timeline[1].reactions.size(), 1u);
  EXPECT_EQ(r.timeline[1].reactions[0].key, "🎉");
  EXPECT_TRUE(r.pendingReactions.empty());
}

TEST_F(SyncApply, FailedEchoIsReplacedByItsOwnCopy) {
  // A send can look failed locally although the server received the message. Matching by
  // transaction id therefore has to accept a line that is no longer pending; otherwise the message
  // would show twice, once as failed.
  Room& r = *addRoom(rooms, "!r:s");
  Message failed = echo("tvk4", "made it");
  failed.pending = false;
  failed.failed = true;
  r.timeline.push_back(failed);

  apply(timeline("!r:s", {ownCopy("$4", "tvk4", "made it")}));
  ASSERT_EQ(r.timeline.size(), 1u);
  // The line takes over the server's id and loses the failed flag, so it looks like any delivered
  // message.
  EXPECT_EQ(r.timeline[0].eventId, "$4");
  EXPECT_FALSE(r.timeline[0].failed);
  EXPECT_FALSE(r.timeline[0].pending);
}

TEST_F(SyncApply, ReactionsBeingRemovedAreNotPutBack) {
  Room& r = *addRoom(rooms, "!r:s");
  r.timeline.push_back(*messageFromEvent(r, text("$m", "@a:s", "hello")));
  // Holds event ids of reactions, not of messages. std::less<> lets the set be searched with
  // string types other than std::string without building a temporary.
  const std::set<std::string, std::less<>> removing{"$mine"};

  // Both reactions have the same key on the same message and differ in id and sender. "$mine" is
  // skipped because its id is in the set; if it were applied, a reaction the user is taking off
  // would reappear.
  applySync(rooms, timeline("!r:s", {reaction("$mine", kMe, "$m", "🎉"), reaction("$theirs", "@a:s", "$m", "🎉")}),
            kMe, directIds, true, removing);
  ASSERT_EQ(r.timeline[0].reactions.size(), 1u);
  EXPECT_EQ(r.timeline[0].reactions[0].senders(), std::vector<std::string>{"@a:s"});
}

TEST_F(SyncApply, MessageEndsTheSendersTypingButKeepsTheTime) {
  Room& r = *addRoom(rooms, "!r:s");
  // The server's list includes the local user, whose own typing is left out of r.typing. typingAt
  // records the clock's time when the notice was applied.
  apply(joined("!r:s", R"({"ephemeral":{"events":[{"type":"m.typing","content":{"user_ids":["@a:s","@me:s","@b:s"]}}]}})"));
  EXPECT_EQ(r.typing, (std::vector<std::string>{"@a:s", "@b:s"}));
  EXPECT_EQ(r.typingAt, 1700000000000);
  // Moving the clock by 3000 makes it visible if the next sync wrongly renewed typingAt: the value
  // would then be 1700000003000.
  clock->advance(3000);
  apply(timeline("!r:s", {text("$1", "@a:s", "done typing")}));
  // The message from "@a:s" ends that user's typing at once, without waiting for a new m.typing
  // event. "@b:s" stays, still with the time of the original notice.
  EXPECT_EQ(r.typing, std::vector<std::string>{"@b:s"});
  EXPECT_EQ(r.typingAt, 1700000000000);
  // A user_ids value that is not a list reads as nobody typing, so it clears "@b:s" instead of
  // refusing the response.
  apply(joined("!r:s", R"({"ephemeral":{"events":[{"type":"m.typing","content":{"user_ids":"nobody"}}]}})"));
  EXPECT_TRUE(r.typing.empty());
}

TEST_F(SyncApply, Redactions) {
  Room& r = *addRoom(rooms, "!r:s");
  // The image carries media, a body and a reply reference, so one redaction can show which parts
  // are removed and which stay.
  Json image = event("m.room.message", "$img", "@a:s",
                     R"({"msgtype":"m.image","body":"pic","url":"mxc://s/i","m.relates_to":{"m.in_reply_to":{"event_id":"$x"}}})");
  // Seven events give two lines, since reactions add none. Three reactions attach to their
  // messages, and the two aimed at "$missing" wait in pendingReactions.
  apply(timeline("!r:s", {image, text("$t", "@a:s", "text"), reaction("$r1", "@b:s", "$t", "👍"),
                          reaction("$r2", "@c:s", "$t", "👍"), reaction("$img-r", "@b:s", "$img", "❤"),
                          reaction("$p", "@b:s", "$missing", "x"), reaction("$p2", "@c:s", "$missing", "y")}));
  ASSERT_EQ(r.timeline.size(), 2u);

  // Builds a redaction with its target either inside the content or at the top level of the event.
  // Matrix room versions differ in where "redacts" stands, so both places must be understood.
  auto redaction = [](const char* id, const char* target, bool inContent) {
    Json e = event("m.room.redaction", id, "@mod:s",
                   inContent ? std::string(R"({"redacts":")") + target + "\"}" : std::string("{}"));
    if (!inContent) e.as_object()["redacts"] = target;
    return e;
  };
  // Four kinds of target: a message, a reaction attached to a message, a reaction still waiting
  // for its message, and an id that matches nothing and has no effect.
  apply(timeline("!r:s", {redaction("$x1", "$img", false), redaction("$x2", "$r1", true),
                          redaction("$x3", "$p", false), redaction("$x4", "$nothing", false)}));
  ASSERT_EQ(r.timeline.size(), 2u) << "redactions add no lines";
  // The redacted image remains as a line so that the place in the conversation is kept, but its
  // body, media and reactions are emptied and its kind falls back to text.
  const Message& img = r.timeline[0];
  EXPECT_TRUE(img.redacted);
  EXPECT_EQ(img.redactedBy, "@mod:s");
  EXPECT_EQ(img.body, "");
  EXPECT_FALSE(img.media);
  EXPECT_EQ(img.kind, MsgKind::text);
  EXPECT_TRUE(img.reactions.empty());
  EXPECT_TRUE(img.replyTo) << "the reply reference stays";

  const Message& t = r.timeline[1];
  // Redacting "$r1" takes away only the sender of that reaction; "@c:s" reacted with the same key
  // through "$r2" and stays.
  ASSERT_EQ(t.reactions.size(), 1u);
  EXPECT_EQ(t.reactions[0].senders(), std::vector<std::string>{"@c:s"});
  // "$p" was removed while still waiting, so it can no longer attach if its message arrives; "$p2"
  // still waits.
  EXPECT_EQ(r.pendingReactions.find("$missing")->size(), 1u);

  // Removes the last sender of the attached key and the last waiting reaction. Both containers
  // must drop the empty entry rather than keep a key with nobody behind it.
  apply(timeline("!r:s", {redaction("$x5", "$r2", false), redaction("$x6", "$p2", false)}));
  // Read again: a sync may move the timeline's messages.
  EXPECT_TRUE(r.timeline[1].reactions.empty()) << "a key without senders disappears";
  EXPECT_TRUE(r.pendingReactions.empty());
}

TEST_F(SyncApply, ReadMarkerFromReceiptsAndFullyRead) {
  Room& r = *addRoom(rooms, "!r:s");
  // Three receipts in one event: "$a" and "$c" belong to other users and are ignored for the
  // marker, so "$b" wins although "$c" comes after it.
  apply(joined("!r:s", R"({"ephemeral":{"events":[{"type":"m.receipt","content":{
      "$a":{"m.read":{"@b:s":{}}},
      "$b":{"m.read.private":{"@me:s":{"ts":1}}},
      "$c":{"m.read":{"@other:s":{}}}}}]}})"));
  EXPECT_EQ(r.readMarker, "$b") << "a private receipt of mine counts";

  // Brings a receipt for "$d" and a fully-read marker for "$older" together, so the result shows
  // which is applied last. The stray 7 in the account data list is skipped, whereas a number among
  // timeline events refuses the whole response.
  apply(joined("!r:s", R"({"ephemeral":{"events":[{"type":"m.receipt","content":{"$d":{"m.read":{"@me:s":{}}}}}]},
                           "account_data":{"events":[{"type":"m.fully_read","content":{"event_id":"$older"}},7]}})"));
  EXPECT_EQ(r.readMarker, "$older") << "m.fully_read comes after the receipts and wins, even backwards";

  // An event_id that is not a string leaves the marker as it was instead of clearing it.
  apply(joined("!r:s", R"({"account_data":{"events":[{"type":"m.fully_read","content":{"event_id":5}}]}})"));
  EXPECT_EQ(r.readMarker, "$older");
}

TEST_F(SyncApply, UnreadCountsMembershipAndInvites) {
  Room& r = *addRoom(rooms, "!r:s");
  // Starts as an invited room with an inviter, so its appearance under "join" has to change the
  // membership and also clear the inviter, which has no meaning in a joined room.
  r.membership = Membership::invite;
  r.inviter = "@a:s";
  apply(joined("!r:s", R"({"unread_notifications":{"notification_count":4,"highlight_count":9}})"));
  EXPECT_EQ(r.membership, Membership::join);
  EXPECT_EQ(r.inviter, std::nullopt);
  // The count comes from notification_count, 4, and not from highlight_count, 9.
  EXPECT_EQ(r.unread, 4);
  // JSON does not tell 2.0 from 2 in meaning, so a real with a whole value is accepted as a count.
  apply(joined("!r:s", R"({"unread_notifications":{"notification_count":2.0}})"));
  EXPECT_EQ(r.unread, 2);
  // A count beyond what an integer holds reads as none, whether written as an integer or a real.
  for (const char* huge : {"18446744073709551615", "1e300", "-1e300", "1e400"}) {
    // Sets the count to 2 before each huge value. Without this, a 0 left by the previous round
    // would pass even if the huge count were ignored.
    apply(joined("!r:s", R"({"unread_notifications":{"notification_count":2}})"));
    apply(joined("!r:s", std::string(R"({"unread_notifications":{"notification_count":)") + huge + "}}"));
    EXPECT_EQ(r.unread, 0) << huge;
  }

  // The inviter is the sender of the member event whose state key is the local user, and that
  // event's time, 4242, becomes the room's last activity. The name comes from the state beside it.
  Applied a = apply(j(R"({"rooms":{"invite":{"!i:s":{"invite_state":{"events":[
      {"type":"m.room.name","sender":"@a:s","state_key":"","event_id":"$n","content":{"name":"Party"}},
      {"type":"m.room.member","sender":"@a:s","state_key":"@me:s","event_id":"$inv","origin_server_ts":4242,"content":{"membership":"invite"}}]}}}}})"));
  Room& i = room("!i:s");
  EXPECT_EQ(i.membership, Membership::invite);
  EXPECT_EQ(i.inviter, "@a:s");
  EXPECT_EQ(i.lastActivity, 4242);
  EXPECT_EQ(i.name, "Party");
  EXPECT_TRUE(i.timeline.empty());
  // Invited rooms are reported in roomIds just like joined ones.
  EXPECT_EQ(a.roomIds, std::vector<std::string>{"!i:s"});
}

// An invitation carries stripped state: type, state key, sender and content, no event id and no
// time. It is all there is to show of the room before joining it.
TEST_F(SyncApply, StrippedInviteStateShowsTheRoomItself) {
  // The name event with state key "x" is a decoy: a room's name is the one with the empty state
  // key, so "Someone's own data" must not replace "My Room Name" although it comes later.
  Applied a = apply(j(R"({"next_batch":"s72595_4483_1934","rooms":{"invite":{"!696r7674:example.com":{
      "invite_state":{"events":[
        {"content":{"creator":"@alice:example.com","room_version":"10"},"sender":"@alice:example.com",
         "state_key":"","type":"m.room.create"},
        {"content":{"join_rule":"invite"},"sender":"@alice:example.com","state_key":"","type":"m.room.join_rules"},
        {"content":{"name":"My Room Name"},"sender":"@alice:example.com","state_key":"","type":"m.room.name"},
        {"content":{"url":"mxc://example.com/JWEIFJgwEIhweiWJE"},"sender":"@alice:example.com","state_key":"",
         "type":"m.room.avatar"},
        {"content":{"topic":"Plans for the weekend"},"sender":"@alice:example.com","state_key":"",
         "type":"m.room.topic"},
        {"content":{"name":"Someone's own data"},"sender":"@alice:example.com","state_key":"x","type":"m.room.name"},
        {"content":{"displayname":"Alice Margatroid","membership":"join"},"sender":"@alice:example.com",
         "state_key":"@alice:example.com","type":"m.room.member"},
        {"content":{"membership":"invite"},"sender":"@alice:example.com","state_key":"@me:s","type":"m.room.member"}
      ]}}}}})"));
  Room& r = room("!696r7674:example.com");
  EXPECT_EQ(a.roomIds, std::vector<std::string>{"!696r7674:example.com"});
  EXPECT_EQ(r.membership, Membership::invite);
  EXPECT_EQ(r.inviter, "@alice:example.com");
  EXPECT_EQ(r.name, "My Room Name");
  EXPECT_EQ(r.displayName(kMe), "My Room Name") << "the room's own name, not the inviter's";
  EXPECT_EQ(r.displayAvatar(kMe), "mxc://example.com/JWEIFJgwEIhweiWJE");
  EXPECT_EQ(r.topic, "Plans for the weekend");
  EXPECT_EQ(r.creator, "@alice:example.com");
  EXPECT_FALSE(r.isPublic);
  // The two members come from the two member events: the inviter, joined and with a display name,
  // and the local user, invited.
  ASSERT_EQ(r.members.size(), 2u);
  EXPECT_EQ(r.member("@alice:example.com")->membership, Membership::join);
  EXPECT_EQ(r.memberName("@alice:example.com"), "Alice Margatroid");
  EXPECT_EQ(r.member(kMe)->membership, Membership::invite);
  EXPECT_TRUE(r.timeline.empty()) << "invite state makes no lines";
  EXPECT_EQ(r.lastActivity, clock->nowMs()) << "nothing dates the invitation: it dates from its arrival";

  // Servers also put the invite event itself there, in full: its time dates the invitation, and
  // a direct chat says so in it.
  clock->advance(60000);
  apply(j(R"({"rooms":{"invite":{"!dm:example.com":{"invite_state":{"events":[
        {"content":{"displayname":"Bob","membership":"join"},"sender":"@bob:example.com",
         "state_key":"@bob:example.com","type":"m.room.member"},
        {"content":{"membership":"invite","is_direct":true},"event_id":"$143273582443PhrSn:example.org",
         "origin_server_ts":1432735824653,"room_id":"!dm:example.com","sender":"@bob:example.com",
         "state_key":"@me:s","type":"m.room.member","unsigned":{"age":1234}}
      ]}}}}})"));
  // The event's own time is used although it lies years before the virtual clock, which was
  // advanced so that a date taken from arrival would differ from the previous room's too.
  Room& dm = room("!dm:example.com");
  EXPECT_EQ(dm.lastActivity, 1432735824653);
  // The flag comes from is_direct in the invite event, as no m.direct data was given for this
  // room.
  EXPECT_TRUE(dm.isDirect);
  // Without a name event the room is shown under the name of its other member.
  EXPECT_EQ(dm.displayName(kMe), "Bob");
  EXPECT_TRUE(dm.timeline.empty());
}

TEST_F(SyncApply, LeftRoomsAreRemoved) {
  addRoom(rooms, "!a:s");
  addRoom(rooms, "!b:s");
  // An id that is not in the map is passed over: it is not reported in leftIds and, as the last
  // check shows, does not count as a change when it stands alone.
  Applied a = apply(j(R"({"rooms":{"leave":{"!a:s":{},"!unknown:s":{}}}})"));
  EXPECT_EQ(a.leftIds, std::vector<std::string>{"!a:s"});
  EXPECT_TRUE(a.changed);
  EXPECT_FALSE(rooms.contains("!a:s"));
  EXPECT_TRUE(rooms.contains("!b:s"));
  EXPECT_FALSE(apply(j(R"({"rooms":{"leave":{"!unknown:s":{}}}})")).changed);
}

// Many rooms in one response (invite spam, a mass leave): each reported once, in response order,
// and the map still finds every room that stays.
TEST_F(SyncApply, ManyRoomsAreReportedOnceAndLeftInOnePass) {
  // Boost.JSON objects keep insertion order, so the order in which ids are added here is the
  // response order that roomIds is compared with.
  JsonObject join, invite, leave;
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    const std::string id = "!r" + std::to_string(i) + ":s";
    join[id] = JsonObject{};
    expected.push_back(id);
  }
  // Invited as well as joined (an id in both sections) counts once, where it came first.
  invite["!r7:s"] = JsonObject{};
  invite["!short:s"] = JsonObject{};
  expected.push_back("!short:s");
  // 300 joined rooms plus "!short:s" gives 301 entries. "!r7:s" keeps its place among the joined
  // rooms and is not repeated for the invitation.
  Applied a = apply(Json(JsonObject{{"rooms", JsonObject{{"join", join}, {"invite", invite}}}}));
  EXPECT_EQ(a.roomIds, expected);

  // Leaves the rooms with even numbers, 0 to 298, which is 150 of them. Removing every second room
  // moves or skips neighbours throughout the map, the hardest case for keeping lookups correct.
  for (int i = 0; i < 300; i += 2) leave["!r" + std::to_string(i) + ":s"] = JsonObject{};
  leave["!unknown:s"] = JsonObject{};
  Applied left = apply(Json(JsonObject{{"rooms", JsonObject{{"leave", leave}}}}));
  ASSERT_EQ(left.leftIds.size(), 150u);
  EXPECT_EQ(left.leftIds.front(), "!r0:s");
  // 301 rooms less 150 leaves 151: the 150 with odd numbers and "!short:s".
  EXPECT_EQ(rooms.size(), 151u);
  for (int i = 0; i < 300; ++i) {
    const std::string id = "!r" + std::to_string(i) + ":s";
    ASSERT_EQ(rooms.contains(id), i % 2 == 1) << id;
    if (i % 2 == 1) {
      // Finding an entry is not enough: after so many removals the entry found must also be the
      // room with that id.
      EXPECT_EQ(room(id).id, id);
    }
  }
  EXPECT_EQ(room("!short:s").membership, Membership::invite);
}

TEST_F(SyncApply, MalformedContainersFailTheWholeResponseAndChangeNothing) {
  // Each entry has a container or value of the wrong type in a different place. The first and the
  // one with bad m.direct data also hold a valid room "!ok:s", which must not be applied either,
  // so the response has to be checked in full before the first change is made.
  const char* bad[] = {
      R"({"rooms":{"join":{"!ok:s":{"timeline":{"events":[{"type":"m.room.message","event_id":"$1","content":{"body":"x"}}]}},
                          "!r:s":{"timeline":{"events":{"not":"a list"}}}}}})",
      R"({"rooms":{"join":{"!r:s":{"timeline":{"events":[5]}}}}})",
      R"({"rooms":{"join":{"!r:s":{"state":{"events":"x"}}}}})",
      R"({"rooms":{"join":{"!r:s":{"account_data":{"events":{}}}}}})",
      R"({"rooms":{"join":{"!r:s":[]}}})",
      R"({"rooms":{"join":{"!r:s":{"unread_notifications":{"notification_count":"3"}}}}})",
      R"({"rooms":{"join":{"!r:s":{"ephemeral":{"events":[{"type":"m.receipt","content":{"$e":{"m.read":[]}}}]}}}}})",
      R"({"rooms":{"invite":{"!r:s":{"invite_state":{"events":[null]}}}}})",
      R"({"account_data":{"events":{"type":"m.direct"}},"rooms":{"join":{"!ok:s":{}}}})",
      R"({"rooms":{"join":{"!r:s":{"timeline":[]}}}})",
  };
  for (const char* response : bad) {
    SCOPED_TRACE(response);
    // A new map and set for each entry, so that a change made by one response cannot be mistaken
    // for the effect of another.
    RoomMap fresh;
    std::set<std::string> direct{"!kept:s"};
    EXPECT_THROW(applySync(fresh, j(response), kMe, direct, true), FormatError);
    EXPECT_TRUE(fresh.empty()) << "nothing was applied before the failure";
    EXPECT_EQ(direct, std::set<std::string>{"!kept:s"});
  }
}

// A response with several faults is refused for the first one in reading order (rooms in order;
// in a room its state, timeline, account data, count and receipts; then the invitations), read
// through a Boost tree and as a fast document alike.
TEST_F(SyncApply, AResponseWithSeveralFaultsIsRefusedForTheFirst) {
  // Fifty well-formed events followed by the number 7, so the fault is the 51st element. It must
  // still be reported ahead of the one in the next room, which is found after far less reading.
  std::string longTimeline = R"({"events":[)";
  for (int i = 0; i < 50; ++i) longTimeline += R"({"type":"m.room.message","event_id":"$)" + std::to_string(i) + R"("},)";
  longTimeline += "7]}";
  // Each pair is a response and the part of the error text naming the fault expected first. In the
  // fourth case the timeline is written before the state in the JSON, yet "state" is expected: the
  // order is that of the sections as they are applied, not of the text.
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"({"rooms":{"join":{"!a:s":{"timeline":{"events":[5]}},
                            "!b:s":{"unread_notifications":{"notification_count":"3"}}}}})", "timeline"},
      {R"({"rooms":{"join":{"!a:s":{"unread_notifications":{"notification_count":"3"}},
                            "!b:s":{"timeline":{"events":[5]}}}}})", "notification_count"},
      {R"({"rooms":{"join":{"!a:s":{"timeline":{"events":[{},1]}},"!b:s":{"state":{"events":[null]}}}}})", "timeline"},
      {R"({"rooms":{"join":{"!a:s":{"timeline":{"events":[1]},"state":{"events":[{},null]}}}}})", "state"},
      {R"({"rooms":{"join":{"!a:s":{"timeline":{"events":[{}]}},"!b:s":[]},
                    "invite":{"!c:s":{"invite_state":{"events":[1]}}}}})", "joined room"},
      {R"({"rooms":{"join":{"!a:s":{"timeline":{"events":[{}]}}},
                    "invite":{"!c:s":{"invite_state":{"events":[{},"x"]}}}}})", "invite_state"},
      {R"({"rooms":{"join":{"!a:s":{"timeline":)" + longTimeline + R"(},"!b:s":{"state":{"events":[2]}}}}})",
       "timeline"},
      {R"({"rooms":{"join":{"!a:s":{"timeline":{"events":[1]}},"!b:s":{"state":{"events":[{},{},{},{},2]}}}}})",
       "timeline"},
      {R"({"rooms":{"join":{"!a:s":{"timeline":{"events":[{}]},
                                    "ephemeral":{"events":[{"type":"m.receipt","content":{"$e":{"m.read":1}}}]}},
                            "!b:s":{"timeline":{"events":[3]}}}}})", "receipt"},
  };
  for (const auto& [response, fault] : cases) {
    SCOPED_TRACE(response);
    const std::string expected = "sync response: " + fault;
    RoomMap fresh;
    std::set<std::string> direct;
    // Both forms of the document are tried in turn and must give the same message. A call that
    // returns normally reaches ADD_FAILURE, so a response that is accepted fails the test.
    try {
      applySync(fresh, j(response), kMe, direct, true);
      ADD_FAILURE() << "accepted through the Boost tree";
    } catch (const FormatError& e) {
      EXPECT_EQ(e.what(), expected);
    }
    try {
      // The same text read by the other parser. The map is shared by both attempts, so the check
      // after them covers the two together.
      applySync(fresh, parseFastJsonDocument(response), kMe, direct, true);
      ADD_FAILURE() << "accepted as a fast document";
    } catch (const FormatError& e) {
      EXPECT_EQ(e.what(), expected);
    }
    EXPECT_TRUE(fresh.empty());
  }
}

TEST_F(SyncApply, OddEventsInsideAGoodResponseCostNothingElse) {
  // These events are well-formed objects in a proper list, so the response is accepted and each
  // event is judged by itself. The event without a type and the one of an unknown type give no
  // line, while the message with an unreadable time is kept because only its time is lost.
  Applied a = apply(timeline("!r:s", {
      j(R"({"event_id":"$notype","sender":"@a:s","content":{"body":"?"}})"),
      j(R"({"type":"com.example.poll","event_id":"$u","sender":"@a:s","content":{}})"),
      j(R"({"type":"m.room.message","event_id":"$ts","sender":"@a:s","origin_server_ts":"noon","content":{"body":"kept"}})"),
      j(R"({"type":"m.room.power_levels","event_id":"$pl","sender":"@a:s","state_key":"","content":{"kick":"all"}})"),
      j(R"({"type":"zentor.channels","event_id":"$ch","sender":"@a:s","state_key":"","content":{"categories":"no"}})"),
      text("$last", "@a:s", "last"),
  }));
  Room& r = room("!r:s");
  ASSERT_EQ(r.timeline.size(), 2u);
  EXPECT_EQ(r.timeline[0].body, "kept");
  EXPECT_EQ(r.timeline[1].eventId, "$last");
  // A kick level that is not a number reads as the default of 50, which is also what Matrix uses
  // when the level is absent.
  EXPECT_EQ(r.kickLevel, 50);
  EXPECT_EQ(a.roomIds, std::vector<std::string>{"!r:s"});
}

// A string escape of half a UTF-16 pair is not a character; one such string in a sync body must
// cost that string (read with U+FFFD in its place), not the whole body.
TEST_F(SyncApply, LoneSurrogateEscapeCostsOnlyItsOwnString) {
  const std::string body =
      R"({"next_batch":"s2","rooms":{"join":{)"
      R"("!a:s":{"timeline":{"events":[)"
      R"({"type":"m.room.message","event_id":"$bad","sender":"@a:s","content":{"msgtype":"m.text","body":"x\ud800y"}},)"
      R"({"type":"m.room.message","event_id":"$good","sender":"@a:s","content":{"msgtype":"m.text","body":"fine \u00e9"}}]}},)"
      R"("!b:s":{"timeline":{"events":[)"
      R"({"type":"m.room.message","event_id":"$other","sender":"@b:s","content":{"msgtype":"m.text","body":"\ud83d\ude00 ok"}}]}}}}})";
  Json response = parseJsonLarge(body);
  Applied a = apply(response);
  EXPECT_EQ(a.roomIds, (std::vector<std::string>{"!a:s", "!b:s"}));
  ASSERT_EQ(room("!a:s").timeline.size(), 2u);
  // EF BF BD is U+FFFD in UTF-8. The letters on either side of the broken escape are kept.
  EXPECT_EQ(room("!a:s").timeline[0].body, "x\xEF\xBF\xBDy");
  EXPECT_EQ(room("!a:s").timeline[1].body, "fine \xC3\xA9");
  ASSERT_EQ(room("!b:s").timeline.size(), 1u);
  EXPECT_EQ(room("!b:s").timeline[0].body, "\xF0\x9F\x98\x80 ok");

  // Each reader of documents mends the same way; a well-formed pair and an escaped backslash
  // before "u" stay what they were, and text that is not JSON for other reasons still fails.
  struct Case {
    std::string text;
    std::string expected;  // the string read, or "" when the text must fail
  };
  const Case cases[] = {
      {R"(["\ud800"])", "\xEF\xBF\xBD"},
      {R"(["\udc00x"])", "\xEF\xBF\xBDx"},
      {R"(["a\uD800\n"])", "a\xEF\xBF\xBD\n"},
      {R"(["\ud800\ud800\udc00"])", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {R"(["\ud800\u0041"])", "\xEF\xBF\xBD" "A"},
      {R"(["\\ud800"])", "\\ud800"},
      {R"(["\ud83d\ude00"])", "\xF0\x9F\x98\x80"},
      {R"(["\ud800", )", ""},
      {R"(["\ud800"] x)", ""},
  };
  for (const auto& c : cases) {
    // The unary plus turns the lambda into a plain function pointer, so the list has one element
    // type. The lambda builds its Json within the same expression as the temporary document, which
    // lives until that expression ends.
    for (auto parse : {&parseJson, &parseJsonLarge,
                       +[](std::string_view t) { return Json(parseJsonDocument(t).root(), {}); }}) {
      // An empty expected string marks text that must be refused: parse throws FormatError, while
      // tryParseJson reports the same failure by an empty result.
      if (c.expected.empty()) {
        EXPECT_THROW(parse(c.text), FormatError) << c.text;
        EXPECT_FALSE(tryParseJson(c.text)) << c.text;
        continue;
      }
      Json v = parse(c.text);
      // The conditions are checked from left to right and the assertion ends the test when one
      // fails, so the element access in the next lines is reached only for an array with one
      // string.
      ASSERT_TRUE(v.is_array() && v.get_array().size() == 1 && v.get_array()[0].is_string()) << c.text;
      EXPECT_EQ(sv(v.get_array()[0].get_string()), c.expected) << c.text;
      EXPECT_EQ(tryParseJson(c.text), v) << c.text;
    }
  }
}

TEST_F(SyncApply, GroupClaimsAreCheckedAfterTheWholeResponse) {
  // The channel comes before its group in the response; the group lists it.
  Json response = j(R"({"rooms":{"join":{
      "!ch:s":{"state":{"events":[
          {"type":"m.room.create","event_id":"$c1","sender":"@user:s","state_key":"","content":{"type":"zentor.channel","zentor.parent":"!g:s"}}]}},
      "!rogue:s":{"state":{"events":[
          {"type":"m.space.parent","event_id":"$c2","sender":"@user:s","state_key":"!g:s","content":{}}]}},
      "!g:s":{"state":{"events":[
          {"type":"m.room.power_levels","event_id":"$p","sender":"@admin:s","state_key":"","content":{"users":{"@admin:s":100}}},
          {"type":"zentor.channels","event_id":"$t","sender":"@admin:s","state_key":"","content":{"root":["!g:s","!ch:s"]}}]}}}}})");
  apply(response);
  EXPECT_EQ(room("!ch:s").parent, "!g:s");
  EXPECT_EQ(room("!rogue:s").parent, std::nullopt) << "neither listed nor sent by someone with power in the group";

  // A later claim by an admin of the group is accepted.
  apply(joined("!rogue:s", R"({"timeline":{"events":[
      {"type":"m.space.parent","event_id":"$c3","sender":"@admin:s","state_key":"!g:s","content":{}}]}})"));
  // The group still does not list this room. The claim holds because its sender "@admin:s" has
  // level 100 in the group, known from the earlier response.
  EXPECT_EQ(room("!rogue:s").parent, "!g:s");
}

TEST_F(SyncApply, HereMentionsFollowReachability) {
  JsonObject c;
  c["body"] = "@here";
  c["m.mentions"] = j(R"({"zentor.here":true})");
  // The same content is applied twice, first with the user not reachable for @here and then
  // reachable. The mention flag is decided while the message is applied, so the two lines differ
  // although their events ask for the same thing.
  apply(timeline("!r:s", {event("m.room.message", "$1", "@a:s", toJson(c))}), /*hereActive=*/false);
  EXPECT_FALSE(room("!r:s").timeline[0].mentions.here);
  apply(timeline("!r:s", {event("m.room.message", "$2", "@a:s", toJson(c))}), true);
  EXPECT_TRUE(room("!r:s").timeline[1].mentions.here);
}

// ---- History ---------------------------------------------------------------------------------

Json page(const std::vector<Json>& newestFirst, const char* end) {
  // Builds a reply of the history request, with the events newest first, the reverse of a sync
  // timeline. A null end leaves the member out, which is how the last page is told from the
  // others.
  JsonObject o;
  o["chunk"] = JsonArray(newestFirst.begin(), newestFirst.end());
  if (end) o["end"] = end;
  return o;
}

// Adds the membership that held before the event. A history line needs it because the room's
// present members say nothing about the state at that time; a join after "invite" differs from one
// after "join".
Json withPrev(Json e, const char* prevMembership) {
  e.as_object()["unsigned"] = j(std::string(R"({"prev_content":{"membership":")") + prevMembership + "\"}}");
  return e;
}

TEST_F(SyncApply, HistoryPrependsOnlyNewMessages) {
  // The room stands alone outside the map, since applyHistory works on a single room.
  Room r("!r:s");
  r.timeline.push_back(*messageFromEvent(r, text("$3", "@a:s", "three", 3)));
  r.timeline.push_back(*messageFromEvent(r, text("$4", "@a:s", "four", 4)));
  // Of the five events two become lines. "$3" is already in the room, "$r" is a reaction that
  // comes before its target "$1", and the redaction of "$4" is passed over. "$2" and "$1" are put
  // in front in reversed order, giving $1, $2, $3, $4.
  int added = applyHistory(r, page({text("$3", "@a:s", "three", 3), reaction("$r", "@b:s", "$1", "👍"),
                                    text("$2", "@a:s", "two", 2), text("$1", "@a:s", "one", 1),
                                    event("m.room.redaction", "$x", "@a:s", R"({"redacts":"$4"})")},
                                   "older"));
  EXPECT_EQ(added, 2);
  ASSERT_EQ(r.timeline.size(), 4u);
  EXPECT_EQ(r.timeline[0].eventId, "$1");
  EXPECT_EQ(r.timeline[1].eventId, "$2");
  EXPECT_EQ(r.timeline[2].eventId, "$3");
  EXPECT_FALSE(r.timeline[3].redacted) << "redactions in old pages are skipped";
  ASSERT_EQ(r.timeline[0].reactions.size(), 1u) << "a reaction before its target in the page still lands";
  EXPECT_TRUE(r.pendingReactions.empty());
  EXPECT_EQ(r.prevBatch, "older");
  EXPECT_TRUE(r.hasMore);

  // An empty page without an end token is the end of the history, so hasMore turns false even
  // though nothing was added.
  EXPECT_EQ(applyHistory(r, page({}, nullptr)), 0);
  EXPECT_FALSE(r.hasMore);
  // A chunk that is not a list is an error, not an empty page, and is reported by the same
  // exception as a malformed sync response.
  EXPECT_THROW(applyHistory(r, j(R"({"chunk":{}})")), FormatError);
}

// A page of older history comes newest first, so an edit comes before the message it replaces.
TEST_F(SyncApply, HistoryEditsThatComeBeforeTheirOriginalAreApplied) {
  Room r("!636q39766251:example.com");
  // The room is set up as if an earlier sync had left a token, the one that the page names as its
  // start.
  r.prevBatch = "t47429-4392820_219380_26003_2265";
  r.hasMore = true;
  // Three edits of "$original" come before it. "$hijack" is the newest but has another sender, so
  // it is ignored. Of the author's two, "$edit2" at 1432735824800 beats "$edit1" at 1432735824700,
  // although "$edit1" is read later. "$cake" instead carries its edit inside itself, under
  // m.relations.
  int added = applyHistory(r, j(R"({"start":"t47429-4392820_219380_26003_2265","end":"t47409-4357353_219380_26003_2265",
    "chunk":[
      {"type":"m.room.message","event_id":"$hijack","sender":"@mallory:example.org","origin_server_ts":1432735824900,
       "room_id":"!636q39766251:example.com","unsigned":{"age":100},
       "content":{"msgtype":"m.text","body":"* hijacked","m.new_content":{"msgtype":"m.text","body":"hijacked"},
                  "m.relates_to":{"rel_type":"m.replace","event_id":"$original"}}},
      {"type":"m.room.message","event_id":"$edit2","sender":"@example:example.org","origin_server_ts":1432735824800,
       "room_id":"!636q39766251:example.com","unsigned":{"age":200},
       "content":{"msgtype":"m.text","body":"* Hello, @bob:example.org!","m.mentions":{"user_ids":["@bob:example.org"]},
                  "m.new_content":{"msgtype":"m.text","body":"Hello, @bob:example.org!",
                                   "m.mentions":{"user_ids":["@bob:example.org"]}},
                  "m.relates_to":{"rel_type":"m.replace","event_id":"$original"}}},
      {"type":"m.room.message","event_id":"$edit1","sender":"@example:example.org","origin_server_ts":1432735824700,
       "room_id":"!636q39766251:example.com","unsigned":{"age":300},
       "content":{"msgtype":"m.text","body":"* Hello again, world","m.new_content":{"msgtype":"m.text","body":"Hello again, world"},
                  "m.relates_to":{"rel_type":"m.replace","event_id":"$original"}}},
      {"type":"m.room.message","event_id":"$original","sender":"@example:example.org","origin_server_ts":1432735824653,
       "room_id":"!636q39766251:example.com","unsigned":{"age":400},
       "content":{"msgtype":"m.text","body":"Hello, world"}},
      {"type":"m.room.message","event_id":"$cake","sender":"@alice:example.org","origin_server_ts":1432735800000,
       "room_id":"!636q39766251:example.com",
       "content":{"msgtype":"m.text","body":"I really like cake"},
       "unsigned":{"age":500,"m.relations":{"m.replace":{"event_id":"$latest","origin_server_ts":1432735900000,
         "sender":"@alice:example.org","type":"m.room.message","room_id":"!636q39766251:example.com",
         "content":{"msgtype":"m.text","body":"* I really like *chocolate* cake",
                    "m.new_content":{"msgtype":"m.text","body":"I really like *chocolate* cake"},
                    "m.relates_to":{"rel_type":"m.replace","event_id":"$cake"}}}}}}
    ]})"));
  EXPECT_EQ(added, 2) << "edits are no lines";
  ASSERT_EQ(r.timeline.size(), 2u);
  const Message& cake = r.timeline[0];
  EXPECT_EQ(cake.body, "I really like *chocolate* cake") << "the latest edit the server bundled";
  EXPECT_TRUE(cake.edited);
  const Message& hello = r.timeline[1];
  EXPECT_EQ(hello.body, "Hello, @bob:example.org!") << "the newest edit by the sender, not Mallory's";
  EXPECT_TRUE(hello.edited);
  // The mentions are taken from the edit's new content too; the original message had none.
  EXPECT_EQ(hello.mentions.userIds, std::vector<std::string>{"@bob:example.org"});
  EXPECT_TRUE(r.pendingEdits.empty()) << "nothing waits once the original is in";
}

// After a gap the sync brings edits of messages that only an older page will bring; a deleted
// edit is no longer waiting when its target comes.
TEST_F(SyncApply, EditsFromALimitedSyncWaitForTheirOriginal) {
  Room& r = *addRoom(rooms, "!r:example.org");
  // A cached line that the gap in the coming sync removes, which leaves the timeline empty because
  // the edits add no lines of their own.
  r.timeline.push_back(*messageFromEvent(r, text("$stale", "@alice:example.org", "cached")));
  // "$e1" waits for "$plan", and "$e2" and "$e3" both wait for "$food". The redaction then
  // withdraws "$e3", so "$e2" must still be there: keeping just the newest edit for each target
  // would lose "Bring cake".
  apply(joined("!r:example.org", R"({"timeline":{"limited":true,"prev_batch":"t1","events":[
      {"type":"m.room.message","event_id":"$e1","sender":"@alice:example.org","origin_server_ts":2000,
       "content":{"msgtype":"m.text","body":"* Meet at noon","m.new_content":{"msgtype":"m.text","body":"Meet at noon"},
                  "m.relates_to":{"rel_type":"m.replace","event_id":"$plan"}}},
      {"type":"m.room.message","event_id":"$e2","sender":"@alice:example.org","origin_server_ts":2100,
       "content":{"msgtype":"m.text","body":"* Bring cake","m.new_content":{"msgtype":"m.text","body":"Bring cake"},
                  "m.relates_to":{"rel_type":"m.replace","event_id":"$food"}}},
      {"type":"m.room.message","event_id":"$e3","sender":"@alice:example.org","origin_server_ts":2200,
       "content":{"msgtype":"m.text","body":"* Bring pie","m.new_content":{"msgtype":"m.text","body":"Bring pie"},
                  "m.relates_to":{"rel_type":"m.replace","event_id":"$food"}}},
      {"type":"m.room.redaction","event_id":"$x","sender":"@alice:example.org","origin_server_ts":2300,
       "redacts":"$e3","content":{"redacts":"$e3"}}]}})"));
  EXPECT_TRUE(r.timeline.empty());
  applyHistory(r, j(R"({"end":"t0","chunk":[
      {"type":"m.room.message","event_id":"$food","sender":"@alice:example.org","origin_server_ts":1100,
       "content":{"msgtype":"m.text","body":"Bring something"}},
      {"type":"m.room.message","event_id":"$plan","sender":"@alice:example.org","origin_server_ts":1000,
       "content":{"msgtype":"m.text","body":"Meet at ten"}}]})"));
  ASSERT_EQ(r.timeline.size(), 2u);
  EXPECT_EQ(r.timeline[0].body, "Meet at noon");
  EXPECT_TRUE(r.timeline[0].edited);
  EXPECT_EQ(r.timeline[1].body, "Bring cake") << "the deleted later edit no longer counts";
  EXPECT_TRUE(r.timeline[1].edited);
}

TEST_F(SyncApply, HistoryKeepsTheCurrentState) {
  Room r("!r:s");
  // Builds the room's present state by applying events directly. The returned messages are not
  // used, so the timeline stays empty and only the state matters.
  messageFromEvent(r, member("$m", "@a:s", "@a:s", "join", R"("displayname":"Ana Now")"));
  messageFromEvent(r, state("m.room.name", "$n", "@a:s", "", R"({"name":"Now"})"));
  messageFromEvent(r, state("m.room.topic", "$t", "@a:s", "", R"({"topic":"now"})"));
  messageFromEvent(r, state("m.room.pinned_events", "$p", "@a:s", "", R"({"pinned":["$keep"]})"));
  messageFromEvent(r, state("m.room.power_levels", "$pl", "@a:s", "", R"({"users":{"@a:s":100}})"));
  messageFromEvent(r, state("zentor.channels", "$ch", "@a:s", "", R"({"root":["!r:s","!c:s"]})"));
  messageFromEvent(r, state("m.room.join_rules", "$j", "@a:s", "", R"({"join_rule":"public"})"));
  r.parent = "!g:s";
  r.call.push_back(CallMember{"@a:s", "D"});
  // A full copy to compare with afterwards, which covers fields such as members and power levels
  // without writing out their expected contents.
  Room before = r;

  // Each old event contradicts the present state and would damage it if applied as news: the call
  // would end, the pins would vanish, the parent would become "!other:s" and the admin would lose
  // the power level.
  int added = applyHistory(r, page({
      state("m.room.name", "$n0", "@a:s", "", R"({"name":"Then"})", 10),
      state("m.room.topic", "$t0", "@a:s", "", R"({"topic":"then"})", 9),
      state("m.room.pinned_events", "$p0", "@a:s", "", R"({"pinned":[]})", 8),
      state("m.room.power_levels", "$pl0", "@a:s", "", R"({"users":{"@b:s":100}})", 7),
      state("zentor.channels", "$ch0", "@a:s", "", R"({"root":[]})", 6),
      state("m.room.join_rules", "$j0", "@a:s", "", R"({"join_rule":"invite"})", 5),
      state("m.space.parent", "$sp0", "@a:s", "!other:s", "{}", 4),
      state("org.matrix.msc3401.call.member", "$cm0", "@a:s", "_@a:s_D", R"({"memberships":[]})", 3),
      member("$m0", "@a:s", "@a:s", "join", R"("displayname":"Ana Then")", 2),
  }, "older"));
  // Old changes still produce lines to read. The exact number is not the point here, so only its
  // being above zero is checked.
  EXPECT_GT(added, 0);
  EXPECT_EQ(r.members, before.members);
  EXPECT_EQ(r.name, "Now");
  EXPECT_EQ(r.topic, "now");
  EXPECT_EQ(r.pinned, std::vector<std::string>{"$keep"});
  EXPECT_EQ(r.powerUsers, before.powerUsers);
  EXPECT_EQ(r.structure, before.structure);
  EXPECT_TRUE(r.isPublic);
  EXPECT_EQ(r.parent, "!g:s");
  EXPECT_EQ(r.call, before.call);
}

TEST_F(SyncApply, HistoryLinesDescribeTheOldChangesUpToTheRoomsCreation) {
  // Today: @b:s is joined. The page goes back to the creation; @b:s joined after an invite.
  Room r("!r:s");
  // "@b:s" is joined from the outset. Compared with this present state the old join would look
  // like no change, so its line has to come from the event's own prev_content.
  messageFromEvent(r, member("$mb", "@b:s", "@b:s", "join"));
  messageFromEvent(r, state("m.room.name", "$nn", "@a:s", "", R"({"name":"Plans"})"));
  r.timeline.push_back(*messageFromEvent(r, text("$hello", "@b:s", "hello", 50)));
  r.prevBatch = "tok";
  r.hasMore = true;

  // Read from the oldest: the creation gives no line, "@a:s" joins, the name is set without a
  // line, "@b:s" is invited and then joins. That makes three lines ahead of "hello". The end token
  // "more" is disregarded because the page reaches the creation.
  int added = applyHistory(r, page({
      withPrev(member("$jb", "@b:s", "@b:s", "join", "", 40), "invite"),
      withPrev(member("$ib", "@a:s", "@b:s", "invite", "", 30), "leave"),
      state("m.room.name", "$n", "@a:s", "", R"({"name":"Plans"})", 20),
      member("$ja", "@a:s", "@a:s", "join", "", 10),
      state("m.room.create", "$c", "@a:s", "", "{}", 5),
  }, "more"));
  // Reduces the timeline to its system events, where an ordinary message such as "hello" has none
  // and shows as nullopt.
  std::vector<std::optional<SystemEvent>> lines;
  for (const auto& m : r.timeline) lines.push_back(m.system);
  EXPECT_EQ(lines, (std::vector<std::optional<SystemEvent>>{SystemEvent::joined, SystemEvent::invited,
                                                            SystemEvent::joined, std::nullopt}))
      << "the name given while setting the room up shows no line; @b:s's join shows although @b:s is joined today";
  EXPECT_EQ(added, 3);
  EXPECT_FALSE(r.hasMore) << "the creation ends the history";
  EXPECT_EQ(r.prevBatch, std::nullopt);
  // The older invite in the page must not set the member back from joined to invited.
  EXPECT_EQ(r.member("@b:s")->membership, Membership::join);
}

}  // namespace
}  // namespace tolvek
