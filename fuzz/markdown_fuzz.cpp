// libFuzzer target: any bytes go through the markdown parser and both renderers. Besides
// crashes and sanitizer reports it checks what must hold for every input: the HTML holds
// only the elements the renderer writes (so no text escapes into markup), link targets are
// normalised ASCII that reparses to itself, and a text over the limit stays raw.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/text.h"
#include "core/markdown/markdown_output.h"
#include "core/markdown/markdown_parser.h"

using namespace tolvek;

namespace {

// Ends the process with abort() rather than assert(), so the checks still run when NDEBUG is set
// and libFuzzer records the input as a crash. The message on stderr tells which rule broke.
void require(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "markdown fuzz: %s\n", what);
    abort();
  }
}

// Relies on the renderer escaping every '<' that comes from text: a raw one would be read here as
// a tag whose name is not in the list. Closing tags have entries of their own because the slash is
// kept in the name.
void checkTags(std::string_view html) {
  static const char* const allowed[] = {"a",  "/a",  "strong", "/strong", "em", "/em", "del", "/del",
                                        "span", "/span", "code", "/code", "pre", "/pre", "blockquote",
                                        "/blockquote", "p", "/p", "h1", "/h1", "h2", "/h2", "h3", "/h3",
                                        "ul", "/ul", "ol", "/ol", "li", "/li", "br"};
  // The search resumes right after the '<', not after the tag, so a '<' inside an attribute value
  // is checked as well.
  for (size_t i = html.find('<'); i != std::string_view::npos; i = html.find('<', i + 1)) {
    size_t e = i + 1;
    while (e < html.size() && html[e] != ' ' && html[e] != '>') ++e;
    require(e < html.size(), "unterminated tag");
    // The name stops at the first space or '>': "<a href=...>" gives "a" and "</p>" gives "/p".
    // Attributes are not compared.
    std::string_view name = html.substr(i + 1, e - i - 1);
    bool known = false;
    for (const char* a : allowed) known = known || name == a;
    require(known, "unknown element in HTML");
  }
}

void checkLinks(const MdInlines& nodes);

// Recurses through checkLinks, so a link nested inside bold, italic, strike, spoiler or another
// link is reached too. Node kinds not named here pass unchecked.
void checkInline(const MdInline& node) {
  if (auto* link = std::get_if<MdLink>(&node)) {
    const std::string& target = link->uri->toString();
    require(utf16Length(target) > 0, "empty link target");
    // The cast makes the first test independent of whether char is signed: byte 0xC3 compares as
    // 195 and fails. The second test rules out the space and the control codes below it.
    for (char c : target) require(static_cast<unsigned char>(c) < 0x80 && c > ' ', "link target not printable ASCII");
    auto again = MdUri::parse(std::string_view(target));
    require(again && again->toString() == target, "link target does not reparse to itself");
    checkLinks(link->children);
  } else if (auto* b = std::get_if<MdBold>(&node)) {
    checkLinks(b->children);
  } else if (auto* i = std::get_if<MdItalic>(&node)) {
    checkLinks(i->children);
  } else if (auto* s = std::get_if<MdStrike>(&node)) {
    checkLinks(s->children);
  } else if (auto* sp = std::get_if<MdSpoiler>(&node)) {
    checkLinks(sp->children);
  }
}

void checkLinks(const MdInlines& nodes) {
  for (const auto& n : nodes) checkInline(n);
}

void checkBlocks(const std::vector<MdBlock>& blocks);

// Every level must hold at least one item; the recursion ends at items without a sublist.
void checkList(const MdList& list) {
  require(!list.items.empty(), "empty list");
  for (const auto& item : list.items) {
    checkLinks(item.children);
    if (item.sublist) checkList(*item.sublist);
  }
}

// A block holds one alternative, so at most one of these tests matches.
void checkBlocks(const std::vector<MdBlock>& blocks) {
  for (const auto& block : blocks) {
    if (auto* p = std::get_if<MdParagraph>(&block)) checkLinks(p->children);
    if (auto* h = std::get_if<MdHeading>(&block)) {
      require(h->level >= 1 && h->level <= 3, "heading level");
      checkLinks(h->children);
    }
    if (auto* q = std::get_if<MdQuote>(&block)) {
      require(!q->blocks.empty(), "empty quote");
      checkBlocks(q->blocks);
    }
    if (auto* l = std::get_if<MdList>(&block)) checkList(*l);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const MdDoc doc = parseMarkdown(text);
  checkBlocks(doc.blocks);
  const std::string html = markdownToHtml(doc);
  checkTags(html);
  const std::string plain = markdownToPlain(text);
  const auto body = markdownFormattedBody(text);
  // A missing body is accepted here for any input; only a text over the limit is required to have
  // none.
  if (body) require(utf16Length(*body) <= kMaxFormattedBodyUnits, "formatted body over the limit");
  // The limit is compared with UTF-16 units, not bytes: "é" takes two bytes in UTF-8 but one unit,
  // so size alone cannot decide this case.
  if (utf16Length(text) > kMarkdownMaxChars) {
    require(plain == text, "over-limit text not kept raw");
    require(!body, "over-limit text has a formatted body");
  }
  // The same text with a lifted limit exercises the parser on longer inputs.
  if (size > kMarkdownMaxChars) checkTags(markdownToHtml(parseMarkdown(text, size)));
  return 0;
}
