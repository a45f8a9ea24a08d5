/*
 * Turns a parsed message into HTML or plain text through two separate recursive walks over the
 * same tree. The HTML walk appends to one string and escapes all text taken from the message,
 * while the plain walk collects lines that are joined at the end. The functions that take markdown
 * text parse it first and then start a walk. The visitors have no catch-all case, so a new node
 * type does not compile until both walks handle it.
 */
#include "core/markdown/markdown_output.h"

#include <algorithm>

#include "base/text.h"
#include "core/markdown/markdown_parser.h"

namespace tolvek {

namespace {

// Merges several lambdas into one visitor. The using declaration brings their call operators into
// one overload set; without it the call would be ambiguous.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Copies the stretches between special characters whole. For a<b it appends a, then the entity,
// sets from to 2, and the last append adds b. Working on bytes is fine for UTF-8, where these five
// never occur inside a longer sequence. Quotes are covered because attribute values pass through
// here too.
void appendEscaped(std::string& out, std::string_view s) {
  size_t from = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char* entity = nullptr;
    switch (s[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&#39;"; break;
      // Continues the for loop, not the switch: from stays put and the pending stretch grows.
      default: continue;
    }
    out.append(s, from, i - from);
    out += entity;
    from = i + 1;
  }
  out.append(s, from, s.size() - from);
}

void htmlInlines(std::string& out, const MdInlines& nodes);

// Writes open and close unescaped, so they must be fixed markup and never message text.
void htmlWrapped(std::string& out, const char* open, const MdInlines& children, const char* close) {
  out += open;
  htmlInlines(out, children);
  out += close;
}

void htmlInline(std::string& out, const MdInline& node) {
  std::visit(Overloaded{
                 [&](const MdText& t) {
                   size_t from = 0;
                   // Each piece is escaped before its break tag is added, since escaping the whole
                   // afterwards would turn the tag into text.
                   for (size_t lf; (lf = t.text.find('\n', from)) != std::string::npos; from = lf + 1) {
                     appendEscaped(out, std::string_view(t.text).substr(from, lf - from));
                     out += "<br>";
                   }
                   appendEscaped(out, std::string_view(t.text).substr(from));
                 },
                 [&](const MdBold& b) { htmlWrapped(out, "<strong>", b.children, "</strong>"); },
                 [&](const MdItalic& i) { htmlWrapped(out, "<em>", i.children, "</em>"); },
                 [&](const MdStrike& s) { htmlWrapped(out, "<del>", s.children, "</del>"); },
                 [&](const MdSpoiler& s) { htmlWrapped(out, "<span data-mx-spoiler>", s.children, "</span>"); },
                 [&](const MdCode& c) {
                   out += "<code>";
                   appendEscaped(out, c.text);
                   out += "</code>";
                 },
                 [&](const MdLink& l) {
                   out += "<a href=\"";
                   appendEscaped(out, l.uri->toString());
                   out += "\">";
                   htmlInlines(out, l.children);
                   out += "</a>";
                 },
             },
             node);
}

void htmlInlines(std::string& out, const MdInlines& nodes) {
  for (const auto& n : nodes) htmlInline(out, n);
}

void htmlBlock(std::string& out, const MdBlock& block);

void htmlList(std::string& out, const MdList& list) {
  const char* tag = list.ordered ? "ol" : "ul";
  out += "<";
  out += tag;
  // HTML numbers from 1 by default, so only another first number is written.
  if (list.ordered && list.start != 1) out += " start=\"" + std::to_string(list.start) + "\"";
  out += ">";
  for (const auto& item : list.items) {
    out += "<li>";
    htmlInlines(out, item.children);
    // A sublist goes inside the item it belongs to, before the closing tag.
    if (item.sublist) htmlList(out, *item.sublist);
    out += "</li>";
  }
  out += "</";
  out += tag;
  out += ">";
}

// Line feeds go between blocks only, with none after the last.
void htmlBlocks(std::string& out, const std::vector<MdBlock>& blocks) {
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) out += "\n";
    htmlBlock(out, blocks[i]);
  }
}

