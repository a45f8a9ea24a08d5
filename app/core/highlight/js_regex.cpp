/*
 * Rewrites JavaScript patterns for PCRE2, compiles them and searches text with them. Counting
 * groups and joining patterns both read and produce JavaScript syntax, so they belong before a
 * pattern reaches the JsRegex constructor, which translates and compiles it once. Each search then
 * reuses the compiled code, limits and match buffer held in Impl, and copies the group offsets
 * into the caller's Match. A pattern that PCRE2 refuses throws at construction, while a search
 * that hits a limit throws instead of returning false.
 */
#include "core/highlight/js_regex.h"

// Must come before the include: pcre2.h uses it to map the generic names to the 8-bit functions,
// which is why offsets here are bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tolvek {
namespace {

// The cast matters because isxdigit is undefined for a negative char, which bytes above 0x7F can
// be.
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Sixteen bytes are enough for any uint32_t: the longest result is 12 characters plus the
// terminator.
std::string codePoint(uint32_t cp) {
  char buf[16];
  snprintf(buf, sizeof buf, "\\x{%x}", cp);
  return buf;
}

}  // namespace

// Only the lead byte is looked at, so the result can reach past the end of truncated text.
// Continuation bytes (0x80 to 0xBF) and 0xF8 upwards give 1, so a caller stepping by this length
// still moves forward.
size_t utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// A single pass in which each branch leaves i on the last byte it consumed, since the loop adds
// one more. inClass is tracked because several escapes and "[" need different output inside
// brackets. A lone backslash at the very end is copied as it is.
std::string translateJsRegex(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 16);
  bool inClass = false;
  const size_t n = s.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = s[i];
    if (c == '\\' && i + 1 < n) {
      const char e = s[++i];
      switch (e) {
        case 'd': case 'D': case 'w': case 'W': case 'b': case 'B': case 'f': case 'n': case 'r': case 't':
          out += '\\';
          out += e;
          break;
        case 's':
        case 'S':
          // JavaScript's \s also takes the Unicode blanks (no-break space and friends); PCRE2's
          // takes the ASCII ones only. Spelling them out made some grammars' joined patterns
          // larger than PCRE2 allows, and those blanks hardly ever occur in code.
          out += '\\';
          out += e;
          break;
        case 'v':
          out += "\\x0b";
          break;
        case '0':
          out += "\\x{0}";
          break;
        // Without two hex digits after it, JavaScript reads \x as a plain "x", so no digits are
        // consumed.
        case 'x':
          if (i + 2 < n && isHex(s[i + 1]) && isHex(s[i + 2])) {
            out += "\\x";
            out += s.substr(i + 1, 2);
            i += 2;
          } else {
            out += 'x';
          }
          break;
        case 'u': {
          if (i + 1 < n && s[i + 1] == '{') {
            size_t close = s.find('}', i + 2);
            if (close != std::string_view::npos && close > i + 2) {
              out += "\\x{" + std::string(s.substr(i + 2, close - i - 2)) + "}";
              i = close;
              // Leaves the switch, not just the if. When no closing brace is found, or nothing
              // stands between the braces, control goes on to the four-digit form below, which
              // fails on "{" and yields a plain "u".
              break;
            }
          }
          auto hex4 = [&](size_t at, uint32_t& v) {
            if (at + 4 > n) return false;
            v = 0;
            for (size_t k = at; k < at + 4; ++k) {
              if (!isHex(s[k])) return false;
              v = v * 16 + static_cast<uint32_t>(std::stoi(std::string(1, s[k]), nullptr, 16));
            }
            return true;
          };
          uint32_t v = 0;
          if (!hex4(i + 1, v)) {
            out += 'u';
            break;
          }
          i += 4;
          uint32_t low = 0;
          if (v >= 0xD800 && v <= 0xDBFF && i + 6 < n && s[i + 1] == '\\' && s[i + 2] == 'u' &&
              hex4(i + 3, low) && low >= 0xDC00 && low <= 0xDFFF) {
            i += 6;
            out += codePoint(0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00));
          } else if (v >= 0xD800 && v <= 0xDFFF) {
            // A lone surrogate can never occur in UTF-8 text.
            if (!inClass) out += "(?!)";
          } else {
            out += codePoint(v);
          }
          break;
        }
        case 'c':
          if (i + 1 < n && std::isalpha(static_cast<unsigned char>(s[i + 1]))) {
            out += "\\c";
            out += s[++i];
          } else {
            // With no letter after it, JavaScript takes the backslash literally, so the output
            // matches a backslash followed by "c".
            out += "\\\\c";
          }
          break;
        case 'k':
          // Only the escape is written here; the name in angle brackets is copied by the following
          // iterations.
          if (i + 1 < n && s[i + 1] == '<') out += "\\k";
          else out += 'k';
          break;
        case 'p': case 'P':
          if (i + 1 < n && s[i + 1] == '{') {
            size_t close = s.find('}', i + 2);
            std::string name(s.substr(i + 2, close == std::string_view::npos ? 0 : close - i - 2));
            // Reduces a property to its bare value, so \p{Script=Greek} becomes \p{Greek}.
            for (const char* prefix : {"Script_Extensions=", "Script=", "scx=", "sc=", "General_Category=", "gc="}) {
              if (name.rfind(prefix, 0) == 0) name = name.substr(strlen(prefix));
            }
            out += '\\';
            out += e;
            out += "{" + name + "}";
            i = close == std::string_view::npos ? n : close;
          } else {
            out += e;
          }
          break;
        default:
          if (e >= '1' && e <= '9') {
            size_t j = i;
            while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            // Inside a class a number cannot be a backreference, so its digits are read as octal:
            // [\12] gives \x{a}. Outside, the \g{12} form is used because PCRE2 may read a bare
            // \12 as octal when the pattern has fewer groups than that.
            if (inClass) out += codePoint(static_cast<uint32_t>(std::stoul(std::string(s.substr(i, j - i)), nullptr, 8)));
            else out += "\\g{" + std::string(s.substr(i, j - i)) + "}";
            i = j - 1;
          } else if (std::isalpha(static_cast<unsigned char>(e))) {
            out += e;  // an identity escape of a letter is the letter itself in JavaScript
          } else {
            out += '\\';
            out += e;
          }
      }
      continue;
    }
    if (inClass) {
      if (c == ']') inClass = false;
      // An unescaped "[" is an ordinary member in JavaScript, but PCRE2 would take "[:" as the
      // start of a POSIX class name.
      if (c == '[') {
        out += "\\[";
        continue;
      }
      out += c;
      continue;
    }
    if (c == '[') {
      // These two must be tested before a class is opened: PCRE2 takes the "]" in "[^]" and "[]"
      // as a member and would read on for another one. The first matches any character including
      // newlines, the second nothing.
      if (s.substr(i, 3) == "[^]") {
        out += "[\\s\\S]";
        i += 2;
        continue;
      }
      if (s.substr(i, 2) == "[]") {
        out += "(?!)";
        i += 1;
        continue;
      }
      inClass = true;
      out += '[';
      if (i + 1 < n && s[i + 1] == '^') {
        out += '^';
        ++i;
      }
      // A "]" right after the opening bracket closes the class in JavaScript, never in PCRE2.
      continue;
    }
    out += c;
  }
  return out;
}

