#include "core/markdown/markdown_parser.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/text.h"
#include "core/markdown/md_chars.h"

namespace tolvek {

namespace {

// Emphasis is recognised up to this depth (six nested levels); link labels are parsed up to it.
constexpr int kMaxInlineDepth = 5;
// Quotes nest at most three deep.
constexpr int kMaxQuoteDepth = 3;
// Lists nest at most three levels (0, 1 and 2).
constexpr int kMaxListDepth = 2;

constexpr size_t kNone = static_cast<size_t>(-1);

bool isDelimiterChar(char16_t c) { return c == '*' || c == '_' || c == '~' || c == '|'; }
bool isLinkStart(char16_t c) { return c == '<' || c == '[' || c == 'h' || c == 'H' || c == 't' || c == 'T'; }
bool mayStartInline(char16_t c) { return c == '\\' || c == '`' || isLinkStart(c) || isDelimiterChar(c); }
bool isBlankTabOrLf(char16_t c) { return c == ' ' || c == '\t' || c == '\n'; }

// Characters dropped from the end of a bare link: sentence punctuation and emphasis marks
// that people put right after a link.
bool isTrailingPunct(char16_t c) {
  switch (c) {
    case '.': case ',': case ':': case ';': case '!': case '?':
    case '\'': case '"': case '*': case '_': case '~': case '|':
      return true;
    default:
      return false;
  }
}

bool startsWithNoCase(std::u16string_view s, size_t at, std::u16string_view lowerPrefix) {
  if (s.size() - at < lowerPrefix.size()) return false;
  for (size_t k = 0; k < lowerPrefix.size(); ++k)
    if (md::asciiLower(s[at + k]) != lowerPrefix[k]) return false;
  return true;
}

// Length of the link scheme and "://" at s[at] ("http", "https" or "tolvek", any case), or 0.
size_t autolinkSchemeLength(std::u16string_view s, size_t at) {
  if (startsWithNoCase(s, at, u"https://")) return 8;
  if (startsWithNoCase(s, at, u"http://")) return 7;
  if (startsWithNoCase(s, at, u"tolvek://")) return 9;
  return 0;
}

bool isAutolinkBodyChar(char16_t c) { return !md::isWhite(c) && c != '<' && c != '>'; }

// The whole of t is a link target: a scheme, "://" and at least one character that is
// neither white space nor an angle bracket.
bool isAutolinkWhole(std::u16string_view t) {
  size_t n = autolinkSchemeLength(t, 0);
  if (n == 0 || n == t.size()) return false;
  return std::all_of(t.begin() + n, t.end(), isAutolinkBodyChar);
}

std::optional<MdUri> acceptUri(std::u16string_view text) {
  if (text.size() > kMarkdownMaxUriUnits) return std::nullopt;
  auto uri = MdUri::parse(text);
  if (!uri) return std::nullopt;
  if (uri->scheme() == "tolvek") return uri;
  if ((uri->scheme() == "http" || uri->scheme() == "https") && !uri->host().empty()) return uri;
  return std::nullopt;
}

bool isBlankText(const MdInline& node) {
  auto* t = std::get_if<MdText>(&node);
  return t && trim(t->text).empty();
}

// One run of inline text (a paragraph, a heading, a list item) and what its parse learns
// along the way: failed closer searches and lookup tables that keep hostile input linear.
class InlineRun {
 public:
  explicit InlineRun(std::u16string text) : s_(std::move(text)) {}

  size_t size() const { return s_.size(); }

