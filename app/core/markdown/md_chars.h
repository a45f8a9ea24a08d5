// Character classes of the markdown code, over UTF-16 code units (positions and limits of
// message content count code units). Private to this folder.
#pragma once

#include <string_view>

#include <glib.h>

namespace tolvek::md {

// White space as trim() in core/base/text.h sees it: what people would call blank.
inline bool isWhite(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

inline bool isBlankOrTab(char16_t c) { return c == ' ' || c == '\t'; }
inline bool isAsciiDigit(char16_t c) { return c >= '0' && c <= '9'; }
inline bool isAsciiAlpha(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isHexDigit(char16_t c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline char16_t asciiLower(char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c - 'A' + 'a') : c; }

// The 32 ASCII punctuation characters a backslash can escape.
inline bool isAsciiPunct(char16_t c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// A letter or a digit of any script (Unicode categories L and N).
inline bool isAlnum(char32_t c) {
  if (c < 0x80) return isAsciiDigit(char16_t(c)) || isAsciiAlpha(char16_t(c));
  switch (g_unichar_type(c)) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

inline bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code point that starts at unit i (a lone surrogate stands for itself).
inline char32_t codePointAt(std::u16string_view s, size_t i) {
  char16_t c = s[i];
  if (isHighSurrogate(c) && i + 1 < s.size() && isLowSurrogate(s[i + 1]))
    return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
  return c;
}

// The code point that ends just before unit i (i > 0).
inline char32_t codePointBefore(std::u16string_view s, size_t i) {
  char16_t c = s[i - 1];
  if (isLowSurrogate(c) && i >= 2 && isHighSurrogate(s[i - 2]))
    return 0x10000 + ((char32_t(s[i - 2]) - 0xD800) << 10) + (char32_t(c) - 0xDC00);
  return c;
}

inline std::u16string_view trimRight(std::u16string_view s) {
  size_t e = s.size();
  while (e > 0 && isWhite(s[e - 1])) --e;
  return s.substr(0, e);
}

inline std::u16string_view trim(std::u16string_view s) {
  s = trimRight(s);
  size_t b = 0;
  while (b < s.size() && isWhite(s[b])) ++b;
  return s.substr(b);
}

inline bool isBlank(std::u16string_view s) { return trim(s).empty(); }

}  // namespace tolvek::md
