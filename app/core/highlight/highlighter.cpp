/*
 * Turns source code into a tree of scoped text nodes, driven by grammars made of nested modes. A
 * grammar is compiled on its first run: mode fields are rewritten in place, and each mode gets a
 * matcher joining its children's begins, its end and its illegal pattern. A run then keeps a stack
 * of frames: the top mode's matcher finds the next lexeme, which opens a mode, closes one or more,
 * or stays text. Text collected between such changes goes through the keyword search or a nested
 * run for another language. Compiled modes, matchers and saved groups are shared between runs, so
 * one highlighter must not be used by two threads at once.
 */
#include "core/highlight/highlighter.h"

#include "core/highlight/js_regex.h"

#include <boost/json/array.hpp>
#include <boost/json/string.hpp>
#include <glib.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>
#include <stdexcept>
#include <unordered_map>

namespace tolvek {

namespace json = boost::json;

// ---------------------------------------------------------------------------------------------
// Matchers: all the patterns a mode looks for, joined into one alternation; which group took
// part tells which rule matched. A matcher can resume after an ignored rule at the same place.

enum class RuleType { Begin, End, Illegal };

// What is known of one alternative in a joined pattern. The rule is the mode to start and is null
// for end and illegal patterns. MultiRegex::addRule() fills in position and groups, whatever the
// caller passed.
struct RuleInfo {
  ModePtr rule;
  RuleType type = RuleType::Begin;
  size_t position = 0;
  size_t groups = 0;  // the rule's own capturing groups
};

// A match seen from the rule that won. Group numbers count from that rule's own group, so a
// callback can ask for group 1 wherever the rule stands in the alternation. The texts are views
// into input, so the searched code must outlive the match.
struct EnhancedMatch {
  size_t index = 0;
  std::string_view input;
  // Group texts from the matched rule's own group on ([0] is the whole lexeme).
  std::vector<std::optional<std::string_view>> groups;
  RuleInfo info;
  std::string_view lexeme() const { return groups.empty() || !groups[0] ? std::string_view{} : *groups[0]; }
  std::string_view group(size_t i) const { return i < groups.size() && groups[i] ? *groups[i] : std::string_view{}; }
  bool has(size_t i) const { return i < groups.size() && groups[i].has_value(); }
};

// Maps a match of the joined pattern back to its rule by group number. Each rule takes one
// wrapping group plus its inner ones: a first rule with 2 inner groups takes numbers 1 to 3, and
// the next rule starts at 4. This holds as long as countCaptureGroups() agrees with the regex
// engine.
class MultiRegex {
 public:
  void addRule(const std::string& source, RuleInfo info) {
    info.position = position_++;
    info.groups = static_cast<size_t>(countCaptureGroups(source));
    matchIndexes_[matchAt_] = info;
    sources_.push_back(source);
    matchAt_ += info.groups + 1;
  }
  void compile(bool caseInsensitive) {
    // Without rules there is no regex, and exec() then reports no match, so the run ends with the
    // rest of the code as text.
    if (sources_.empty()) return;
    regex_ = std::make_unique<JsRegex>(joinRegexes(sources_, "|"), caseInsensitive);
  }
  // Costs one unit per call plus the bytes covered: up to the end of the match, or the whole rest
  // when nothing is found. A search from 10 that matches 14 to 18 costs 1 + 8.
  std::optional<EnhancedMatch> exec(std::string_view s, size_t lastIndex, HighlightBudget& budget) const {
    budget.charge(1);
    if (!regex_) return std::nullopt;
    // The match object is reused from call to call. What the caller needs is copied into the
    // returned EnhancedMatch, so a later exec() cannot change it.
    JsRegex::Match& m = scratch_;
    if (!regex_->search(s, lastIndex, m)) {
      budget.charge(s.size() > lastIndex ? s.size() - lastIndex : 0);
      return std::nullopt;
    }
    budget.charge(m.end - lastIndex);
    // Group 0 is the whole match, so the search starts at 1. A rule's wrapping group has a lower
    // number than its inner groups, and alternatives not taken have no groups set, so the first
    // set group names the rule.
    size_t i = 1;
    while (i < m.groups.size() && !m.has(i)) ++i;
    auto it = matchIndexes_.find(i);
    if (it == matchIndexes_.end()) throw std::runtime_error("matcher lost track of its rules");
    EnhancedMatch out;
    out.index = m.begin;
    out.input = s;
    out.info = it->second;
    // The rule's own group and its inner groups; the other rules' groups took no part.
    const size_t last = std::min(m.groups.size(), i + 1 + it->second.groups);
    out.groups.reserve(last - i);
    for (size_t g = i; g < last; ++g) {
      if (m.has(g)) out.groups.emplace_back(s.substr(m.groups[g].first, m.groups[g].second - m.groups[g].first));
      else out.groups.emplace_back(std::nullopt);
    }
    return out;
  }

 private:
  std::vector<std::string> sources_;
  std::map<size_t, RuleInfo> matchIndexes_;
  size_t matchAt_ = 1;
  size_t position_ = 0;
  std::unique_ptr<JsRegex> regex_;
  mutable JsRegex::Match scratch_;
};

// The rules of one mode plus a resume point. When a begin callback refuses a match, regexIndex
// lets the next search at the same place leave out the rules up to the refused one.
class ModeMatcher {
 public:
  explicit ModeMatcher(bool caseInsensitive) : caseInsensitive_(caseInsensitive) {}
  void addRule(const std::string& source, RuleInfo info) {
    // Counts begin rules alone. compileMode() adds them ahead of the end and illegal rules, so
    // this is also the index of the first rule that is not a begin.
    if (info.type == RuleType::Begin) ++count_;
    rules_.emplace_back(source, std::move(info));
  }
  bool resumingScanAtSamePosition() const { return regexIndex != 0; }
  void considerAll() { regexIndex = 0; }

  std::optional<EnhancedMatch> exec(std::string_view s, HighlightBudget& budget) {
    std::optional<EnhancedMatch> result = matcher(regexIndex).exec(s, lastIndex, budget);
    if (resumingScanAtSamePosition()) {
      // A resumed search leaves out the earlier rules, so a match further on cannot be trusted to
      // be the first one. It is dropped, and every rule is tried again from the next character,
      // stepping by a whole UTF-8 character.
      if (!(result && result->index == lastIndex)) {
        const size_t next = lastIndex < s.size() ? lastIndex + utf8Length(static_cast<unsigned char>(s[lastIndex]))
                                                 : lastIndex + 1;
        result = matcher(0).exec(s, next, budget);
      }
    }
    if (result) {
      // From a full search, a match of rule 1 leaves regexIndex at 2, so a resumed search starts
      // with rule 2. If there are just 2 begin rules, it goes back to 0 instead, which doIgnore()
      // reads as no begin rule left to try here.
      regexIndex += result->info.position + 1;
      if (regexIndex == count_) considerAll();
    }
    return result;
  }

  size_t lastIndex = 0;
  size_t regexIndex = 0;

