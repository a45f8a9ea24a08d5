/*
 * Pins the Markdown dialect by parsing short texts and, for most rules, comparing the HTML
 * rendered from the result. Where HTML would hide a difference, such as a link's form, its typed
 * text or who owns its target, the tests look at the nodes themselves. Length limits are tried at
 * the last accepted size and one step past it. The last tests cover state carried between parses
 * and the time taken by repetitive input. Since the HTML comes from the real renderer, a change
 * there can fail cases here too.
 */
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "core/markdown/markdown_output.h"
#include "core/markdown/markdown_parser.h"
#include "support/time_scale.h"

using namespace tolvek;

namespace {

// Uses the parser's default length limit, so a text over 4000 units comes back as literal text.
std::string html(std::string_view text) { return markdownToHtml(parseMarkdown(text)); }

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Returns a reference into doc, so the document must outlive it; passing a temporary would leave
// it dangling. On a mismatch it records a failure and returns an empty static paragraph, because
// ASSERT macros cannot be used in a function that returns a value. Callers then stop at their own
// size check.
const MdParagraph& onlyParagraph(const MdDoc& doc) {
  static const MdParagraph none;
  if (doc.blocks.size() != 1 || !std::holds_alternative<MdParagraph>(doc.blocks[0])) {
    ADD_FAILURE() << "expected one paragraph, got " << markdownToHtml(doc);
    return none;
  }
  return std::get<MdParagraph>(doc.blocks[0]);
}

struct Case {
  const char* text;
  const char* html;
};

// EXPECT lets the remaining cases run after a failure. The reported line is this one for every
// table, so the text is printed to tell which case failed.
void expectHtml(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(html(c.text), c.html) << "text: " << c.text;
}

}  // namespace

// Asterisks may work inside a word ("1*2*3"), underscores may not ("snake_case_name"). An opener
// needs a non-blank after it and a closer a non-blank before it, except for spoilers, which accept
// padding but not blanks alone. Tildes count only in runs of exactly two. A line holding nothing
// but spaces and tabs is a blank line and stops emphasis from spanning it.
TEST(MarkdownParser, Emphasis) {
  expectHtml({
      {"**w**", "<strong>w</strong>"},
      {"***w***", "<strong><em>w</em></strong>"},
      {"**w***", "<strong>w*</strong>"},
      {"*w**", "*w**"},
      {"***w**", "*<strong>w</strong>"},
      {"*w*", "<em>w</em>"},
      {"_w_ and __w__", "<em>w</em> and <strong>w</strong>"},
      {"1*2*3", "1<em>2</em>3"},
      {"snake_case_name", "snake_case_name"},
      {"a_b_ c", "a_b_ c"},
      {"_a_b", "_a_b"},
      {"a * b * c", "a * b * c"},
      {"a *b * c", "a *b * c"},
      {"**a\nb**", "<strong>a<br>b</strong>"},
      {"**a\n\nb**", "**a<br><br>b**"},
      {"**a\n \t\nb**", "**a<br> \t<br>b**"},
      {"~~w~~", "<del>w</del>"},
      {"~w~ ~~~w~~~", "~w~ ~~~w~~~"},
      {"||w||", "<span data-mx-spoiler>w</span>"},
      {"|| w ||", "<span data-mx-spoiler> w </span>"},
      {"||  ||", "||  ||"},
      {"|w|", "|w|"},
      {"**a *b* c**", "<strong>a <em>b</em> c</strong>"},
      {"~~a **b** c~~ ||*d*||", "<del>a <strong>b</strong> c</del> <span data-mx-spoiler><em>d</em></span>"},
      // An unmatched opener before a blank line does not keep later emphasis from forming.
      {"*a\n\n*b*", "*a<br><br><em>b</em>"},
      {"_a\n\nx _b_", "_a<br><br>x <em>b</em>"},
  });
}

// Levels count delimiter runs, not elements. In the second case *** makes both <strong> and <em>
// yet uses one level, then __, ~~, ||, ** and _ use five more, so *7* would be the seventh and
// stays literal. In the last case the second "*a *b*" closes at the first possible asterisk,
// leaving " a*" as text.
TEST(MarkdownParser, EmphasisNestsAtMostSixLevels) {
  // The first eligible closer wins, so nesting needs a different delimiter at each level.
  expectHtml({
      {"__2 ~~3 ||4 **5 _6 *7* 6_ 5** 4|| 3~~ 2__",
       "<strong>2 <del>3 <span data-mx-spoiler>4 <strong>5 <em>6 <em>7</em> 6</em> 5</strong> 4</span> 3</del> "
       "2</strong>"},
      {"***1 __2 ~~3 ||4 **5 _6 *7* 6_ 5** 4|| 3~~ 2__ 1***",
       "<strong><em>1 <strong>2 <del>3 <span data-mx-spoiler>4 <strong>5 <em>6 *7* 6</em> 5</strong> 4</span> "
       "3</del> 2</strong> 1</em></strong>"},
      {"*a _b_ a* *a *b* a*", "<em>a <em>b</em> a</em> <em>a *b</em> a*"},
  });
}

