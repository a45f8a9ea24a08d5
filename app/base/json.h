// JSON values (Boost.JSON), the reading rules the program uses everywhere, and a writer whose
// output matches our stored formats byte for byte: compact, keys in insertion order, reals
// printed in their shortest round-trip form with ".0" kept on whole values ("3.0", "0.125",
// "1e+21"), non-ASCII left as UTF-8, control characters escaped.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

namespace tolvek {

using Json = boost::json::value;
using JsonObject = boost::json::object;
using JsonArray = boost::json::array;

// Thrown when a text is not JSON or a document does not have the expected shape.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Documents are read to any depth, but values nest at most kJsonMaxDepth levels (the outermost
// array or object is level 1): each array or object that opens deeper is read as null, and the
// rest of the document as it stands. The parser recurses once per level, and a server passes on
// events nested as deep as their 64 KiB allow (32,768 levels), more than a thread's stack can
// take; no reader of ours looks that deep. What is dropped is still checked for paired brackets
// and whole strings.
inline constexpr size_t kJsonMaxDepth = 512;

// Parses text; throws FormatError when it is not one JSON document.
Json parseJson(std::string_view text);
// Parses a large document (a sync body, a room file) into a monotonic arena that the returned
// value keeps alive. Same results as parseJson, several times faster on big inputs.
// Texts from 256 KiB on (sync bodies) are parsed into a block that is kept for the next such
// parse once the value is gone (mapped once, sized from the text, never handed back to the
// system while kept).
Json parseJsonLarge(std::string_view text);
// The size of the block parseJsonLarge keeps for a text of this size; 0 below 256 KiB.
size_t jsonKeptArenaBytes(size_t textSize);
// Like parseJson but gives none instead of throwing.
std::optional<Json> tryParseJson(std::string_view text);

// Compact JSON text of v in our stored formats' printing.
std::string toJson(const Json& v);
// The printing of one real number ("3.0", "0.125", "1e+21", "NaN" never appears: non-finite
// values are written as null).
std::string formatDouble(double d);
// A JSON string literal with its quotes.
std::string jsonQuote(std::string_view s);

// Reading rules. Each takes an object (or anything; a non-object gives none) and a key.
//  - optString: the value when it is a string, else none.
//  - optInt: an integer (signed or unsigned within int64 range), else none; a real is not an int.
//  - optNumber: any number as double.
//  - optBool: a boolean, else none.
//  - optObject / optArray: pointers into v, or nullptr.
const Json* field(const Json& v, std::string_view key);
std::optional<std::string> optString(const Json& v, std::string_view key);
// The same without a copy, for values that are only compared or read on the spot: the view
// points into v.
std::optional<std::string_view> optStringView(const Json& v, std::string_view key);
std::optional<int64_t> optInt(const Json& v, std::string_view key);
// An integer, or a real that holds a whole value (3.0 reads as 3). For fields where the
// writer may have used either.
std::optional<int64_t> optWholeNumber(const Json& v, std::string_view key);
std::optional<double> optNumber(const Json& v, std::string_view key);
std::optional<bool> optBool(const Json& v, std::string_view key);
const JsonObject* optObject(const Json& v, std::string_view key);
const JsonArray* optArray(const Json& v, std::string_view key);
// The readers that point into their argument, for an object itself: given to the Json forms, an
// object would be copied into a temporary value and the answer would point into that copy.
const Json* field(const JsonObject& o, std::string_view key);
std::optional<std::string_view> optStringView(const JsonObject& o, std::string_view key);
const JsonObject* optObject(const JsonObject& o, std::string_view key);
const JsonArray* optArray(const JsonObject& o, std::string_view key);

// The string form of a value when it is a string.
std::optional<std::string> asString(const Json& v);
std::optional<int64_t> asInt(const Json& v);
std::optional<int64_t> asWholeNumber(const Json& v);
// An integer, or a real cut towards zero; none for anything else and for numbers an int64 cannot
// hold (a real beyond +-9.2e18, infinity, an unsigned above INT64_MAX). Server numbers that
// become integers are read through here or the readers above, never with a cast: converting an
// out-of-range real is undefined behaviour.
std::optional<int64_t> asTruncatedInt(const Json& v);
std::optional<int64_t> optTruncatedInt(const Json& v, std::string_view key);

// Strings of a list field, skipping entries that are not strings.
std::vector<std::string> stringList(const Json& v, std::string_view key);
// The same for a list itself.
std::vector<std::string> stringsOf(const JsonArray& list);
// A JSON list of the given strings, in their order.
template <typename Strings>
JsonArray jsonStrings(const Strings& items) {
  JsonArray out;
  for (const auto& s : items) out.emplace_back(std::string_view(s));
  return out;
}

// Whether an event (any object with a "type") has exactly this type.
bool eventTypeIs(const Json& event, std::string_view type);

inline std::string_view sv(const boost::json::string& s) { return {s.data(), s.size()}; }
// An object's key: without this a key would be copied into a temporary string first (and a view
// kept past the call would point into it).
inline std::string_view sv(boost::json::string_view s) { return {s.data(), s.size()}; }

}  // namespace tolvek
