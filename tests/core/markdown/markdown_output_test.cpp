/*
 * Turns short Markdown texts into HTML, message members, plain text and a one-line preview, and
 * compares each result exactly. Most texts go through the parser first, so a changed parse rule
 * can fail a case here as well as a changed renderer; two documents are built by hand to reach the
 * renderer alone. The tables hold input and expected output side by side. Two separate limits are
 * pinned at their edges: one on the length of the typed text, one on the length of the HTML it
 * produces.
 */
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"
#include "core/markdown/markdown_output.h"
#include "core/markdown/markdown_parser.h"

using namespace tolvek;

namespace {

// Works on whole strings because an emoji takes four bytes, which the std::string(count, char)
// constructor cannot repeat.
std::string repeatText(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Serialising the members lets one string comparison check both at once; when there is nothing
// formatted the result is "{}".
std::string formattedJson(std::string_view text) { return toJson(Json(markdownFormatted(text))); }

}  // namespace

// The two members appear together or not at all. Bare and angle-bracketed addresses count as plain
// text and give "{}", while a link with its own label counts as formatting.
TEST(MarkdownOutput, FormattedBodyOnlyForFormattedText) {
  struct {
    const char* text;
    const char* json;
  } cases[] = {
      {"", "{}"},
      {"just words, 2*3 and snake_case", "{}"},
      {"see https://e.com/x and <https://e.com>", "{}"},
      {"**w**", R"({"format":"org.matrix.custom.html","formatted_body":"<strong>w</strong>"})"},
      {"[site](https://e.com)",
       R"({"format":"org.matrix.custom.html","formatted_body":"<a href=\"https://e.com\">site</a>"})"},
      {"`x`", R"({"format":"org.matrix.custom.html","formatted_body":"<code>x</code>"})"},
      {"# h", R"({"format":"org.matrix.custom.html","formatted_body":"<h1>h</h1>"})"},
      {"> q", R"({"format":"org.matrix.custom.html","formatted_body":"<blockquote><p>q</p></blockquote>"})"},
      {"- i", R"({"format":"org.matrix.custom.html","formatted_body":"<ul><li>i</li></ul>"})"},
      {"```\nc\n```", R"({"format":"org.matrix.custom.html","formatted_body":"<pre><code>c</code></pre>"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(formattedJson(c.text), c.json) << c.text;
  EXPECT_EQ(markdownFormattedBody("plain"), std::nullopt);
  EXPECT_EQ(markdownFormattedBody("||s||"), "<span data-mx-spoiler>s</span>");
}

// A paragraph that is the whole document stands without <p>; next to other blocks, or inside a
// quote, it gets one. Sibling blocks are joined by a newline, and a blank line inside a paragraph
// becomes two <br>. An ordered list writes its start number only when that is not 1.
TEST(MarkdownOutput, HtmlLayoutOfBlocks) {
  struct {
    const char* text;
    const char* html;
  } cases[] = {
      {"a **b**\n# H\nc", "<p>a <strong>b</strong></p>\n<h1>H</h1>\n<p>c</p>"},
      {"a\n\nb *c*", "a<br><br>b <em>c</em>"},
      {"1. a\n2. b", "<ol><li>a</li><li>b</li></ol>"},
      {"3. a\n4. b", "<ol start=\"3\"><li>a</li><li>b</li></ol>"},
      {"- a\n  - b\n- c", "<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>"},
      {"```py\nif x:\n    y\n```", "<pre><code class=\"language-py\">if x:\n    y</code></pre>"},
      {"> a\n> > b", "<blockquote><p>a</p>\n<blockquote><p>b</p></blockquote></blockquote>"},
      {"~~a~~ ||b||", "<del>a</del> <span data-mx-spoiler>b</span>"},
  };
  for (const auto& c : cases) EXPECT_EQ(markdownToHtml(parseMarkdown(c.text)), c.html) << c.text;
  EXPECT_EQ(markdownToHtml(MdDoc{}), "");
}

// Text, code and attribute values are escaped alike. In a link target a double quote is already
// gone before escaping, since the URI turns it into %22, but & and the single quote are legal
// there and reach the HTML escaper.
TEST(MarkdownOutput, EscapesTheFiveHtmlCharacters) {
  struct {
    const char* text;
    const char* html;
  } cases[] = {
      {"*a* < b & \"c\" 'd' >", "<em>a</em> &lt; b &amp; &quot;c&quot; &#39;d&#39; &gt;"},
      {"`<a href=\"x\">'&'</a>`", "<code>&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;</code>"},
      {"`a\nb`", "<code>a b</code>"},
      {"```\n<b>&</b>\n```", "<pre><code>&lt;b&gt;&amp;&lt;/b&gt;</code></pre>"},
      {"[x](https://e.com/?a=1&b='c')", "<a href=\"https://e.com/?a=1&amp;b=&#39;c&#39;\">x</a>"},
      {"[x](https://e.com/\"onclick=\"y)", "<a href=\"https://e.com/%22onclick=%22y\">x</a>"},
  };
  for (const auto& c : cases) EXPECT_EQ(markdownToHtml(parseMarkdown(c.text)), c.html) << c.text;

  // A language can only hold tag characters when parsed; the renderer escapes it anyway.
  MdDoc doc;
  doc.blocks.emplace_back(MdCodeBlock{"x", std::string("a\"><b>")});
  EXPECT_EQ(markdownToHtml(doc), "<pre><code class=\"language-a&quot;&gt;&lt;b&gt;\">x</code></pre>");
}

TEST(MarkdownOutput, FormattedBodyLengthLimitCountsUtf16Units) {
  // "<strong>" + 2395 "&amp;" + four emoji (two units, four bytes each) + "</strong>":
  // 17 + 11975 + 8 = 12000 units but 12008 bytes.
  const std::string atLimit = "**" + std::string(2395, '&') + repeatText("😀", 4) + "**";
  auto body = markdownFormattedBody(atLimit);
  ASSERT_TRUE(body);
  EXPECT_EQ(utf16Length(*body), 12000u);
  // The members must carry the very same body that markdownFormattedBody returns.
  JsonObject members = markdownFormatted(atLimit);
  ASSERT_TRUE(members.contains("formatted_body"));
  EXPECT_EQ(sv(members.at("formatted_body").as_string()), *body);

  // One more letter makes 12001 units. The body is then dropped whole rather than cut, as cutting
  // could leave tags open.
  const std::string overLimit = "**" + std::string(2395, '&') + repeatText("😀", 4) + "a**";
  EXPECT_EQ(markdownFormattedBody(overLimit), std::nullopt);
  EXPECT_EQ(formattedJson(overLimit), "{}");

  // 3997 letters and four asterisks make 4001 units, one over the parser's default limit. The HTML
  // would be only about 4000 units long, so the empty result comes from the parse limit, and the
  // asterisks stay in the plain text.
  const std::string overParseLimit = "**" + std::string(3997, 'a') + "**";
  EXPECT_EQ(utf16Length(overParseLimit), 4001u);
  EXPECT_EQ(formattedJson(overParseLimit), "{}");
  EXPECT_EQ(markdownToPlain(overParseLimit), overParseLimit);
}

// Markers vanish but line breaks stay. A spoiler is replaced by a fixed word so its content does
// not show, a labelled link keeps only its label, and a bare address keeps the capitals as typed.
TEST(MarkdownOutput, PlainText) {
  struct {
    const char* text;
    const char* plain;
  } cases[] = {
      {"", ""},
      {"a **b** _c_ ~~d~~ `e`", "a b c d e"},
      {"look ||secret *x*|| here", "look [spoiler] here"},
      {"[the site](https://e.com) and https://E.com/X", "the site and https://E.com/X"},
      {"## Title *here*", "Title here"},
      {"> quoted\n> > deeper", "quoted\ndeeper"},
      {"- a\n  - b\n3. c", "a\nb\nc"},
      {"```js\nlet x = 1;\n\ny()\n```\nafter", "let x = 1;\n\ny()\nafter"},
      {"a\n\nb", "a\n\nb"},
      {"a\r\nb", "a\nb"},
  };
  for (const auto& c : cases) EXPECT_EQ(markdownToPlain(c.text), c.plain) << c.text;
}

// Each line break becomes one space, so a blank line leaves two spaces: "first\n\nsecond" gives
// "first  second". Tabs are kept as they are.
TEST(MarkdownOutput, PlainPreviewIsOneLine) {
  struct {
    const char* text;
    const char* preview;
  } cases[] = {
      {"", ""},
      {"**first**\n\nsecond _para_\n\nthird", "first  second para  third"},
      {"line one\nline two", "line one line two"},
      {"> quoted\n- item\n```\ncode\n\nmore\n```", "quoted item code  more"},
      {"a\r\nb", "a b"},
      {"tab\there ||hidden||", "tab\there [spoiler]"},
  };
  for (const auto& c : cases) EXPECT_EQ(plainPreview(c.text), c.preview) << c.text;
}