int countCaptureGroups(std::string_view s) {
  int count = 0;
  bool inClass = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // Skipping the escaped character keeps \( from counting as a group and \[ from opening a
    // class.
    if (c == '\\') {
      ++i;
      continue;
    }
    if (inClass) {
      if (c == ']') inClass = false;
      continue;
    }
    if (c == '[') {
      inClass = true;
      if (s.substr(i, 3) == "[^]") i += 2;
      else if (s.substr(i, 2) == "[]") { i += 1; inClass = false; }
      else if (i + 1 < s.size() && s[i + 1] == '^') ++i;
      continue;
    }
    if (c != '(') continue;
    if (i + 1 >= s.size() || s[i + 1] != '?') {
      ++count;
    } else if (i + 2 < s.size() && (s[i + 2] == '\'' || (s[i + 2] == '<' && i + 3 < s.size() && s[i + 3] != '=' && s[i + 3] != '!'))) {
      ++count;
    }
  }
  return count;
}

std::string joinRegexes(const std::vector<std::string>& sources, std::string_view joinWith) {
  // Walks each pattern as the highlighter does: classes, named groups, "(" and "(?", numbered
  // backreferences and other escapes, counting groups so later backreferences shift.
  int numCaptures = 0;
  std::string out;
  for (size_t k = 0; k < sources.size(); ++k) {
    // Counts the wrapping group added around this pattern, whose number becomes the offset for its
    // own groups. Joining (a)\1 and (b)\1 with "|" gives offsets 1 and 3, hence ((a)\2)|((b)\4).
    numCaptures += 1;
    const int offset = numCaptures;
    const std::string& re = sources[k];
    std::string piece;
    size_t i = 0;
    while (i < re.size()) {
      const char c = re[i];
      if (c == '[') {
        // A class, inside which "(" and "\" lose their meaning; "[" with no closing "]" is plain.
        size_t j = i + 1;
        bool closed = false;
        while (j < re.size()) {
          if (re[j] == '\\' && j + 1 < re.size()) { j += 2; continue; }
          if (re[j] == ']') { closed = true; break; }
          ++j;
        }
        if (closed) {
          // Copied whole, so a parenthesis in a class is not counted and a digit escape there is
          // not shifted.
          piece.append(re, i, j + 1 - i);
          i = j + 1;
          continue;
        }
        piece += c;
        ++i;
        continue;
      }
      if (c == '(') {
        if (re.compare(i, 3, "(?<") == 0 && i + 3 < re.size() && re[i + 3] != '=' && re[i + 3] != '!') {
          size_t close = re.find('>', i + 3);
          if (close != std::string::npos && close > i + 3) {
            piece.append(re, i, close + 1 - i);
            ++numCaptures;
            i = close + 1;
            continue;
          }
        }
        if (re.compare(i, 3, "(?'") == 0) {
          size_t close = re.find('\'', i + 3);
          if (close != std::string::npos && close > i + 3) {
            piece.append(re, i, close + 1 - i);
            ++numCaptures;
            i = close + 1;
            continue;
          }
        }
        if (i + 1 < re.size() && re[i + 1] == '?') {
          // Both characters are copied together and numCaptures stays as it is, because
          // lookarounds and (?: take no number.
          piece += "(?";
          i += 2;
        } else {
          piece += '(';
          ++numCaptures;
          ++i;
        }
        continue;
      }
      if (c == '\\' && i + 1 < re.size()) {
        if (re[i + 1] >= '1' && re[i + 1] <= '9') {
          size_t j = i + 1;
          while (j < re.size() && std::isdigit(static_cast<unsigned char>(re[j]))) ++j;
          piece += "\\" + std::to_string(std::stoi(re.substr(i + 1, j - i - 1)) + offset);
          i = j;
          continue;
        }
        // Other escapes are copied as a pair, so an escaped bracket or parenthesis is never seen
        // by the branches above.
        piece.append(re, i, 2);
        i += 2;
        continue;
      }
      piece += c;
      ++i;
    }
    if (k > 0) out += joinWith;
    out += "(" + piece + ")";
  }
  return out;
}