// A backslash acts only before punctuation; before a letter or at the end it stays. A code span
// closes at a backtick run of the same length as its opener, and loses one space at each end only
// if both ends have one and the content is not all blanks. Code is recognised before emphasis
// closes, so the asterisk in "*a `b*` c*" does not end the italics.
TEST(MarkdownParser, EscapesAndCodeSpans) {
  expectHtml({
      {"\\*a\\*", "*a*"},
      {"\\a \\", "\\a \\"},
      {"\\`x`", "`x`"},
      {"`w`", "<code>w</code>"},
      {"``a`b``", "<code>a`b</code>"},
      {"` a `", "<code>a</code>"},
      {"`  `", "<code>  </code>"},
      {"`   `", "<code>   </code>"},
      {"` a`", "<code> a</code>"},
      {"`a\nb`", "<code>a b</code>"},
      {"`a\n\nb`", "`a<br><br>b`"},
      {"a ` b", "a ` b"},
      {"``a`", "``a`"},
      {"`*a*` *`b`*", "<code>*a*</code> <em><code>b</code></em>"},
      {"*a `b*` c*", "<em>a <code>b*</code> c</em>"},
  });
}

TEST(MarkdownParser, Links) {
  expectHtml({
      {"see http://example.com.", "see <a href=\"http://example.com\">http://example.com</a>."},
      {"https://e.com/a_(b) and (https://e.com/c)",
       "<a href=\"https://e.com/a_(b)\">https://e.com/a_(b)</a> and (<a href=\"https://e.com/c\">https://e.com/c</a>)"},
      {"xhttp://e.com /http://e.com 1http://e.com", "xhttp://e.com /http://e.com 1http://e.com"},
      {"http:// x", "http:// x"},
      {"http:///x", "http:///x"},
      {"tolvek://room/!a:b", "<a href=\"tolvek://room/!a:b\">tolvek://room/!a:b</a>"},
      {"HTTP://Example.COM/P", "<a href=\"http://example.com/P\">HTTP://Example.COM/P</a>"},
      {"<https://e.com/x>", "<a href=\"https://e.com/x\">https://e.com/x</a>"},
      {"<ftp://e.com>", "&lt;ftp://e.com&gt;"},
      {"[the *site*](https://e.com)", "<a href=\"https://e.com\">the <em>site</em></a>"},
      {"[a]( https://e.com )", "<a href=\"https://e.com\">a</a>"},
      {"[a](ftp://e.com)", "[a](ftp://e.com)"},
      {"[a](https://e.com/x y)", "[a](<a href=\"https://e.com/x\">https://e.com/x</a> y)"},
      {"[a\nb](https://e.com)", "[a<br>b](<a href=\"https://e.com\">https://e.com</a>)"},
      {"[](https://e.com)", "[](<a href=\"https://e.com\">https://e.com</a>)"},
      {"[[a](https://e.com)", "<a href=\"https://e.com\">[a</a>"},
      {"[a [b](https://e.com)", "<a href=\"https://e.com\">a [b</a>"},
      {"[a](https://e.com/(x))", "<a href=\"https://e.com/(x\">a</a>)"},
      {"[x https://e.com](https://f.com)", "<a href=\"https://f.com\">x https://e.com</a>"},
      {"**https://e.com/a**", "<strong><a href=\"https://e.com/a\">https://e.com/a</a></strong>"},
      {"*x https://e.com/*y* z*", "<em>x <a href=\"https://e.com/*y\">https://e.com/*y</a></em> z*"},
  });
}

