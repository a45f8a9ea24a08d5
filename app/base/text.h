// Text helpers. Text is UTF-8 in memory; some rules count or cut in UTF-16 code units, and
// these helpers do it without ever splitting a code point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvek {

// A quick hash of a short text (an id, a key) for the tables that index texts in memory: a few
// multiplications per eight bytes, inline, where the library's hash is a call that costs several
// times more on ids of twenty-odd bytes. Not the same value as std::hash, and not kept anywhere.
inline size_t textHash(std::string_view s) {
  constexpr uint64_t kMul = 0xBF58476D1CE4E5B9ull;
  uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
  auto mix = [&](uint64_t word) {
    h = (h ^ word) * kMul;
    h ^= h >> 31;
  };
  auto load = [&](size_t at) {
    uint64_t word;
    std::memcpy(&word, s.data() + at, sizeof word);
    return word;
  };
  if (s.size() >= 8) {
    for (size_t i = 0; i + 8 < s.size(); i += 8) mix(load(i));
    mix(load(s.size() - 8));  // the last eight bytes, overlapping the words before
  } else {
    uint64_t word = 0;
    for (size_t k = 0; k < s.size(); ++k) word |= static_cast<uint64_t>(static_cast<unsigned char>(s[k])) << (8 * k);
    mix(word);
  }
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return static_cast<size_t>(h);
}

// Number of UTF-16 code units that s takes (a code point above U+FFFF counts two).
// Invalid UTF-8 bytes count one unit each.
size_t utf16Length(std::string_view s);
// The longest prefix of s that takes at most units UTF-16 code units, never splitting a code
// point (a surrogate pair that would be cut in half is left out whole).
std::string_view utf16Prefix(std::string_view s, size_t units);
// The UTF-16 code units of s (invalid bytes become U+FFFD).
std::u16string toUtf16(std::string_view s);
std::string fromUtf16(std::u16string_view s);
// Byte offset in s of the code unit index (clamped to s's end).
size_t utf16ToByteOffset(std::string_view s, size_t units);
// Code points of s (invalid bytes become U+FFFD).
std::vector<char32_t> codePoints(std::string_view s);
void appendUtf8(std::string& out, char32_t cp);
// Well-formed UTF-8; U+0000 (a NUL byte) counts as valid.
bool isValidUtf8(std::string_view s);

// ASCII-only case helpers (ids, keys, protocol texts).
std::string asciiLower(std::string_view s);
std::string asciiUpper(std::string_view s);
// Unicode lower case (through GLib), for names shown to people.
std::string unicodeLower(std::string_view s);
// Trims Unicode white space at both ends (what people would call blank).
std::string_view trim(std::string_view s);
std::string trimmed(std::string_view s);
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
std::vector<std::string> split(std::string_view s, std::string_view sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);
// The pattern with every "{name}" of a listed name replaced by its value, in one pass: a value
// is never searched for placeholders itself, and unlisted braces stay as they are.
std::string fillPlaceholders(std::string_view pattern,
                             std::initializer_list<std::pair<std::string_view, std::string_view>> values);

// Percent-encoding for one URL path segment or query value: everything but unreserved
// characters and, for segments, the Matrix id sigils that are legal there.
std::string encodePathSegment(std::string_view s);
std::string encodeQueryValue(std::string_view s);
std::string percentDecode(std::string_view s);

std::string base64Encode(std::string_view bytes);
std::string base64UrlEncode(std::string_view bytes);  // with padding, "-" and "_"
std::string toHex(std::string_view bytes);

// SHA-1 / SHA-256 digests (GLib), as lower-case hex.
std::string sha1Hex(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);

}  // namespace tolvek
