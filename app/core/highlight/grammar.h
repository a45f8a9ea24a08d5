// A grammar in the highlighter's data form: a tree of modes as the grammar packages write them
// (begin/end/match, scope, keywords, relevance, contains/variants/starts, subLanguage, ...).
// Modes shared by several parents are one object; "self" in `contains` means the mode itself.
// The highlighter compiles a grammar in place the first time it runs it, so a grammar belongs
// to one highlighter.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tolvek {

class JsRegex;
class ModeMatcher;
struct Mode;
using ModePtr = std::shared_ptr<Mode>;
using GrammarPtr = ModePtr;  // a grammar is its top mode
using GrammarFactory = GrammarPtr (*)();

// One entry of `contains`: a mode, or "self".
struct ModeChild {
  ModePtr mode;
  bool self = false;
};

// A callback that a grammar attaches to a mode's begin or end, implemented natively by name.
struct ModeCallback {
  std::string name;
  std::shared_ptr<const std::set<std::string, std::less<>>> words;  // for "wordInSet"
};

// The scopes of a multi-part begin or end: by group, and which groups are emitted.
struct MultiScope {
  std::optional<std::string> wrap;
  std::map<size_t, std::string> byGroup;
  std::set<size_t> emit;
  bool multi = false;
  bool any() const { return wrap || multi; }
};

struct KeywordEntry {
  std::string scope;
  double relevance = 1;
};

// What a match callback may keep between a mode's begin and its end.
struct ModeData {
  std::optional<std::string> beginMatch;
};

struct Mode {
  // Plain fields as the grammar gives them (contains/variants/starts apart); a key with a null
  // value is present but unset, as an own property holding undefined in the grammar packages.
  boost::json::object fields;
  std::optional<std::vector<ModeChild>> contains;
  std::optional<std::vector<ModePtr>> variants;
  ModePtr starts;
  bool startsSet = false;  // the grammar wrote `starts` on this mode (possibly null)
  bool frozen = false;     // shared by every grammar: copied at each use, never compiled itself

  // Filled in by the highlighter's compile step (copied along when a compiled mode is cloned).
  struct Compiled {
    bool done = false;
    std::optional<std::string> scope;
    MultiScope beginScope, endScope;
    std::optional<std::string> begin, end, illegal;
    std::string terminatorEnd;
    double relevance = 1;
    bool endsWithParent = false, endsParent = false, returnBegin = false, returnEnd = false;
    bool excludeBegin = false, excludeEnd = false, skip = false, skipIfPrecededByDot = false;
    std::optional<std::vector<std::string>> subLanguage;  // a single name is a list of one
    bool subLanguageIsList = false;
    std::optional<ModeCallback> onBegin, onEnd;
    std::shared_ptr<const std::unordered_map<std::string, KeywordEntry>> keywords;
    std::string keywordPattern;
    std::vector<ModePtr> contains;
    std::shared_ptr<ModeMatcher> matcher;
    mutable std::shared_ptr<const JsRegex> endRe, keywordRe;
  } compiled;
  std::optional<std::vector<ModePtr>> cachedVariants;
  std::shared_ptr<ModeData> data = std::make_shared<ModeData>();

  // A field that is present and not null.
  const boost::json::value* field(std::string_view key) const;
  bool flag(std::string_view key) const;
};

// Reads a grammar from its JSON form (the export's output, or a grammar of ours). Throws
// std::invalid_argument when the text is not a grammar.
GrammarPtr parseGrammar(std::string_view json);
GrammarPtr grammarFromJson(const boost::json::object& top);

// The source of a pattern value: a string as it stands, or {"re": source, "flags": ...}.
std::optional<std::string> patternSource(const boost::json::value& v);

// The names of the languages that a grammar embeds (`subLanguage`, a name or a list of names),
// in the order of first discovery by a depth-first walk over contains, variants and starts that
// visits each mode once.
std::vector<std::string> subLanguagesOf(const GrammarPtr& grammar);

}  // namespace tolvek