// The limit holds for the bare, angle and bracket forms alike.
TEST(MarkdownParser, LinkTargetsAreLimitedTo2048Units) {
  const std::string host = "https://e.com/";
  const std::string at2048 = host + std::string(2048 - host.size(), 'a');
  const std::string at2049 = host + std::string(2049 - host.size(), 'a');
  // "%s" is only a marker for replaceAll here, not a printf format.
  for (const auto& form : {std::string("%s"), std::string("<%s>"), std::string("[x](%s)")}) {
    auto text = [&](const std::string& target) { return replaceAll(form, "%s", target); };
    auto doc = parseMarkdown(text(at2048));
    const auto& children = onlyParagraph(doc).children;
    ASSERT_EQ(children.size(), 1u) << form;
    ASSERT_TRUE(std::holds_alternative<MdLink>(children[0])) << form;
    EXPECT_EQ(std::get<MdLink>(children[0]).uri->toString(), at2048);
    // For the bracket form this also rules out the fallback: the address inside it would be tried
    // as a bare link, but is just as long.
    EXPECT_EQ(html(text(at2049)).find("<a"), std::string::npos) << form;
  }
  // Units, not bytes: 2047 units of which most are two-byte letters still link.
  const std::string wide = host + repeat("é", 2048 - host.size());
  // The host part is 14 units, so 2034 letters bring it to 2048 units in 4082 bytes.
  // Percent-encoding makes the stored URI far longer than that, so the limit applies to the
  // address as typed. The next check adds one more letter and must not link.
  EXPECT_NE(html(wide).find("<a href="), std::string::npos);
  EXPECT_EQ(html(wide + "é").find("<a href="), std::string::npos);
}

// Covers what the HTML does not show: whether a link was written with a label, and that the target
// is normalised while the visible text is left as typed.
TEST(MarkdownParser, LinkNodesKeepFormAndTypedText) {
  auto doc = parseMarkdown("[label](HTTPS://E.com/%7e?q=a b) <https://e.com> https://E.com/x).");
  // The bracket target holds a blank, so only the bare parts link.
  const auto& children = onlyParagraph(doc).children;
  std::vector<std::pair<bool, std::string>> links;
  // Looks at top-level nodes only; a link nested in emphasis would not be collected.
  for (const auto& node : children)
    if (auto* l = std::get_if<MdLink>(&node)) links.emplace_back(l->isExplicit, l->uri->toString());
  // The first address ends at the blank before "b". Scheme and host become lower case and %7e
  // becomes %7E, and the last address loses its trailing ").".
  EXPECT_EQ(links, (std::vector<std::pair<bool, std::string>>{
                       {false, "https://e.com/%7E?q=a"}, {false, "https://e.com"}, {false, "https://e.com/x"}}));

  doc = parseMarkdown("[label](https://e.com) and https://e.com/Typed");
  const auto& nodes = onlyParagraph(doc).children;
  // The labelled link, the text " and ", then the bare link.
  ASSERT_EQ(nodes.size(), 3u);
  const auto& explicitLink = std::get<MdLink>(nodes[0]);
  EXPECT_TRUE(explicitLink.isExplicit);
  const auto& bare = std::get<MdLink>(nodes[2]);
  EXPECT_FALSE(bare.isExplicit);
  ASSERT_EQ(bare.children.size(), 1u);
  EXPECT_EQ(std::get<MdText>(bare.children[0]).text, "https://e.com/Typed");
  EXPECT_EQ(std::get<MdText>(nodes[1]).toString(), "MdText( and )");
}

// Headings go up to three # and quotes up to three levels deep; further markers are plain text.
// Both markers need a blank after them, though a lone ">" still continues a quote. Blank lines do
// not split a paragraph: inside it they are kept as line breaks, while those at the start and end
// of the text are dropped. A quote with no content yields nothing.
TEST(MarkdownParser, HeadingsQuotesAndParagraphs) {
  expectHtml({
      {"# a\n## b\n### c *d*  ", "<h1>a</h1>\n<h2>b</h2>\n<h3>c <em>d</em></h3>"},
      {"#### a", "#### a"},
      {"#a", "#a"},
      {"#\ta", "<h1>a</h1>"},
      {"x\n# a\ny", "<p>x</p>\n<h1>a</h1>\n<p>y</p>"},
      {">a", "&gt;a"},
      {"> a\n> > b", "<blockquote><p>a</p>\n<blockquote><p>b</p></blockquote></blockquote>"},
      {"> a\n>\n> b", "<blockquote><p>a<br><br>b</p></blockquote>"},
      {"> > > a", "<blockquote><blockquote><blockquote><p>a</p></blockquote></blockquote></blockquote>"},
      {"> > > > a", "<blockquote><blockquote><blockquote><p>&gt; a</p></blockquote></blockquote></blockquote>"},
      {">\n>", ""},
      {"> # h\n> - i", "<blockquote><h1>h</h1>\n<ul><li>i</li></ul></blockquote>"},
      {"a\n\nb", "a<br><br>b"},
      {"\n\n  \na\n \n", "a"},
      {"a  \nb", "a  <br>b"},
  });
}

