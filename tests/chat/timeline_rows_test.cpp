#include <algorithm>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat/timeline_rows.h"
#include "splice_recorder.h"

namespace tolvek {
namespace {

using testing::SpliceRecorder;
using Keys = std::vector<std::string>;
using Splices = std::vector<TimelineSplice>;

Message server(const std::string& id, std::optional<std::string> txn = std::nullopt, std::string body = "") {
  return Message(body.empty() ? "text of " + id : std::move(body), id, MsgKind::text, "@bob:tolvek.test", 1000,
                 std::move(txn));
}

// My message as the client shows it before the server has it: "~" + transaction id.
Message echo(const std::string& txn, bool failed = false) {
  MessageInit init;
  init.pending = !failed;
  init.failed = failed;
  return Message("my text " + txn, "~" + txn, MsgKind::text, "@alice:tolvek.test", 2000, txn, std::move(init));
}

// "a b c" -> server messages a, b and c.
std::vector<Message> line(const std::string& ids) {
  std::vector<Message> out;
  std::istringstream in(ids);
  for (std::string id; in >> id;) out.push_back(server(id));
  return out;
}

Keys keysOf(const std::string& ids) {
  Keys out;
  std::istringstream in(ids);
  for (std::string id; in >> id;) out.push_back(id);
  return out;
}

std::string describe(const Splices& splices) {
  std::string out;
  for (const auto& s : splices) {
    out += "{" + std::to_string(s.position) + "," + std::to_string(s.removed) + ",[";
    for (const auto& k : s.added) out += k + " ";
    out += "]} ";
  }
  return out;
}

TEST(TimelineRowsTest, OrderChangesBecomeTheFewestSplices) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;
    Splices splices;
  };
  const Case cases[] = {
      {"nothing moved", "a b c", "a b c", {}},
      {"new message at the bottom", "a b", "a b c", {{2, 0, {"c"}}}},
      {"history paged in", "c d", "a b c d", {{0, 0, {"a", "b"}}}},
      {"first messages of an empty room", "", "a b", {{0, 0, {"a", "b"}}}},
      {"room emptied", "a b", "", {{0, 2, {}}}},
      {"restart with nothing in common", "a b c", "x y", {{0, 3, {"x", "y"}}}},
      {"restart overlapping the old end", "a b c d", "c d e f", {{0, 2, {}}, {2, 0, {"e", "f"}}}},
      {"one row gone from the middle", "a b c", "a c", {{1, 1, {}}}},
      {"two rows replaced apart", "a b c d e", "a x c y e", {{1, 1, {"x"}}, {3, 1, {"y"}}}},
      {"a row moved to the end", "a b c", "b c a", {{0, 1, {}}, {2, 0, {"a"}}}},
      {"an event that comes twice is shown once", "", "a b a c b", {{0, 0, {"a", "b", "c"}}}},
  };
  for (const auto& c : cases) {
    TimelineRows rows;
    rows.update(line(c.before));
    SpliceRecorder rec(rows);
    rows.update(line(c.after));
    EXPECT_EQ(rec.splices, c.splices) << c.name << ": " << describe(rec.splices);
    Keys expected;
    for (const auto& k : keysOf(c.after))
      if (std::find(expected.begin(), expected.end(), k) == expected.end()) expected.push_back(k);
    EXPECT_EQ(rows.keys(), expected) << c.name;
    EXPECT_TRUE(rec.changed.empty()) << c.name;
  }
}

// The length of a longest common subsequence, the slow and obvious way.
size_t commonLength(const Keys& a, const Keys& b) {
  std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j)
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
  return t[a.size()][b.size()];
}