void htmlBlock(std::string& out, const MdBlock& block) {
  std::visit(Overloaded{
                 [&](const MdParagraph& p) { htmlWrapped(out, "<p>", p.children, "</p>"); },
                 [&](const MdHeading& h) {
                   const std::string level = std::to_string(h.level);
                   out += "<h" + level + ">";
                   htmlInlines(out, h.children);
                   out += "</h" + level + ">";
                 },
                 [&](const MdQuote& q) {
                   out += "<blockquote>";
                   htmlBlocks(out, q.blocks);
                   out += "</blockquote>";
                 },
                 [&](const MdList& l) { htmlList(out, l); },
                 [&](const MdCodeBlock& c) {
                   out += "<pre><code";
                   if (c.language) {
                     out += " class=\"language-";
                     appendEscaped(out, *c.language);
                     out += "\"";
                   }
                   out += ">";
                   appendEscaped(out, c.code);
                   out += "</code></pre>";
                 },
             },
             block);
}

// Keeps what a reader would see without the marks. A spoiler's children are not visited, so its
// content cannot leak into a preview, and a link gives its label without the target.
void plainInlines(std::string& out, const MdInlines& nodes) {
  for (const auto& node : nodes) {
    std::visit(Overloaded{
                   [&](const MdText& t) { out += t.text; },
                   [&](const MdCode& c) { out += c.text; },
                   [&](const MdSpoiler&) { out += "[spoiler]"; },
                   [&](const MdLink& l) { plainInlines(out, l.children); },
                   [&](const MdBold& b) { plainInlines(out, b.children); },
                   [&](const MdItalic& i) { plainInlines(out, i.children); },
                   [&](const MdStrike& s) { plainInlines(out, s.children); },
               },
               node);
  }
}

void plainList(std::vector<std::string>& lines, const MdList& list);

// Adds one entry per paragraph, heading, code block or list item; quotes and lists add no entry of
// their own. An entry can itself hold line feeds, as code does. The reference from emplace_back
// stays valid because plainInlines never touches lines.
void plainBlocks(std::vector<std::string>& lines, const std::vector<MdBlock>& blocks) {
  for (const auto& block : blocks) {
    std::visit(Overloaded{
                   [&](const MdParagraph& p) { plainInlines(lines.emplace_back(), p.children); },
                   [&](const MdHeading& h) { plainInlines(lines.emplace_back(), h.children); },
                   [&](const MdCodeBlock& c) { lines.push_back(c.code); },
                   [&](const MdQuote& q) { plainBlocks(lines, q.blocks); },
                   [&](const MdList& l) { plainList(lines, l); },
               },
               block);
  }
}

// Bullets, numbers and indentation are dropped: item a with a nested item b gives the lines a and
// b.
void plainList(std::vector<std::string>& lines, const MdList& list) {
  for (const auto& item : list.items) {
    plainInlines(lines.emplace_back(), item.children);
    if (item.sublist) plainList(lines, *item.sublist);
  }
}

}  // namespace

std::string markdownToHtml(const MdDoc& doc) {
  std::string out;
  // Only a lone paragraph loses its wrapper; a lone heading, list, quote or code block keeps its
  // tags.
  if (doc.blocks.size() == 1) {
    if (auto* p = std::get_if<MdParagraph>(&doc.blocks.front())) {
      htmlInlines(out, p->children);
      return out;
    }
  }
  htmlBlocks(out, doc.blocks);
  return out;
}

std::optional<std::string> markdownFormattedBody(std::string_view text) {
  MdDoc doc = parseMarkdown(text);
  if (!doc.hasFormatting()) return std::nullopt;
  std::string html = markdownToHtml(doc);
  // The limit applies to the finished HTML, so a shorter text can exceed it: tags add length, and
  // one ampersand becomes five units.
  if (utf16Length(html) > kMaxFormattedBodyUnits) return std::nullopt;
  return html;
}

// Sets both members or neither, so a format never appears without its body.
JsonObject markdownFormatted(std::string_view text) {
  JsonObject out;
  if (auto body = markdownFormattedBody(text)) {
    out["format"] = "org.matrix.custom.html";
    out["formatted_body"] = *body;
  }
  return out;
}

std::string markdownToPlain(std::string_view text) {
  std::vector<std::string> lines;
  // The temporary document lives until this statement ends, and lines holds its own copies of the
  // text.
  plainBlocks(lines, parseMarkdown(text).blocks);
  return join(lines, "\n");
}

std::string plainPreview(std::string_view body) {
  std::string plain = markdownToPlain(body);
  // Runs after the join, so it also catches line feeds inside paragraphs and code blocks, not just
  // those between entries.
  std::replace(plain.begin(), plain.end(), '\n', ' ');
  return plain;
}

}  // namespace tolvek