// A blank line ends a list, and at the top level so does a change between bullets and numbers.
// Only the first number matters, with at most nine digits. A line indented by two spaces or a tab
// continues the item, and its "#" is not a heading; one space is not enough. Nesting stops at
// three levels, so "d" lands beside "c". An item indented too far goes just one level down, and a
// later one with less indent joins it there.
TEST(MarkdownParser, Lists) {
  expectHtml({
      {"- a\n- b", "<ul><li>a</li><li>b</li></ul>"},
      {"- a\n\n- b", "<ul><li>a</li></ul>\n<ul><li>b</li></ul>"},
      {"- a\n1. b", "<ul><li>a</li></ul>\n<ol><li>b</li></ol>"},
      {"3. a\n7. b", "<ol start=\"3\"><li>a</li><li>b</li></ol>"},
      {"1. a", "<ol><li>a</li></ol>"},
      {"0. a", "<ol start=\"0\"><li>a</li></ol>"},
      {"123456789. a", "<ol start=\"123456789\"><li>a</li></ol>"},
      {"1234567890. a", "1234567890. a"},
      {"+ a", "+ a"},
      {"1) a", "1) a"},
      {"-a", "-a"},
      {"- ", "- "},
      {"* a *b*", "<ul><li>a <em>b</em></li></ul>"},
      {"- a\n  b", "<ul><li>a<br>b</li></ul>"},
      {"- a\n  # b\n  - c", "<ul><li>a<br># b<ul><li>c</li></ul></li></ul>"},
      {"- a\n b", "<ul><li>a</li></ul>\n<p> b</p>"},
      {"- a\n\tb", "<ul><li>a<br>b</li></ul>"},
      {"text\n- a", "<p>text</p>\n<ul><li>a</li></ul>"},
      {"- a\n  - b\n    - c\n      - d",
       "<ul><li>a<ul><li>b<ul><li>c</li><li>d</li></ul></li></ul></li></ul>"},
      {"- a\n    - b\n  - c", "<ul><li>a<ul><li>b</li><li>c</li></ul></li></ul>"},
      // A nested list of another kind joins the sublist that is already there.
      {"- a\n  1. b\n  - c", "<ul><li>a<ol><li>b</li><li>c</li></ol></li></ul>"},
      {"- a\n  - b\n- c", "<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>"},
      {"  - a\n- b", "<ul><li>a</li><li>b</li></ul>"},
      {"- a\n\t- b", "<ul><li>a<ul><li>b</li></ul></li></ul>"},
  });
}

// The word after the opening fence is a language only if it has the form of a tag; otherwise it
// stays part of the code. A fence without an end is ordinary text. Fences on one line make a block
// if nothing follows, else a code span. With four spaces of indent the fence no longer counts, so
// the backticks form a code span: its line breaks turn into spaces, giving " x ", which is then
// stripped to "x".
TEST(MarkdownParser, FencedCode) {
  expectHtml({
      {"```js\nx\n```", "<pre><code class=\"language-js\">x</code></pre>"},
      {"```c++\na\n\n  b\n```", "<pre><code class=\"language-c++\">a\n\n  b</code></pre>"},
      {"``` not a tag\nx\n```", "<pre><code> not a tag\nx</code></pre>"},
      {"```\nx\n```", "<pre><code>x</code></pre>"},
      {"```\n```", "<pre><code></code></pre>"},
      {"```js\nx", "```js<br>x"},
      {"``` a b ```", "<pre><code>a b</code></pre>"},
      {"```a``` b", "<code>a</code> b"},
      {"``````", "``````"},
      {"```\nx\ny```  ", "<pre><code>x\ny</code></pre>"},
      {"   ```\nx\n```", "<pre><code>x</code></pre>"},
      {"    ```\nx\n```", "    <code>x</code>"},
      {"p\n```\n# x *y*\n```\nq", "<p>p</p>\n<pre><code># x *y*</code></pre>\n<p>q</p>"},
      {"> ```\n> x\n> ```", "<blockquote><pre><code>x</code></pre></blockquote>"},
  });
}

