/*
 * Measures, cuts, converts, trims, escapes and hashes text held as bytes. The functions that
 * count, cut or trim by code point walk the text through decode, which moves its index forward by
 * at least one byte per call, so their loops end on malformed input too. As they share its rule
 * for bad bytes, the unit counts of utf16Length, utf16Prefix and toUtf16 agree. No function keeps
 * state between calls; utf16Prefix and trim return views into the caller's text, which must
 * outlive them.
 */
#include "base/text.h"

#include <algorithm>

#include <glib.h>

namespace tolvek {

namespace {
// Decodes one code point at s[i]; advances i. Invalid bytes give U+FFFD and advance one byte.
char32_t decode(std::string_view s, size_t& i) {
  // The caller must pass i below s.size(); the lead byte is read unchecked.
  auto c = static_cast<unsigned char>(s[i]);
  int len = 0;
  char32_t cp = 0;
  if (c < 0x80) {
    ++i;
    return c;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  // A sequence cut off by the end costs only its lead byte, and the rest is decoded again: a final
  // E2 82 gives two U+FFFD.
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Indexed by len: the smallest code point that needs that many bytes. C0 80 gives 0, below 0x80,
  // so this overlong form is refused.
  static const char32_t minFor[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < minFor[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}
}  // namespace

size_t utf16Length(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) n += decode(s, i) > 0xFFFF ? 2 : 1;
  return n;
}

std::string_view utf16Prefix(std::string_view s, size_t units) {
  size_t n = 0, i = 0;
  while (i < s.size()) {
    // Decodes on a copy of the index and commits it only if the whole code point fits. With units
    // 2, "a" before U+1F600 stops after the "a", since 1 + 2 exceeds 2.
    size_t j = i;
    size_t w = decode(s, j) > 0xFFFF ? 2 : 1;
    if (n + w > units) break;
    n += w;
    i = j;
  }
  return s.substr(0, i);
}

size_t utf16ToByteOffset(std::string_view s, size_t units) { return utf16Prefix(s, units).size(); }

std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  // The byte count is enough: no code point takes more UTF-16 units than UTF-8 bytes.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = decode(s, i);
    if (cp > 0xFFFF) {
      // U+1F600 leaves 0xF600, whose upper ten bits 0x3D give D83D and lower ten 0x200 give DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// Expects a Unicode scalar value and does not check; fromUtf16 replaces lone surrogates before it
// calls this.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string fromUtf16(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Reverses the split in toUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // index then skips the low half, which would otherwise count as a lone surrogate.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    appendUtf8(out, c);
  }
  return out;
}

std::vector<char32_t> codePoints(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) out.push_back(decode(s, i));
  return out;
}

bool isValidUtf8(std::string_view s) {
  // U+0000 is valid UTF-8 (JSON's "\u0000" decodes to it), but GLib's check refuses any NUL byte
  // within the length: check the runs between them.
  while (true) {
    const size_t nul = s.find('\0');
    const std::string_view run = s.substr(0, nul);
    if (!g_utf8_validate(run.data(), static_cast<gssize>(run.size()), nullptr)) return false;
    // Without a further NUL, the run just checked was the last one.
    if (nul == std::string_view::npos) return true;
    s.remove_prefix(nul + 1);
  }
}

// Bytes from 0x80 up are left alone, so multi-byte characters survive unchanged.
std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string unicodeLower(std::string_view s) {
  // The length is passed because a view need not end in NUL. The result is GLib's allocation, so
  // it is copied and then freed.
  gchar* l = g_utf8_strdown(s.data(), static_cast<gssize>(s.size()));
  std::string out(l);
  g_free(l);
  return out;
}

namespace {
bool isSpace(char32_t c) {
  // The no-break spaces and U+FEFF count as blank; the range from U+2000 stops before the
  // zero-width U+200B.
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

// Whether byte is ASCII and no space: then it ends a trim at once (most texts start and end so).
bool isAsciiNonSpace(char byte) {
  const auto c = static_cast<unsigned char>(byte);
  return c < 0x80 && !isSpace(c);
}
}  // namespace

std::string_view trim(std::string_view s) {
  if (!s.empty() && isAsciiNonSpace(s.front()) && isAsciiNonSpace(s.back())) return s;
  size_t b = 0;
  while (b < s.size()) {
    size_t j = b;
    if (!isSpace(decode(s, j))) break;
    b = j;
  }
  size_t e = s.size();
  while (e > b) {
    // Steps back over continuation bytes to the lead byte, as a space may take several: U+3000 is
    // E3 80 80. The bound b keeps the walk out of what the first loop trimmed.
    size_t k = e - 1;
    while (k > b && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    size_t j = k;
    if (!isSpace(decode(s, j))) break;
    e = k;
  }
  return s.substr(b, e - b);
}

std::string trimmed(std::string_view s) { return std::string(trim(s)); }
// substr clamps at the end of s, so a prefix longer than s just compares unequal.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
  // The size test must come first: the unsigned subtraction would wrap and substr would throw.
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::vector<std::string> split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  // An empty separator would match at start forever without moving on.
  if (sep.empty()) {
    out.emplace_back(s);
    return out;
  }
  size_t start = 0;
  while (true) {
    size_t p = s.find(sep, start);
    if (p == std::string_view::npos) {
      // The rest is added even when empty, so the result has at least one item: "a,,b" gives "a",
      // "", "b", and "a," gives "a", "".
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, p - start));
    start = p + sep.size();
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty search text would be found again and again at the same place.
  if (from.empty()) return std::string(s);
  std::string out;
  size_t start = 0;
  while (true) {
    size_t p = s.find(from, start);
    if (p == std::string_view::npos) break;
    out += s.substr(start, p - start);
    out += to;
    // Continues after the match in s, so inserted text is not searched and matches do not overlap:
    // "aa" to "b" turns "aaa" into "ba".
    start = p + from.size();
  }
  out += s.substr(start);
  return out;
}

std::string fillPlaceholders(std::string_view pattern,
                             std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out;
  out.reserve(pattern.size() + 32);
  size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] == '{') {
      if (size_t close = pattern.find('}', i); close != std::string_view::npos) {
        const std::string_view name = pattern.substr(i + 1, close - i - 1);
        // When a name is listed twice, the first pair wins.
        const auto* found = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
        if (found != values.end()) {
          out += found->second;
          i = close + 1;
          continue;
        }
      }
    }
    // After an unknown name only the "{" is copied and the scan goes on inside it, so "{x{name}"
    // still gets its "{name}" filled.
    out += pattern[i++];
  }
  return out;
}

