// The query syntax, the answer's reading and the snippet pieces.
#include <gtest/gtest.h>
#include <glib.h>

#include <string>
#include <vector>

#include "search/message_context.h"
#include "search/search_models.h"

namespace tolvek {
namespace {

// Local midnight through GLib, apart from the parser's own calendar arithmetic.
int64_t midnight(int y, int m, int d) {
  // GLib counts whole seconds here and the search filters milliseconds, hence the factor. GLib
  // returns null for a day that does not exist, so callers pass the real date even where the typed
  // one overflows.
  GDateTime* t = g_date_time_new_local(y, m, d, 0, 0, 0);
  const int64_t ms = g_date_time_to_unix(t) * 1000;
  g_date_time_unref(t);
  return ms;
}

TEST(SearchQuery, OperatorsFreeWordsAndDates) {
  struct Case {
    std::string typed;
    // Fields not named in a case keep their defaults, so a case also states which operators must
    // not have been recognised.
    SearchInput want;
  };
  // Overflowing dates roll on: month 13 of 2026 is January 2027, and its day 45 is 14 February; 30
  // February 2026 becomes 2 March. With slashes the day comes first, so 1/2/2026 is 1 February.
  // One leading # is removed from a channel, and the value starts after the first colon, which
  // leaves @bob:tolvek.test whole.
  const std::vector<Case> cases = {
      {"relatório from:@ana has:foto antes:31/01/2026",
       {.text = "relatório", .from = "@ana", .before = midnight(2026, 1, 31), .has = "image"}},
      // Operators need a key and a value.
      {"from: :x x:", {.text = "from: :x x:"}},
      // Values that do not read stay words.
      {"before:ontem has:video", {.text = "before:ontem has:video"}},
      {"depois:2026-13-45 x", {.text = "x", .after = midnight(2027, 2, 14)}},
      // Keys without case, values with theirs.
      {"FROM:Ana Tem:MÍDIA", {.from = "Ana", .has = "media"}},
      {"antes:2026-02-30", {.before = midnight(2026, 3, 2)}},
      {"after:1/2/2026 em:#geral", {.channel = "geral", .after = midnight(2026, 2, 1)}},
      {"in:##dupla", {.channel = "#dupla"}},
      // A later operator of a kind replaces the earlier one.
      {"de:ana de:bia ok", {.text = "ok", .from = "bia"}},
      // Unknown keys, such as an address's scheme, are words; blanks collapse.
      {"  veja   https://a.example/x\tagora ", {.text = "veja https://a.example/x agora"}},
      {"tem:links arquivo:x", {.text = "arquivo:x", .has = "link"}},
      {"from:@bob:tolvek.test", {.from = "@bob:tolvek.test"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    // The fields are compared one by one, so a failure names the field as well as the typed text.
    const SearchInput got = parseSearchInput(c.typed);
    EXPECT_EQ(got.text, c.want.text) << c.typed;
    EXPECT_EQ(got.from, c.want.from) << c.typed;
    EXPECT_EQ(got.channel, c.want.channel) << c.typed;
    EXPECT_EQ(got.before, c.want.before) << c.typed;
    EXPECT_EQ(got.after, c.want.after) << c.typed;
    EXPECT_EQ(got.has, c.want.has) << c.typed;
  }
}

TEST(SearchQuery, HitsAndPagesReadTheirFieldsAndFailOnAWrongType) {
  const Json page = parseJson(R"({"results":[
      {"kind":"message","sender":"@a:h","ts":1700.9,"snippet":"x","event_id":"$e","room_id":"!r","msgtype":"m.text"},
      {"kind":"post","author":"@b:h","post_id":7,"title":"T","community_id":3},
      {"kind":"comment","post_id":7,"comment_id":9},
      {"kind":"other"}, 5, "skip"],
    "next":"t2"})");
  const SearchPage p = SearchPage::fromJson(page.as_object());
  // Six entries give four hits: the number 5 and the string "skip" are passed over because they
  // are not objects.
  ASSERT_EQ(p.hits.size(), 4u);
  EXPECT_EQ(p.next, "t2");
  EXPECT_EQ(p.hits[0].key(), "m:$e");
  // Fractions are cut off, not rounded: 1700.9 reads as 1700.
  EXPECT_EQ(p.hits[0].ts, 1700);
  EXPECT_EQ(p.hits[0].roomId, "!r");
  EXPECT_EQ(p.hits[1].kind, SearchHitKind::post);
  // A post names its writer under "author", which lands in the same field as a message's sender.
  EXPECT_EQ(p.hits[1].sender, "@b:h");
  EXPECT_EQ(p.hits[1].title, "T");
  EXPECT_EQ(p.hits[1].key(), "p:7");
  EXPECT_EQ(p.hits[2].key(), "c:9");
  // An unknown kind is read as a message. Without an event id its key is built with the word null,
  // and the absent sender becomes an empty string.
  EXPECT_EQ(p.hits[3].kind, SearchHitKind::message);
  EXPECT_EQ(p.hits[3].key(), "m:null");
  EXPECT_EQ(p.hits[3].sender, "");
  // A missing list counts as no hits, while a list of the wrong type fails, as the first case
  // below shows.
  EXPECT_TRUE(SearchPage::fromJson(JsonObject{}).hits.empty());

  // One field of the wrong type fails the whole page, and the failure names the field.
  const std::vector<std::pair<std::string, std::string>> wrong = {
      {R"({"results":{}})", "results"},
      {R"({"results":[],"next":4})", "next"},
      {R"({"results":[{"event_id":"$1"},{"ts":"yesterday"}]})", "ts"},
      {R"({"results":[{"sender":1}]})", "sender"},
      {R"({"results":[{"post_id":"7"}]})", "post_id"},
      {R"({"results":[{"msgtype":2}]})", "msgtype"},
      {R"({"results":[{"community_id":"c"}]})", "community_id"},
  };
  for (const auto& [text, field] : wrong) {
    try {
      // The parsed document is a temporary that lives until the end of this statement, which is
      // long enough because the result is not kept.
      SearchPage::fromJson(parseJson(text).as_object());
      ADD_FAILURE() << "read without failing: " << text;
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(field), std::string::npos) << e.what();
    }
  }
}

TEST(SearchQuery, SnippetPieces) {
  // The marks the server puts around a matched word. They decide where a piece starts and whether
  // it is highlighted, and a pair of them does not appear in the pieces.
  const std::string open = "\xEE\x80\x80", close = "\xEE\x80\x81";
  struct Case {
    std::string snippet;
    std::vector<SnippetPiece> want;
  };
  // An opening mark without its end highlights the rest of the text, and a closing mark without a
  // beginning stays in the text as it is. Nothing between two marks still gives an empty
  // highlighted piece, but no empty piece is made before a mark at the start.
  const std::vector<Case> cases = {
      {"", {}},
      {"plain", {{"plain", false}}},
      {"a " + open + "word" + close + " b", {{"a ", false}, {"word", true}, {" b", false}}},
      {open + "start" + close, {{"start", true}}},
      {open + close + "x", {{"", true}, {"x", false}}},
      {"tail " + open + "unclosed", {{"tail ", false}, {"unclosed", true}}},
      {"stray " + close + " end", {{"stray " + close + " end", false}}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitSnippet(c.snippet), c.want) << c.snippet;
}

TEST(MessageContext, LinesRunOldestFirstWithOnlyTextMessagesAndOneTarget) {
  // The earlier events arrive newest first (30, then 10) and have to be turned round. The
  // membership event and the message with an empty body drop out. An image counts through its
  // body, and a missing sender or time reads as an empty string or 0.
  const Json answer = parseJson(R"({
    "events_before":[
      {"type":"m.room.message","sender":"@b:h","origin_server_ts":30,"content":{"body":"third"}},
      {"type":"m.room.member","sender":"@b:h","content":{"membership":"join"}},
      {"type":"m.room.message","sender":"@a:h","origin_server_ts":10,"content":{"body":"first"}}],
    "event":{"type":"m.room.message","sender":"@a:h","origin_server_ts":40.7,"content":{"msgtype":"m.image","body":"cat.png"}},
    "events_after":[
      {"type":"m.room.message","content":{"body":""}},
      {"type":"m.room.message","content":{"body":"no sender"}}]})");
  const std::vector<ContextLine> want = {
      {"@a:h", 10, "first", false},
      {"@b:h", 30, "third", false},
      {"@a:h", 40, "cat.png", true},
      {"", 0, "no sender", false},
  };
  EXPECT_EQ(contextLinesFrom(answer.as_object()), want);

  // A target that is no message leaves the list without a highlighted line.
  const Json state = parseJson(R"({"event":{"type":"m.room.topic","content":{"topic":"x"}},
    "events_after":[{"type":"m.room.message","sender":"@a:h","content":{"body":"after"}}]})");
  const auto lines = contextLinesFrom(state.as_object());
  ASSERT_EQ(lines.size(), 1u);
  // The neighbour that remains must not take over the highlight from the dropped target.
  EXPECT_FALSE(lines[0].target);

  // A field that is absent gets a default, but one of the wrong type throws: here both lists, then
  // a sender that is a number and a time that is a string.
  for (const char* bad : {R"({"events_before":{}})", R"({"events_after":"x"})",
                          R"({"event":{"type":"m.room.message","sender":5,"content":{"body":"b"}}})",
                          R"({"events_after":[{"type":"m.room.message","origin_server_ts":"1","content":{"body":"b"}}]})"}) {
    EXPECT_THROW(contextLinesFrom(parseJson(bad).as_object()), FormatError) << bad;
  }
}

}  // namespace
}  // namespace tolvek
