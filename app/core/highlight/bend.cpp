/*
 * Builds the Bend grammar as one JSON object and hands it to grammarFromJson, which turns it into
 * the mode tree that the highlighter runs. The patterns share one identifier expression and two
 * word lists; the lists fill the keyword table and also the lookaheads that keep those words from
 * being read as calls or types. Where two patterns could begin at the same character, the more
 * specific one is listed earlier.
 */
#include "core/highlight/bend.h"

#include "core/highlight/grammar_builder.h"

namespace tolvek {

GrammarPtr langBend() {
  using namespace grammar;
  namespace json = boost::json;
  const std::string ident = "[A-Za-z_][A-Za-z0-9_]*";
  const std::vector<std::string> keywords = {"def",  "type", "law",  "match", "case",   "do",   "return",
                                             "for",  "exs",  "where", "is",   "import", "as",   "if",
                                             "elif", "else", "switch", "fold", "bend",  "when", "with",
                                             "use",  "open", "lambda", "let",  "ask",   "object"};
  const std::vector<std::string> builtIns = {"Type", "Data", "Kind", "Quant"};
  const json::object escape = matchMode(R"(\\(?:u\{[0-9A-Fa-f]+\}|.))", "char.escape", 0);

  json::array contains;
  contains.push_back(json::object{{"scope", "comment"}, {"begin", "#"}, {"end", "$"}, {"relevance", 0}});
  contains.push_back(json::object{
      {"scope", "string"}, {"begin", "\""}, {"end", "\""}, {"illegal", "\\n"}, {"contains", json::array{escape}}});
  contains.push_back(json::object{{"scope", "string"}, {"begin", "'"}, {"end", "'"}, {"relevance", 0},
                                  {"illegal", "\\n"}, {"contains", json::array{escape}}});
  contains.push_back(json::object{{"match", R"(@unsafe\b)"}, {"scope", "meta"}});
  // The keys of beginScope count the parts of begin from 1; part 2, the blanks, gets no scope. In
  // "def List/map?" the third part takes "List/map?" whole.
  contains.push_back(json::object{
      {"begin", json::array{R"(\b(?:def|law)\b)", R"(\s+)", "(?:" + ident + "[./])*" + ident + "[?!]?"}},
      {"beginScope", json::object{{"1", "keyword"}, {"3", "title.function"}}},
      {"relevance", 5}});
  contains.push_back(json::object{{"begin", json::array{R"(\btype\b)", R"(\s+)", "(?:" + ident + "[./])*" + ident}},
                                  {"beginScope", json::object{{"1", "keyword"}, {"3", "title.class"}}},
                                  {"relevance", 5}});
  contains.push_back(json::object{{"match", "λ"}, {"scope", "keyword"}});
  // The plain integer pattern would also match the 3 of 3.14, so the fraction and exponent forms
  // stand before it.
  contains.push_back(json::object{{"scope", "number"},
                                  {"relevance", 0},
                                  {"variants", json::array{
                                       json::object{{"match", R"(\b0x[0-9A-Fa-f_]+\b)"}},
                                       json::object{{"match", R"(\b\d+n\b)"}},
                                       json::object{{"match", R"(\b\d+\.\d+(?:[eE][-+]?\d+)?\b)"}},
                                       json::object{{"match", R"(\b\d+[eE][-+]?\d+\b)"}},
                                       json::object{{"match", R"(\b\d+\b)"}},
                                   }}});
  contains.push_back(matchMode(R"(&[012]\b)", "built_in", 0));
  contains.push_back(matchMode(R"(\?)" + ident, "meta", 0));
  // The lookahead leaves the "(" for the punctuation mode. "if(" is refused as a keyword, while
  // "iffy(" passes because notAnyOf wants a word boundary after the listed word.
  contains.push_back(matchMode("\\b" + notAnyOf(keywords) + "(?:" + ident + R"([./])*[a-z_][A-Za-z0-9_]*[?!]?(?=\())",
                               "title.function.invoke", 0));
  // The closing lookahead stops "List" in "List/map" from being taken as a type: a capitalised
  // name counts when it is the last part of its path.
  contains.push_back(matchMode("\\b" + notAnyOf(builtIns) + "(?:" + ident + R"([./])*[A-Z][A-Za-z0-9_]*\b(?![./][A-Za-z_]))",
                               "type", 0));
  // matchMode leaves out an empty scope, so a path is consumed whole and uncoloured; otherwise its
  // "/" would reach the operator pattern below.
  contains.push_back(matchMode(R"(\b[A-Za-z_][A-Za-z0-9_]*(?:[./][A-Za-z_][A-Za-z0-9_]*)+)", "", 0));
  // Alternatives are tried from left to right, so "<=" has to come before the single-character
  // class or it would split into "<" and "=".
  contains.push_back(matchMode(R"(<&>|<>|\+\+|==|!=|&&|\|\||->|=>|<-|<=|>=|[-+*/%^~!=<>&|@])", "operator", 0));
  contains.push_back(matchMode(R"([()\[\]{},;:])", "punctuation", 0));

  return grammarFromJson(json::object{
      {"name", "Bend2"},
      {"aliases", json::array{"bend", "bend2"}},
      {"keywords", json::object{{"$pattern", ident}, {"keyword", words(keywords)}, {"built_in", words(builtIns)}}},
      {"contains", std::move(contains)},
  });
}

}  // namespace tolvek