 private:
  // Builds the pattern for the rules from index on when it is first asked for, and keeps it. Most
  // modes need index 0 alone; the others appear after refused matches.
  const MultiRegex& matcher(size_t index) {
    auto& slot = multi_[index];
    if (!slot) {
      auto m = std::make_unique<MultiRegex>();
      for (size_t i = index; i < rules_.size(); ++i) m->addRule(rules_[i].first, rules_[i].second);
      m->compile(caseInsensitive_);
      slot = std::move(m);
    }
    return *slot;
  }

  bool caseInsensitive_;
  std::vector<std::pair<std::string, RuleInfo>> rules_;
  std::map<size_t, std::unique_ptr<MultiRegex>> multi_;
  size_t count_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Compiling a grammar: the highlighter's compile step, done in place on the mode objects so
// that shared modes, clones and cached variants behave as they do there.

struct SyntaxHighlighter::Language {
  std::string id;
  GrammarPtr grammar;
  bool caseInsensitive = false;
  bool disableAutodetect = false;
  // The id of the language this one extends; highlightAuto() uses it to settle equal scores.
  std::string supersetOf;
  std::map<std::string, std::string, std::less<>> classNameAliases;
};

namespace {

// How many times one word may add to a run's relevance, so a word repeated through a long code
// does not decide the language by itself.
constexpr size_t kMaxKeywordHits = 7;
// Words that score 0 unless the grammar gives them a score of their own.
const std::vector<std::string> kCommonKeywords = {"of", "and", "for", "in", "not", "or", "if", "then",
                                                  "parent", "list", "value"};

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char matters: std::tolower() is undefined for negative values, which
  // bytes from 0x80 up would be where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Keywords of case-insensitive grammars are matched in Unicode lower case (Cyrillic ones too).
std::string unicodeLower(std::string_view s) {
  // The first byte outside ASCII sends the whole string through GLib; pure ASCII text takes the
  // cheaper byte-wise path. The result can differ from the input in byte length.
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      gchar* low = g_utf8_strdown(s.data(), static_cast<gssize>(s.size()));
      std::string out(low);
      g_free(low);
      return out;
    }
  }
  return lower(s);
}

// Follows JavaScript truthiness: a missing value, null, false, 0 and the empty string are false,
// while an empty array or object is true.
bool truthy(const json::value* v) {
  if (!v || v->is_null()) return false;
  if (v->is_bool()) return v->as_bool();
  if (v->is_string()) return !v->as_string().empty();
  if (v->is_number()) return v->to_number<double>() != 0;
  return true;
}

std::optional<std::string> sourceOf(const json::value* v) {
  if (!truthy(v)) return std::nullopt;
  return patternSource(*v);
}

// Joins patterns in a group that captures nothing, so group counts stay as they were: "a" and "b"
// give "(?:a|b)".
std::string either(const json::array& list) {
  std::string out = "(?:";
  bool first = true;
  for (const auto& v : list) {
    if (!first) out += "|";
    first = false;
    out += patternSource(v).value_or("");
  }
  return out + ")";
}

// Copies a mode but shares its child modes. The copy gets its own ModeData, so a group saved by
// one copy's begin is not compared with the end of another.
ModePtr inherit(const Mode& base) {
  auto m = std::make_shared<Mode>(base);
  m->frozen = false;
  m->data = std::make_shared<ModeData>();
  return m;
}

// The end of such a mode differs with the mode around it, so it cannot be compiled once and
// shared. The chain of starts is followed because a mode started later can have the same need.
bool dependsOnParent(const ModePtr& mode) {
  if (!mode) return false;
  return mode->flag("endsWithParent") || dependsOnParent(mode->starts);
}

// Gives the modes that stand for one child entry. Variants become one copy each, the variant's
// fields laid over the base. A mode that depends on its parent, or is frozen, is copied because
// compileMode() writes into what it gets. Any other mode is returned as it is, so several parents
// share one compiled object.
std::vector<ModePtr> expandOrClone(const ModePtr& mode) {
  if (mode->variants && !mode->cachedVariants) {
    std::vector<ModePtr> expanded;
    for (const auto& variant : *mode->variants) {
      auto m = inherit(*mode);
      // The base's variants must go, or each copy would expand into the same variants again.
      m->variants.reset();
      for (const auto& [k, v] : variant->fields) m->fields[k] = v;
      if (variant->contains) m->contains = variant->contains;
      if (variant->variants) m->variants = variant->variants;
      if (variant->startsSet) {
        m->starts = variant->starts;
        m->startsSet = true;
      }
      if (variant->frozen) m->frozen = false;
      expanded.push_back(std::move(m));
    }
    if (mode->frozen) return expanded;  // a frozen mode cannot keep them
    mode->cachedVariants = std::move(expanded);
  }
  if (mode->cachedVariants) return *mode->cachedVariants;
  if (dependsOnParent(mode)) {
    auto m = inherit(*mode);
    m->starts = mode->starts ? inherit(*mode->starts) : nullptr;
    return {m};
  }
  if (mode->frozen) return {inherit(*mode)};
  return {mode};
}

// Renumbers the scopes of a multi-part begin or end by the group each part starts at.
json::object remapScopeNames(const json::object& scopeNames, const json::array& regexes) {
  json::object positions;
  json::array emit;
  // Counts the inner groups of the parts passed so far. With parts "(a)(b)" and "c", part 1 is
  // group 1, its inner groups are 2 and 3, and part 2 becomes group 2 + 2 = 4. Scope "2" is
  // therefore stored under "4", and _emit holds 1 and 4.
  size_t offset = 0;
  for (size_t i = 1; i <= regexes.size(); ++i) {
    if (auto* name = scopeNames.if_contains(std::to_string(i))) positions[std::to_string(i + offset)] = *name;
    emit.push_back(static_cast<std::int64_t>(i + offset));
    offset += static_cast<size_t>(countCaptureGroups(patternSource(regexes[i - 1]).value_or("")));
  }
  positions["_emit"] = std::move(emit);
  positions["_multi"] = true;
  return positions;
}

std::string joinedSources(const json::array& list) {
  std::vector<std::string> sources;
  for (const auto& v : list) sources.push_back(patternSource(v).value_or(""));
  return joinRegexes(sources, "");
}

// Brings scopes into the forms multiScopeOf() reads. An object under scope moves to beginScope, a
// plain string becomes a _wrap object, and a begin or end given as an array is joined into one
// pattern with its scopes renumbered to match.
void multiClass(Mode& mode) {
  auto& f = mode.fields;
  if (auto* scope = f.if_contains("scope"); scope && scope->is_object()) {
    // Copied before the erase, since the pointer looks into the entry that is about to go.
    json::value copy = *scope;
    f.erase("scope");
    f["beginScope"] = std::move(copy);
  }
  for (const char* key : {"beginScope", "endScope"}) {
    if (auto* s = f.if_contains(key); s && s->is_string()) {
      json::value wrap = json::object{{"_wrap", s->as_string()}};
      f[key] = std::move(wrap);
    }
  }
  for (auto [key, scopeKey, a, b] : {std::tuple{"begin", "beginScope", "excludeBegin", "returnBegin"},
                                     std::tuple{"end", "endScope", "excludeEnd", "returnEnd"}}) {
    auto* v = f.if_contains(key);
    if (!v || !v->is_array()) continue;
    // A multi-part match emits its parts straight from the groups, which leaves no lexeme to hand
    // back, exclude or merge into the outer text.
    if (mode.flag("skip") || mode.flag(a) || mode.flag(b)) throw std::invalid_argument("multi-class mode with skip/exclude/return");
    auto* scopes = f.if_contains(scopeKey);
    if (!scopes || !scopes->is_object()) throw std::invalid_argument("multi-class scope must be an object");
    const json::array list = v->as_array();
    json::value remapped = remapScopeNames(scopes->as_object(), list);
    json::value joined(joinedSources(list));
    f[scopeKey] = std::move(remapped);
    f[key] = std::move(joined);
  }
}

// Rewrites the mode as two steps. With beforeMatch "a" and begin "b", its begin becomes "a(?=b)".
// Having no end, it closes at once and starts a wrapper mode, whose one child is the original mode
// and matches "b" right there.
void beforeMatch(const ModePtr& mode) {
  const json::value* before = mode->field("beforeMatch");
  if (!before) return;
  if (mode->starts) throw std::invalid_argument("beforeMatch cannot be used with starts");
  // Copied while the mode is not yet compiled, so the copy is compiled on its own later. With
  // endsParent set, the end of the original closes the wrapper too.
  auto original = std::make_shared<Mode>(*mode);
  original->fields.erase("beforeMatch");
  original->fields["endsParent"] = true;
  json::object f;
  if (auto* kw = mode->fields.if_contains("keywords")) f["keywords"] = *kw;
  else f["keywords"] = nullptr;
  f["begin"] = patternSource(*before).value_or("") + "(?=" +
               (mode->field("begin") ? patternSource(*mode->field("begin")).value_or("") : std::string()) + ")";
  f["relevance"] = 0;
  auto starts = std::make_shared<Mode>();
  starts->fields["relevance"] = 0;
  starts->contains = std::vector<ModeChild>{{original, false}};
  mode->fields = std::move(f);
  mode->contains.reset();
  mode->variants.reset();
  mode->cachedVariants.reset();
  mode->starts = starts;
  mode->startsSet = true;
}

// A score given after the bar wins, and one that cannot be read counts as 0. Otherwise common
// words score 0 and other words 1.
double scoreForKeyword(const std::string& keyword, const std::string& provided) {
  if (!provided.empty()) {
    try {
      return std::stod(provided);
    } catch (const std::exception&) {
      return 0;
    }
  }
  const std::string low = lower(keyword);
  return std::find(kCommonKeywords.begin(), kCommonKeywords.end(), low) != kCommonKeywords.end() ? 0 : 1;
}

void compileKeywordList(std::unordered_map<std::string, KeywordEntry>& out, const std::string& scope,
                        const std::vector<std::string>& words, bool caseInsensitive) {
  for (std::string word : words) {
    if (caseInsensitive) word = unicodeLower(word);
    // A word may carry its score after a bar: "foo|5" gives name "foo" and score 5. Text from a
    // second bar on is dropped. If a word is listed twice, the later entry replaces the earlier
    // one.
    const size_t bar = word.find('|');
    std::string name = word.substr(0, bar);
    std::string score = bar == std::string::npos ? "" : word.substr(bar + 1);
    if (size_t second = score.find('|'); second != std::string::npos) score.resize(second);
    out[name] = {scope, scoreForKeyword(name, score)};
  }
}

std::vector<std::string> splitWords(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t space = s.find(' ', start);
    out.emplace_back(s.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  return out;
}

// A string is a list split at spaces and an array holds one word per entry; both use the scope
// passed in. In an object each key is the scope for the words under it, replacing the one passed
// in.
void compileKeywords(std::unordered_map<std::string, KeywordEntry>& out, const json::value& raw,
                     bool caseInsensitive, const std::string& scope) {
  if (raw.is_string()) {
    compileKeywordList(out, scope, splitWords(raw.as_string()), caseInsensitive);
  } else if (raw.is_array()) {
    std::vector<std::string> words;
    for (const auto& w : raw.as_array()) {
      if (w.is_string()) words.emplace_back(w.as_string());
    }
    compileKeywordList(out, scope, words, caseInsensitive);
  } else if (raw.is_object()) {
    for (const auto& [key, value] : raw.as_object()) compileKeywords(out, value, caseInsensitive, std::string(key));
  }
}

// Nothing is returned unless a string stands under "callback". The name is not checked here;
// ignoredBy() throws for one it does not know.
std::optional<ModeCallback> callbackOf(const json::value* v) {
  if (!v || !v->is_object()) return std::nullopt;
  const auto& o = v->as_object();
  auto* name = o.if_contains("callback");
  if (!name || !name->is_string()) return std::nullopt;
  ModeCallback cb{std::string(name->as_string()), nullptr};
  if (auto* words = o.if_contains("words"); words && words->is_array()) {
    auto set = std::make_shared<std::set<std::string, std::less<>>>();
    for (const auto& w : words->as_array()) {
      if (w.is_string()) set->emplace(w.as_string());
    }
    cb.words = std::move(set);
  }
  return cb;
}

MultiScope multiScopeOf(const json::value* v) {
  MultiScope out;
  if (!v || !v->is_object()) return out;
  const auto& o = v->as_object();
  if (auto* wrap = o.if_contains("_wrap"); wrap && wrap->is_string() && !wrap->as_string().empty()) {
    out.wrap = std::string(wrap->as_string());
  }
  if (auto* multi = o.if_contains("_multi"); multi && multi->is_bool() && multi->as_bool()) {
    out.multi = true;
    if (auto* emit = o.if_contains("_emit"); emit && emit->is_array()) {
      for (const auto& e : emit->as_array()) out.emit.insert(static_cast<size_t>(e.to_number<std::int64_t>()));
    }
    // Keys that start with an underscore are control entries. The others are the group numbers
    // written by remapScopeNames(), which is why they can be read as numbers.
    for (const auto& [key, value] : o) {
      if (key.empty() || key[0] == '_' || !value.is_string()) continue;
      out.byGroup[std::stoul(std::string(key))] = std::string(value.as_string());
    }
  }
  return out;
}

// Compiles a mode and what it reaches, in place. The parent is null for the grammar itself, which
// therefore gets no begin or end and cannot be closed. The rewriting steps at the top come first
// because the later ones read the fields they leave behind.
void compileMode(const ModePtr& mode, Mode* parent, bool caseInsensitive) {
  if (mode->compiled.done) return;
  auto& f = mode->fields;
  // scopeClassName
  if (auto it = f.find("className"); it != f.end()) {
    json::value scope = it->value();
    f.erase("className");
    f["scope"] = std::move(scope);
  }
  // compileMatch
  if (truthy(mode->field("match"))) {
    if (truthy(mode->field("begin")) || truthy(mode->field("end"))) throw std::invalid_argument("begin & end are not supported with match");
    json::value match = *mode->field("match");
    f.erase("match");
    f["begin"] = std::move(match);
  }
  multiClass(*mode);
  beforeMatch(mode);

  auto& c = mode->compiled;
  c.skipIfPrecededByDot = false;
  if (parent && truthy(mode->field("beginKeywords"))) {
    const std::string words = std::string(mode->field("beginKeywords")->as_string());
    std::string alternation;
    // "class interface" becomes "\b(class|interface)(?!\.)(?=\b|\s)". The words also serve as the
    // mode's keywords unless it has its own, and its relevance falls to 0 unless set, so the words
    // score through the keyword search.
    for (const auto& w : splitWords(words)) alternation += (alternation.empty() ? "" : "|") + w;
    f["begin"] = "\\b(" + alternation + ")(?!\\.)(?=\\b|\\s)";
    c.skipIfPrecededByDot = true;
    if (!truthy(mode->field("keywords"))) f["keywords"] = words;
    f.erase("beginKeywords");
    if (!mode->field("relevance")) f["relevance"] = 0;
  }
  if (auto* ill = mode->field("illegal"); ill && ill->is_array()) {
    json::value joined(either(ill->as_array()));
    f["illegal"] = std::move(joined);
  }
  if (!mode->field("relevance")) f["relevance"] = 1;
  // Set before the children are compiled: a mode can contain itself, directly or further down, and
  // this stops the recursion.
  c.done = true;

  // Keywords and their pattern.
  const json::value* kw = mode->field("keywords");
  std::string keywordPattern;
  json::value keywords;
  if (kw) keywords = *kw;
  if (keywords.is_object()) {
    // The pattern is taken out of the copy, so compileKeywords() does not take "$pattern" for a
    // scope name. The grammar's own field stays as it was.
    if (auto* pattern = keywords.as_object().if_contains("$pattern"); pattern && truthy(pattern)) {
      keywordPattern = patternSource(*pattern).value_or("");
      keywords.as_object().erase("$pattern");
    }
  }
  c.keywordPattern = keywordPattern.empty() ? "\\w+" : keywordPattern;
  c.keywords.reset();
  if (truthy(kw)) {
    auto map = std::make_shared<std::unordered_map<std::string, KeywordEntry>>();
    compileKeywords(*map, keywords, caseInsensitive, "keyword");
    c.keywords = std::move(map);
  }

  c.scope.reset();
  if (auto* scope = mode->field("scope"); scope && scope->is_string() && !scope->as_string().empty()) {
    c.scope = std::string(scope->as_string());
  }
  c.beginScope = multiScopeOf(mode->field("beginScope"));
  c.endScope = multiScopeOf(mode->field("endScope"));
  c.relevance = mode->field("relevance") && mode->field("relevance")->is_number() ? mode->field("relevance")->to_number<double>() : 0;
  c.endsWithParent = mode->flag("endsWithParent");
  c.endsParent = mode->flag("endsParent");
  c.returnBegin = mode->flag("returnBegin");
  c.returnEnd = mode->flag("returnEnd");
  c.excludeBegin = mode->flag("excludeBegin");
  c.excludeEnd = mode->flag("excludeEnd");
  c.skip = mode->flag("skip");
  c.onBegin = callbackOf(mode->field("on:begin"));
  c.onEnd = callbackOf(mode->field("on:end"));
  c.subLanguage.reset();
  c.subLanguageIsList = false;
  if (const json::value* sub = mode->field("subLanguage")) {
    if (sub->is_string()) {
      c.subLanguage = std::vector<std::string>{std::string(sub->as_string())};
    } else if (sub->is_array()) {
      std::vector<std::string> names;
      for (const auto& s : sub->as_array()) {
        if (s.is_string()) names.emplace_back(s.as_string());
      }
      c.subLanguage = std::move(names);
      c.subLanguageIsList = true;
    }
  }

  c.begin = sourceOf(mode->field("begin"));
  c.end = sourceOf(mode->field("end"));
  c.terminatorEnd.clear();
  if (parent) {
    // This pattern matches the empty string at any place, so a mode without a begin opens at once
    // and one without an end closes at once. A mode that ends with its parent gets no such end, or
    // it would close too early.
    if (!c.begin) c.begin = "\\B|\\b";
    if (!c.end && !c.endsWithParent) c.end = "\\B|\\b";
    c.terminatorEnd = c.end.value_or("");
    // A mode that ends with its parent also looks for the parent's end. Its own "x" under a parent
    // ending in "y" gives "x|y". The parent's value is ready because it is set before its children
    // are compiled.
    if (c.endsWithParent && !parent->compiled.terminatorEnd.empty()) {
      c.terminatorEnd += (c.end ? "|" : "") + parent->compiled.terminatorEnd;
    }
  }
  c.illegal = sourceOf(mode->field("illegal"));
  c.endRe.reset();
  c.keywordRe.reset();

  c.contains.clear();
  if (mode->contains) {
    for (const auto& child : *mode->contains) {
      for (auto& m : expandOrClone(child.self ? mode : child.mode)) c.contains.push_back(std::move(m));
    }
  }
  for (const auto& child : c.contains) compileMode(child, mode.get(), caseInsensitive);
  // Compiled with this mode's parent, not with the mode itself: by the time it starts, this mode
  // has been closed and it takes its place.
  if (mode->starts) compileMode(mode->starts, parent, caseInsensitive);

  auto matcher = std::make_shared<ModeMatcher>(caseInsensitive);
  // The order decides ties, since the first alternative that matches at a place wins: a child's
  // begin beats the end, and the end beats the illegal pattern. The rule holds a pointer to the
  // child, one of the links the destructor has to cut.
  for (const auto& term : c.contains) matcher->addRule(term->compiled.begin.value_or("\\B|\\b"), {term, RuleType::Begin, 0});
  if (!c.terminatorEnd.empty()) matcher->addRule(c.terminatorEnd, {nullptr, RuleType::End, 0});
  if (c.illegal) matcher->addRule(*c.illegal, {nullptr, RuleType::Illegal, 0});
  c.matcher = std::move(matcher);
}

struct IllegalLexeme : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One open mode in the stack. Frames are linked from inner to outer and not changed once made, so
// a saved top keeps its whole stack usable for a later continuation.
struct Frame {
  ModePtr mode;
  std::shared_ptr<Frame> parent;
};
using FramePtr = std::shared_ptr<Frame>;

// Builds the tree. The stack holds plain pointers to the open nodes, from the root down to the one
// that takes new text; the tree itself owns them. closeNode() leaves the root in place, so there
// is a node to write to until finish().
class Emitter {
 public:
  Emitter() : root_(std::make_unique<TokenNode>()) { stack_.push_back(root_.get()); }
  void addText(std::string_view text) {
    if (text.empty()) return;
    stack_.back()->children.emplace_back(std::string(text));
  }
  void openNode(const std::string& scope) {
    auto node = std::make_unique<TokenNode>();
    node->scope = scope;
    // The node lives on the heap, so this pointer stays good when the unique_ptr moves into the
    // children and when that vector grows.
    TokenNode* raw = node.get();
    stack_.back()->children.emplace_back(std::move(node));
    stack_.push_back(raw);
  }
  void closeNode() {
    if (stack_.size() > 1) stack_.pop_back();
  }
  void addSublanguage(std::unique_ptr<TokenNode> root, const std::string& name) {
    if (!name.empty()) root->scope = "language:" + name;
    stack_.back()->children.emplace_back(std::move(root));
  }
  std::unique_ptr<TokenNode> finish() {
    stack_.clear();
    return std::move(root_);
  }

 private:
  std::unique_ptr<TokenNode> root_;
  std::vector<TokenNode*> stack_;
};

// The tree and score of a run, with the frame it stopped in, from which a later piece of the same
// language can go on.
struct Outcome {
  HighlightResult result;
  FramePtr top;
};

}  // namespace

// One run of a grammar over a code: the highlighter's main loop.
struct HighlightRun {
  HighlightRun(SyntaxHighlighter& h, SyntaxHighlighter::Language& l, std::string_view c, bool ignore, HighlightBudget& b)
      : hl(h), language(l), code(c), ignoreIllegals(ignore), budget(b) {}