  // The nodes of [start, end). They collect on the thread's node stack, above those of the
  // enclosing runs, and move into a vector of their exact count at the end: no vector grows
  // node by node, and the tree holds no spare capacity.
  MdInlines parse(size_t start, size_t end, int depth, bool links) {
    std::vector<MdInline>& out = nodeStack();
    const size_t base = out.size();
    struct Unwind {
      std::vector<MdInline>& stack;
      size_t base;
      ~Unwind() {
        stack.erase(stack.begin() + std::ptrdiff_t(base), stack.end());
        if (base == 0 && stack.capacity() > kMaxKeptNodes) std::vector<MdInline>().swap(stack);
      }
    } unwind{out, base};
    std::u16string buf;
    auto flush = [&] {
      if (!buf.empty()) {
        out.emplace_back(MdText{fromUtf16(buf)});
        buf.clear();
      }
    };
    size_t i = start;
    while (i < end) {
      char16_t ch = s_[i];
      if (ch == '\\' && i + 1 < end && md::isAsciiPunct(s_[i + 1])) {
        buf += s_[i + 1];
        i += 2;
        continue;
      }
      if (ch == '`') {
        if (auto span = code(i, end)) {
          flush();
          out.emplace_back(MdCode{codeText(*span)});
          i = span->end;
        } else {
          size_t r = runLength(i, end);
          buf.append(s_, i, r);
          i += r;
        }
        continue;
      }
      if (links && isLinkStart(ch)) {
        if (auto span = link(i, end)) {
          flush();
          i = span->end;
          appendLink(out, std::move(*span), depth);
          continue;
        }
      }
      if (isDelimiterChar(ch)) {
        size_t r = runLength(i, end);
        if (depth <= kMaxInlineDepth) {
          if (auto d = delimited(i, r, end, depth, links)) {
            buf.append(s_, i, r - d->width);
            flush();
            appendDelimited(out, ch, d->width, std::move(d->children));
            i = d->resume;
            continue;
          }
        }
        buf.append(s_, i, r);
        i += r;
        continue;
      }
      // Plain characters up to the next one that may start something.
      size_t j = i + 1;
      while (j < end && !mayStartInline(s_[j])) ++j;
      buf.append(s_, i, j - i);
      i = j;
    }
    flush();
    const auto first = out.begin() + std::ptrdiff_t(base);
    return MdInlines(std::make_move_iterator(first), std::make_move_iterator(out.end()));
  }

 private:
  // Kept per thread so that its capacity is reused from one text to the next; a text within the
  // length limit never needs more than this many nodes on it. Beyond, the storage is released.
  static constexpr size_t kMaxKeptNodes = 2 * kMarkdownMaxChars;
  static std::vector<MdInline>& nodeStack() {
    thread_local std::vector<MdInline> stack;
    return stack;
  }

  struct CodeSpan {
    size_t contentBegin, contentEnd, end;
  };
  struct LinkSpan {
    size_t end;  // where parsing resumes
    MdUri uri;
    bool isExplicit;
    size_t textBegin, textEnd;  // the label, or the link's own text
  };
  struct Delimited {
    MdInlines children;
    size_t width;   // delimiter characters the node used on each side
    size_t resume;  // after the closer
  };
  // A closer search that failed from `from` and stopped at `stop` (a blank line or the
  // range end): later searches that start in between fail too.
  struct FailedSearch {
    size_t from, stop;
  };

  std::string text(size_t b, size_t e) const { return fromUtf16(std::u16string_view(s_).substr(b, e - b)); }

  size_t runLength(size_t at, size_t end) const {
    size_t i = at;
    while (i < end && s_[i] == s_[at]) ++i;
    return i - at;
  }

  // After the line feed at `at` only blanks and tabs follow up to the next line feed or the
  // range end: a blank line, which emphasis and code spans never cross.
  bool blankAt(size_t at, size_t end) const {
    size_t i = at + 1;
    while (i < end && md::isBlankOrTab(s_[i])) ++i;
    return i >= end || s_[i] == '\n';
  }

  std::optional<CodeSpan> code(size_t at, size_t end) const {
    size_t n = runLength(at, end);
    size_t i = at + n;
    while (i < end) {
      char16_t c = s_[i];
      if (c == '\n' && blankAt(i, end)) return std::nullopt;
      if (c == '`') {
        size_t r = runLength(i, end);
        if (r == n) return CodeSpan{at + n, i, i + r};
        i += r;
        continue;
      }
      ++i;
    }
    return std::nullopt;
  }

  std::string codeText(const CodeSpan& span) const {
    std::u16string content = s_.substr(span.contentBegin, span.contentEnd - span.contentBegin);
    std::replace(content.begin(), content.end(), u'\n', u' ');
    if (content.size() > 2 && content.front() == ' ' && content.back() == ' ' && !md::isBlank(content))
      content = content.substr(1, content.size() - 2);
    return fromUtf16(content);
  }