TEST(TimelineRowsTest, RandomReorderingsLandExactlyAndTouchTheFewestRows) {
  // Timelines from a pool of ids in random order and choice: the splices must give the new order
  // and remove and add no more rows than the two orders force.
  std::mt19937 random(20240611);
  Keys pool;
  for (int i = 0; i < 14; ++i) pool.push_back("$" + std::to_string(i));
  auto pick = [&] {
    Keys ids = pool;
    std::shuffle(ids.begin(), ids.end(), random);
    ids.resize(std::uniform_int_distribution<size_t>(0, pool.size())(random));
    // Mostly sorted, as timelines are: a few rows out of place.
    std::sort(ids.begin(), ids.end());
    for (int swaps = std::uniform_int_distribution<int>(0, 3)(random); swaps > 0 && ids.size() > 1; --swaps) {
      std::uniform_int_distribution<size_t> at(0, ids.size() - 1);
      std::swap(ids[at(random)], ids[at(random)]);
    }
    return ids;
  };
  auto messages = [](const Keys& ids) {
    std::vector<Message> out;
    for (const auto& id : ids) out.push_back(server(id));
    return out;
  };
  for (int round = 0; round < 400; ++round) {
    const Keys before = pick(), after = pick();
    TimelineRows rows;
    rows.update(messages(before));
    SpliceRecorder rec(rows);
    rows.update(messages(after));
    ASSERT_EQ(rec.mirror, after) << "round " << round;
    size_t touched = 0;
    for (const auto& s : rec.splices) touched += s.removed + s.added.size();
    EXPECT_EQ(touched, before.size() + after.size() - 2 * commonLength(before, after))
        << "round " << round << ": " << describe(rec.splices);
    if (::testing::Test::HasFailure()) break;
  }
}

// A timeline step: what the room holds now, and what the list must be told.
struct Step {
  std::vector<Message> timeline;
  Splices splices;
  Keys changed;
  Keys keys;      // the rows' keys afterwards
  Keys eventIds;  // the event ids the rows hold afterwards
};

TEST(TimelineRowsTest, EchoesKeepTheirRowsAndInPlaceChangesAreAnnouncedByKey) {
  Message redacted = server("b");
  redacted.redacted = true;
  redacted.redactedBy = "@bob:tolvek.test";
  redacted.body.clear();
  Message edited = server("b", std::nullopt, "fixed");
  edited.edited = true;
  Message reacted = server("b");
  reacted.addReaction("👍", "@alice:tolvek.test", "$r1");
  Message renamed = echo("1");  // the send was answered: the echo holds the server's id, still pending
  renamed.eventId = "$1";
  Message copyWithoutTxn = server("$1");  // what another device would see of it

  struct Scenario {
    const char* name;
    std::vector<Message> start;
    std::vector<Step> steps;
  };
  const Scenario scenarios[] = {
      {"the server copy replaces the echo in place",
       {server("a"), echo("1")},
       {{{server("a"), server("$1", "1")}, {}, {"~1"}, {"a", "~1"}, {"a", "$1"}}}},
      {"the echo learns its id first, then its copy comes without a transaction id",
       {server("a"), echo("1")},
       {{{server("a"), renamed}, {}, {"~1"}, {"a", "~1"}, {"a", "$1"}},
        {{server("a"), copyWithoutTxn}, {}, {"~1"}, {"a", "~1"}, {"a", "$1"}}}},
      {"a new message after the echo, then the copy",
       {server("a"), echo("1")},
       {{{server("a"), echo("1"), server("c")}, {{2, 0, {"c"}}}, {}, {"a", "~1", "c"}, {"a", "~1", "c"}},
        {{server("a"), server("$1", "1"), server("c")}, {}, {"~1"}, {"a", "~1", "c"}, {"a", "$1", "c"}}}},
      {"a restarting sync keeps the waiting echo and replaces the rest",
       {server("a"), server("b"), echo("1")},
       {{{echo("1"), server("x"), server("y")}, {{0, 2, {}}, {1, 0, {"x", "y"}}}, {}, {"~1", "x", "y"}, {"~1", "x", "y"}}}},
      {"a restarting sync that carries the echo's copy",
       {server("a"), server("b"), echo("1")},
       {{{server("$1", "1"), server("x"), server("y")},
         {{0, 2, {}}, {1, 0, {"x", "y"}}},
         {"~1"},
         {"~1", "x", "y"},
         {"$1", "x", "y"}}}},
      {"history paged in above a waiting echo",
       {server("a"), echo("1")},
       {{{server("p"), server("q"), server("a"), echo("1")}, {{0, 0, {"p", "q"}}}, {}, {"p", "q", "a", "~1"},
         {"p", "q", "a", "~1"}}}},
      {"a failed echo sent again",
       {echo("1", true)},
       {{{echo("1")}, {}, {"~1"}, {"~1"}, {"~1"}}}},
      {"two echoes, the later one delivered first",
       {echo("1"), echo("2")},
       {{{echo("1"), server("$2", "2")}, {}, {"~2"}, {"~1", "~2"}, {"~1", "$2"}},
        {{server("$1", "1"), server("$2", "2")}, {}, {"~1"}, {"~1", "~2"}, {"$1", "$2"}}}},
      {"redaction, edit and reaction change the row in place",
       {server("a"), server("b")},
       {{{server("a"), redacted}, {}, {"b"}, {"a", "b"}, {"a", "b"}},
        {{server("a"), edited}, {}, {"b"}, {"a", "b"}, {"a", "b"}},
        {{server("a"), reacted}, {}, {"b"}, {"a", "b"}, {"a", "b"}},
        {{server("a"), reacted}, {}, {}, {"a", "b"}, {"a", "b"}}}},
  };
  for (const auto& sc : scenarios) {
    TimelineRows rows;
    rows.update(sc.start);
    SpliceRecorder rec(rows);
    for (size_t i = 0; i < sc.steps.size(); ++i) {
      const Step& step = sc.steps[i];
      rec.clear();
      rows.update(step.timeline);
      const std::string where = std::string(sc.name) + ", step " + std::to_string(i + 1);
      EXPECT_EQ(rec.splices, step.splices) << where << ": " << describe(rec.splices);
      EXPECT_EQ(rec.changed, step.changed) << where;
      EXPECT_EQ(rows.keys(), step.keys) << where;
      Keys ids;
      for (const auto& row : rows.rows()) ids.push_back(row.message.eventId);
      EXPECT_EQ(ids, step.eventIds) << where;
      // The rows hold what the room holds, not what it held when the row was made.
      for (size_t r = 0; r < rows.size() && r < step.timeline.size(); ++r)
        EXPECT_EQ(rows.at(r).message, step.timeline[r]) << where << ", row " << r;
    }
  }
}

