/*
 * Turns source text and a language tag into flat runs of text with colour roles. codeLanguage
 * resolves the tag through the alias tables to a grammar id and a display label; highlightCode
 * then looks in a small cache or has the shared Engine load the grammar and run the highlighter.
 * TokenBuilder flattens the resulting tree, and for some languages splitSymbols cuts the
 * uncoloured rest into operators and punctuation. The engine, its cache and its failure list are
 * shared by all callers and guarded by one mutex. When highlighting fails, the caller still gets
 * its text, as a single plain token.
 */
#include "core/highlight/highlight.h"

#include "base/regex.h"
#include "core/highlight/bend.h"
#include "core/highlight/grammar.h"
#include "core/highlight/highlighter.h"
#include "core/highlight/languages.g.h"
#include "core/highlight/zig.h"

#include <cctype>
#include <deque>
#include <exception>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

namespace tolvek {
namespace {

// Alias table A: short names, applied first.
const std::map<std::string, std::string, std::less<>> kAliasA = {
    {"zsh", "bash"}, {"ksh", "bash"}, {"shell", "bash"}, {"shellscript", "bash"}, {"console", "shell"},
    {"node", "javascript"}, {"javascriptreact", "javascript"}, {"typescriptreact", "typescript"},
    {"py3", "python"}, {"python3", "python"}, {"rust-lang", "rust"}, {"cxx", "cpp"}, {"hpp", "cpp"},
    {"golang", "go"}, {"jsonc", "json"}, {"json5", "json"}, {"jsonl", "json"}, {"sass", "scss"},
    {"psql", "pgsql"}, {"mysql", "sql"}, {"sqlite", "sql"}, {"plsql", "sql"}, {"make", "makefile"},
    {"gnumake", "makefile"}, {"containerfile", "dockerfile"}, {"jl", "julia"}, {"sc", "scala"},
    {"vimscript", "vim"}, {"viml", "vim"}, {"objective-c", "objectivec"}, {"kotlinscript", "kotlin"},
    {"elisp", "lisp"}, {"emacs-lisp", "lisp"}, {"f#", "fsharp"}, {"proto3", "protobuf"}, {"bend2", "bend"},
};

// Alias table B: the aliases that the grammars declare.
const std::map<std::string, std::string, std::less<>> kAliasB = {
    {"as", "actionscript"}, {"asc", "angelscript"}, {"apacheconf", "apache"}, {"osascript", "applescript"},
    {"ino", "arduino"}, {"arm", "armasm"}, {"adoc", "asciidoc"}, {"ahk", "autohotkey"}, {"x++", "axapta"},
    {"sh", "bash"}, {"bf", "brainfuck"}, {"h", "c"}, {"capnp", "capnproto"}, {"icl", "clean"},
    {"dcl", "clean"}, {"clj", "clojure"}, {"edn", "clojure"}, {"cmake.in", "cmake"},
    {"coffee", "coffeescript"}, {"cson", "coffeescript"}, {"iced", "coffeescript"}, {"cls", "cos"},
    {"cc", "cpp"}, {"c++", "cpp"}, {"h++", "cpp"}, {"hpp", "cpp"}, {"hh", "cpp"}, {"hxx", "cpp"},
    {"cxx", "cpp"}, {"crm", "crmsh"}, {"pcmk", "crmsh"}, {"cr", "crystal"}, {"cs", "csharp"}, {"c#", "csharp"},
    {"dpr", "delphi"}, {"dfm", "delphi"}, {"pas", "delphi"}, {"pascal", "delphi"}, {"patch", "diff"},
    {"jinja", "django"}, {"bind", "dns"}, {"zone", "dns"}, {"docker", "dockerfile"}, {"bat", "dos"},
    {"cmd", "dos"}, {"dst", "dust"}, {"ex", "elixir"}, {"exs", "elixir"}, {"erl", "erlang"}, {"xlsx", "excel"},
    {"xls", "excel"}, {"f90", "fortran"}, {"f95", "fortran"}, {"fs", "fsharp"}, {"f#", "fsharp"},
    {"gms", "gams"}, {"gss", "gauss"}, {"nc", "gcode"}, {"feature", "gherkin"}, {"gn", "gn"}, {"gni", "gn"},
    {"golang", "go"}, {"gql", "graphql"}, {"hbs", "handlebars"}, {"html.hbs", "handlebars"},
    {"html.handlebars", "handlebars"}, {"htmlbars", "handlebars"}, {"hs", "haskell"}, {"hx", "haxe"},
    {"https", "http"}, {"hylang", "hy"}, {"i7", "inform7"}, {"toml", "ini"}, {"jsp", "java"},
    {"js", "javascript"}, {"jsx", "javascript"}, {"mjs", "javascript"}, {"cjs", "javascript"},
    {"wildfly-cli", "jboss-cli"}, {"jldoctest", "julia-repl"}, {"kt", "kotlin"}, {"kts", "kotlin"},
    {"lassoscript", "lasso"}, {"tex", "latex"}, {"ls", "livescript"}, {"mk", "makefile"}, {"mak", "makefile"},
    {"make", "makefile"}, {"md", "markdown"}, {"mkdown", "markdown"}, {"mkd", "markdown"},
    {"mma", "mathematica"}, {"wl", "mathematica"}, {"m", "mercury"}, {"moo", "mercury"}, {"mips", "mipsasm"},
    {"moon", "moonscript"}, {"nt", "nestedtext"}, {"nginxconf", "nginx"}, {"nixos", "nix"},
    {"mm", "objectivec"}, {"objc", "objectivec"}, {"obj-c", "objectivec"}, {"obj-c++", "objectivec"},
    {"objective-c++", "objectivec"}, {"scad", "openscad"}, {"pl", "perl"}, {"pm", "perl"}, {"pf.conf", "pf"},
    {"postgres", "pgsql"}, {"postgresql", "pgsql"}, {"text", "plaintext"}, {"txt", "plaintext"},
    {"pwsh", "powershell"}, {"ps", "powershell"}, {"ps1", "powershell"}, {"pde", "processing"},
    {"proto", "protobuf"}, {"pp", "puppet"}, {"pb", "purebasic"}, {"pbi", "purebasic"}, {"py", "python"},
    {"gyp", "python"}, {"ipython", "python"}, {"pycon", "python-repl"}, {"k", "q"}, {"kdb", "q"},
    {"qt", "qml"}, {"re", "reasonml"}, {"graph", "roboconf"}, {"instances", "roboconf"},
    {"mikrotik", "routeros"}, {"rb", "ruby"}, {"gemspec", "ruby"}, {"podspec", "ruby"}, {"thor", "ruby"},
    {"irb", "ruby"}, {"rs", "rust"}, {"scm", "scheme"}, {"sci", "scilab"}, {"console", "shell"},
    {"shellsession", "shell"}, {"st", "smalltalk"}, {"ml", "sml"}, {"stanfuncs", "stan"}, {"do", "stata"},
    {"ado", "stata"}, {"p21", "step21"}, {"step", "step21"}, {"stp", "step21"}, {"styl", "stylus"},
    {"tk", "tcl"}, {"craftcms", "twig"}, {"ts", "typescript"}, {"tsx", "typescript"}, {"mts", "typescript"},
    {"cts", "typescript"}, {"vb", "vbnet"}, {"vbs", "vbscript"}, {"v", "verilog"}, {"sv", "verilog"},
    {"svh", "verilog"}, {"tao", "xl"}, {"html", "xml"}, {"xhtml", "xml"}, {"rss", "xml"}, {"atom", "xml"},
    {"xjb", "xml"}, {"xsd", "xml"}, {"xsl", "xml"}, {"plist", "xml"}, {"wsf", "xml"}, {"svg", "xml"},
    {"xpath", "xquery"}, {"xq", "xquery"}, {"xqm", "xquery"}, {"yml", "yaml"}, {"zep", "zephir"},
};

// Labels by the lower-cased tag as written.
const std::map<std::string, std::string, std::less<>> kLabelByTag = {
    {"html", "HTML"}, {"xhtml", "XHTML"}, {"svg", "SVG"}, {"xml", "XML"}, {"plist", "plist"}, {"rss", "RSS"},
    {"toml", "TOML"}, {"ini", "INI"}, {"sh", "Shell"}, {"shell", "Shell"}, {"shellscript", "Shell"},
    {"zsh", "Zsh"}, {"ksh", "Ksh"}, {"jsx", "JSX"}, {"tsx", "TSX"}, {"json5", "JSON5"}, {"jsonc", "JSONC"},
    {"jsonl", "JSON Lines"}, {"sass", "Sass"}, {"mysql", "MySQL"}, {"sqlite", "SQLite"}, {"plsql", "PL/SQL"},
    {"bend", "Bend"}, {"bend2", "Bend2"}, {"console", "Console"}, {"node", "JavaScript"},
};

// Labels by id that win over the grammars' own names.
const std::map<std::string, std::string, std::less<>> kLabelById = {
    {"xml", "XML"}, {"ini", "INI"}, {"php", "PHP"}, {"vue", "Vue"}, {"gn", "GN"},
    {"python-repl", "Python REPL"}, {"dsconfig", "dsconfig"}, {"shell", "Console"}, {"dos", "Batch"},
    {"bash", "Bash"}, {"vim", "Vim Script"}, {"pgsql", "PostgreSQL"}, {"plaintext", "Text"},
};

// Ids whose plain text is cut into operators and punctuation.
const std::set<std::string, std::less<>> kSymbolSplitIds = {
    "javascript", "typescript", "python", "rust", "dart", "kotlin", "swift", "go", "c", "cpp", "csharp",
    "java", "ruby", "php", "css", "scss", "less", "json", "sql", "pgsql", "lua", "haskell", "elixir", "erlang",
    "scala", "r", "julia", "nix", "powershell", "objectivec", "ocaml", "fsharp", "clojure", "groovy", "perl",
    "crystal", "nim", "elm", "d", "graphql", "protobuf", "glsl", "vala", "vbnet", "coffeescript", "livescript",
    "reasonml", "sml", "scheme", "lisp", "matlab", "arduino", "processing", "haxe", "wren", "zephir", "ceylon",
    "gradle", "qml", "actionscript", "angelscript", "moonscript", "fortran", "delphi", "ada", "verilog",
    "vhdl", "thrift", "capnproto", "vue", "stan", "wasm",
};

// codeLanguage tests these tags before any alias, so they end as plain text with highlighting off.
const std::set<std::string, std::less<>> kPlainTags = {"text", "txt", "plain", "plaintext", "none", "nohighlight"};

// The product's own grammars; an id here wins over the generated registry.
const std::map<std::string, GrammarFactory, std::less<>>& ownGrammars() {
  static const std::map<std::string, GrammarFactory, std::less<>> own = {{"bend", &langBend}, {"zig", &langZig}};
  return own;
}
// Consulted after the tag and id labels but before the generated names; "zig" is in neither of the
// earlier tables and so gets its label here.
const std::map<std::string, std::string, std::less<>> kOwnLabels = {{"bend", "Bend2"}, {"zig", "Zig"}};

// Highlighter scopes to roles; "reset" scopes turn back to plain text inside a coloured scope.
struct ScopeRole {
  // Empty for a reset scope, which then means plain text rather than an unknown scope.
  std::optional<CodeRole> role;
  bool reset = false;
};
// Keys may be whole scopes or their leading parts, since codeRoleOfScope drops parts from the
// right until one matches. That lets "title.class" be a type while other "title" scopes fall back
// to function.
const std::unordered_map<std::string, ScopeRole>& scopeTable() {
  static const std::unordered_map<std::string, ScopeRole> table = [] {
    std::unordered_map<std::string, ScopeRole> t;
    auto put = [&](CodeRole role, std::initializer_list<const char*> scopes) {
      for (const char* s : scopes) t[s] = {role, false};
    };
    put(CodeRole::keyword, {"keyword", "doctag", "selector-tag", "name", "template-tag", "variable.language"});
    put(CodeRole::builtin, {"built_in", "builtin-name"});
    put(CodeRole::number, {"literal", "number", "symbol", "variable.constant"});
    put(CodeRole::type, {"type", "title.class", "class-title"});
    put(CodeRole::function, {"title", "title.function", "section"});
    put(CodeRole::variable, {"params", "variable", "template-variable", "deletion", "subst"});
    put(CodeRole::attribute, {"property", "attr", "attribute", "selector-attr", "selector-class", "selector-id",
                              "selector-pseudo"});
    put(CodeRole::string, {"string", "regexp", "char", "link", "addition", "code", "formula"});
    put(CodeRole::comment, {"quote", "comment"});
    put(CodeRole::operator_, {"bullet", "operator"});
    put(CodeRole::punctuation, {"punctuation", "tag"});
    put(CodeRole::meta, {"meta"});
    // These scopes wrap larger stretches of code, so they return to plain instead of taking the
    // colour around them; scopes nested inside still set their own role.
    for (const char* s : {"function", "class", "emphasis", "strong"}) t[s] = {std::nullopt, true};
    return t;
  }();
  return table;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values other than EOF, which a plain char can hold for
  // non-ASCII bytes, hence the cast.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The result is a view into the caller's text and is valid only as long as that text is.
std::string_view trim(std::string_view s) {
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && blank(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Returns a pointer into the map, or null when the key is absent, so the map has to outlive the
// result.
template <typename Map>
const std::string* lookup(const Map& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

bool isKnownId(std::string_view id) {
  return highlightLanguages().count(id) > 0 || ownGrammars().count(id) > 0;
}

// The registry or own id of a lower-cased name.
std::optional<std::string> idFor(std::string_view name) {
  std::string n(name);
  // Table A comes before the check for known ids because it redirects some names that are ids
  // themselves: "shell" becomes "bash". It is applied once, so "console" becomes "shell" and stays
  // there.
  if (const std::string* a = lookup(kAliasA, n)) n = *a;
  if (isKnownId(n)) return n;
  // The target is returned without another isKnownId check, so entries in table B have to name ids
  // that a registry carries.
  if (const std::string* b = lookup(kAliasB, n)) return *b;
  return std::nullopt;
}

// Joins text to the previous token when the roles are equal and drops empty text, so neighbouring
// tokens in a list built through it always differ in role. No characters are lost, which the
// comparison in compute relies on.
void append(std::vector<CodeToken>& tokens, std::string_view text, std::optional<CodeRole> role) {
  if (text.empty()) return;
  if (!tokens.empty() && tokens.back().role == role) {
    tokens.back().text += text;
    return;
  }
  tokens.push_back({std::string(text), role});
}

const Regex& symbolRe() {
  // Group 1 is a run of operator characters and group 2 a run of punctuation; each run becomes one
  // token, so "();" is a single punctuation token.
  static const Regex re(R"((=>|->|<-|::|\+\+|--|&&|\|\||[-+*/%=<>!&|^~?:]+)|([()\[\]{},;.]+))");
  return re;
}

// Tokens that already have a role pass through untouched, so symbols inside strings and comments
// keep their colour. A plain "a = b;" becomes "a ", "=" as operator, " b" and ";" as punctuation.
std::vector<CodeToken> splitSymbols(const std::vector<CodeToken>& tokens) {
  std::vector<CodeToken> out;
  for (const auto& token : tokens) {
    if (token.role) {
      append(out, token.text, token.role);
      continue;
    }
    size_t last = 0;
    for (const auto& m : symbolRe().findAll(token.text)) {
      // Keeps the plain text between the previous match and this one; append ignores it when two
      // matches touch.
      append(out, std::string_view(token.text).substr(last, m.begin() - last), std::nullopt);
      append(out, m.group(0), m.has(1) ? std::optional(CodeRole::operator_) : std::optional(CodeRole::punctuation));
      last = m.end();
    }
    // The tail after the last match, or the whole token when nothing matched.
    append(out, std::string_view(token.text).substr(last), std::nullopt);
  }
  return out;
}

// Renders the highlighter's token tree into a flat token list.
class TokenBuilder : public TokenRenderer {
 public:
  // The top of roles_ is the role in force for text at this point of the walk.
  void addText(std::string_view text) override { append(tokens, text, roles_.back()); }
  // Every path pushes exactly one entry, even when the role does not change, because closeNode
  // pops one for each node without looking at its scope.
  void openNode(const TokenNode& node) override {
    if (!node.scope) {
      roles_.push_back(roles_.back());
      return;
    }
    bool reset = false;
    std::optional<CodeRole> role = codeRoleOfScope(*node.scope, &reset);
    // A scope with a role sets it, a reset scope switches to plain, and an unknown scope keeps the
    // role of its parent.
    if (role) roles_.push_back(role);
    else if (reset) roles_.push_back(std::nullopt);
    else roles_.push_back(roles_.back());
  }
  void closeNode(const TokenNode&) override {
    // The bottom entry must stay, since addText and openNode call back() on the stack and that is
    // undefined for an empty vector.
    if (roles_.size() > 1) roles_.pop_back();
  }
  std::vector<CodeToken> tokens;

 private:
  // Starts with one empty role, so text outside any node is plain.
  std::vector<std::optional<CodeRole>> roles_{std::nullopt};
};

// The methods do not take the lock themselves: the caller must hold it for as long as it uses any
// member, as the free functions below do.
struct Engine {
  std::mutex lock;
  SyntaxHighlighter hl;
  // Ids that load has been asked for, including those for which it found no grammar.
  std::set<std::string, std::less<>> loaded;
  std::list<std::pair<std::string, CodeTokens>> cache;  // oldest first
  // Points from a cache key to its list node. List iterators stay valid while other nodes are
  // added, moved or removed, so entries need no update when the order changes.
  std::unordered_map<std::string, decltype(cache)::iterator> index;
  std::deque<std::string> failures;

  void load(const std::string& id) {
    // The id is marked before its grammar is built, so two grammars that embed each other do not
    // recurse without end and a grammar is built once at most.
    if (!loaded.insert(id).second) return;
    GrammarFactory factory = nullptr;
    // The product's own grammars are looked up first, which is what lets them replace a generated
    // one with the same id.
    if (auto it = ownGrammars().find(id); it != ownGrammars().end()) factory = it->second;
    else if (auto g = highlightLanguages().find(id); g != highlightLanguages().end()) factory = g->second;
    if (!factory) return;
    GrammarPtr grammar = factory();
    hl.registerLanguage(id, grammar);
    // Embedded languages are registered along with their host, so that they are present before the
    // host is first run.
    for (const auto& name : subLanguagesOf(grammar)) {
      // Resolves the name in the same order as idFor: table A, known ids, then table B. A name
      // that none of them knows is skipped, and the host grammar stays usable.
      std::string n = lower(name);
      if (const std::string* a = lookup(kAliasA, n)) n = *a;
      if (!isKnownId(n)) {
        const std::string* b = lookup(kAliasB, n);
        if (!b) continue;
        n = *b;
      }
      load(n);
    }
  }

  // Keeps the latest 500 failures, oldest first; the same id may appear repeatedly.
  void fail(const std::string& id) {
    failures.push_back(id);
    if (failures.size() > 500) failures.pop_front();
  }

  // Returns either tokens whose texts add up to code exactly, or code as one plain token with the
  // id noted in failures. Standard exceptions from loading or highlighting end here and do not
  // reach the caller.
  std::vector<CodeToken> compute(const std::string& id, std::string_view code) {
    const std::vector<CodeToken> plain{{std::string(code), std::nullopt}};
    try {
      // Thrown inside the try block so that oversized input takes the same path as any other
      // failure: it is recorded and comes back plain.
      if (code.size() > kMaxHighlightBytes) throw std::length_error("code over the size cap");
      load(id);
      // The budget is derived from the length of the code and made anew for each run, so one run
      // does not use up another's.
      HighlightBudget budget = HighlightBudget::forCode(code.size());
      HighlightResult result = hl.highlight(code, id, true, budget);
      TokenBuilder builder;
      result.walk(builder);
      std::vector<CodeToken> tokens = std::move(builder.tokens);
      if (kSymbolSplitIds.count(id)) tokens = splitSymbols(tokens);
      std::string joined;
      joined.reserve(code.size());
      for (const auto& t : tokens) joined += t.text;
      // Colouring must not alter what the reader sees or copies. If a single byte was lost, added
      // or changed on the way through the tree, the tokens are dropped in favour of the plain
      // text.
      if (joined != code) {
        fail(id);
        return plain;
      }
      return tokens;
    } catch (const std::exception&) {
      fail(id);
      return plain;
    }
  }
};

Engine& engine() {
  // Built on first use; C++ guarantees that concurrent first calls initialise a local static once.
  static Engine e;
  return e;
}

}  // namespace

std::string_view codeRoleName(CodeRole role) {
  switch (role) {
    case CodeRole::keyword: return "keyword";
    case CodeRole::string: return "string";
    case CodeRole::number: return "number";
    case CodeRole::comment: return "comment";
    case CodeRole::function: return "function";
    case CodeRole::type: return "type";
    case CodeRole::variable: return "variable";
    case CodeRole::operator_: return "operator";
    case CodeRole::punctuation: return "punctuation";
    case CodeRole::builtin: return "builtin";
    case CodeRole::attribute: return "attribute";
    case CodeRole::meta: return "meta";
  }
  // Reached only by a value outside the listed roles, such as one cast from an integer.
  return "";
}

std::ostream& operator<<(std::ostream& out, CodeRole role) { return out << "CodeRole." << codeRoleName(role); }

// Leaves the role out for plain text: "CodeToken(x)" against "CodeToken(if, keyword)".
std::ostream& operator<<(std::ostream& out, const CodeToken& token) {
  out << "CodeToken(" << token.text;
  if (token.role) out << ", " << codeRoleName(*token.role);
  return out << ")";
}

std::ostream& operator<<(std::ostream& out, const CodeLanguage& language) {
  return out << "CodeLanguage(" << language.id << ", " << language.label << ")";
}

// A missing or blank tag gives no language at all, while an unknown tag still gives one, with
// highlighting off, so that its name can be shown.
std::optional<CodeLanguage> codeLanguage(std::optional<std::string_view> tag) {
  if (!tag) return std::nullopt;
  const std::string_view written = trim(*tag);
  if (written.empty()) return std::nullopt;
  const std::string l = lower(written);
  if (kPlainTags.count(l)) return CodeLanguage{"plaintext", "Text", false};
  const std::optional<std::string> id = idFor(l);
  // The id is the lower-cased tag, but the label keeps the spelling and case as written, without
  // the outer blanks.
  if (!id) return CodeLanguage{l, std::string(written), false};
  // Labels go from the most specific source to the least, ending with the tag as written. The tag
  // table comes first so that aliases of one grammar can differ: "bend" and "bend2" share the id
  // "bend" but are labelled "Bend" and "Bend2".
  const std::string* label = lookup(kLabelByTag, l);
  if (!label) label = lookup(kLabelById, *id);
  if (!label) label = lookup(kOwnLabels, *id);
  if (!label) label = lookup(highlightLanguageNames(), *id);
  return CodeLanguage{*id, label ? *label : std::string(written), true};
}

CodeTokens highlightCode(std::string_view code, const std::optional<CodeLanguage>& language) {
  // Text that needs no highlighting returns before the lock is taken, so it neither waits for a
  // running highlight nor occupies a cache slot.
  if (!language || !language->highlightable || code.empty()) {
    return std::make_shared<const std::vector<CodeToken>>(std::vector<CodeToken>{{std::string(code), std::nullopt}});
  }
  Engine& e = engine();
  // Held through compute as well, because loading and running grammars change the shared
  // highlighter; calls that reach this point therefore run one at a time.
  std::lock_guard guard(e.lock);
  std::string key = language->id;
  // The zero byte separates id from code. Without it, id "c" with code "ppx" and id "cpp" with
  // code "x" would share the key "cppx".
  key += '\0';
  key += code;
  if (auto it = e.index.find(key); it != e.index.end()) {
    // Moves the entry to the newest end, which makes the cache evict by last use rather than by
    // age. splice relinks the node, so it->second remains valid for the return below.
    e.cache.splice(e.cache.end(), e.cache, it->second);
    return it->second->second;
  }
  // A plain fallback is cached like any other result, so code that failed is not tried again until
  // its entry has been evicted.
  CodeTokens tokens = std::make_shared<const std::vector<CodeToken>>(e.compute(language->id, code));
  // The list takes a copy of the key before the next statement moves it into the index; in the
  // reverse order the list would store a moved-from string and eviction could not find the index
  // entry.
  e.cache.emplace_back(key, tokens);
  e.index[std::move(key)] = std::prev(e.cache.end());
  // The 65th entry pushes out the least recently used one. Its index entry goes first, because the
  // key is read from the node that pop_front destroys. Tokens already handed out survive, as the
  // callers share ownership of them.
  if (e.cache.size() > 64) {
    e.index.erase(e.cache.front().first);
    e.cache.pop_front();
  }
  return tokens;
}

std::vector<std::string> debugHighlightFailures() {
  Engine& e = engine();
  std::lock_guard guard(e.lock);
  // Copied while the lock is held, so the caller's list does not change under it.
  return {e.failures.begin(), e.failures.end()};
}

std::vector<std::string> highlightCacheKeys() {
  Engine& e = engine();
  std::lock_guard guard(e.lock);
  std::vector<std::string> keys;
  // Runs from the least to the most recently used entry; each key is the id, a zero byte and the
  // code.
  for (const auto& [key, _] : e.cache) keys.push_back(key);
  return keys;
}

// An empty result has two meanings, which reset tells apart: true asks for plain text, false means
// the scope is unknown and the surrounding role should stay. The pointer may be null when the
// caller does not need to know.
std::optional<CodeRole> codeRoleOfScope(std::string_view scope, bool* reset) {
  if (reset) *reset = false;
  // Code of an embedded language starts out plain, so it does not take on the colour of the host
  // scope around it.
  if (scope.rfind("language:", 0) == 0) {
    if (reset) *reset = true;
    return std::nullopt;
  }
  std::string s(scope);
  const auto& table = scopeTable();
  while (true) {
    if (auto it = table.find(s); it != table.end()) {
      if (reset) *reset = it->second.reset;
      return it->second.role;
    }
    // Drops the last dotted part and tries again: "title.function.invoke" is not in the table,
    // "title.function" is, and gives the function role. Each round shortens s, so the loop ends at
    // the latest when no dot is left.
    const size_t dot = s.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    s.resize(dot);
  }
}

}  // namespace tolvek