  std::optional<Delimited> delimited(size_t at, size_t run, size_t end, int depth, bool links) {
    const char16_t c = s_[at];
    const size_t s = at + run;
    if (s >= end) return std::nullopt;
    size_t widths[3];
    size_t count = 0;
    if (c == '~' || c == '|') {
      if (run == 2) widths[count++] = 2;
    } else {
      for (size_t w : {3u, 2u, 1u})
        if (run >= w) widths[count++] = w;
    }
    for (size_t k = 0; k < count; ++k) {
      const size_t w = widths[k];
      if (c != '|') {
        if (isBlankTabOrLf(s_[s])) continue;
        // An underscore inside a word (snake_case) opens nothing.
        if (c == '_' && s - w > 0 && md::isAlnum(md::codePointBefore(s_, s - w))) continue;
      }
      auto close = closer(c, w, s, end);
      if (!close) continue;
      MdInlines children = parse(s, *close, depth + 1, links);
      if (c == '|' && std::all_of(children.begin(), children.end(), isBlankText)) continue;
      return Delimited{std::move(children), w, *close + w};
    }
    return std::nullopt;
  }

  // Appends the node that delimiters of c, width w on each side, make around children.
  static void appendDelimited(std::vector<MdInline>& out, char16_t c, size_t w, MdInlines children) {
    if (c == '~') {
      out.emplace_back(MdStrike{std::move(children)});
    } else if (c == '|') {
      out.emplace_back(MdSpoiler{std::move(children)});
    } else if (w == 3) {
      MdInlines inner;
      inner.emplace_back(MdItalic{std::move(children)});
      out.emplace_back(MdBold{std::move(inner)});
    } else if (w == 2) {
      out.emplace_back(MdBold{std::move(children)});
    } else {
      out.emplace_back(MdItalic{std::move(children)});
    }
  }

  std::optional<size_t> closer(char16_t c, size_t w, size_t from, size_t end) {
    const uint64_t key = (uint64_t(c) << 48) | (uint64_t(w) << 40) | uint64_t(end);
    if (auto it = failed_.find(key); it != failed_.end() && from >= it->second.from && from < it->second.stop)
      return std::nullopt;
    size_t i = from;
    while (i < end) {
      const char16_t ch = s_[i];
      if (ch == '\n' && blankAt(i, end)) break;
      if (ch == '\\' && i + 1 < end && md::isAsciiPunct(s_[i + 1])) {
        i += 2;
        continue;
      }
      if (ch == '`') {
        if (auto span = code(i, end))
          i = span->end;
        else
          i += runLength(i, end);
        continue;
      }
      if (isLinkStart(ch)) {
        if (auto span = link(i, end)) {
          i = span->end;
          continue;
        }
      }
      if (ch == c) {
        const size_t r = runLength(i, end);
        const size_t e = i + r;
        size_t candidate = kNone;
        if (c == '~' || c == '|') {
          if (r == 2) candidate = i;
        } else if (w == 3) {
          if (r == 3) candidate = i;
        } else if (w == 2) {
          if (r == 2 || r == 3) candidate = e - 2;
        } else if (r == 1 || r == 3) {
          candidate = e - 1;
        }
        const bool mayClose = c == '|' || (i != from && !isBlankTabOrLf(s_[i - 1]));
        if (candidate != kNone && candidate > from && mayClose) {
          const size_t after = candidate + w;
          if (!(c == '_' && after < end && md::isAlnum(md::codePointAt(s_, after)))) return candidate;
        }
        i = e;
        continue;
      }
      ++i;
    }
    failed_[key] = FailedSearch{from, i};
    return std::nullopt;
  }