// Owns the PCRE2 objects of one JsRegex. The match data is written by each search, even though
// search is const, so searches on the same object must not overlap.
struct JsRegex::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  pcre2_match_data* data = nullptr;
  bool jit = false;
};

JsRegex::JsRegex(std::string_view jsSource, bool caseInsensitive) : impl_(std::make_unique<Impl>()) {
  const std::string pattern = translateJsRegex(jsSource);
  // MULTILINE lets ^ and $ match at line ends. DUPNAMES allows joined patterns to reuse a group
  // name. NO_UTF_CHECK skips validation, so the pattern must already be valid UTF-8.
  uint32_t options = PCRE2_UTF | PCRE2_MULTILINE | PCRE2_DUPNAMES | PCRE2_NO_UTF_CHECK;
  if (caseInsensitive) options |= PCRE2_CASELESS;
  pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(cc, PCRE2_NEWLINE_ANYCRLF);
  int err = 0;
  PCRE2_SIZE offset = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &err,
                              &offset, cc);
  // Freed before the check below, so nothing leaks when the constructor throws: the destructor
  // does not run in that case.
  pcre2_compile_context_free(cc);
  if (!impl_->code) {
    PCRE2_UCHAR msg[256];
    pcre2_get_error_message(err, msg, sizeof msg);
    // The offset counts bytes in the translated pattern, which can differ from the position in the
    // quoted source.
    throw std::invalid_argument("pattern /" + std::string(jsSource.substr(0, 60)) + "/ at " + std::to_string(offset) +
                                ": " + reinterpret_cast<char*>(msg));
  }
  impl_->jit = pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE) == 0;
  impl_->context = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(impl_->context, kMatchLimit);
  pcre2_set_depth_limit(impl_->context, 10'000);
  // Sized from the compiled pattern, so there is room for the offsets of all its groups.
  impl_->data = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
  uint32_t captures = 0;
  pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &captures);
  groups_ = captures;
}

JsRegex::~JsRegex() {
  pcre2_match_data_free(impl_->data);
  pcre2_match_context_free(impl_->context);
  pcre2_code_free(impl_->code);
}

bool JsRegex::search(std::string_view subject, size_t start, Match& out, bool anchored) const {
  // A start equal to the size is allowed, since patterns such as $ can match empty at the end.
  if (start > subject.size()) return false;
  const uint32_t options = PCRE2_NO_UTF_CHECK | (anchored ? PCRE2_ANCHORED : 0);
  // The whole subject is passed with a start offset, not a cut-off tail, so lookbehinds, \b and ^
  // can see the text before start. The subject must be valid UTF-8 and start must fall on a
  // character boundary, as the check is turned off.
  const int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                             options, impl_->data, impl_->context);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
      rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    throw RegexBudgetExceeded();
  }
  if (rc < 0) {
    PCRE2_UCHAR msg[256];
    pcre2_get_error_message(rc, msg, sizeof msg);
    throw std::runtime_error(reinterpret_cast<char*>(msg));
  }
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(impl_->data);
  out.groups.assign(groups_ + 1, {std::string_view::npos, std::string_view::npos});
  // rc is one more than the highest group that was set, so later groups keep npos from the assign
  // above. For (a)|(b) on "a", rc is 2 and group 2 stays unset; on "b", rc is 3 and group 1 is
  // skipped as PCRE2_UNSET.
  for (size_t g = 0; g <= groups_ && g < static_cast<size_t>(rc); ++g) {
    if (ov[2 * g] == PCRE2_UNSET) continue;
    out.groups[g] = {ov[2 * g], ov[2 * g + 1]};
  }
  out.begin = ov[0];
  out.end = ov[1];
  return true;
}

}  // namespace tolvek
