/*
 * Checks what prepare() derives from a piece of code and an optional language tag: label, line
 * count, shown text and coloured runs. Its return value tells whether the input differed from the
 * previous call, so one model can be prepared repeatedly.
 */
#include "chat/code_block_model.h"

#include <gtest/gtest.h>

namespace tolvek {
namespace {

TEST(CodeBlockModel, UntaggedBlockIsPlainWithAnEmptyLabel) {
  CodeBlockModel m;
  EXPECT_TRUE(m.prepare("x = 1", std::nullopt));
  EXPECT_EQ(m.label(), "");
  EXPECT_FALSE(m.language());
  ASSERT_EQ(m.runs().size(), 1u);
  EXPECT_EQ(m.runs()[0].rgb, 0xF2F3F5u);
}

TEST(CodeBlockModel, LabelsAndColoursFollowTheTag) {
  struct Case {
    const char* tag;
    const char* label;
    bool coloured;
  };
  // An unknown tag is kept as its own label and stays uncoloured, while "cpp" gets both a display
  // name and colours.
  for (const Case& c : {Case{"txt", "Text", false}, Case{"MyLang", "MyLang", false}, Case{"cpp", "C++", true}}) {
    CodeBlockModel m;
    m.prepare("int x = 1; // one", c.tag);
    EXPECT_EQ(m.label(), c.label) << c.tag;
    bool anyColour = false;
    for (const auto& r : m.runs()) anyColour |= r.rgb != 0xF2F3F5u;
    EXPECT_EQ(anyColour, c.coloured) << c.tag;
  }
}

TEST(CodeBlockModel, LineNumbersFromTenLines) {
  CodeBlockModel m;
  m.prepare("1\n2\n3\n4\n5\n6\n7\n8\n9", "txt");
  EXPECT_EQ(m.lineCount(), 9);
  EXPECT_FALSE(m.showsLineNumbers());
  // Nine newlines make ten lines, since the last line counts without a closing newline.
  m.prepare("1\n2\n3\n4\n5\n6\n7\n8\n9\n10", "txt");
  EXPECT_EQ(m.lineCount(), 10);
  EXPECT_TRUE(m.showsLineNumbers());
  EXPECT_EQ(m.lineNumbersText(), "1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
}

TEST(CodeBlockModel, TabsShowAsFourBlanksAndRunsCoverTheShownText) {
  CodeBlockModel m;
  m.prepare("if (x) {\n\treturn 1;\n}", "c");
  EXPECT_EQ(m.displayText(), "if (x) {\n    return 1;\n}");
  EXPECT_EQ(m.code(), "if (x) {\n\treturn 1;\n}");
  // Carrying each run's end into the next begin makes any gap or overlap fail.
  size_t at = 0;
  for (const auto& r : m.runs()) {
    EXPECT_EQ(r.begin, at);
    at = r.end;
  }
  EXPECT_EQ(at, m.displayText().size());
  // "return" sits after the four blanks that stand for the tab, in the keyword colour.
  const size_t ret = m.displayText().find("return");
  bool found = false;
  for (const auto& r : m.runs()) {
    // Runs exclude their end, so just one holds offset 13: eight characters, the newline, four
    // blanks.
    if (r.begin <= ret && ret < r.end) {
      EXPECT_EQ(r.rgb, codeRoleColor(CodeRole::keyword));
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

TEST(CodeBlockModel, PreparingTheSameCodeAndTagAgainChangesNothing) {
  CodeBlockModel m;
  EXPECT_TRUE(m.prepare("a", "go"));
  EXPECT_FALSE(m.prepare("a", "go"));
  // A new tag alone counts as a change, and so does dropping it.
  EXPECT_TRUE(m.prepare("a", "rust"));
  EXPECT_TRUE(m.prepare("a", std::nullopt));
  EXPECT_FALSE(m.prepare("a", std::nullopt));
}

}  // namespace
}  // namespace tolvek