  SyntaxHighlighter& hl;
  SyntaxHighlighter::Language& language;
  std::string_view code;
  bool ignoreIllegals;
  HighlightBudget& budget;

  Emitter emitter;
  FramePtr top;
  // Text read but not yet emitted. It belongs to the mode on top, so it must be flushed before top
  // changes, except around skip modes, whose text joins the outer mode's.
  std::string modeBuffer;
  double relevance = 0;
  size_t iterations = 0;
  bool resumeScanAtSamePosition = false;
  // For each nested language, the frame its last piece ended in. This lets a construct opened in
  // one piece go on in the next, within the same run.
  std::map<std::string, FramePtr> continuations;
  std::unordered_map<std::string, size_t> keywordHits;
  struct LastMatch {
    bool set = false;
    RuleType type = RuleType::Begin;
    size_t index = 0;
  } lastMatch;

  // Tells "no mode ended here" apart from 0, which is a valid length for an end that is empty or
  // handed back.
  static constexpr size_t kNoMatch = static_cast<size_t>(-1);

  // Returns a reference to the argument when there is no alias, so the result lives no longer than
  // the string passed in.
  const std::string& alias(const std::string& scope) const {
    auto it = language.classNameAliases.find(scope);
    return it == language.classNameAliases.end() ? scope : it->second;
  }

