// The grammars hold their patterns in JavaScript's regex syntax; PCRE2 runs them. These helpers
// translate a pattern where the two differ and combine patterns as the matcher needs them.
// One difference stays: \s takes only the ASCII blanks here.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvek {

// `source` rewritten for PCRE2 (UTF mode): `[^]`, `[]`, `\v`, `\uXXXX` (surrogate pairs joined) and `\u{...}`, `\0`, and escaped letters that are
// plain letters in JavaScript but special in PCRE2 (`\e`, `\Q`, `\K`, ...).
std::string translateJsRegex(std::string_view source);

// The number of capturing groups of a JavaScript pattern (named groups included).
int countCaptureGroups(std::string_view source);

// Wraps each pattern in a capturing group and joins them with `joinWith`, renumbering the
// backreferences of each so they still point at their own groups.
std::string joinRegexes(const std::vector<std::string>& sources, std::string_view joinWith);

// A compiled pattern with JIT, run under a match limit. Thrown when a search hits that limit.
struct RegexBudgetExceeded : std::exception {
  const char* what() const noexcept override { return "regex match limit reached"; }
};

class JsRegex {
 public:
  struct Match {
    size_t begin = 0, end = 0;
    // Per group (index 0 the whole match): byte offsets, or npos/npos when the group took no part.
    std::vector<std::pair<size_t, size_t>> groups;
    bool has(size_t i) const { return i < groups.size() && groups[i].first != std::string_view::npos; }
  };

  // Throws std::invalid_argument when PCRE2 refuses the (translated) pattern.
  JsRegex(std::string_view jsSource, bool caseInsensitive);
  ~JsRegex();
  JsRegex(const JsRegex&) = delete;
  JsRegex& operator=(const JsRegex&) = delete;

  // The first match at or after `start`; `anchored` requires it to begin at `start`.
  bool search(std::string_view subject, size_t start, Match& out, bool anchored = false) const;
  size_t groupCount() const { return groups_; }

  static constexpr unsigned long kMatchLimit = 500'000;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  size_t groups_ = 0;
};

// Byte length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t utf8Length(unsigned char lead);

}  // namespace tolvek
