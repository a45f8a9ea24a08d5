#include "core/highlight/js_regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvek {
namespace {

// Whether a JavaScript pattern finds a match in `subject`, and the matched text.
std::string firstMatch(std::string_view pattern, std::string_view subject, bool caseInsensitive = false) {
  JsRegex re(pattern, caseInsensitive);
  JsRegex::Match m;
  if (!re.search(subject, 0, m)) return "<none>";
  return std::string(subject.substr(m.begin, m.end - m.begin));
}

TEST(JsRegex, PatternsMeanWhatTheyMeanInJavaScript) {
  struct Case {
    const char* pattern;
    const char* subject;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"a[^]b", "xa\nby", "a\nb"},                   // [^] is any character
      {"a[]b|c", "abc", "c"},                         // [] never matches
      {"\\u{1F600}", "x😀y", "😀"},                   // code point escapes
      {"\\uD83D\\uDE00", "x😀y", "😀"},               // a surrogate pair is one code point
      {"\\e\\Q", "eQ", "eQ"},                         // identity escapes of letters are letters
      {"[[]x", "a[x", "[x"},                          // "[" inside a class is plain
      {"a\\vb", "a\x0b" "b", "a\x0b" "b"},            // \v is the vertical tab only
      {"(a)\\1", "xaa", "aa"},                        // backreferences
      {"^b", "a\nb", "b"},                            // every pattern is multi-line
      {"(?<=\\.)x", "ax.x", "x"},                     // look-behind
  };
  for (const auto& c : cases) EXPECT_EQ(firstMatch(c.pattern, c.subject), c.expected) << c.pattern;
  EXPECT_EQ(firstMatch("abc", "xABC", true), "ABC");
}

TEST(JsRegex, CountsCapturingGroupsOnly) {
  EXPECT_EQ(countCaptureGroups("(a)(?:b)(?=c)(?<name>d)[(]\\(e"), 2);
  EXPECT_EQ(countCaptureGroups("(?<=x)(?<!y)"), 0);
}

TEST(JsRegex, JoinedPatternsKeepTheirOwnBackreferences) {
  const std::string joined = joinRegexes({"(a)\\1", "(b)\\1"}, "|");
  EXPECT_EQ(joined, "((a)\\2)|((b)\\4)");
  EXPECT_EQ(firstMatch(joined, "xbb"), "bb");
  EXPECT_EQ(firstMatch(joined, "xab"), "<none>");
}

TEST(JsRegex, CatastrophicPatternStopsAtItsMatchLimit) {
  JsRegex re("(a+)+$", false);
  const std::string subject = std::string(40, 'a') + "!";
  JsRegex::Match m;
  EXPECT_THROW(re.search(subject, 0, m), RegexBudgetExceeded);
}

}  // namespace
}  // namespace tolvek