  static const Mode::Compiled& of(const FramePtr& f) { return f->mode->compiled; }

  // Emits the buffer with its keywords in nodes of their own and the text between them joined
  // together. Without keywords the buffer goes out whole and is not cleared here; the callers do
  // that.
  void processKeywords() {
    const auto& mode = of(top);
    if (!mode.keywords) {
      emitter.addText(modeBuffer);
      return;
    }
    if (!mode.keywordRe) mode.keywordRe = std::make_shared<JsRegex>(mode.keywordPattern, language.caseInsensitive);
    budget.charge(modeBuffer.size() + 1);
    const std::string buffer = std::move(modeBuffer);
    modeBuffer.clear();
    size_t lastIndex = 0;
    std::string buf;
    JsRegex::Match m;
    size_t from = 0;
    while (from <= buffer.size() && mode.keywordRe->search(buffer, from, m)) {
      buf.append(buffer, lastIndex, m.begin - lastIndex);
      const std::string_view text(buffer.data() + m.begin, m.end - m.begin);
      // The lower-cased form is used for the lookup alone. The emitted text is taken from the
      // buffer, so it keeps its case.
      const std::string word = language.caseInsensitive ? unicodeLower(text) : std::string(text);
      auto hit = mode.keywords->find(word);
      if (hit != mode.keywords->end()) {
        emitter.addText(buf);
        buf.clear();
        // With a score of 1, ten uses of the same word add 7 to the relevance.
        if (++keywordHits[word] <= kMaxKeywordHits) relevance += hit->second.relevance;
        // A scope that starts with an underscore counts for the score, but its word stays in the
        // plain text.
        if (!hit->second.scope.empty() && hit->second.scope[0] == '_') buf += text;
        else emitKeyword(text, alias(hit->second.scope));
      } else {
        buf += text;
      }
      lastIndex = m.end;
      // After an empty match the search must move on by a character, or it would find the same
      // place for ever. At the end of a 5-byte buffer this gives 6, which ends the loop.
      from = m.end > m.begin ? m.end : m.end + (m.end < buffer.size() ? utf8Length(static_cast<unsigned char>(buffer[m.end])) : 1);
      if (m.end == m.begin) {
        // An empty keyword match: keep the character it stood before as plain text.
        const size_t next = std::min(from, buffer.size());
        buf.append(buffer, lastIndex, next - lastIndex);
        lastIndex = next;
      }
    }
    if (lastIndex < buffer.size()) buf.append(buffer, lastIndex, std::string::npos);
    emitter.addText(buf);
  }

