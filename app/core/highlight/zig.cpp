/*
 * Describes Zig's tokens as word tables and matching rules in one JSON object, which
 * grammarFromJson turns into the grammar. Rules run from specific to general: comments and strings
 * stand ahead of the operators, function definitions ahead of calls. The keyword list serves both
 * as a word table and as the exclusion in the call rule.
 */
#include "core/highlight/zig.h"

#include "core/highlight/grammar_builder.h"

namespace tolvek {

GrammarPtr langZig() {
  using namespace grammar;
  namespace json = boost::json;
  const std::string ident = "[A-Za-z_][A-Za-z0-9_]*";
  const std::vector<std::string> keywords = {
      "addrspace", "align",   "allowzero",   "and",      "anyframe",  "anytype",     "asm",       "async",
      "await",     "break",   "callconv",    "catch",    "comptime",  "const",       "continue",  "defer",
      "else",      "enum",    "errdefer",    "error",    "export",    "extern",      "fn",        "for",
      "if",        "inline",  "linksection", "noalias",  "noinline",  "nosuspend",   "opaque",    "or",
      "orelse",    "packed",  "pub",         "resume",   "return",    "struct",      "suspend",   "switch",
      "test",      "threadlocal", "try",     "union",    "unreachable", "usingnamespace", "var", "volatile",
      "while"};
  const std::vector<std::string> types = {
      "isize", "usize", "c_char", "c_short", "c_ushort", "c_int", "c_uint", "c_long", "c_ulong", "c_longlong",
      "c_ulonglong", "c_longdouble", "f16", "f32", "f64", "f80", "f128", "bool", "anyopaque", "void", "noreturn",
      "type", "anyerror", "comptime_int", "comptime_float"};
  // The long forms stand before the dot, which takes one character: with the dot first, \x41 would
  // match only as far as the x.
  const json::object escape = matchMode(R"(\\(?:x[0-9A-Fa-f]{2}|u\{[0-9A-Fa-f]+\}|.))", "char.escape", 0);

  json::array contains;
  contains.push_back(json::object{{"scope", "comment"}, {"begin", "//"}, {"end", "$"}, {"relevance", 0}});
  // The regex is two literal backslashes. Such a string has no closing mark and no escapes, so it
  // runs to the line end.
  contains.push_back(json::object{{"scope", "string"}, {"begin", R"(\\\\)"}, {"end", "$"}, {"relevance", 0}});
  contains.push_back(json::object{
      {"scope", "string"}, {"begin", "\""}, {"end", "\""}, {"illegal", "\\n"}, {"contains", json::array{escape}}});
  contains.push_back(json::object{{"scope", "string"}, {"begin", "'"}, {"end", "'"}, {"relevance", 0},
                                  {"illegal", "\\n"}, {"contains", json::array{escape}}});
  contains.push_back(matchMode("@" + ident, "built_in", 2));
  // The scope numbers count the parts of begin from 1, so the white space, part 2, gets none.
  contains.push_back(json::object{{"begin", json::array{R"(\bfn\b)", R"(\s+)", ident}},
                                  {"beginScope", json::object{{"1", "keyword"}, {"3", "title.function"}}},
                                  {"relevance", 5}});
  contains.push_back(matchMode(R"(\b[iu]\d+\b)", "type", 0));
  // A fraction needs a digit right after its dot, so in 0..10 the first number stops at 0.
  contains.push_back(json::object{
      {"scope", "number"},
      {"relevance", 0},
      {"variants", json::array{
           json::object{{"match", R"(\b0x[0-9A-Fa-f_]+(?:\.[0-9A-Fa-f_]+)?(?:[pP][-+]?\d+)?\b)"}},
           json::object{{"match", R"(\b0o[0-7_]+\b)"}},
           json::object{{"match", R"(\b0b[01_]+\b)"}},
           json::object{{"match", R"(\b\d[\d_]*(?:\.\d[\d_]*)?(?:[eE][-+]?\d+)?\b)"}},
       }}});
  // Keywords are excluded because if and while also stand before a parenthesis. The lookahead
  // leaves that parenthesis to the punctuation rule.
  contains.push_back(matchMode("\\b" + notAnyOf(keywords) + ident + R"((?=\s*\())", "title.function.invoke", 0));
  contains.push_back(matchMode(R"(\b[A-Z][A-Za-z0-9_]*\b)", "type", 0));
  // Alternatives are tried left to right, so the two-character ones come first; otherwise == would
  // split in two.
  contains.push_back(matchMode(R"(\.\*|\.\?|\+\+|\*\*|\|\||=>|==|!=|<=|>=|<<|>>|\+%|-%|\*%|[-+*/%&|^~!=<>?])",
                               "operator", 0));
  contains.push_back(matchMode(R"([()\[\]{},;:.])", "punctuation", 0));

  return grammarFromJson(json::object{
      {"name", "Zig"},
      {"aliases", json::array{"zig"}},
      {"keywords", json::object{{"$pattern", ident},
                                {"keyword", words(keywords)},
                                {"type", words(types)},
                                {"literal", words({"true", "false", "null", "undefined"})}}},
      {"contains", std::move(contains)},
  });
}

}  // namespace tolvek
