// Fast documents: their views read every value as the Boost view of the same text does, and a
// text the fast parser would read otherwise is parsed by parseJsonDocument instead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fast_json.h"
#include "base/json_document.h"

namespace tolvek {
namespace {

// Everything a reader can tell of a value, as text.
template <typename View>
std::string readings(View v) {
  auto opt = [](const auto& o) { return o ? std::to_string(*o) : std::string("-"); };
  std::string out = std::string(v ? "present" : "absent") + (v.isNull() ? " null" : "") + (v.isBool() ? " bool" : "") +
                    (v.isString() ? " string" : "") + (v.isNumber() ? " number" : "") +
                    (v.isObject() ? " object" : "") + (v.isArray() ? " array" : "");
  out += " s=" + v.asString().value_or("-") + " i=" + opt(v.asInt()) + " w=" + opt(v.asWholeNumber()) +
         " t=" + opt(v.asTruncatedInt()) + " n=" + opt(v.asNumber()) + " b=" + opt(v.boolean()) +
         " size=" + std::to_string(v.size());
  out += " strings=";
  for (const auto& s : v.strings()) out += s + ",";
  out += " keys=";
  for (const auto [key, value] : v.entries()) out += std::string(key) + ":" + (value.isObject() ? "{}" : "") + ",";
  out += " first=" + std::string(v.front() ? "yes" : "no") + " typeIs=" + (v.typeIs("m.x") ? "yes" : "no");
  return out;
}

TEST(FastJson, ViewsReadEveryValueAsTheBoostViewDoes) {
  const std::string text =
      R"({"s":"olá \"q\" \u00e9 \ud83d\ude00","empty":"","nul":"a\u0000b","t":true,"f":false,"n":null,)"
      R"("zero":0,"neg":-0,"max":9223372036854775807,"min":-9223372036854775808,"big":9223372036854775808,)"
      R"("top":18446744073709551615,"list":["a",1,"b",null,{"x":1},[]],"none":[],)"
      R"("obj":{"type":"m.x","k1":{"deep":[[["z"]]]},"k2":[true]},"e":{}})";
  const FastJsonDocument fast = parseFastJsonDocument(text);
  ASSERT_TRUE(fast.fast());
  const JsonDocument boost = parseJsonDocument(text);
  const JsonView b(boost.root());
  fast.visit([&](auto f) {
    EXPECT_EQ(readings(f), readings(b));
    for (const char* key : {"s", "empty", "nul", "t", "f", "n", "zero", "neg", "max", "min", "big", "top", "list",
                            "none", "obj", "e", "missing"}) {
      SCOPED_TRACE(key);
      EXPECT_EQ(readings(f.field(key)), readings(b.field(key)));
      EXPECT_EQ(f.optStringView(key), b.optStringView(key));
      EXPECT_EQ(readings(f.optObject(key)), readings(b.optObject(key)));
      EXPECT_EQ(readings(f.optArray(key)), readings(b.optArray(key)));
      EXPECT_EQ(f.contains(key), b.contains(key));
    }
    EXPECT_EQ(readings(f.field("obj").field("k1").field("deep").front().front()),
              readings(b.field("obj").field("k1").field("deep").front().front()));
    std::vector<std::string> fastItems, boostItems;
    for (auto item : f.optArray("list").items()) fastItems.push_back(readings(item));
    for (auto item : b.optArray("list").items()) boostItems.push_back(readings(item));
    EXPECT_EQ(fastItems, boostItems);
    EXPECT_EQ(toJson(f.toBoost()), toJson(boost.root()));
    EXPECT_EQ(toJson(f.field("obj").toBoost()), toJson(*field(boost.root(), "obj")));
  });
}

TEST(FastJson, TextsReadOtherwiseGoToTheBoostParseAndFailAsItFails) {
  std::string deep = "{\"a\":" + std::string(300, '[') + std::string(300, ']') + "}";
  std::string tooDeep = "{\"a\":" + std::string(700, '[') + std::string(700, ']') + "}";
  std::string manyKeys = "{";
  for (int i = 0; i < 40; ++i) manyKeys += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  const std::string manyRepeated = manyKeys + "\"k7\":true}";
  manyKeys += "\"last\":1}";
  struct Case {
    std::string text;
    bool fast;
    bool refused = false;  // by the fast parser itself (not only read otherwise)
  };
  const Case cases[] = {
      {R"({"a":1,"b":[true,null]})", true},
      {manyKeys, true},
      {R"({"a":1.5})", false},
      {R"({"a":[1e2]})", false},
      {R"({"a":18446744073709551616})", false, true},
      {R"({"a":-9223372036854775809})", false, true},
      {R"({"a":1,"a":2})", false},
      {R"({"o":{"x":1,"y":2,"x":3}})", false},
      {manyRepeated, false},
      {R"({"a":"\ud800"})", false, true},
      {R"({"a":"\udc00x"})", false, true},
      {deep, false, true},
      {tooDeep, false, true},
      // Keys alike in length and in their first eight bytes, or in all of a short key's bytes.
      {R"({"abcdefghX":1,"abcdefghY":2,"a":3,"b":4,"":5})", true},
      {R"({"x":0,"abcdefghijk":1,"abcdefghijk":2})", false},
      {R"({"ab":1,"c":2,"ab":3})", false},
      {R"({"":1,"":2})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    const std::string expected = toJson(parseJsonDocument(c.text).root());
    const FastJsonDocument doc = parseFastJsonDocument(c.text);
    EXPECT_EQ(doc.fast(), c.fast);
    EXPECT_EQ(doc.visit([](auto root) { return toJson(root.toBoost()); }), expected);
    // A body parsed where it lies, with room past its end and without; refused sees only what
    // the fast parser cannot read at all.
    for (const bool room : {true, false}) {
      std::string body = c.text;
      if (room) body.reserve(body.size() + 4096);
      else body.shrink_to_fit();
      bool askedRefused = false;
      const FastJsonDocument fromBody = parseFastJsonBody(std::move(body), [&](std::string_view) { askedRefused = true; });
      EXPECT_EQ(fromBody.fast(), c.fast);
      EXPECT_EQ(askedRefused, c.refused);
      EXPECT_EQ(fromBody.visit([](auto root) { return toJson(root.toBoost()); }), expected);
    }
  }
  auto errorOf = [](auto parse) {
    try {
      parse();
    } catch (const FormatError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  for (const std::string bad : {"", "{", "{\"a\":}", "{} x", "{\"a\":\"\xff\"}", "[1,]"}) {
    const std::string boostError = errorOf([&] { parseJsonDocument(bad); });
    EXPECT_FALSE(boostError.empty()) << bad;
    EXPECT_EQ(errorOf([&] { parseFastJsonDocument(bad); }), boostError) << bad;
    EXPECT_EQ(errorOf([&] { parseFastJsonBody(bad); }), boostError) << bad;
    // A refused text goes to refused first, which may throw in the parse's place.
    std::string seen;
    EXPECT_EQ(errorOf([&] {
                parseFastJsonBody(bad, [&](std::string_view text) {
                  seen = text;
                  if (text.find('\xff') != std::string_view::npos) throw FormatError("not UTF-8");
                });
              }),
              bad.find('\xff') != std::string::npos ? "not UTF-8" : boostError)
        << bad;
    EXPECT_EQ(seen, bad);
  }
}

// A text of megabytes (as a big first sync is): one real or one repeated key sends it to the
// other parser wherever it lies, in the outer levels, in a room's events, or in the room ids.
TEST(FastJson, ALargeTextReadOtherwiseAnywhereGoesToTheBoostParse) {
  constexpr int kRooms = 4000;
  auto room = [](int r, std::string_view fault) {
    std::string out = "{\"timeline\":{\"events\":[";
    for (int e = 0; e < 8; ++e) {
      if (e) out += ',';
      out += "{\"type\":\"m.room.message\",\"event_id\":\"$" + std::to_string(r) + "_" + std::to_string(e) +
             "\",\"origin_server_ts\":" + std::to_string(1700000000000 + e) +
             ",\"content\":{\"msgtype\":\"m.text\",\"body\":\"texto\"";
      if (e == 5) out += fault;
      out += "},\"unsigned\":{\"age\":12}}";
    }
    return out + "],\"limited\":false},\"unread_notifications\":{\"notification_count\":1}}";
  };
  // fault goes into room faultAt; outer into the root object.
  auto text = [&](int faultAt, std::string_view fault, std::string_view outer) {
    std::string out = "{\"next_batch\":\"s1\",\"rooms\":{\"join\":{";
    for (int r = 0; r < kRooms; ++r) {
      if (r) out += ',';
      out += "\"!r" + std::to_string(r) + ":x\":" + room(r, r == faultAt ? fault : "");
    }
    return out + "}}" + std::string(outer) + "}";
  };
  struct Case {
    const char* what;
    std::string text;
    bool fast;
  };
  const Case cases[] = {
      {"none", text(-1, "", ""), true},
      {"a real in the first room", text(0, ",\"n\":0.5", ""), false},
      {"a real in a middle room", text(kRooms / 2, ",\"n\":0.5", ""), false},
      {"a real in the last room", text(kRooms - 1, ",\"n\":1e3", ""), false},
      {"a repeated key in a room early on", text(kRooms / 4, ",\"body\":\"outro\"", ""), false},
      {"a repeated key in the last room", text(kRooms - 1, ",\"msgtype\":\"m.notice\"", ""), false},
      {"a repeated room id", [&] {
         std::string t = text(-1, "", "");
         const std::string_view from = "\"!r3000:x\"";
         t.replace(t.find(from), from.size(), "\"!r17:x\"");
         return t;
       }(),
       false},
      {"a repeated key at the root", text(-1, "", ",\"rooms\":{}"), false},
      {"a real at the root", text(-1, "", ",\"version\":1.5"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.text.size(), 3'000'000u);
    const FastJsonDocument doc = parseFastJsonBody(std::string(c.text));
    EXPECT_EQ(doc.fast(), c.fast);
    if (c.fast) continue;
    // Compared whole, not printed: the texts are megabytes long.
    EXPECT_TRUE(doc.visit([](auto root) { return toJson(root.toBoost()); }) == toJson(parseJsonDocument(c.text).root()))
        << "read as the Boost parse reads it";
  }
}

// The parser's buffers go back to a pool when a document goes and serve the next parse; documents
// held at once each keep their own.
TEST(FastJson, DocumentsHeldTogetherKeepTheirOwnValues) {
  std::vector<FastJsonDocument> held;
  for (int i = 0; i < 4; ++i) held.push_back(parseFastJsonDocument("{\"n\":" + std::to_string(i) + "}"));
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(held[i].fast());
    EXPECT_EQ(held[i].visit([](auto root) { return root.optInt("n"); }), i);
  }
  held.clear();
  const FastJsonDocument again = parseFastJsonDocument(R"({"n":"again"})");
  EXPECT_EQ(again.visit([](auto root) { return root.optString("n"); }), "again");
}

}  // namespace
}  // namespace tolvek