  // First position at or after `from` that holds c, or the run's size.
  size_t nextOf(char16_t c, size_t from) {
    std::vector<uint32_t>* table = nullptr;
    switch (c) {
      case ']': table = &nextBracket_; break;
      case ')': table = &nextParen_; break;
      case '>': table = &nextAngle_; break;
      default: table = &nextLineFeed_; break;
    }
    if (table->empty()) {
      table->resize(s_.size() + 1);
      uint32_t next = uint32_t(s_.size());
      (*table)[s_.size()] = next;
      for (size_t i = s_.size(); i-- > 0;) {
        if (s_[i] == c) next = uint32_t(i);
        (*table)[i] = next;
      }
    }
    return from >= s_.size() ? s_.size() : (*table)[from];
  }

  std::optional<LinkSpan> link(size_t at, size_t end) {
    switch (s_[at]) {
      case '<': return angleLink(at, end);
      case '[': return bracketLink(at, end);
      default: return bareLink(at, end);
    }
  }

  std::optional<LinkSpan> angleLink(size_t at, size_t end) {
    const size_t gt = nextOf('>', at + 1);
    if (gt >= end) return std::nullopt;
    std::u16string_view t = std::u16string_view(s_).substr(at + 1, gt - at - 1);
    if (!isAutolinkWhole(t)) return std::nullopt;
    auto uri = acceptUri(t);
    if (!uri) return std::nullopt;
    return LinkSpan{gt + 1, std::move(*uri), false, at + 1, gt};
  }

  std::optional<LinkSpan> bracketLink(size_t at, size_t end) {
    const size_t rb = nextOf(']', at + 1);
    if (rb >= s_.size() || rb == at + 1) return std::nullopt;
    if (rb + 1 >= end || s_[rb + 1] != '(') return std::nullopt;
    if (nextOf('\n', at + 1) < rb) return std::nullopt;
    const size_t paren = rb + 1;
    const size_t rp = nextOf(')', paren + 1);
    if (rp >= end) return std::nullopt;
    // Every "[" before the same "](" shares the target: check it once.
    if (targetParen_ != paren) {
      targetParen_ = paren;
      targetUri_ = std::nullopt;
      std::u16string_view t = md::trim(std::u16string_view(s_).substr(paren + 1, rp - paren - 1));
      if (std::none_of(t.begin(), t.end(), [](char16_t c) { return md::isWhite(c); }) && isAutolinkWhole(t))
        targetUri_ = acceptUri(t);
    }
    if (!targetUri_) return std::nullopt;
    return LinkSpan{rp + 1, *targetUri_, true, at + 1, rb};
  }

  std::optional<LinkSpan> bareLink(size_t at, size_t end) {
    if (at > 0) {
      char32_t prev = md::codePointBefore(s_, at);
      if (prev == '/' || md::isAlnum(prev)) return std::nullopt;
    }
    const size_t schemeLength = autolinkSchemeLength(s_, at);
    if (schemeLength == 0) return std::nullopt;
    const size_t body = at + schemeLength;
    const size_t stop = autolinkStop(body);
    if (stop == body) return std::nullopt;
    size_t e = std::min(stop, end);
    if (e <= at) return std::nullopt;
    const size_t opens = parensBefore('(', e) - parensBefore('(', at);
    size_t closes = parensBefore(')', e) - parensBefore(')', at);
    while (e > at) {
      const char16_t last = s_[e - 1];
      if (isTrailingPunct(last)) {
        --e;
      } else if (last == ')' && closes > opens) {
        --e;
        --closes;
      } else {
        break;
      }
    }
    auto uri = acceptUri(std::u16string_view(s_).substr(at, e - at));
    if (!uri) return std::nullopt;
    return LinkSpan{e, std::move(*uri), false, at, e};
  }

  // How many of c ("(" or ")") stand before position i; a table built once keeps repeated
  // link starts in one long word linear.
  size_t parensBefore(char16_t c, size_t i) {
    std::vector<uint32_t>& table = c == '(' ? opensBefore_ : closesBefore_;
    if (table.empty()) {
      table.resize(s_.size() + 1);
      uint32_t count = 0;
      for (size_t k = 0; k < s_.size(); ++k) {
        table[k] = count;
        if (s_[k] == c) ++count;
      }
      table[s_.size()] = count;
    }
    return table[i];
  }

