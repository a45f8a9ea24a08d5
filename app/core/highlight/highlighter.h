// The syntax highlighter that code blocks run on: a registry of grammars in the highlight.js 11
// data form and an engine that follows that highlighter's matching rules (begin/end,
// endsWithParent, endsParent, returnBegin/returnEnd, excludeBegin/excludeEnd, skip,
// beginKeywords, keyword classes and $pattern, multi-scope begin/end, relevance, starts,
// variants, embedded languages with continuations and auto-selection), with patterns run by
// PCRE2's JIT.
//
// Every highlight runs under a budget: a work allowance in steps (matcher runs, bytes scanned),
// a per-search match limit, and as a last guard a time limit for the whole run (a pattern can
// backtrack a lot without scanning far). Running out throws HighlightBudgetExceeded through the
// whole call, so hostile code never holds the caller for long.
#pragma once

#include "core/highlight/grammar.h"

#include <time.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvek {

struct HighlightBudgetExceeded : std::exception {
  const char* what() const noexcept override { return "highlight budget exceeded"; }
};

// The time guard counts the processor time of the running thread: it bounds the work of one
// run, so a busy machine does not make the same code come out plain. It is set for an optimised
// build; code built with AddressSanitizer runs several times slower and gets that much more.
#ifdef __SANITIZE_ADDRESS__
inline constexpr int kHighlightTimeScale = 5;
#else
inline constexpr int kHighlightTimeScale = 1;
#endif

inline std::chrono::nanoseconds highlightThreadTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

struct HighlightBudget {
  size_t limit;
  size_t used = 0;
  std::chrono::nanoseconds deadline;  // in highlightThreadTime()
  unsigned calls = 0;
  explicit HighlightBudget(size_t steps,
                           std::chrono::milliseconds time = std::chrono::milliseconds(250 * kHighlightTimeScale))
      : limit(steps), deadline(highlightThreadTime() + time) {}
  // Room for a code of `size` bytes: generous for real code, small against a runaway grammar.
  static HighlightBudget forCode(size_t size) { return HighlightBudget(400'000 + 400 * size); }
  void charge(size_t steps) {
    used += steps;
    if (used > limit) throw HighlightBudgetExceeded();
    if ((++calls & 63) == 0 && highlightThreadTime() > deadline) throw HighlightBudgetExceeded();
  }
};

// The result tree: text leaves and scope nodes. An embedded language's part is a node whose
// scope is "language:" + its name (no scope when the plain-text stand-in won).
struct TokenNode {
  std::optional<std::string> scope;
  std::vector<std::variant<std::string, std::unique_ptr<TokenNode>>> children;
};

class TokenRenderer {
 public:
  virtual ~TokenRenderer() = default;
  virtual void addText(std::string_view text) = 0;
  virtual void openNode(const TokenNode& node) = 0;
  virtual void closeNode(const TokenNode& node) = 0;
};

struct HighlightResult {
  std::string language;
  double relevance = 0;
  bool illegal = false;
  std::unique_ptr<TokenNode> root;
  // Depth first: openNode and closeNode around each node (the root included), addText per text.
  void walk(TokenRenderer& renderer) const;
};

struct HighlightRun;

class SyntaxHighlighter {
 public:
  SyntaxHighlighter();
  ~SyntaxHighlighter();
  SyntaxHighlighter(const SyntaxHighlighter&) = delete;
  SyntaxHighlighter& operator=(const SyntaxHighlighter&) = delete;

  // The grammar takes `id` as its name when it has none; each alias it declares, lower-cased,
  // leads to `id`.
  void registerLanguage(const std::string& id, GrammarPtr grammar);
  // By id or alias, in any case.
  bool hasLanguage(std::string_view name) const;
  std::vector<std::string> languages() const { return order_; }

  // Throws std::invalid_argument for a language that is not registered, HighlightBudgetExceeded
  // when the budget runs out; a grammar that fails midway gives what was built until then.
  HighlightResult highlight(std::string_view code, std::string_view language, bool ignoreIllegals,
                            HighlightBudget& budget);

 private:
  friend struct HighlightRun;
  struct Language;
  Language* find(std::string_view name);

  std::map<std::string, std::unique_ptr<Language>, std::less<>> languages_;
  std::map<std::string, std::string, std::less<>> aliases_;
  std::vector<std::string> order_;
};

}  // namespace tolvek
