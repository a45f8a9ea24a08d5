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
  };
  const Case cases[] = {
      {R"({"a":1,"b":[true,null]})", true},
      {manyKeys, true},
      {R"({"a":1.5})", false},
      {R"({"a":[1e2]})", false},
      {R"({"a":18446744073709551616})", false},
      {R"({"a":-9223372036854775809})", false},
      {R"({"a":1,"a":2})", false},
      {R"({"o":{"x":1,"y":2,"x":3}})", false},
      {manyRepeated, false},
      {R"({"a":"\ud800"})", false},
      {R"({"a":"\udc00x"})", false},
      {deep, false},
      {tooDeep, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    const FastJsonDocument doc = parseFastJsonDocument(c.text);
    EXPECT_EQ(doc.fast(), c.fast);
    EXPECT_EQ(doc.visit([](auto root) { return toJson(root.toBoost()); }), toJson(parseJsonDocument(c.text).root()));
  }
  for (const std::string bad : {"", "{", "{\"a\":}", "{} x", "{\"a\":\"\xff\"}", "[1,]"}) {
    std::string fastError, boostError;
    try {
      parseFastJsonDocument(bad);
    } catch (const FormatError& e) {
      fastError = e.what();
    }
    try {
      parseJsonDocument(bad);
    } catch (const FormatError& e) {
      boostError = e.what();
    }
    EXPECT_FALSE(boostError.empty()) << bad;
    EXPECT_EQ(fastError, boostError) << bad;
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