TEST(MarkdownParser, EmptyAndOverLimitTexts) {
  EXPECT_TRUE(parseMarkdown("").blocks.empty());

  // The prefix is 7 units with CR and LF counted separately, so this text is exactly 4000 long and
  // the next one 4001.
  const std::string atLimit = "**a**\r\n" + std::string(4000 - 7, 'x');
  EXPECT_TRUE(parseMarkdown(atLimit).hasFormatting());

  const std::string overLimit = "**a**\r\n" + std::string(4001 - 7, 'x');
  auto doc = parseMarkdown(overLimit);
  const auto& children = onlyParagraph(doc).children;
  ASSERT_EQ(children.size(), 1u);
  // Over the limit the text becomes a single node that is left untouched, with even its "\r\n"
  // kept.
  EXPECT_EQ(std::get<MdText>(children[0]).text, overLimit);
  EXPECT_FALSE(doc.hasFormatting());

  // The limit counts UTF-16 units: 2000 emoji are 4000 units, one more is over.
  EXPECT_TRUE(parseMarkdown("*" + repeat("😀", 1999) + "*").hasFormatting());
  // The two asterisks count as well: 1999 emoji give 4000 units, while 2000 give 4002.
  EXPECT_FALSE(parseMarkdown("*" + repeat("😀", 2000) + "*").hasFormatting());
  // Callers may allow longer texts.
  EXPECT_TRUE(parseMarkdown("*" + repeat("😀", 2000) + "*", 5000).hasFormatting());
}

// The same text must render identically with each kind of line end, across headings, lists, quotes
// and paragraphs.
TEST(MarkdownParser, CarriageReturnsEndLines) {
  const std::string lf = "# h\n- a\n- b\n> q\ntext **b**\n\nmore";
  for (const std::string eol : {"\r\n", "\r"}) {
    EXPECT_EQ(html(replaceAll(lf, "\n", eol)), html(lf)) << "line end " << (eol.size() == 2 ? "CRLF" : "CR");
  }
  // A lone CR followed by CRLF makes two line ends, so there is one blank line between the
  // letters.
  EXPECT_EQ(html("a\r\r\nb"), "a<br><br>b");
}

// False means the plain text already says everything. Addresses without a label fall under that,
// since they can be recognised again from the text itself.
TEST(MarkdownParser, FormattingFlag) {
  struct {
    const char* text;
    bool formatted;
  } cases[] = {
      {"plain words", false},
      {"see https://e.com and <https://e.com>", false},
      {"snake_case and 2*3", false},
      {"[site](https://e.com)", true},
      {"*a*", true},
      {"`a`", true},
      {"||a||", true},
      {"# h", true},
      {"> q", true},
      {"- i", true},
      {"```\nc\n```", true},
  };
  for (const auto& c : cases) EXPECT_EQ(parseMarkdown(c.text).hasFormatting(), c.formatted) << c.text;
}

// Block rules do not apply here, so the leading "# " remains text.
TEST(MarkdownParser, ParseInlinesReadsOneRun) {
  MdInlines nodes = parseInlines("# not a heading *but* this");
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(std::get<MdText>(nodes[0]).text, "# not a heading ");
  EXPECT_TRUE(std::holds_alternative<MdItalic>(nodes[1]));
}

// Both ways of copying are covered, by constructor and by assignment.
TEST(MarkdownParser, CopiedLinksOwnTheirTargets) {
  std::optional<MdDoc> original = parseMarkdown("[a **b**](https://e.com/x) https://e.org/y");
  const MdDoc copy = *original;
  MdDoc assigned;
  assigned = copy;
  // Destroys the source before the copies are read, so a copy still pointing into it would be
  // reading freed memory.
  original.reset();
  // The cast gives both pointers the same type, which the braced list needs to deduce its element
  // type.
  for (const MdDoc* doc : {&copy, static_cast<const MdDoc*>(&assigned)}) {
    const auto& nodes = onlyParagraph(*doc).children;
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(std::get<MdLink>(nodes[0]).uri->toString(), "https://e.com/x");
    EXPECT_EQ(std::get<MdLink>(nodes[2]).uri->toString(), "https://e.org/y");
    EXPECT_EQ(markdownToHtml(*doc), "<a href=\"https://e.com/x\">a <strong>b</strong></a> "
                                    "<a href=\"https://e.org/y\">https://e.org/y</a>");
  }
}

