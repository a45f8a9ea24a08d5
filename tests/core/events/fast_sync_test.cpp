// A sync body read through the fast document builds the rooms the Boost tree builds, for bodies
// the fast parser reads itself and for those it hands on (reals, repeated keys, lone surrogates,
// deep nesting), and fails where the Boost path fails.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "base/clock.h"
#include "base/fast_json.h"
#include "base/json_document.h"
#include "core/model/people.h"
#include "core/model/room.h"
#include "core/events/sync_apply.h"

namespace tolvek {
namespace {

// Applies each sync body twice, once through the Boost JSON tree and once through the fast
// document, and compares what the two runs leave behind. outcomeOf clears the shared People,
// applies a first sync so that an old room exists, then applies the body under test and collects
// the report, the direct rooms, the room records or the error text. Each case's Path also says
// whether the fast document should have read the body itself, handed it on, or failed.
const std::string kMe = "@me:s";

// What a body leaves behind: the report, the direct rooms and every room's record, or the error.
struct SyncOutcome {
  // Empty when the body was applied. The text itself is compared, so both paths must fail with the
  // same message.
  std::optional<std::string> error;
  Applied applied;
  std::set<std::string> directIds;
  std::string records;
  // Carried from the first sync into the second, like directIds, so the body acts on an account
  // that already has state.
  RoomMap rooms;
};

// An account that already holds a room, so that leaving and redacting have something to act on.
const std::string kFirstSync = R"({"rooms":{"join":{"!old:s":{"timeline":{"events":[{"type":"m.room.message",)"
                               R"("event_id":"$o1","sender":"@a:s","origin_server_ts":5,)"
                               R"("content":{"msgtype":"m.text","body":"old"}}]}}}}})";

void runBoost(const std::string& body, SyncOutcome& out) {
  try {
    // Parsing and applying share one try, because a body can be valid JSON and still be refused
    // for its shape while it is applied, such as events that are not a list.
    JsonDocument doc = parseJsonDocument(body);
    out.applied = applySync(out.rooms, doc.root(), kMe, out.directIds, true);
  } catch (const FormatError& e) {
    out.error = e.what();
  }
}

void runFast(const std::string& body, SyncOutcome& out, std::optional<bool>* readFast = nullptr) {
  try {
    FastJsonDocument doc = parseFastJsonDocument(body);
    // Noted before applySync, so the answer is kept even when applying throws. It stays unset when
    // parsing itself throws.
    if (readFast) *readFast = doc.fast();
    out.applied = applySync(out.rooms, doc, kMe, out.directIds, true);
  } catch (const FormatError& e) {
    out.error = e.what();
  }
}

// Follows the map's own iteration order, so rooms that come out in another order make the records
// differ too.
std::string recordsOf(const RoomMap& rooms) {
  std::string records;
  for (const auto& [id, room] : rooms) records += id + "\n" + room->toCacheText() + "\n";
  return records;
}

// Applies body after the account's first sync, on one path.
template <typename Run>
SyncOutcome outcomeOf(const std::string& body, Run run) {
  // People is one instance for the whole process: names learnt on one path would otherwise still
  // be there for the other.
  People::instance().clear();
  // Holds for both syncs of this outcome, so that a current time read while applying cannot differ
  // between the two paths.
  ScopedVirtualClock clock{1700000000000};
  SyncOutcome out;
  run(kFirstSync, out);
  // The message is evaluated only when the expectation fails, which is just when error holds a
  // value to dereference.
  EXPECT_FALSE(out.error) << *out.error;
  // Only the report is dropped. Without this, a body that throws would still show the first sync's
  // report, since applied is assigned only when applySync returns.
  out.applied = {};
  run(body, out);
  // Taken after a failure as well, so a body refused halfway must leave the same partly changed
  // rooms on both paths.
  out.records = recordsOf(out.rooms);
  return out;
}

// One joined room "!r:s" with these timeline events (JSON text of a list's items).
std::string withTimeline(const std::string& events, const std::string& rest = "") {
  // rest lands inside the room object, after the timeline, so it must be empty or start with a
  // comma.
  return R"({"rooms":{"join":{"!r:s":{"timeline":{"events":[)" + events + R"(]})" + rest + "}}}}";
}

// ts is text so that spellings such as -0, 1500.75 or 1e400 reach the parser as written.
// contentFields must hold at least one field, because a comma already stands before it.
std::string message(const std::string& id, const std::string& contentFields, const std::string& ts = "1000") {
  return R"({"type":"m.room.message","event_id":")" + id + R"(","sender":"@a:s","origin_server_ts":)" + ts +
         R"(,"content":{"msgtype":"m.text",)" + contentFields + "}}";
}

// nested(2, "1") gives [[1]].
std::string nested(int depth, const std::string& inner) {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// fast and handedOn both succeed and differ only in what the fast document reports about itself.
// For fails, both paths must throw, and who read the body is not checked.
enum class Path { fast, handedOn, fails };

struct Case {
  const char* name;
  std::string body;
  Path path;
};

TEST(FastSync, EveryBodyBuildsTheRoomsTheBoostTreeBuilds) {
  std::string manyKeys;
  // Gives k0 to k19, each with a comma after it, so another field has to follow. With msgtype and
  // body the content has 22 keys, and a later "k3" repeats one of them.
  for (int i = 0; i < 20; ++i) manyKeys += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  const std::string member = R"({"type":"m.room.member","event_id":"$m","sender":"@b:s","state_key":"@b:s",)"
                             R"("origin_server_ts":7,"content":{"membership":"join","displayname":"Bea"}})";
  // The number cases sit on both sides of each edge: 9223372036854775808 is one past int64 but
  // fits uint64 and is read fast, while 18446744073709551616 is one past uint64 and is handed on.
  // At the lower end -9223372036854775808 is read fast and the next integer below it is handed on.
  const Case cases[] = {
      {"plain messages, a member, receipts, a count",
       withTimeline(message("$1", R"("body":"olá")") + "," + member + "," + message("$2", R"("body":"b")"),
                    R"(,"ephemeral":{"events":[{"type":"m.receipt","content":{"$2":{"m.read":{"@me:s":{"ts":1}}}}},)"
                    R"({"type":"m.typing","content":{"user_ids":["@a:s","@me:s"]}}]},)"
                    R"("unread_notifications":{"notification_count":4},)"
                    R"("account_data":{"events":[{"type":"m.fully_read","content":{"event_id":"$1"}}]})"),
       Path::fast},
      {"escapes, an escaped pair, a NUL",
       withTimeline(message("$1", R"("body":"tab\t \"q\" \/ \u00e9 \ud83d\ude00 \u0000 end")")), Path::fast},
      {"integers at the int64 and uint64 edges",
       withTimeline(message("$1", R"("body":"a","url":"mxc://s/m","info":{"size":9223372036854775807,)"
                                  R"("w":9223372036854775808,"h":18446744073709551615,"duration":-9223372036854775808})",
                            "-0") +
                    "," + message("$2", R"("body":"b")", "9223372036854775808")),
       Path::fast},
      {"invitation, left room, direct rooms",
       R"({"account_data":{"events":[{"type":"m.direct","content":{"@a:s":["!r:s",3,"!x:s"]}}]},)"
       R"("rooms":{"invite":{"!i:s":{"invite_state":{"events":[{"type":"m.room.member","state_key":"@me:s",)"
       R"("sender":"@a:s","origin_server_ts":77,"content":{"membership":"invite"}},)"
       R"({"type":"m.room.name","state_key":"","sender":"@a:s","content":{"name":"Convite"}}]}}},)"
       R"("leave":{"!old:s":{}}}})",
       Path::fast},
      {"an object of more than sixteen keys", withTimeline(message("$1", manyKeys + R"("body":"k")")), Path::fast},
      {"a real", withTimeline(message("$1", R"("body":"r")", "1500.75")), Path::handedOn},
      {"a real count", withTimeline(message("$1", R"("body":"r")"), R"(,"unread_notifications":{"notification_count":2.9})"),
       Path::handedOn},
      {"an integer beyond uint64", withTimeline(message("$1", R"("body":"r")", "18446744073709551616")), Path::handedOn},
      {"an integer below int64", withTimeline(message("$1", R"("body":"r")", "-9223372036854775809")), Path::handedOn},
      {"a number beyond a double", withTimeline(message("$1", R"("body":"r")", "1e400")), Path::handedOn},
      {"a repeated key in a content", withTimeline(message("$1", R"("body":"first","body":"second")")),
       Path::handedOn},
      {"a repeated key in a large object", withTimeline(message("$1", manyKeys + R"("k3":"again","body":"k")")),
       Path::handedOn},
      {"a repeated room",
       R"({"rooms":{"join":{"!a:s":{"timeline":{"events":[)" + message("$1", R"("body":"one")") +
           R"(]}},"!b:s":{},"!a:s":{"timeline":{"events":[)" + message("$2", R"("body":"two")") + "]}}}}}",
       Path::handedOn},
      {"a lone leading surrogate", withTimeline(message("$1", R"("body":"a\ud800b")")), Path::handedOn},
      {"a lone trailing surrogate", withTimeline(message("$1", R"("body":"a\udc00b")")), Path::handedOn},
      {"a leading surrogate before another escape", withTimeline(message("$1", R"("body":"a\ud800\u0041")")),
       Path::handedOn},
      {"nesting past the fast parser's depth",
       withTimeline(message("$1", R"("body":"d","deep":)" + nested(300, "1"))), Path::handedOn},
      {"nesting past the limit", withTimeline(message("$1", R"("body":"d","deep":)" + nested(600, "{}"))),
       Path::handedOn},
      {"invalid UTF-8", withTimeline(message("$1", "\"body\":\"a\xff\"")), Path::fails},
      {"a surrogate in UTF-8", withTimeline(message("$1", "\"body\":\"a\xed\xa0\x80\"")), Path::fails},
      {"not JSON", R"({"rooms":)", Path::fails},
      {"an event that is not an object", withTimeline(message("$1", R"("body":"a")") + ",3"), Path::fails},
      {"events that are not a list", R"({"rooms":{"join":{"!r:s":{"state":{"events":{}}}}}})", Path::fails},
      {"a joined room that is not an object", R"({"rooms":{"join":{"!r:s":[]}}})", Path::fails},
      {"a count that is not a number", withTimeline("", R"(,"unread_notifications":{"notification_count":"3"})"),
       Path::fails},
      {"a receipt that is not an object",
       withTimeline("", R"(,"ephemeral":{"events":[{"type":"m.receipt","content":{"$1":{"m.read":[]}}}]})"),
       Path::fails},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SyncOutcome boost = outcomeOf(c.body, runBoost);
    std::optional<bool> readFast;
    const SyncOutcome fast = outcomeOf(c.body, [&](const std::string& body, SyncOutcome& out) {
      // outcomeOf calls this twice, first with the account's first sync. Comparing the body makes
      // sure readFast is filled by the case's own body and not by that one.
      runFast(body, out, body == c.body ? &readFast : nullptr);
    });
    // Comparing the optionals checks both whether each path failed and the text it failed with.
    EXPECT_EQ(fast.error, boost.error);
    EXPECT_EQ(boost.error.has_value(), c.path == Path::fails);
    if (c.path != Path::fails) {
      // Keeps a case from passing merely because its body did nothing on either path.
      EXPECT_TRUE(boost.applied.changed);
      // An ASSERT, since the next check dereferences the value. When it fails it leaves the whole
      // test, so later cases do not run.
      ASSERT_TRUE(readFast.has_value());
      EXPECT_EQ(*readFast, c.path == Path::fast);
    }
    EXPECT_EQ(fast.applied.roomIds, boost.applied.roomIds);
    EXPECT_EQ(fast.applied.leftIds, boost.applied.leftIds);
    EXPECT_EQ(fast.applied.changed, boost.applied.changed);
    EXPECT_EQ(fast.directIds, boost.directIds);
    EXPECT_EQ(fast.records, boost.records);
  }
}

}  // namespace
}  // namespace tolvek