  // The end of the link body that starts at `from`: the first white space or angle bracket.
  size_t autolinkStop(size_t from) {
    if (from >= stopFrom_ && from <= stopEnd_ && stopEnd_ != kNone) return stopEnd_;
    size_t i = from;
    while (i < s_.size() && isAutolinkBodyChar(s_[i])) ++i;
    stopFrom_ = from;
    stopEnd_ = i;
    return i;
  }

  void appendLink(std::vector<MdInline>& out, LinkSpan&& span, int depth) {
    MdInlines children;
    if (span.isExplicit && depth < kMaxInlineDepth + 1)
      children = parse(span.textBegin, span.textEnd, depth + 1, false);
    else
      children.emplace_back(MdText{text(span.textBegin, span.textEnd)});
    out.emplace_back(MdLink{std::move(span.uri), std::move(children), span.isExplicit});
  }

  std::u16string s_;
  std::unordered_map<uint64_t, FailedSearch> failed_;
  std::vector<uint32_t> nextBracket_, nextParen_, nextAngle_, nextLineFeed_;
  std::vector<uint32_t> opensBefore_, closesBefore_;
  size_t targetParen_ = kNone;
  std::optional<MdUri> targetUri_;
  size_t stopFrom_ = 0, stopEnd_ = kNone;
};

MdInlines inlinesOf(std::u16string text) {
  InlineRun run(std::move(text));
  return run.parse(0, run.size(), 0, true);
}

// ---- Line patterns ----

// At most three blanks and three backticks; the rest of the line after them.
std::optional<std::u16string_view> matchFence(std::u16string_view line) {
  size_t i = 0;
  while (i < 3 && i < line.size() && line[i] == ' ') ++i;
  if (line.substr(i, 3) != u"```") return std::nullopt;
  return line.substr(i + 3);
}

struct HeadingLine {
  int level;
  std::u16string_view text;
};

// One to three "#", blanks or tabs, then text that starts with a non-blank character;
// trailing blanks and tabs are not part of the text.
std::optional<HeadingLine> matchHeading(std::u16string_view line) {
  size_t i = 0;
  while (i < line.size() && line[i] == '#') ++i;
  if (i < 1 || i > 3) return std::nullopt;
  const int level = int(i);
  if (i >= line.size() || !md::isBlankOrTab(line[i])) return std::nullopt;
  while (i < line.size() && md::isBlankOrTab(line[i])) ++i;
  if (i >= line.size() || md::isWhite(line[i])) return std::nullopt;
  size_t e = line.size();
  while (e > i + 1 && md::isBlankOrTab(line[e - 1])) --e;
  return HeadingLine{level, line.substr(i, e - i)};
}

// ">" alone, or "> " and the content.
std::optional<std::u16string_view> matchQuote(std::u16string_view line) {
  if (line.empty() || line[0] != '>') return std::nullopt;
  if (line.size() == 1) return std::u16string_view{};
  if (line[1] != ' ') return std::nullopt;
  return line.substr(2);
}

size_t indentWidth(std::u16string_view line) {
  size_t width = 0;
  for (char16_t c : line) {
    if (c == '\t')
      width += 4;
    else if (c == ' ')
      width += 1;
    else
      break;
  }
  return width;
}

struct ListLine {
  size_t indent;
  bool ordered;
  int start;
  std::u16string text;
};

// Indentation, then "-", "*" or a number of one to nine digits and ".", then blanks or tabs
// and text that starts with a non-blank character.
std::optional<ListLine> matchItem(std::u16string_view line) {
  size_t i = 0;
  while (i < line.size() && md::isBlankOrTab(line[i])) ++i;
  ListLine item{indentWidth(line.substr(0, i)), false, 1, {}};
  if (i < line.size() && (line[i] == '-' || line[i] == '*')) {
    ++i;
  } else {
    size_t d = i;
    while (d < line.size() && md::isAsciiDigit(line[d])) ++d;
    if (d == i || d - i > 9 || d >= line.size() || line[d] != '.') return std::nullopt;
    item.ordered = true;
    item.start = 0;
    for (size_t k = i; k < d; ++k) item.start = item.start * 10 + (line[k] - '0');
    i = d + 1;
  }
  if (i >= line.size() || !md::isBlankOrTab(line[i])) return std::nullopt;
  while (i < line.size() && md::isBlankOrTab(line[i])) ++i;
  if (i >= line.size() || md::isWhite(line[i])) return std::nullopt;
  item.text = std::u16string(line.substr(i));
  return item;
}

bool isLanguageTag(std::u16string_view s) {
  if (s.empty() || s.size() > 24) return false;
  return std::all_of(s.begin(), s.end(), [](char16_t c) {
    return md::isAsciiAlpha(c) || md::isAsciiDigit(c) || c == '_' || c == '+' || c == '#' || c == '.' || c == '-';
  });
}

bool closesFence(std::u16string_view line) {
  std::u16string_view t = md::trimRight(line);
  return t.size() >= 3 && t.substr(t.size() - 3) == u"```";
}

// ---- Blocks ----

class BlockParser {
 public:
  BlockParser(std::span<const std::u16string_view> lines, int depth) : lines_(lines), depth_(depth) {}

