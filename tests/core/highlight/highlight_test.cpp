/*
 * Checks code highlighting at two levels. Most tests go through highlightCode, which takes code
 * and a language resolved from a tag and gives back a flat list of text runs with roles; the
 * SyntaxHighlighter tests register grammars themselves, pass in a budget and look at the
 * exceptions or the scope tree. Throughout, the joined tokens must equal the input, whether the
 * code was coloured or fell back to plain text. The result cache and the list of failures outlive
 * a single test, so tests compare the list with its earlier size or refill the cache first.
 * Samples and reference results are read from paths set at build time.
 */
#include "core/highlight/highlight.h"

#include "core/highlight/highlighter.h"
#include "core/highlight/languages.g.h"
#include "support/time_scale.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <algorithm>
#include <functional>
#include <iostream>
#include <set>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tolvek {
namespace {

// Gives an empty string when the file cannot be opened, so callers that need the content must
// check for it. Binary mode keeps line ends as they are, since the tests compare text byte for
// byte.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Equals the highlighted source exactly when no byte was lost, added or moved.
std::string joined(const std::vector<CodeToken>& tokens) {
  std::string out;
  for (const auto& t : tokens) out += t.text;
  return out;
}

// Takes the same route as a tagged code block: the tag is resolved first, and a tag that gives no
// language is passed on as an empty optional. The tokens are returned by value, so later calls
// cannot change them.
std::vector<CodeToken> hl(std::string_view code, std::string_view tag) { return *highlightCode(code, codeLanguage(tag)); }

// The role of the token holding `text` whole (none when no token is exactly that text).
std::optional<std::optional<CodeRole>> roleOf(const std::vector<CodeToken>& tokens, std::string_view text) {
  // The outer optional is empty when no token matches, the inner one when the token is there but
  // plain. The first exact match wins.
  for (const auto& t : tokens) {
    if (t.text == text) return t.role;
  }
  return std::nullopt;
}

// The role at the first occurrence of `text` inside the tokens.
std::optional<CodeRole> roleAt(const std::vector<CodeToken>& tokens, std::string_view text) {
  // Searches the joined text, so the result belongs to the first occurrence in the whole code, and
  // samples must be written with that in mind. Text that is not found fails the check below and
  // then returns no role, so even a test that expects plain text reports it.
  const std::string all = joined(tokens);
  const size_t at = all.find(text);
  EXPECT_NE(at, std::string::npos) << text;
  size_t pos = 0;
  for (const auto& t : tokens) {
    // pos is where this token starts, so the first token ending past the match contains its start.
    // With tokens "a " and "+=", a match at 2 skips the first, which ends at 2, and takes the
    // second.
    if (at < pos + t.text.size()) {
      // A match that runs into the next token has no single role, so it is reported instead of
      // silently taking the first one.
      EXPECT_GE(pos + t.text.size(), at + text.size()) << "'" << text << "' spans tokens";
      return t.role;
    }
    pos += t.text.size();
  }
  return std::nullopt;
}

TEST(CodeLanguage, ResolvesTagsThroughAliasesAndLabels) {
  struct Case {
    const char* tag;
    const char* id;
    const char* label;
    bool highlightable;
  };
  // Tags are trimmed and matched without regard to case. Several tags can share an id and keep
  // their own label, as "tsx" does under typescript. The tag "shell" means bash, while the id
  // shell is reached through "console". An unknown tag still gives a language: a lower-case id,
  // the label as typed, and no highlighting.
  const std::vector<Case> cases = {
      {" Python ", "python", "Python", true},
      {"py", "python", "Python", true},
      {"hpp", "cpp", "C++", true},
      {"cxx", "cpp", "C++", true},
      {"tsx", "typescript", "TSX", true},
      {"html", "xml", "HTML", true},
      {"xml", "xml", "XML", true},
      {"shell", "bash", "Shell", true},
      {"zsh", "bash", "Zsh", true},
      {"sh", "bash", "Shell", true},
      {"bash", "bash", "Bash", true},
      {"console", "shell", "Console", true},
      {"shellsession", "shell", "Console", true},
      {"bend2", "bend", "Bend2", true},
      {"bend", "bend", "Bend", true},
      {"zig", "zig", "Zig", true},
      {"golang", "go", "Go", true},
      {"json5", "json", "JSON5", true},
      {"f#", "fsharp", "F#", true},
      {"node", "javascript", "JavaScript", true},
      {"php", "php", "PHP", true},
      {"vue", "vue", "Vue", true},
      {"gn", "gn", "GN", true},
      {"bnf", "bnf", "Backus–Naur Form", true},
      {"dos", "dos", "Batch", true},
      {"x86asm", "x86asm", "Intel x86 Assembly", true},
      {"txt", "plaintext", "Text", false},
      {"NoHighlight", "plaintext", "Text", false},
      {"NONE", "plaintext", "Text", false},
      {"text", "plaintext", "Text", false},
      {"MyLang", "mylang", "MyLang", false},
  };
  for (const auto& c : cases) {
    const auto lang = codeLanguage(c.tag);
    // Must stop the test here, since the next line dereferences the result.
    ASSERT_TRUE(lang) << c.tag;
    EXPECT_EQ(*lang, (CodeLanguage{c.id, c.label, c.highlightable})) << c.tag;
  }
  // Blank, empty and absent tags give no language at all, unlike an unknown name.
  EXPECT_FALSE(codeLanguage("   "));
  EXPECT_FALSE(codeLanguage(""));
  EXPECT_FALSE(codeLanguage(std::nullopt));
}

TEST(CodeLanguage, EveryRegistryIdResolvesToItself) {
  // An exact count, so adding or dropping a grammar in the registry means changing this number
  // too.
  EXPECT_EQ(highlightLanguages().size(), 194u);
  for (const auto& [id, _] : highlightLanguages()) {
    const auto lang = codeLanguage(id);
    ASSERT_TRUE(lang) << id;
    if (id == "plaintext" || id == "shell") continue;  // "shell" is a short name for bash first
    EXPECT_EQ(lang->id, id);
    EXPECT_TRUE(lang->highlightable) << id;
    EXPECT_FALSE(lang->label.empty()) << id;
  }
}

TEST(CodeTokens, PrintAsTheirParts) {
  std::ostringstream out;
  // A token without a role prints its text alone, operator_ prints without its underscore, and a
  // language leaves out its highlightable flag.
  out << CodeToken{"x", std::nullopt} << " " << CodeToken{"if", CodeRole::keyword} << " " << CodeRole::operator_ << " "
      << CodeLanguage{"cpp", "C++", true};
  EXPECT_EQ(out.str(), "CodeToken(x) CodeToken(if, keyword) CodeRole.operator CodeLanguage(cpp, C++)");
}

TEST(HighlightCode, EmptyCodeAndPlainLanguagesGiveOnePlainToken) {
  // Empty code still gives one token, with empty text, so callers can count on a first element
  // here.
  EXPECT_EQ(hl("", "cpp"), (std::vector<CodeToken>{{"", std::nullopt}}));
  EXPECT_EQ(hl("int x;", "txt"), (std::vector<CodeToken>{{"int x;", std::nullopt}}));
  EXPECT_EQ(hl("int x;", "nosuchlang"), (std::vector<CodeToken>{{"int x;", std::nullopt}}));
  EXPECT_EQ(*highlightCode("int x;", std::nullopt), (std::vector<CodeToken>{{"int x;", std::nullopt}}));
}

TEST(HighlightCode, SplitsOperatorsAndPunctuationOnlyInCLikeLanguages) {
  // Blanks stay with the plain text beside them: "a " keeps its trailing space and " b" its
  // leading one. The same code as diff stays in one piece.
  EXPECT_EQ(hl("a += b;", "cpp"), (std::vector<CodeToken>{{"a ", std::nullopt},
                                                         {"+=", CodeRole::operator_},
                                                         {" b", std::nullopt},
                                                         {";", CodeRole::punctuation}}));
  EXPECT_EQ(hl("a += b;", "diff"), (std::vector<CodeToken>{{"a += b;", std::nullopt}}));
}

TEST(HighlightCode, NeighbouringTokensNeverShareARole) {
  const auto tokens = hl("int main() {\n  return 0; // done\n}\n", "cpp");
  EXPECT_EQ(joined(tokens), "int main() {\n  return 0; // done\n}\n");
  // Runs with the same role must have been merged, so each token boundary marks a change of role.
  for (size_t i = 1; i < tokens.size(); ++i) EXPECT_NE(tokens[i - 1].role, tokens[i].role) << i;
  EXPECT_EQ(roleOf(tokens, "int"), std::optional(CodeRole::type));
  EXPECT_EQ(roleOf(tokens, "return"), std::optional(CodeRole::keyword));
  EXPECT_EQ(roleOf(tokens, "// done"), std::optional(CodeRole::comment));
  EXPECT_EQ(roleOf(tokens, "main"), std::optional(CodeRole::function));
}

TEST(HighlightCode, CacheKeepsTheLast64ByRecentUse) {
  // A cache key is the language id, a NUL byte and the code. The NUL is added as a char, because
  // inside a string literal it would end the text early.
  auto key = [](int i) { return std::string("go") + '\0' + "x := " + std::to_string(i); };
  auto code = [](int i) { return "x := " + std::to_string(i); };
  // Sixty-four distinct codes fill the cache, which pushes out whatever earlier tests left there,
  // so the result does not depend on test order.
  for (int i = 0; i < 64; ++i) hl(code(i), "go");
  hl(code(0), "go");   // read again: now the newest
  hl(code(64), "go");  // the 65th distinct code evicts the least recently used, code 1
  // Keys are listed from least to most recently used. After the calls above the order is 2, 3, up
  // to 63, then 0, then 64, which is 64 entries with code 1 gone.
  const auto keys = highlightCacheKeys();
  ASSERT_EQ(keys.size(), 64u);
  EXPECT_EQ(keys.back(), key(64));
  EXPECT_EQ(keys[keys.size() - 2], key(0));
  EXPECT_EQ(std::count(keys.begin(), keys.end(), key(1)), 0);
  EXPECT_EQ(keys.front(), key(2));
}

TEST(HighlightCode, ScopesMapToRoles) {
  struct Case {
    const char* scope;
    std::optional<CodeRole> role;
    bool reset;
  };
  // An empty role comes in two kinds: "function" and "language:css" also set reset, while an
  // unknown scope leaves it alone. The flag is what tells them apart.
  const std::vector<Case> cases = {
      {"title.function.invoke", CodeRole::function, false},
      {"title.class.inherited", CodeRole::type, false},
      {"char.escape", CodeRole::string, false},
      {"meta.prompt", CodeRole::meta, false},
      {"variable.language", CodeRole::keyword, false},
      {"tag", CodeRole::punctuation, false},
      {"function", std::nullopt, true},
      {"language:css", std::nullopt, true},
      {"no-such-scope", std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Starts false for each case, so a flag set by an earlier scope cannot carry over.
    bool reset = false;
    EXPECT_EQ(codeRoleOfScope(c.scope, &reset), c.role) << c.scope;
    EXPECT_EQ(reset, c.reset) << c.scope;
  }
}

TEST(HighlightCode, EmbeddedLanguagesTakeTheirOwnGrammarsRoles) {
  // One page with CSS in its style element and JavaScript in its script element, so three grammars
  // have to work on the same text. The order matters to the checks: the word body comes first as a
  // CSS selector, before the body tag.
  const std::string html =
      "<!DOCTYPE html>\n<html>\n<head>\n<style>\nbody { color: red; }\n</style>\n</head>\n<body>\n"
      "<p class=\"note\">Hi</p>\n<script>\nconst total = 40 + 2;\nconsole.log(\"sum\", total);\n</script>\n"
      "</body>\n</html>\n";
  const auto tokens = hl(html, "html");
  EXPECT_EQ(joined(tokens), html);
  EXPECT_EQ(roleAt(tokens, "const"), CodeRole::keyword);
  EXPECT_EQ(roleAt(tokens, "40"), CodeRole::number);
  EXPECT_EQ(roleAt(tokens, "\"sum\""), CodeRole::string);
  EXPECT_EQ(roleAt(tokens, "color"), CodeRole::attribute);
  EXPECT_EQ(roleAt(tokens, "body"), CodeRole::keyword);  // the selector-tag in the style
  EXPECT_EQ(roleAt(tokens, "class"), CodeRole::attribute);
  EXPECT_EQ(roleAt(tokens, "\"note\""), CodeRole::string);
  EXPECT_EQ(roleAt(tokens, "Hi"), std::nullopt);
}

TEST(ZigGrammar, ColoursItsConstructs) {
  const std::string code =
      "const std = @import(\"std\");\n"
      "pub fn main() !void {\n"
      "    const a: u16 = 0xFF_FF;\n"
      "    const b: i32 = 0o7_7 + 0b1010_1010;\n"
      "    if (a > 1) std.debug.print(\"{d}\\n\", .{b});\n"
      "    var list = ArrayList(u8).init(allocator);\n"
      "    const f = compute (3.5e2);\n"
      "    // the end\n"
      "    const s = \\\\raw line\n"
      "    ;\n"
      "    _ = 'x';\n"
      "}\n";
  const auto tokens = hl(code, "zig");
  // Stops here on a mismatch, because roleAt works from offsets in the joined text and its answers
  // would mean little if that text were wrong.
  ASSERT_EQ(joined(tokens), code);
  EXPECT_EQ(roleAt(tokens, "fn"), CodeRole::keyword);
  EXPECT_EQ(roleAt(tokens, "main"), CodeRole::function);
  EXPECT_EQ(roleAt(tokens, "@import"), CodeRole::builtin);
  EXPECT_EQ(roleAt(tokens, "u16"), CodeRole::type);
  EXPECT_EQ(roleAt(tokens, "i32"), CodeRole::type);
  EXPECT_EQ(roleAt(tokens, "0xFF_FF"), CodeRole::number);
  EXPECT_EQ(roleAt(tokens, "0o7_7"), CodeRole::number);
  EXPECT_EQ(roleAt(tokens, "0b1010_1010"), CodeRole::number);
  EXPECT_EQ(roleAt(tokens, "if"), CodeRole::keyword);      // a keyword before "(" stays a keyword
  EXPECT_EQ(roleAt(tokens, "print"), CodeRole::function);  // a call
  EXPECT_EQ(roleAt(tokens, "compute"), CodeRole::function);  // a call after blanks
  // Followed by "(", so it counts as a call despite its capital letter.
  EXPECT_EQ(roleAt(tokens, "ArrayList"), CodeRole::function);
  EXPECT_EQ(roleAt(tokens, "void"), CodeRole::type);
  EXPECT_EQ(roleAt(tokens, "// the end"), CodeRole::comment);
  // Two backslashes in the Zig code, which start a string running to the end of the line; that is
  // why the sample puts the semicolon on the next line.
  EXPECT_EQ(roleAt(tokens, "\\\\raw line"), CodeRole::string);
  EXPECT_EQ(roleAt(tokens, "\\n"), CodeRole::string);
  EXPECT_EQ(roleAt(tokens, "'x'"), CodeRole::string);
}

TEST(BendGrammar, ColoursItsConstructs) {
  // Checks take the first occurrence and respect case, so "Tree" is found in the type line and not
  // in the comment, which has it in lower case.
  const std::string code =
      "# sums a tree\n"
      "type Tree:\n"
      "  Node { ~left, ~right }\n"
      "  Leaf { value: Nat }\n"
      "def foo.bar(t: Tree) -> Type:\n"
      "  fold t:\n"
      "    case Tree/Node: return t.left + t.right\n"
      "  x = List/map(xs, λx x * 2)\n"
      "  y = &1 + ?goal + 0x1F + 3.5e2 + 10n\n"
      "  return Nat.succ(\"s\\n\")\n"
      "law eq: Data\n"
      "@unsafe def z: Kind\n";
  const auto tokens = hl(code, "bend");
  ASSERT_EQ(joined(tokens), code);
  EXPECT_EQ(roleAt(tokens, "# sums a tree"), CodeRole::comment);
  EXPECT_EQ(roleAt(tokens, "type"), CodeRole::keyword);
  EXPECT_EQ(roleAt(tokens, "Tree"), CodeRole::type);
  EXPECT_EQ(roleAt(tokens, "def"), CodeRole::keyword);
  EXPECT_EQ(roleAt(tokens, "foo.bar"), CodeRole::function);
  EXPECT_EQ(roleAt(tokens, "Type"), CodeRole::builtin);
  // Nat on its own is a type, while Nat.succ before a parenthesis is coloured as a call further
  // down.
  EXPECT_EQ(roleAt(tokens, "Nat"), CodeRole::type);
  EXPECT_EQ(roleAt(tokens, "fold"), CodeRole::keyword);
  EXPECT_EQ(roleAt(tokens, "List/map"), CodeRole::function);
  // A letter of two bytes in UTF-8. Offsets count bytes, so this also shows that the grammar does
  // not cut it in half.
  EXPECT_EQ(roleAt(tokens, "λ"), CodeRole::keyword);
  EXPECT_EQ(roleAt(tokens, "&1"), CodeRole::builtin);
  EXPECT_EQ(roleAt(tokens, "?goal"), CodeRole::meta);
  EXPECT_EQ(roleAt(tokens, "0x1F"), CodeRole::number);
  EXPECT_EQ(roleAt(tokens, "3.5e2"), CodeRole::number);
  EXPECT_EQ(roleAt(tokens, "10n"), CodeRole::number);
  EXPECT_EQ(roleAt(tokens, "Nat.succ"), CodeRole::function);
  EXPECT_EQ(roleAt(tokens, "t.left"), std::nullopt);  // a qualified name stays plain
  EXPECT_EQ(roleAt(tokens, "eq"), CodeRole::function);
  EXPECT_EQ(roleAt(tokens, "Data"), CodeRole::builtin);
  EXPECT_EQ(roleAt(tokens, "@unsafe"), CodeRole::meta);
  EXPECT_EQ(roleAt(tokens, "Kind"), CodeRole::builtin);
}

// Grammars that colour nothing by design.
const std::set<std::string> kColourless = {"plaintext"};

TEST(HighlightCode, EveryLanguageGivesBackItsCodeOnItsSample) {
  std::vector<std::string> failed;
  std::vector<std::string> ids;
  for (const auto& [id, _] : highlightLanguages()) ids.push_back(id);
  // Two ids added by hand beside those taken from the registry.
  ids.push_back("bend");
  ids.push_back("zig");
  // Stands in for a language without a sample file. It is longer than 40 bytes, so a result with
  // no colour at all still counts as a failure below.
  const std::string generic = "int main(int argc, char** argv) {\n  // say hello\n  printf(\"hi %d\\n\", argc);\n}\n";
  for (const auto& id : ids) {
    const auto path = std::filesystem::path(TOLVEK_HIGHLIGHT_SAMPLES) / (id + ".txt");
    const std::string code = std::filesystem::exists(path) ? readFile(path) : generic;
    const size_t before = debugHighlightFailures().size();
    // Builds the language directly instead of resolving a tag, so that the id shell gets its own
    // grammar and not the one for bash.
    const auto tokens = *highlightCode(code, CodeLanguage{id, id, true});
    EXPECT_EQ(joined(tokens), code) << id;
    const auto failures = debugHighlightFailures();
    // Two signs of trouble: a new entry in the failure list, or the whole code returned as one
    // plain token. Code of 40 bytes or less is excused from the second, as it may have nothing to
    // colour.
    if (failures.size() != before || (tokens.size() == 1 && !tokens[0].role && code.size() > 40)) {
      if (!kColourless.count(id)) failed.push_back(id);
    }
  }
  std::string list;
  // Names are gathered and reported together, so one run shows every language that failed.
  for (const auto& f : failed) list += f + " ";
  EXPECT_TRUE(failed.empty()) << "no colour for: " << list;
}

TEST(HighlightCode, HostileCodeFinishesWithinTheBudget) {
  const auto start = std::chrono::steady_clock::now();
  // Long runs of openers, quotes and delimiters, many of them left unclosed: the python entry
  // opens a triple-quoted string, adds 8000 backslashes and ends there.
  const std::vector<std::pair<std::string, std::string>> hostile = {
      {"cpp", std::string(10000, '(') + std::string(10000, ')')},
      {"javascript", std::string(5000, '[') + std::string(5000, '{')},
      {"xml", std::string(3000, '<') + "a" + std::string(3000, '"')},
      {"python", "\"\"\"" + std::string(8000, '\\')},
      {"markdown", std::string(4000, '*') + std::string(4000, '_')},
      {"perl", "s/" + std::string(6000, '(') + "/x/"},
  };
  for (const auto& [id, code] : hostile) {
    const auto tokens = hl(code, id);
    // Asks for the text alone, not for colours, so an input that runs out of budget may come back
    // plain.
    EXPECT_EQ(joined(tokens), code) << id;
  }
  // A generous guard only: each of these is bounded by steps, not by time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, tolvek::testing::scaled(std::chrono::seconds(20)));
}

TEST(HighlightCode, CodeOverTheSizeCapFallsBackAndIsRecorded) {
  // One byte past the limit, the smallest size that has to fall back.
  const std::string big(kMaxHighlightBytes + 1, 'x');
  const size_t before = debugHighlightFailures().size();
  EXPECT_EQ(hl(big, "cpp"), (std::vector<CodeToken>{{big, std::nullopt}}));
  const auto failures = debugHighlightFailures();
  // The failure list holds at most 500 entries. From 3 it grows to 4, but from 500 it stays at
  // 500, so the last entry is checked as well.
  ASSERT_EQ(failures.size(), std::min<size_t>(before + 1, 500));
  EXPECT_EQ(failures.back(), "cpp");
}

TEST(SyntaxHighlighter, RunawayGrammarIsStoppedByTheBudget) {
  SyntaxHighlighter h;
  // The pattern can split a run of a's in many ways: 4 of them in 5 ways, with the number growing
  // like the Fibonacci sequence. The closing "!" in the code makes "$" fail after each split, so a
  // backtracking matcher would try them all.
  h.registerLanguage("runaway", parseGrammar(R"({"contains":[{"scope":"string","begin":"(a|aa)+$"}]})"));
  const std::string code = std::string(60, 'a') + "!";
  HighlightBudget budget = HighlightBudget::forCode(code.size());
  EXPECT_THROW(h.highlight(code, "runaway", true, budget), HighlightBudgetExceeded);
  // The budget is already spent here, yet an unknown language must still be reported as a bad
  // argument and not as a budget overrun.
  EXPECT_THROW(h.highlight(code, "nosuch", true, budget), std::invalid_argument);
}

TEST(SyntaxHighlighter, TimeGuardStopsARunThatIsWithinItsSteps) {
  SyntaxHighlighter h;
  h.registerLanguage("cpp", highlightLanguages().at("cpp")());
  std::string code;
  for (int i = 0; i < 200; ++i) code += "int f" + std::to_string(i) + "(int x) { return x + 1; }\n";
  // A billion steps with no time at all, so the clock is what has to stop this run.
  HighlightBudget noTime(1'000'000'000, std::chrono::milliseconds(0));
  EXPECT_THROW(h.highlight(code, "cpp", true, noTime), HighlightBudgetExceeded);
  // The same code under its normal budget must pass, which shows that the throw above came from
  // the time limit and not from the code or the grammar.
  HighlightBudget enough = HighlightBudget::forCode(code.size());
  EXPECT_NO_THROW(h.highlight(code, "cpp", true, enough));
}

TEST(SyntaxHighlighter, RegistersUnderIdAndAliasesAndWalksDepthFirst) {
  SyntaxHighlighter h;
  // The alias is registered in upper case and looked up as "dm" below, so names must match without
  // regard to case. Once JSON has been decoded, the inner pattern is a backslash followed by any
  // one character.
  h.registerLanguage("demo", parseGrammar(R"({"aliases":["DM"],"keywords":"let","contains":[
      {"scope":"string","begin":"\"","end":"\"","contains":[{"scope":"char.escape","match":"\\\\."}]}]})"));
  EXPECT_TRUE(h.hasLanguage("demo"));
  EXPECT_TRUE(h.hasLanguage("dm"));
  HighlightBudget budget(100000);
  const HighlightResult r = h.highlight("let s = \"a\\n\"", "DM", true, budget);
  // Writes the tree as text in walk order. A node without a scope shows as "<>", as the root does,
  // and each close is a bare "</>", so nesting can be read from the result.
  struct Recorder : TokenRenderer {
    std::string out;
    void addText(std::string_view t) override { out += t; }
    void openNode(const TokenNode& n) override { out += "<" + n.scope.value_or("") + ">"; }
    void closeNode(const TokenNode&) override { out += "</>"; }
  } rec;
  r.walk(rec);
  EXPECT_EQ(rec.out, "<><keyword>let</> s = <string>\"a<char.escape>\\n</>\"</></>");
}

// Our engine against the highlighter package itself: same text runs with the same scopes.
TEST(SyntaxHighlighter, AgreesWithTheReferenceOnEverySample) {
  const std::string reference = readFile(TOLVEK_HIGHLIGHT_REFERENCE);
  // A missing file reads as empty text, so this stops the test with a clear failure before the
  // parser sees it.
  ASSERT_FALSE(reference.empty());
  const boost::json::object expected = boost::json::parse(reference).as_object();
  std::vector<std::string> disagree;
  size_t agree = 0;
  for (const auto& [idView, runsValue] : expected) {
    const std::string id(idView);
    // A new highlighter for each sample, so grammars loaded for one cannot change the result of
    // another.
    SyntaxHighlighter h;
    std::function<void(const std::string&)> load;
    std::set<std::string> loaded;
    load = [&](const std::string& name) {
      // The name is marked before its sub-languages are loaded, which ends the recursion when two
      // grammars embed each other, and also keeps a shared one from being registered twice.
      if (!loaded.insert(name).second) return;
      auto grammar = highlightLanguages().at(name)();
      h.registerLanguage(name, grammar);
      for (const auto& sub : subLanguagesOf(grammar)) {
        // Sub-languages absent from the registry are skipped, since the lookup above would throw
        // on them.
        if (highlightLanguages().count(sub)) load(sub);
      }
    };
    load(id);
    const std::string code = readFile(std::filesystem::path(TOLVEK_HIGHLIGHT_SAMPLES) / (id + ".txt"));
    HighlightBudget budget = HighlightBudget::forCode(code.size());
    std::vector<std::pair<std::string, std::string>> runs;
    try {
      HighlightResult r = h.highlight(code, id, true, budget);
      struct Runs : TokenRenderer {
        // One entry for each open node, with an empty string where a node has no scope. Leaving
        // those out would make closeNode remove the wrong entry.
        std::vector<std::string> scopes;
        std::vector<std::pair<std::string, std::string>>* out;
        void addText(std::string_view t) override {
          // Joins the open scopes from the outside in, so text in an escape inside a string gets
          // "string char.escape".
          std::string key;
          for (const auto& s : scopes) {
            if (s.empty()) continue;
            key += (key.empty() ? "" : " ") + s;
          }
          // Neighbouring text under the same scopes is merged and empty text starts no run, so the
          // comparison does not depend on how the engine cut its text into pieces.
          if (!out->empty() && out->back().second == key) out->back().first += t;
          else if (!t.empty()) out->emplace_back(std::string(t), key);
        }
        void openNode(const TokenNode& n) override { scopes.push_back(n.scope.value_or("")); }
        void closeNode(const TokenNode&) override { scopes.pop_back(); }
      } rec;
      // Has to be set before the walk, as addText writes through this pointer.
      rec.out = &runs;
      r.walk(rec);
    } catch (const std::exception& e) {
      // An exception becomes a run of its own, so the sample is listed as a disagreement and the
      // remaining ones are still compared.
      runs = {{std::string("error: ") + e.what(), ""}};
    }
    std::vector<std::pair<std::string, std::string>> want;
    for (const auto& run : runsValue.as_array()) {
      // Each reference run is a pair: the text, then its scopes.
      want.emplace_back(std::string(run.as_array()[0].as_string()), std::string(run.as_array()[1].as_string()));
    }
    if (runs == want) {
      ++agree;
      continue;
    }
    // Finds the first run that differs. If one list is the start of the other, i stops at the
    // shorter length and just the longer side is printed: with 3 of our runs against 5, the
    // message shows reference run 3 alone.
    size_t i = 0;
    while (i < runs.size() && i < want.size() && runs[i] == want[i]) ++i;
    std::string where = id + " at run " + std::to_string(i);
    if (i < runs.size()) where += " ours [" + runs[i].first.substr(0, 40) + "|" + runs[i].second + "]";
    if (i < want.size()) where += " ref [" + want[i].first.substr(0, 40) + "|" + want[i].second + "]";
    disagree.push_back(where);
  }
  std::string list;
  for (const auto& d : disagree) list += d + "\n";
  std::cout << "reference agreement: " << agree << " of " << expected.size() << " samples\n";
  EXPECT_TRUE(disagree.empty()) << list;
}

}  // namespace
}  // namespace tolvek