  // Hands the buffer to another grammar. A single name goes on from where its last piece stopped
  // and ignores illegal patterns; a list is tried by highlightAuto(), where an empty list stands
  // for every registered language. The nested run reads the buffer through a view, so it must stay
  // unchanged until the run returns.
  void processSubLanguage() {
    if (modeBuffer.empty()) return;
    const auto& mode = of(top);
    Outcome sub;
    if (!mode.subLanguageIsList) {
      const std::string& name = (*mode.subLanguage)[0];
      if (!hl.languages_.count(name)) {
        emitter.addText(modeBuffer);
        return;
      }
      auto it = continuations.find(name);
      sub = run(hl, *hl.languages_.find(name)->second, name, modeBuffer, true, it == continuations.end() ? nullptr : it->second, budget);
      continuations[name] = sub.top;
    } else {
      sub = highlightAuto(hl, modeBuffer, *mode.subLanguage, budget);
    }
    // A mode with relevance 0 also keeps the nested code's score out of this run's.
    if (mode.relevance > 0) relevance += sub.result.relevance;
    emitter.addSublanguage(std::move(sub.result.root), sub.result.language);
  }

  void processBuffer() {
    if (of(top).subLanguage) processSubLanguage();
    else processKeywords();
    modeBuffer.clear();
  }

  void emitKeyword(std::string_view keyword, const std::string& scope) {
    if (keyword.empty()) return;
    emitter.openNode(scope);
    emitter.addText(keyword);
    emitter.closeNode();
  }