namespace {
std::string percentEncode(std::string_view s, std::string_view keep) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps c >> 4 a valid index for bytes from 0x80 up. Those are encoded byte by
  // byte: C3 A9 becomes "%C3%A9".
  for (unsigned char c : s) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved || (c < 0x80 && keep.find(static_cast<char>(c)) != std::string_view::npos)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}
}  // namespace

std::string encodePathSegment(std::string_view s) {
  // A segment that is "." or ".." would move the path; encode its dots.
  if (s == "." || s == "..") return s == "." ? "%2E" : "%2E%2E";
  // "/" is not in the kept set, so it becomes "%2F" and cannot start another segment. "%" is
  // encoded as well, so input must not be encoded already.
  return percentEncode(s, "!@$:+=,;*'()");
}

std::string encodeQueryValue(std::string_view s) { return percentEncode(s, ""); }

std::string percentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A "%" without two hex digits after it is copied as it is, so "100%" stays whole. "+" is not
    // turned into a space, and the decoded bytes are not checked as UTF-8.
    if (s[i] == '%' && i + 2 < s.size() && g_ascii_isxdigit(s[i + 1]) &&
        g_ascii_isxdigit(s[i + 2])) {
      out += static_cast<char>(g_ascii_xdigit_value(s[i + 1]) * 16 + g_ascii_xdigit_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string base64Encode(std::string_view bytes) {
  gchar* b = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(b);
  g_free(b);
  return out;
}

std::string base64UrlEncode(std::string_view bytes) {
  std::string out = base64Encode(bytes);
  for (char& c : out) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  return out;
}

std::string toHex(std::string_view bytes) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned for the same reason as in percentEncode: a negative char would index before the
  // table.
  for (unsigned char c : bytes) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

namespace {
std::string digest(GChecksumType t, std::string_view bytes) {
  // GLib gives NULL for a checksum type it does not know; the callers pass only SHA-1 and SHA-256.
  gchar* h = g_compute_checksum_for_data(t, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(h);
  g_free(h);
  return out;
}
}  // namespace

std::string sha1Hex(std::string_view bytes) { return digest(G_CHECKSUM_SHA1, bytes); }
std::string sha256Hex(std::string_view bytes) { return digest(G_CHECKSUM_SHA256, bytes); }

}  // namespace tolvek