TEST(TimelineRowsTest, AListenerThatGrowsTheTimelineWhileToldDoesNotChangeWhatTheRowsHold) {
  // A list may answer a splice at once by sending, which adds an echo to the very timeline being
  // read; a full vector then moves its messages elsewhere.
  Message edited = server("b", std::nullopt, "fixed");
  edited.edited = true;
  std::vector<Message> timeline{server("x"), server("a"), edited, server("y")};
  timeline.shrink_to_fit();
  const std::vector<Message> before = timeline;

  TimelineRows rows;
  rows.update(line("a b"));
  SpliceRecorder rec(rows);
  bool grown = false;
  Subscription grow = rows.spliced.listen([&](const TimelineSplice&) {
    if (grown) return;
    grown = true;
    timeline.push_back(echo("1"));
  });
  rows.update(timeline);
  ASSERT_TRUE(grown);
  EXPECT_EQ(rows.keys(), keysOf("x a b y"));
  EXPECT_EQ(rec.changed, keysOf("b"));
  for (size_t r = 0; r < before.size(); ++r) EXPECT_EQ(rows.at(r).message, before[r]) << "row " << r;

  // The message the listener added comes with the next update.
  rows.update(timeline);
  EXPECT_EQ(rows.keys(), keysOf("x a b y ~1"));
  EXPECT_EQ(rows.at(4).message, timeline[4]);
}

TEST(TimelineRowsTest, FindsARowByTheEventItHoldsOrByItsKey) {
  TimelineRows rows;
  rows.update({server("a"), echo("1"), echo("2")});
  rows.update({server("a"), server("$1", "1"), echo("2")});
  EXPECT_EQ(rows.find("a"), 0u);
  EXPECT_EQ(rows.find("$1"), 1u);  // a reply to my delivered message
  EXPECT_EQ(rows.find("~1"), 1u);  // the key the list knows it by
  EXPECT_EQ(rows.find("~2"), 2u);
  EXPECT_EQ(rows.find("$missing"), std::nullopt);
}

TEST(TimelineRowsTest, ResetReplacesEveryRowInOneSplice) {
  TimelineRows rows;
  SpliceRecorder rec(rows);
  rows.reset({});
  EXPECT_TRUE(rec.splices.empty());  // nothing was shown and nothing will be

  rows.reset(line("a b"));
  rows.update({server("a"), server("b"), echo("1")});
  rec.clear();
  // Another room object with overlapping ids: no row of the old one is carried over.
  rows.reset({server("b"), server("$1", "1"), server("c"), server("c")});
  EXPECT_EQ(rec.splices, (Splices{{0, 3, {"b", "$1", "c"}}})) << describe(rec.splices);
  EXPECT_TRUE(rec.changed.empty());

  rec.clear();
  rows.reset({});
  EXPECT_EQ(rec.splices, (Splices{{0, 3, {}}}));
  EXPECT_TRUE(rows.empty());
}

}  // namespace
}  // namespace tolvek