  // Walks the groups that stand for whole parts; inner groups are passed over, as their text is
  // already within a part. Named parts get a node, and the others go through the keyword search,
  // which works on modeBuffer.
  void emitMultiClass(const MultiScope& scope, const EnhancedMatch& match) {
    for (size_t i = 1; i < match.groups.size(); ++i) {
      if (!scope.emit.count(i)) continue;
      auto named = scope.byGroup.find(i);
      const std::string_view text = match.group(i);
      if (named != scope.byGroup.end() && !named->second.empty()) {
        emitKeyword(text, alias(named->second));
      } else {
        modeBuffer = std::string(text);
        processKeywords();
        modeBuffer.clear();
      }
    }
  }

  void startNewMode(const ModePtr& mode, const EnhancedMatch& match) {
    const auto& c = mode->compiled;
    if (c.scope) emitter.openNode(alias(*c.scope));
    if (c.beginScope.wrap) {
      emitKeyword(modeBuffer, alias(*c.beginScope.wrap));
      modeBuffer.clear();
    } else if (c.beginScope.multi) {
      emitMultiClass(c.beginScope, match);
      modeBuffer.clear();
    }
    // Pushed last, so the unnamed parts of a multi-part begin are searched with the outer mode's
    // keywords.
    top = std::make_shared<Frame>(Frame{mode, top});
  }

  // Runs a begin or end callback; true when it asks to ignore the match.
  bool ignoredBy(const ModeCallback& cb, const EnhancedMatch& m, ModeData& data) {
    if (cb.name == "saveFirstGroup") {
      data.beginMatch = m.has(1) ? std::optional<std::string>(std::string(m.group(1))) : std::nullopt;
      return false;
    }
    if (cb.name == "saveFirstOrSecondGroup") {
      if (m.has(1) && !m.group(1).empty()) data.beginMatch = std::string(m.group(1));
      else if (m.has(2)) data.beginMatch = std::string(m.group(2));
      else data.beginMatch.reset();
      return false;
    }
    // Lets the end depend on the begin: if the begin saved "EOT", an end whose first group is "EO"
    // is refused. When neither has the group, they count as equal.
    if (cb.name == "endMatchesSavedGroup") {
      const std::optional<std::string> now = m.has(1) ? std::optional<std::string>(std::string(m.group(1))) : std::nullopt;
      return now != data.beginMatch;
    }
    if (cb.name == "onlyAtInputStart") return m.index != 0;
    if (cb.name == "afterDigitUnderscoreOrStart") {
      if (m.index == 0) return false;
      const char before = m.input[m.index - 1];
      return !((before >= '0' && before <= '9') || before == '_');
    }
    // The match stands when its text is in the callback's word list; with no list it is ignored.
    if (cb.name == "wordInSet") return !cb.words || !cb.words->count(m.lexeme());
    if (cb.name == "jsxOpeningTag") return jsxTagIgnored(m);
    throw std::invalid_argument("unknown grammar callback " + cb.name);
  }

  // Whether "<Name" in script code is no markup: a type argument, a comparison, or a tag that
  // never closes.
  static bool jsxTagIgnored(const EnhancedMatch& m) {
    // A "<" or "," right after the name means a type argument or comparison, as in "<T,". Before
    // ">", the code must contain a closing tag further on. After optional blanks, "=" marks a type
    // parameter's default, and "extends" with blanks on both sides marks its bound.
    const std::string_view input = m.input;
    const size_t after = m.index + m.lexeme().size();
    const char next = after < input.size() ? input[after] : '\0';
    if (after < input.size() && (next == '<' || next == ',')) return true;
    bool ignored = false;
    if (after < input.size() && next == '>') {
      // For the lexeme "<Foo" this looks for "</Foo" anywhere later in the code. Not finding it
      // does not return yet, as the checks below still run.
      const std::string tag = "</" + std::string(m.lexeme().substr(1));
      if (input.find(tag, after) == std::string_view::npos) ignored = true;
    }
    const std::string_view rest = after <= input.size() ? input.substr(after) : std::string_view{};
    size_t i = 0;
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (i < rest.size() && isBlank(rest[i])) ++i;
    if (i < rest.size() && rest[i] == '=') return true;
    if (i > 0 && rest.substr(i, 7) == "extends") {
      size_t j = i + 7;
      size_t blanks = 0;
      while (j < rest.size() && isBlank(rest[j])) ++j, ++blanks;
      if (blanks > 0) return true;
    }
    return ignored;
  }

  // Finds the frame that this end closes, or null. The joined end pattern does not tell whose end
  // it was, so each mode's own end is tried again on the rest of the code and must match at its
  // very start. If it does not, or the callback refuses, a mode that ends with its parent asks the
  // parent.
  FramePtr endOfMode(const FramePtr& frame, const EnhancedMatch& match, std::string_view matchPlusRemainder) {
    const auto& c = frame->mode->compiled;
    bool matched = false;
    if (c.end) {
      if (!c.endRe) c.endRe = std::make_shared<JsRegex>(*c.end, language.caseInsensitive);
      JsRegex::Match m;
      budget.charge(1);
      matched = c.endRe->search(matchPlusRemainder, 0, m) && m.begin == 0;
    }
    if (matched) {
      if (c.onEnd && ignoredBy(*c.onEnd, match, *frame->mode->data)) matched = false;
      if (matched) {
        FramePtr mode = frame;
        while (mode->mode->compiled.endsParent && mode->parent) mode = mode->parent;
        return mode;
      }
    }
    if (c.endsWithParent && frame->parent) return endOfMode(frame->parent, match, matchPlusRemainder);
    return nullptr;
  }

  size_t nextCharLength(size_t at) const {
    return at < code.size() ? utf8Length(static_cast<unsigned char>(code[at])) : 1;
  }

  // Passes over a refused match. With begin rules left to try, it takes in nothing and asks for
  // another search at the same place. Otherwise one whole character becomes text, or 1 is returned
  // at the end of the code, so the run still moves on.
  size_t doIgnore(const EnhancedMatch& match) {
    if (of(top).matcher->regexIndex == 0) {
      const size_t len = std::min(nextCharLength(match.index), code.size() - std::min(match.index, code.size()));
      modeBuffer.append(code.substr(match.index, len));
      return len == 0 ? 1 : len;
    }
    resumeScanAtSamePosition = true;
    return 0;
  }

  // Opens the matched mode and returns how many bytes were taken. The outer text is flushed while
  // the outer mode is still on top. An excluded lexeme goes out with that text, a normal one
  // begins the new buffer, and a handed-back one is left for the new mode to read, hence the 0.
  size_t doBeginMatch(const EnhancedMatch& match) {
    const std::string_view lexeme = match.lexeme();
    const ModePtr& newMode = match.info.rule;
    const auto& c = newMode->compiled;
    if (c.skipIfPrecededByDot && match.index > 0 && match.input[match.index - 1] == '.') return doIgnore(match);
    if (c.onBegin && ignoredBy(*c.onBegin, match, *newMode->data)) return doIgnore(match);
    // Nothing is flushed for a skip mode: its text runs on from the outer mode's, and both are
    // searched for keywords together.
    if (c.skip) {
      modeBuffer += lexeme;
    } else {
      if (c.excludeBegin) modeBuffer += lexeme;
      processBuffer();
      if (!c.returnBegin && !c.excludeBegin) modeBuffer = std::string(lexeme);
    }
    startNewMode(newMode, match);
    return c.returnBegin ? 0 : lexeme.size();
  }