TEST(MarkdownParser, RunsParsedOneAfterAnotherStayApart) {
  // A run far beyond the text limit, then small nested runs on the same thread: no node of
  // one run may show up in another.
  MdInlines big = parseInlines(repeat("*a", 12000));
  // Each "*a*a" gives an italic node and a text node, so 12000 repeats make 12000 nodes, with
  // italics at the even indexes. The input is 24000 characters long, which shows that parseInlines
  // does not apply the 4000 unit limit.
  ASSERT_EQ(big.size(), 12000u);
  EXPECT_TRUE(std::holds_alternative<MdItalic>(big[11998]));
  EXPECT_EQ(html("**a _b ~~c~~ d_ e**"), "<strong>a <em>b <del>c</del> d</em> e</strong>");
  MdInlines small = parseInlines("x *y* z");
  ASSERT_EQ(small.size(), 3u);
  EXPECT_EQ(std::get<MdText>(small[2]).text, " z");
}

// Each input repeats a construct that starts something and mostly fails to finish it, since a
// parser that rescans the rest of the text for every opener would take quadratic time.
TEST(MarkdownParser, HostileInputStaysFast) {
  std::vector<std::pair<std::string, std::string>> inputs = {
      {"asterisks", std::string(4000, '*')},
      {"underscores", std::string(4000, '_')},
      {"brackets", std::string(4000, '[')},
      {"backticks", std::string(4000, '`')},
      {"tildes", std::string(4000, '~')},
      {"bars", std::string(4000, '|')},
      {"deep quotes", repeat("> ", 1999) + "x"},
      {"deep list", [] {
         // Every item is indented one space more than the last. The loop ends after 85 items and
         // 3910 characters, inside the limit.
         std::string s;
         for (size_t k = 0; s.size() < 3900; ++k) s += std::string(k % 400, ' ') + "- x\n";
         return s;
       }()},
      {"unclosed openers", repeat("*a ", 1333)},
      {"unclosed strong", repeat("**a ", 1000)},
      {"openers across blank lines", repeat("*a\n\n", 1000)},
      {"alternating", repeat("*a", 2000)},
      {"underscore words", repeat("_a", 2000)},
      {"link starts", repeat("[a](", 1000)},
      {"link labels", repeat("[", 2000) + "a](https://e.com/" + std::string(1900, 'b') + " )"},
      {"angle starts", repeat("<http://a", 444)},
      {"bare links", repeat("http://[", 500)},
      {"bare links punctuation", repeat("http://.", 250) + std::string(2000, '.')},
      {"code runs", [] {
         // No two runs have the same length, so no opener finds its closer. The loop stops after
         // 87 runs, at 3915 characters.
         std::string s;
         for (size_t n = 1; s.size() + n + 1 <= 4000; ++n) s += std::string(n, '`') + " ";
         return s;
       }()},
      {"spoiler blanks", repeat("|| ", 1333)},
      {"unclosed fences", repeat("```a\n", 800)},
      {"mixed", repeat("*_~|`[<h\\", 444)},
      {"openers before angles", repeat("*<", 2000)},
      {"closers after letters", repeat("a*", 2000)},
      {"openers before brackets", repeat("*[", 2000)},
      {"openers before angles closed at the end", repeat("*<", 1999) + ">"},
      {"openers before brackets closed at the end", repeat("*[", 1998) + "](x)"},
  };
  for (const auto& [name, text] : inputs) {
    // A longer text would be returned as literal without being parsed, and the timing would prove
    // nothing.
    ASSERT_LE(text.size(), 4000u) << name;
    auto best = std::chrono::nanoseconds::max();
    for (int run = 0; run < 5; ++run) {
      auto start = std::chrono::steady_clock::now();
      MdDoc doc = parseMarkdown(text);
      std::string out = markdownToHtml(doc) + markdownToPlain(text);
      // Keeping the fastest of five runs filters out pauses caused by other work on the machine.
      best = std::min(best, std::chrono::steady_clock::now() - start);
      ASSERT_FALSE(out.empty()) << name;
    }
    // The aim is well under a millisecond; the bound leaves room for a busy machine and
    // instrumented builds and still catches work that grows with the square of the length.
    const double ms = std::chrono::duration<double, std::milli>(best).count();
    EXPECT_LT(ms, 25.0 * tolvek::testing::testTimeScale()) << name;
  }
  // Runs of one delimiter stay literal text.
  for (char c : {'*', '_', '[', '`'}) {
    // Covers runs filling the whole limit: nothing may be taken as markup or lost, not even by
    // reading the backticks as a fence.
    const std::string text(4000, c);
    EXPECT_EQ(markdownToPlain(text), text) << c;
  }
}