  std::vector<MdBlock> run() {
    size_t i = 0;
    while (i < lines_.size()) {
      const std::u16string_view line = lines_[i];
      if (auto rest = matchFence(line)) {
        if (auto next = fenced(i, *rest)) {
          i = *next;
          continue;
        }
      }
      if (auto heading = matchHeading(line)) {
        flush();
        out_.emplace_back(MdHeading{heading->level, inlinesOf(std::u16string(heading->text))});
        ++i;
        continue;
      }
      if (depth_ < kMaxQuoteDepth && matchQuote(line)) {
        flush();
        std::vector<std::u16string_view> contents;
        while (i < lines_.size()) {
          auto content = matchQuote(lines_[i]);
          if (!content) break;
          contents.push_back(*content);
          ++i;
        }
        auto inner = BlockParser(contents, depth_ + 1).run();
        if (!inner.empty()) out_.emplace_back(MdQuote{std::move(inner)});
        continue;
      }
      if (matchItem(line)) {
        flush();
        i = lists(i);
        continue;
      }
      if (pendingBegin_ == kNone) pendingBegin_ = i;
      pendingEnd_ = i + 1;
      ++i;
    }
    flush();
    return std::move(out_);
  }

 private:
  void flush() {
    if (pendingBegin_ == kNone) return;
    size_t b = pendingBegin_, e = pendingEnd_;
    pendingBegin_ = kNone;
    while (b < e && md::isBlank(lines_[b])) ++b;
    while (e > b && md::isBlank(lines_[e - 1])) --e;
    if (b == e) return;
    std::u16string joined;
    for (size_t k = b; k < e; ++k) {
      if (k > b) joined += u'\n';
      joined += lines_[k];
    }
    out_.emplace_back(MdParagraph{inlinesOf(std::move(joined))});
  }

  // A fenced code block opening at line `at`: appends it and gives the line after it, or
  // gives none when the fence does not form a block.
  std::optional<size_t> fenced(size_t at, std::u16string_view rest) {
    if (auto tick = rest.find(u"```"); tick != std::u16string_view::npos) {
      std::u16string_view code = md::trim(rest.substr(0, tick));
      if (!md::isBlank(rest.substr(tick + 3)) || code.empty()) return std::nullopt;
      flush();
      out_.emplace_back(MdCodeBlock{fromUtf16(code), std::nullopt});
      return at + 1;
    }
    const size_t close = nextClosingLine(at + 1);
    if (close >= lines_.size()) return std::nullopt;
    std::optional<std::string> language;
    std::u16string code;
    bool first = true;
    auto addLine = [&](std::u16string_view l) {
      if (!first) code += u'\n';
      code += l;
      first = false;
    };
    std::u16string_view info = md::trim(rest);
    if (isLanguageTag(info))
      language = fromUtf16(info);
    else if (!info.empty())
      addLine(rest);
    for (size_t k = at + 1; k < close; ++k) addLine(lines_[k]);
    std::u16string_view last = md::trimRight(lines_[close]);
    last = last.substr(0, last.size() - 3);
    if (!md::isBlank(last)) addLine(last);
    flush();
    out_.emplace_back(MdCodeBlock{fromUtf16(code), std::move(language)});
    return close + 1;
  }