  // Closes the frames up to the one endOfMode() finds. The lexeme is part of the ending mode's
  // text unless it is excluded, which leaves it in the buffer for the mode outside, or handed
  // back, which returns 0.
  size_t doEndMatch(const EnhancedMatch& match) {
    const std::string_view lexeme = match.lexeme();
    const std::string_view rest = code.substr(match.index);
    FramePtr endMode = endOfMode(top, match, rest);
    if (!endMode) return kNoMatch;
    const FramePtr origin = top;
    const auto& oc = of(origin);
    if (oc.endScope.wrap) {
      processBuffer();
      emitKeyword(lexeme, *oc.endScope.wrap);
    } else if (oc.endScope.multi) {
      processBuffer();
      emitMultiClass(oc.endScope, match);
    } else if (oc.skip) {
      modeBuffer += lexeme;
    } else {
      if (!(oc.returnEnd || oc.excludeEnd)) modeBuffer += lexeme;
      processBuffer();
      if (oc.excludeEnd) modeBuffer = std::string(lexeme);
    }
    // Closes every frame from the top through endMode. If an inner mode ended with its parent,
    // both go in this loop. Relevance is added here and not at the begin, so a mode still open
    // when the code ends adds nothing.
    do {
      const auto& tc = of(top);
      if (tc.scope) emitter.closeNode();
      if (!tc.skip && !tc.subLanguage) relevance += tc.relevance;
      top = top->parent;
    } while (top != endMode->parent);
    if (endMode->mode->starts) startNewMode(endMode->mode->starts, match);
    return oc.returnEnd ? 0 : lexeme.size();
  }

  size_t processLexeme(std::string_view textBeforeMatch, const EnhancedMatch* match) {
    modeBuffer += textBeforeMatch;
    if (!match) {
      processBuffer();
      return 0;
    }
    const std::string_view lexeme = match->lexeme();
    // Without this check, a mode whose begin and end both match nothing would open and close at
    // the same place for ever.
    if (lastMatch.set && lastMatch.type == RuleType::Begin && match->info.type == RuleType::End &&
        lastMatch.index == match->index && lexeme.empty()) {
      // A zero-width end right after a zero-width begin: step over one character.
      const size_t len = std::min(nextCharLength(match->index), code.size() - std::min(match->index, code.size()));
      modeBuffer.append(code.substr(match->index, len));
      return len == 0 ? 1 : len;
    }
    lastMatch = {true, match->info.type, match->index};
    if (match->info.type == RuleType::Begin) return doBeginMatch(*match);
    if (match->info.type == RuleType::Illegal && !ignoreIllegals) {
      throw IllegalLexeme("Illegal lexeme \"" + std::string(lexeme) + "\"");
    }
    if (match->info.type == RuleType::End) {
      const size_t processed = doEndMatch(*match);
      // An end that closes no mode is not an error; its lexeme is added as text further down.
      if (processed != kNoMatch) return processed;
    }
    if (match->info.type == RuleType::Illegal && lexeme.empty()) {
      // An illegal pattern that matched the end of a line: keep the line break and go on.
      if (match->index >= code.size()) return 1;
      const size_t len = nextCharLength(match->index);
      modeBuffer.append(code.substr(match->index, len));
      return len;
    }
    // Stops a grammar that makes no headway: more than 100000 rounds and more than three per byte
    // reached. Round 100001 at byte 1000 throws, since 3000 is less, while at byte 50000 the limit
    // is 150000. loop() then keeps the tree built so far with relevance 0.
    if (iterations > 100000 && iterations > match->index * 3) throw std::runtime_error("potential infinite loop");
    modeBuffer += lexeme;
    return lexeme.size();
  }

  // Opens the scopes of a resumed stack again, outermost first, because the nested run writes into
  // a new tree. A fresh run has just the grammar's own frame and opens nothing.
  void processContinuations() {
    std::vector<std::string> scopes;
    for (FramePtr f = top; f && f->mode != language.grammar; f = f->parent) {
      if (of(f).scope) scopes.insert(scopes.begin(), *of(f).scope);
    }
    for (const auto& s : scopes) emitter.openNode(s);
  }

  static Outcome run(SyntaxHighlighter& hl, SyntaxHighlighter::Language& language, const std::string& name,
                     std::string_view code, bool ignoreIllegals, FramePtr continuation, HighlightBudget& budget);
  static Outcome highlightAuto(SyntaxHighlighter& hl, std::string_view code, const std::vector<std::string>& subset,
                               HighlightBudget& budget);

