// The code-highlighting engine of code blocks: resolves a fence's language tag through the
// registry (ids, aliases, labels), turns code into a flat list of tokens with colour roles, and
// keeps the last 64 results. Whatever goes wrong (an unknown grammar, a grammar that fails, a
// result that does not give back the code, a code over the size cap or over the work budget),
// the result is the code as one plain token, recorded in debugHighlightFailures() and cached
// like a success. All state is process-wide and guarded by one lock.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tolvek {

enum class CodeRole { keyword, string, number, comment, function, type, variable, operator_, punctuation, builtin,
                      attribute, meta };
// "keyword", ..., "operator", ...
std::string_view codeRoleName(CodeRole role);
std::ostream& operator<<(std::ostream& out, CodeRole role);  // "CodeRole.keyword"

struct CodeToken {
  std::string text;
  std::optional<CodeRole> role;
  bool operator==(const CodeToken&) const = default;
};
std::ostream& operator<<(std::ostream& out, const CodeToken& token);  // "CodeToken(text, keyword)"

struct CodeLanguage {
  std::string id;     // a registry id, "plaintext", or the lower-cased unknown tag
  std::string label;  // shown in the code block's header
  bool highlightable = false;
  bool operator==(const CodeLanguage&) const = default;
};
std::ostream& operator<<(std::ostream& out, const CodeLanguage& language);  // "CodeLanguage(id, label)"

// The language of a fence tag; none for a missing or blank tag.
std::optional<CodeLanguage> codeLanguage(std::optional<std::string_view> tag);

// The tokens of `code`; their texts joined always equal the code. The list is shared with the
// cache (never null), so a cache hit copies nothing.
using CodeTokens = std::shared_ptr<const std::vector<CodeToken>>;
CodeTokens highlightCode(std::string_view code, const std::optional<CodeLanguage>& language);

// Ids whose highlighting failed, oldest first (the last 500).
std::vector<std::string> debugHighlightFailures();

// The colour role of a highlighter scope ("title.function.invoke" finds "title.function");
// `reset` is set for scopes that switch back to plain text.
std::optional<CodeRole> codeRoleOfScope(std::string_view scope, bool* reset = nullptr);

// The cache's keys (id, U+0000, code), oldest first: a debugging aid.
std::vector<std::string> highlightCacheKeys();

// Codes longer than this are not highlighted.
constexpr size_t kMaxHighlightBytes = 64 * 1024;

}  // namespace tolvek