  // The first line at or after `from` that closes a fence (lines_.size() when none). A table
  // built once keeps many unclosed fences linear.
  size_t nextClosingLine(size_t from) {
    if (nextClosing_.empty()) {
      nextClosing_.resize(lines_.size() + 1);
      size_t next = lines_.size();
      nextClosing_[lines_.size()] = next;
      for (size_t k = lines_.size(); k-- > 0;) {
        if (closesFence(lines_[k])) next = k;
        nextClosing_[k] = next;
      }
    }
    return from >= lines_.size() ? lines_.size() : nextClosing_[from];
  }

  // Collects the list lines from `at` and appends the lists they form; gives the next line.
  size_t lists(size_t at) {
    std::vector<ListLine> items;
    size_t i = at;
    while (i < lines_.size()) {
      const std::u16string_view line = lines_[i];
      if (auto item = matchItem(line)) {
        items.push_back(std::move(*item));
        ++i;
        continue;
      }
      if (md::isBlank(line) || indentWidth(line) < 2) break;
      items.back().text += u'\n';
      items.back().text += md::trim(line);
      ++i;
    }
    for (size_t k = 0; k < items.size();) {
      auto [list, next] = buildList(items, k, 0);
      out_.emplace_back(std::move(list));
      k = next;
    }
    return i;
  }

  static std::pair<MdList, size_t> buildList(std::vector<ListLine>& items, size_t at, int depth) {
    MdList list;
    const size_t base = items[at].indent;
    list.ordered = items[at].ordered;
    list.start = items[at].start;
    size_t i = at;
    while (i < items.size()) {
      const ListLine& item = items[i];
      if (depth > 0 && item.indent < base) break;
      if (!list.items.empty() && item.indent < base + 2 && item.ordered != list.ordered) break;
      if (list.items.empty() || depth >= kMaxListDepth || item.indent < base + 2) {
        list.items.push_back(MdListItem{inlinesOf(std::move(items[i].text)), std::nullopt});
        ++i;
        continue;
      }
      auto [sub, next] = buildList(items, i, depth + 1);
      auto& last = list.items.back();
      if (last.sublist) {
        for (auto& it : sub.items) last.sublist->items.push_back(std::move(it));
      } else {
        last.sublist = std::move(sub);
      }
      i = next;
    }
    return {std::move(list), i};
  }

  std::span<const std::u16string_view> lines_;
  int depth_;
  std::vector<MdBlock> out_;
  size_t pendingBegin_ = kNone, pendingEnd_ = 0;
  std::vector<size_t> nextClosing_;
};

}  // namespace

MdDoc parseMarkdown(std::string_view text, size_t maxChars) {
  MdDoc doc;
  if (text.empty()) return doc;
  // A byte count within the limit is a unit count within it; count units only when needed.
  if (text.size() > maxChars && utf16Length(text) > maxChars) {
    MdParagraph raw;
    raw.children.emplace_back(MdText{std::string(text)});
    doc.blocks.emplace_back(std::move(raw));
    return doc;
  }
  std::u16string normalised = toUtf16(text);
  if (normalised.find(u'\r') != std::u16string::npos) {
    size_t o = 0;
    for (size_t i = 0; i < normalised.size(); ++i) {
      if (normalised[i] != '\r')
        normalised[o++] = normalised[i];
      else if (i + 1 >= normalised.size() || normalised[i + 1] != '\n')
        normalised[o++] = u'\n';
    }
    normalised.resize(o);
  }
  std::vector<std::u16string_view> lines;
  std::u16string_view rest = normalised;
  while (true) {
    size_t lf = rest.find(u'\n');
    lines.push_back(rest.substr(0, lf));
    if (lf == std::u16string_view::npos) break;
    rest = rest.substr(lf + 1);
  }
  doc.blocks = BlockParser(lines, 0).run();
  return doc;
}

MdInlines parseInlines(std::string_view text) { return inlinesOf(toUtf16(text)); }

}  // namespace tolvek