  // Searches, takes in one lexeme and moves on until nothing matches, then flushes the rest.
  // Running out of budget leaves as an exception, while an illegal lexeme or a failing grammar
  // still gives a partial tree with relevance 0.
  Outcome loop(const std::string& name) {
    processContinuations();
    size_t index = 0;
    Outcome out;
    out.result.language = name;
    try {
      of(top).matcher->considerAll();
      for (;;) {
        ++iterations;
        auto& matcher = *of(top).matcher;
        // After a refused match the matcher must keep its resume point. In other rounds it is
        // reset, as the matcher is shared and may hold one from an earlier match.
        if (resumeScanAtSamePosition) resumeScanAtSamePosition = false;
        else matcher.considerAll();
        matcher.lastIndex = index;
        std::optional<EnhancedMatch> match = matcher.exec(code, budget);
        if (!match) break;
        // The index can be one past the end after a step at the end of the code, and substr()
        // throws for such a start, hence the limits.
        const std::string_view before = code.substr(std::min(index, code.size()), match->index - std::min(index, match->index));
        const size_t processed = processLexeme(before, &*match);
        index = match->index + processed;
      }
      processLexeme(code.substr(std::min(index, code.size())), nullptr);
      out.result.relevance = relevance;
    } catch (const HighlightBudgetExceeded&) {
      throw;
    } catch (const RegexBudgetExceeded&) {
      throw HighlightBudgetExceeded();
    } catch (const IllegalLexeme&) {
      // This handler must stand before the general one, as IllegalLexeme derives from
      // std::exception through std::runtime_error.
      out.result.illegal = true;
      out.result.relevance = 0;
    } catch (const std::exception&) {
      // The grammar failed midway: the tree keeps what was built until then.
      out.result.relevance = 0;
    }
    out.result.root = emitter.finish();
    out.top = top;
    return out;
  }
};

Outcome HighlightRun::run(SyntaxHighlighter& hl, SyntaxHighlighter::Language& language, const std::string& name,
                          std::string_view code, bool ignoreIllegals, FramePtr continuation, HighlightBudget& budget) {
  // Compiles on the first run and returns at once on later ones, through the mode's done flag.
  compileMode(language.grammar, nullptr, language.caseInsensitive);
  HighlightRun r(hl, language, code, ignoreIllegals, budget);
  r.top = continuation ? continuation : std::make_shared<Frame>(Frame{language.grammar, nullptr});
  return r.loop(name);
}

// Runs each candidate over the whole code and keeps the one with the highest relevance. Illegal
// patterns count here, so a grammar that meets one drops to 0. The candidates draw on one budget,
// and running out of it ends the whole attempt.
Outcome HighlightRun::highlightAuto(SyntaxHighlighter& hl, std::string_view code, const std::vector<std::string>& subset,
                                    HighlightBudget& budget) {
  const std::vector<std::string> names = subset.empty() ? hl.order_ : subset;
  std::vector<Outcome> results;
  // Plain text takes part as the first candidate with relevance 0. The sort is stable, so it wins
  // when no grammar scores above 0.
  Outcome plain;
  plain.result.root = std::make_unique<TokenNode>();
  plain.result.root->children.emplace_back(std::string(code));
  results.push_back(std::move(plain));
  for (const auto& name : names) {
    SyntaxHighlighter::Language* lang = hl.find(name);
    if (!lang || lang->disableAutodetect) continue;
    results.push_back(run(hl, *lang, name, code, false, nullptr, budget));
  }
  // On equal scores, a language goes before the one that names it in supersetOf, so the base is
  // preferred to its extension. Other ties keep the order of the names.
  std::stable_sort(results.begin(), results.end(), [&](const Outcome& a, const Outcome& b) {
    if (a.result.relevance != b.result.relevance) return a.result.relevance > b.result.relevance;
    if (!a.result.language.empty() && !b.result.language.empty()) {
      auto* la = hl.find(a.result.language);
      auto* lb = hl.find(b.result.language);
      if (lb && lb->supersetOf == a.result.language) return true;
      (void)la;
    }
    return false;
  });
  return std::move(results.front());
}

// ---------------------------------------------------------------------------------------------

void HighlightResult::walk(TokenRenderer& renderer) const {
  // Visits depth first, with text and child nodes in source order and each openNode() paired with
  // a closeNode(). A result without a root makes no calls.
  std::function<void(const TokenNode&)> visit = [&](const TokenNode& node) {
    renderer.openNode(node);
    for (const auto& child : node.children) {
      if (const auto* text = std::get_if<std::string>(&child)) renderer.addText(*text);
      else visit(*std::get<std::unique_ptr<TokenNode>>(child));
    }
    renderer.closeNode(node);
  };
  if (root) visit(*root);
}

SyntaxHighlighter::SyntaxHighlighter() = default;
// Compiled modes point back at themselves and at the modes around them ("self", variants,
// parents' ends), so shared pointers alone would never free them: the links of every mode the
// grammars reach are cut here. A grammar given to a highlighter ends with it.
SyntaxHighlighter::~SyntaxHighlighter() {
  // Collects each reachable mode once before any link is cut. This list also keeps the modes alive
  // during the cutting, so none is freed while the loop still works on it.
  std::vector<ModePtr> all;
  std::set<const Mode*> seen;
  auto reach = [&](const ModePtr& m) {
    if (m && seen.insert(m.get()).second) all.push_back(m);
  };
  for (const auto& [id, lang] : languages_) reach(lang->grammar);
  for (size_t i = 0; i < all.size(); ++i) {
    // A copy, not a reference, because reach() may grow the vector and move its elements.
    const ModePtr m = all[i];
    if (m->contains)
      for (const auto& child : *m->contains) reach(child.mode);
    if (m->variants)
      for (const auto& v : *m->variants) reach(v);
    if (m->cachedVariants)
      for (const auto& v : *m->cachedVariants) reach(v);
    for (const auto& c : m->compiled.contains) reach(c);
    reach(m->starts);
  }
  for (const auto& m : all) {
    m->contains.reset();
    m->variants.reset();
    m->cachedVariants.reset();
    m->compiled.contains.clear();
    m->compiled.matcher.reset();
    m->starts.reset();
  }
}

// Stores a grammar without compiling it; that waits for the first run. The grammar object is
// changed here and in compiling, so it should not be shared with another highlighter. Ids are
// stored as given but looked up in lower case, so they must be registered in lower case.
void SyntaxHighlighter::registerLanguage(const std::string& id, GrammarPtr grammar) {
  if (!grammar) throw std::invalid_argument("no grammar for " + id);
  auto lang = std::make_unique<Language>();
  lang->id = id;
  if (!truthy(grammar->field("name"))) grammar->fields["name"] = id;
  lang->caseInsensitive = grammar->flag("case_insensitive");
  lang->disableAutodetect = grammar->flag("disableAutodetect");
  if (auto* s = grammar->field("supersetOf"); s && s->is_string()) lang->supersetOf = std::string(s->as_string());
  if (auto* a = grammar->field("classNameAliases"); a && a->is_object()) {
    for (const auto& [k, v] : a->as_object()) {
      if (v.is_string()) lang->classNameAliases[std::string(k)] = std::string(v.as_string());
    }
  }
  if (auto* aliases = grammar->field("aliases")) {
    if (aliases->is_string()) aliases_[lower(aliases->as_string())] = id;
    else if (aliases->is_array()) {
      for (const auto& a : aliases->as_array()) {
        if (a.is_string()) aliases_[lower(a.as_string())] = id;
      }
    }
  }
  lang->grammar = std::move(grammar);
  // Registering an id again replaces its grammar but keeps its place in the order that
  // highlightAuto() follows. An alias named by two languages goes to the later one.
  if (!languages_.count(id)) order_.push_back(id);
  languages_[id] = std::move(lang);
}

// Looks the name up in lower case, ids first, so an id wins over another language's alias of the
// same name. Returns null when neither is known.
SyntaxHighlighter::Language* SyntaxHighlighter::find(std::string_view name) {
  const std::string key = lower(name);
  if (auto it = languages_.find(key); it != languages_.end()) return it->second.get();
  if (auto a = aliases_.find(key); a != aliases_.end()) {
    if (auto it = languages_.find(a->second); it != languages_.end()) return it->second.get();
  }
  return nullptr;
}

bool SyntaxHighlighter::hasLanguage(std::string_view name) const {
  // The cast is needed because find() is not const; it changes nothing in the highlighter.
  return const_cast<SyntaxHighlighter*>(this)->find(name) != nullptr;
}

// Accepts ids and aliases and throws std::invalid_argument for an unknown name. The result carries
// the name as it was passed in, not the registered id. Running out of budget also reaches the
// caller as an exception.
HighlightResult SyntaxHighlighter::highlight(std::string_view code, std::string_view language, bool ignoreIllegals,
                                             HighlightBudget& budget) {
  Language* lang = find(language);
  if (!lang) throw std::invalid_argument("Unknown language: \"" + std::string(language) + "\"");
  return HighlightRun::run(*this, *lang, std::string(language), code, ignoreIllegals, nullptr, budget).result;
}

}  // namespace tolvek
