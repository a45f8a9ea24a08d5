#include <malloc.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/json_document.h"
#include "base/regex.h"
#include "base/text.h"

using namespace tolvek;

TEST(Json, WritesStoredFormatPrinting) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"b":1,"a":3.0,"c":0.125})", R"({"b":1,"a":3.0,"c":0.125})"},
      {R"([1e21,1e-7,-2.5,100.0,0.000001])", R"([1e+21,1e-7,-2.5,100.0,0.000001])"},
      {R"({"s":"a\"b\\c\n\u0001é"})", R"({"s":"a\"b\\c\n\u0001é"})"},
      {R"([true,false,null,[],{}])", R"([true,false,null,[],{}])"},
      {R"(18446744073709551615)", R"(18446744073709551615)"},
  };
  for (const auto& c : cases) EXPECT_EQ(toJson(parseJson(c.in)), c.out) << c.in;
  EXPECT_EQ(toJson(parseJsonLarge(R"({"z":[1,2.5]})")), R"({"z":[1,2.5]})");
}

TEST(Json, ReadingRulesKeepIntegersApartFromReals) {
  Json v = parseJson(R"({"i":3,"r":3.0,"f":3.5,"s":"x","b":true,"l":["a",1,"b"]})");
  EXPECT_EQ(optInt(v, "i"), 3);
  EXPECT_EQ(optInt(v, "r"), std::nullopt);
  EXPECT_EQ(optWholeNumber(v, "r"), 3);
  EXPECT_EQ(optWholeNumber(v, "f"), std::nullopt);
  EXPECT_EQ(optString(v, "i"), std::nullopt);
  EXPECT_EQ(optString(v, "s"), "x");
  EXPECT_EQ(optBool(v, "b"), true);
  EXPECT_EQ(optNumber(v, "i"), 3.0);
  EXPECT_EQ(stringList(v, "l"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(optString(parseJson("[1]"), "s"), std::nullopt);
  EXPECT_THROW(parseJson("{nope"), FormatError);
  EXPECT_FALSE(tryParseJson("").has_value());
}

// Readers that answer a pointer or a view read an object in place: an object passed to the forms
// that take any value would be copied, and the answer would point into the copy, gone at the end of
// the statement.
TEST(Json, PointerReadersOfAnObjectPointIntoThatObject) {
  const Json v = parseJson(R"({"o":{"k":1},"a":[1],"s":"text"})");
  const JsonObject& o = v.as_object();
  EXPECT_EQ(field(o, "o"), o.if_contains("o"));
  EXPECT_EQ(optObject(o, "o"), &o.at("o").as_object());
  EXPECT_EQ(optArray(o, "a"), &o.at("a").as_array());
  EXPECT_EQ(optStringView(o, "s")->data(), o.at("s").as_string().data());
  EXPECT_EQ(field(o, "none"), nullptr);
  EXPECT_EQ(optObject(o, "a"), nullptr);
  EXPECT_EQ(optArray(o, "o"), nullptr);
  EXPECT_EQ(optStringView(o, "o"), std::nullopt);
}

// Server numbers that become integers: a real is cut towards zero, and what an int64 cannot hold
// reads as none instead of reaching a cast (1e30, 1e400 read as infinity, 2^64 - 1).
TEST(Json, TruncatedIntegersStayInRange) {
  struct Case {
    const char* json;
    std::optional<int64_t> want;
  } cases[] = {
      {"7", 7},
      {"-7.9", -7},
      {"7.9", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9.1e18", 9100000000000000000},
      {"9.3e18", std::nullopt},
      {"-1e30", std::nullopt},
      {"1e30", std::nullopt},
      {"1e400", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {R"("5")", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asTruncatedInt(parseJson(c.json)), c.want) << c.json;
    EXPECT_EQ(optTruncatedInt(parseJson(std::string(R"({"n":)") + c.json + "}"), "n"), c.want) << c.json;
  }
}

// U+0000 is well-formed UTF-8; bytes that are not UTF-8 stay refused around it.
TEST(Text, Utf8CheckTakesNulAndRefusesBrokenBytesAroundIt) {
  using namespace std::string_literals;
  EXPECT_TRUE(isValidUtf8("a\0b"s));
  EXPECT_TRUE(isValidUtf8("\0\0é\0"s));
  EXPECT_TRUE(isValidUtf8(""));
  EXPECT_FALSE(isValidUtf8("a\0\xff"s));
  EXPECT_FALSE(isValidUtf8("\xc3\0\xa9"s));  // a sequence cut by the NUL
}

TEST(Json, StringListsBothWaysAndEventTypes) {
  const std::vector<std::string> ids{"!b:s", "!a:s", "!b:s"};
  EXPECT_EQ(toJson(Json(jsonStrings(ids))), R"(["!b:s","!a:s","!b:s"])");
  EXPECT_EQ(toJson(Json(jsonStrings(std::set<std::string>{"z", "y"}))), R"(["y","z"])");
  EXPECT_TRUE(jsonStrings(std::vector<std::string>{}).empty());
  EXPECT_EQ(stringsOf(parseJson(R"(["a",1,null,"b"])").as_array()), (std::vector<std::string>{"a", "b"}));

  struct Case {
    const char* event;
    bool isMember;
  };
  const Case cases[] = {
      {R"({"type":"m.room.member"})", true},
      {R"({"type":"m.room.message"})", false},
      {R"({"type":"m.room.member.extra"})", false},
      {R"({"type":7})", false},
      {R"({"content":{}})", false},
      {R"(["m.room.member"])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(eventTypeIs(parseJson(c.event), "m.room.member"), c.isMember) << c.event;
}

namespace {
// Arrays nested n deep around inner.
std::string nested(size_t n, std::string_view inner = "") {
  return std::string(n, '[') + std::string(inner) + std::string(n, ']');
}
// How many arrays are nested at v, and what the innermost holds.
std::pair<size_t, Json> arrayDepth(const Json& v) {
  size_t n = 0;
  const Json* at = &v;
  while (at->is_array() && at->as_array().size() == 1) {
    ++n;
    at = &at->as_array()[0];
  }
  return {n, *at};
}
}  // namespace

// A server passes on events as deep as their 64 KiB allow; one of them must not make the whole
// answer unreadable. What nests deeper than kJsonMaxDepth is read as null; the rest reads as sent.
TEST(Json, ReadsAnyDepthAndDropsWhatNestsTooDeep) {
  const std::string deep = R"({"a":1,"deep":)" + nested(30000) + R"(,"b":"x]"})";
  const std::string exact = R"({"deep":)" + nested(kJsonMaxDepth - 1, "1") + "}";
  for (auto parse : {parseJson, parseJsonLarge, +[](std::string_view t) { return *tryParseJson(t); },
                     +[](std::string_view t) { return Json(parseJsonDocument(t).root(), {}); }}) {
    Json v = parse(deep);
    EXPECT_EQ(optInt(v, "a"), 1);
    EXPECT_EQ(optString(v, "b"), "x]");
    auto [levels, innermost] = arrayDepth(*field(v, "deep"));
    EXPECT_EQ(levels + 1, kJsonMaxDepth) << "the root object counts as a level";
    EXPECT_TRUE(innermost.is_null());
    // What was read copies and prints like any other value.
    Json copy = v;
    EXPECT_EQ(toJson(copy), R"({"a":1,"deep":)" + nested(kJsonMaxDepth - 1, "null") + R"(,"b":"x]"})");

    // Exactly as deep as allowed: read whole.
    auto [exactLevels, exactInner] = arrayDepth(*field(parse(exact), "deep"));
    EXPECT_EQ(exactLevels, kJsonMaxDepth - 1);
    EXPECT_EQ(exactInner, Json(1));
  }
  // Strings are not nesting, inside what is dropped or outside it.
  const std::string brackets(30000, '[');
  EXPECT_EQ(optString(parseJson(R"({"s":")" + brackets + R"("})"), "s"), brackets);
  EXPECT_EQ(optString(parseJson(R"({"d":)" + nested(30000, R"("]\"}]")") + R"(,"s":"ok"})"), "s"), "ok");

  // What is dropped must still be whole: brackets that do not pair up, a string without end, a
  // document cut off.
  for (const std::string& bad : {std::string(30000, '[') + std::string(30000, '}'),
                                 nested(30000, R"("no end)"), std::string(30000, '['),
                                 R"({"a":)" + nested(30000) + "]"}) {
    EXPECT_THROW(parseJson(bad), FormatError) << bad.substr(0, 8);
    EXPECT_THROW(parseJsonLarge(bad), FormatError) << bad.substr(0, 8);
    EXPECT_THROW(parseJsonDocument(bad), FormatError) << bad.substr(0, 8);
    EXPECT_FALSE(tryParseJson(bad).has_value());
  }
}

TEST(Text, Utf16CountsAndCutsWithoutSplittingCodePoints) {
  const std::string s = "a😀é";  // 1 + 2 + 1 units
  EXPECT_EQ(utf16Length(s), 4u);
  EXPECT_EQ(utf16Prefix(s, 1), "a");
  EXPECT_EQ(utf16Prefix(s, 2), "a");  // would split the pair
  EXPECT_EQ(utf16Prefix(s, 3), "a😀");
  EXPECT_EQ(utf16Prefix(s, 10), s);
  EXPECT_EQ(fromUtf16(toUtf16(s)), s);
  EXPECT_EQ(trimmed("\u00a0 oi \n"), "oi");
}

TEST(Text, PercentEncodingKeepsIdsInOneSegment) {
  EXPECT_EQ(encodePathSegment("!room:example.org"), "!room:example.org");
  EXPECT_EQ(encodePathSegment("#sala:server"), "%23sala:server");
  EXPECT_EQ(encodePathSegment("a/b?c#d%e"), "a%2Fb%3Fc%23d%25e");
  EXPECT_EQ(encodePathSegment(".."), "%2E%2E");
  EXPECT_EQ(encodeQueryValue("a b&c=d"), "a%20b%26c%3Dd");
  EXPECT_EQ(percentDecode("a%2Fb%zz%4"), "a/b%zz%4");
  EXPECT_EQ(base64UrlEncode("!a:b"), "IWE6Yg==");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Text, PlaceholdersAreFilledInOnePass) {
  struct {
    const char* pattern;
    const char* filled;
  } cases[] = {
      {"{a} and {b}", "x and {a}"},       // a value is not searched again
      {"{a}{a}{b}", "xx{a}"},
      {"{c} {a", "{c} {a"},               // unknown names and unclosed braces stay
      {"{}{ab}{a}}", "{}{ab}x}"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fillPlaceholders(c.pattern, {{"a", "x"}, {"b", "{a}"}}), c.filled) << c.pattern;
}

TEST(Regex, AsciiWordBoundaryByDefaultAndReplacement) {
  Regex word(R"(\bfoo\b)");
  EXPECT_TRUE(word.contains("a foo b"));
  EXPECT_TRUE(word.contains("éfoo"));  // é is not an ASCII word character
  Regex uword(R"(\bfoo\b)", Regex::UnicodeClasses);
  EXPECT_FALSE(uword.contains("éfoo"));
  Regex lookbehind(R"((?<=://)([^/:@\s]+):([^@\s]+)@)");
  EXPECT_EQ(lookbehind.replaceAll("https://ana:pw@host/x", "$1:***@"), "https://ana:***@host/x");
  EXPECT_EQ(Regex("a*").findAll("baaab").size(), 4u);
  EXPECT_THROW(Regex("("), std::invalid_argument);
  EXPECT_TRUE(Regex("[a-z]+").fullMatch("abc"));
  EXPECT_FALSE(Regex("[a-z]+").fullMatch("abc1"));
}

// What a sync builds from a large document goes into heap room made before the parse; glibc must
// keep that room mapped afterwards instead of trimming it (a fresh page costs a fault each time).
TEST(Json, LargeDocumentsLeaveHeapRoomForWhatIsBuiltFromThem) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer brings its own allocator";
#else
  std::string text = "[";
  while (text.size() < 1024 * 1024) text += R"({"type":"m.room.message","content":{"body":"olá"}},)";
  text += "null]";
  {
    Json v = parseJsonLarge(text);
    ASSERT_TRUE(v.is_array());
    EXPECT_EQ(optString(*field(v.as_array().front(), "content"), "body"), "olá");
  }
  // Room for twice the text was made, and it is still free in the heap, not handed back.
  EXPECT_GE(mallinfo2().fordblks, 2 * text.size());
#endif
}

namespace {
// A sync-sized text (past the size from which large documents use a kept block) whose strings all
// read fill.
std::string largeDocumentText(const std::string& fill) {
  std::string text = R"({"first":")" + fill + R"(","items":[)";
  while (text.size() < 512 * 1024) text += R"({"type":"m.room.message","content":{"body":")" + fill + R"("}},)";
  return text + "null]}";
}
}  // namespace

// A document reads as parseJsonLarge reads, keeps its values through moves, and gives its block
// back the moment it goes: the next large document is built in the same memory.
TEST(JsonDocument, ReadsLikeTheSharedParseAndFreesItsBlockWhenItGoes) {
  for (const std::string& text : {largeDocumentText("olá"), std::string(R"({"first":"olá","items":[1,2.5,null]})")}) {
    std::vector<JsonDocument> held;
    held.push_back(parseJsonDocument(text));
    held.reserve(8);  // moves the document
    EXPECT_EQ(held.front().root(), parseJsonLarge(text)) << text.size();
    EXPECT_EQ(toJson(held.front().root()), toJson(parseJsonLarge(text))) << text.size();
  }

  const char* firstAt = nullptr;
  {
    JsonDocument a = parseJsonDocument(largeDocumentText("aaaa"));
    firstAt = field(a.root(), "first")->get_string().data();
  }
  // What the pool keeps is taken by the documents alive at once; the one just given back is among them.
  std::vector<JsonDocument> next;
  for (int i = 0; i < 3; ++i) next.push_back(parseJsonDocument(largeDocumentText("bbbb")));
  bool reused = false;
  for (const auto& d : next) {
    EXPECT_EQ(optString(d.root(), "first"), "bbbb");
    reused = reused || field(d.root(), "first")->get_string().data() == firstAt;
  }
  EXPECT_TRUE(reused) << "the block of a document that went was not given back";
}
