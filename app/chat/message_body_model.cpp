/*
 * Turns a parsed message into a BodyModel: a flat list of text and code blocks whose pieces carry
 * their style, copy text and the numbers of their link and spoiler. Blocks are walked recursively
 * and appended in reading order, while nesting survives only as indents, gaps and quote ranges.
 * Inline nodes are walked the same way, with style, hidden state, link and spoiler handed down as
 * arguments, so a change made for a child never leaks to its siblings. Plain text is split first
 * into emotes, then into mentions. The preview flattens all blocks into one inline list and runs
 * it through the same builder with its preview flag set.
 */
#include "chat/message_body_model.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <variant>

#include "core/emoji/emoji_only.h"
#include "core/markdown/markdown_parser.h"
#include "core/model/room.h"
#include "core/model/text_segments.h"
#include "l10n/l10n_choice.h"

namespace tolvek {

namespace {

constexpr double kInset = 2;
constexpr double kMarkerGap = 8;
constexpr double kQuoteIndent = 10;

// The swap is one byte for one, and in UTF-8 a newline byte is never part of a longer character,
// so other text is untouched.
std::string blanksForNewlines(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

bool isParagraphOrHeading(const MdBlock& b) {
  return std::holds_alternative<MdParagraph>(b) || std::holds_alternative<MdHeading>(b);
}

// A run can only add to the base style: bold or italic set to false leaves a base that already has
// them as it is, so a plain leading run in a heading still comes out bold.
BodyTextStyle runStyle(const BodyRun& run, BodyTextStyle style) {
  if (run.color) style.color = run.color;
  if (run.bold) style.weight = 700;
  if (run.italic) style.italic = true;
  return style;
}

// One unit smaller than the surrounding text, whatever its size: 13 within 14, 17 within a heading
// of 18.
BodyTextStyle mono(BodyTextStyle style) {
  style.mono = true;
  style.fontSize = style.fontSize - 1;
  return style;
}

// The sign is not counted, and zero has one digit: 9 gives 1, 10 gives 2, 100 gives 3.
int digits(int n) {
  int d = 1;
  for (n = std::abs(n); n >= 10; n /= 10) ++d;
  return d;
}

// Turns inline nodes into pieces and markdown blocks into the column of text and code blocks.
class Builder {
 public:
  // Options, model and revealed are kept as references, so all three must outlive the builder.
  Builder(const BodyOptions& options, BodyModel& model, const std::set<int>& revealed, bool preview)
      : options_(options), model_(model), revealed_(revealed), preview_(preview) {}

  // When false, "@" and "#" words stay plain text even if a room is set.
  bool mentions = true;

  // link and spoiler are indexes into the model's links and spoilers, -1 for none; hidden means
  // the nodes lie inside a spoiler that is not shown.
  void inlines(const MdInlines& nodes, const BodyTextStyle& style, std::vector<BodyPiece>& out, bool hidden = false,
               int link = -1, int spoiler = -1) {
    for (const MdInline& node : nodes) one(node, style, out, hidden, link, spoiler);
  }

  void runs(const std::vector<BodyRun>& list, const BodyTextStyle& style, std::vector<BodyPiece>& out) {
    for (const BodyRun& run : list) leaf(run.text, runStyle(run, style), out, -1, -1);
  }

  // Leading and trailing runs join the first and last block if that is a paragraph or heading;
  // otherwise they get a text block of their own. firstGap goes to whatever comes first. After
  // that a heading gets 6 and anything else 4, so a paragraph, a heading and a list in a column
  // with firstGap 0 get gaps 0, 6 and 4.
  void column(const std::vector<MdBlock>& blocks, const BodyTextStyle& style, double indent,
              const std::vector<BodyRun>& leading, const std::vector<BodyRun>& trailing, double firstGap) {
    bool hasChild = false;
    auto gapFor = [&](bool heading) { return hasChild ? (heading ? 6.0 : 4.0) : firstGap; };
    if (!leading.empty() && (blocks.empty() || !isParagraphOrHeading(blocks.front()))) {
      BodyBlock line = textBlock(style, indent, gapFor(false));
      runs(leading, style, line.pieces);
      model_.blocks.push_back(std::move(line));
      hasChild = true;
    }
    static const std::vector<BodyRun> kNone;
    for (size_t i = 0; i < blocks.size(); ++i) {
      const MdBlock& b = blocks[i];
      const double gap = gapFor(std::holds_alternative<MdHeading>(b));
      const bool edgeText = isParagraphOrHeading(b);
      // With a single block both conditions hold, and it takes the leading and the trailing runs.
      block(b, style, indent, gap, i == 0 && edgeText ? leading : kNone,
            i + 1 == blocks.size() && edgeText ? trailing : kNone);
      hasChild = true;
    }
    if (!trailing.empty() && (blocks.empty() || !isParagraphOrHeading(blocks.back()))) {
      BodyBlock line = textBlock(style, indent, gapFor(false));
      runs(trailing, style, line.pieces);
      model_.blocks.push_back(std::move(line));
    }
  }

  BodyBlock textBlock(const BodyTextStyle& style, double indent, double gap) {
    BodyBlock b;
    b.style = style;
    b.indent = indent;
    b.gapBefore = gap;
    return b;
  }

  // The runs share one block with the content, so they flow with it as one text. A block is added
  // even when there are no pieces.
  void paragraph(const MdInlines& children, const BodyTextStyle& style, double indent, double gap,
                 const std::vector<BodyRun>& leading, const std::vector<BodyRun>& trailing) {
    BodyBlock b = textBlock(style, indent, gap);
    runs(leading, style, b.pieces);
    inlines(children, style, b.pieces);
    runs(trailing, style, b.pieces);
    model_.blocks.push_back(std::move(b));
  }

 private:
  void block(const MdBlock& b, const BodyTextStyle& style, double indent, double gap,
             const std::vector<BodyRun>& leading, const std::vector<BodyRun>& trailing) {
    if (const auto* p = std::get_if<MdParagraph>(&b)) {
      paragraph(p->children, style, indent, gap, leading, trailing);
    } else if (const auto* h = std::get_if<MdHeading>(&b)) {
      BodyTextStyle hs = style;
      // Heading sizes are absolute and ignore the incoming font size; level 3 and deeper all share
      // 15.
      hs.fontSize = h->level <= 1 ? 18 : h->level == 2 ? 16 : 15;
      hs.weight = 700;
      hs.lineHeight = 1.3;
      paragraph(h->children, hs, indent, gap, leading, trailing);
    } else if (const auto* q = std::get_if<MdQuote>(&b)) {
      // The bar's range is whatever blocks the nested column appended. If it appended none, no bar
      // is made, as size() - 1 would then not be a block of this quote. Inner quotes finish first:
      // a quote with a paragraph in block 3 and a nested quote in block 4 stores {4, 4, 10} before
      // {3, 4, 0}.
      const size_t first = model_.blocks.size();
      // The gap is handed on to the first block inside, so the quote adds no space of its own.
      column(q->blocks, style, indent + kQuoteIndent, {}, {}, gap);
      if (model_.blocks.size() > first) model_.quotes.push_back({first, model_.blocks.size() - 1, indent});
    } else if (const auto* c = std::get_if<MdCodeBlock>(&b)) {
      BodyBlock cb;
      cb.kind = BodyBlockKind::code;
      cb.code = c->code;
      cb.language = c->language;
      cb.indent = indent;
      cb.gapBefore = gap;
      cb.style = style;
      model_.blocks.push_back(std::move(cb));
    } else if (const auto* l = std::get_if<MdList>(&b)) {
      list(*l, style, indent, 0, gap);
    }
  }

  void list(const MdList& l, const BodyTextStyle& style, double indent, int level, double gap) {
    // One width serves the whole list, so its item texts align. For an ordered list ending at 12
    // it is 22, and the text starts at indent + 22 + 8 = indent + 30, which is also where a
    // sublist's markers start.
    const double column = markerColumnWidth(l);
    const double fontSize = style.fontSize > 0 ? style.fontSize : 14;
    const double lineHeight = style.lineHeight.value_or(1.3);
    for (size_t i = 0; i < l.items.size(); ++i) {
      const MdListItem& item = l.items[i];
      BodyBlock b = textBlock(style, indent + column + kMarkerGap, i == 0 ? gap : 2);
      b.markerX = indent;
      b.markerWidth = column;
      if (l.ordered) {
        b.marker = BodyMarker::number;
        b.markerText = std::to_string(l.start + int(i)) + ".";
      } else {
        b.marker = level == 0 ? BodyMarker::bullet : BodyMarker::hollowBullet;
        // Centres a mark 5 high in the first line: with size 14 and line height 1.3 that is (18.2
        // - 5) / 2 = 6.6.
        b.bulletTop = (fontSize * lineHeight - 5) / 2;
      }
      inlines(item.children, style, b.pieces);
      // The item must be added before its sublist, since the order of blocks is the order on
      // screen.
      model_.blocks.push_back(std::move(b));
      if (item.sublist) list(*item.sublist, style, indent + column + kMarkerGap, level + 1, 2);
    }
  }

  // Empty text makes no piece. The copy text is taken before text is moved from, and transparent
  // text copies as nothing, so a closed spoiler does not give its words away through the
  // clipboard.
  void leaf(std::string text, BodyTextStyle style, std::vector<BodyPiece>& out, int link, int spoiler) {
    if (text.empty()) return;
    BodyPiece p;
    p.copy = style.transparent ? std::string() : text;
    p.text = std::move(text);
    p.style = std::move(style);
    p.link = link;
    p.spoiler = spoiler;
    out.push_back(std::move(p));
  }

  void one(const MdInline& node, const BodyTextStyle& style, std::vector<BodyPiece>& out, bool hidden, int link,
           int spoiler) {
    std::visit(
        [&](const auto& n) {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, MdText>) {
            text(preview_ ? blanksForNewlines(n.text) : n.text, style, out, hidden, link, spoiler);
          } else if constexpr (std::is_same_v<T, MdCode>) {
            // Code goes straight to leaf, so emote names and mentions inside it stay as written.
            BodyTextStyle ms = mono(style);
            std::string t = preview_ ? blanksForNewlines(n.text) : n.text;
            if (hidden) {
              ms.transparent = true;
              leaf(std::move(t), ms, out, -1, spoiler);
            } else {
              ms.background = bodycolor::kCodeBackground;
              leaf(std::move(t), ms, out, link, spoiler);
            }
          } else if constexpr (std::is_same_v<T, MdBold>) {
            BodyTextStyle s = style;
            s.weight = 700;
            inlines(n.children, s, out, hidden, link, spoiler);
          } else if constexpr (std::is_same_v<T, MdItalic>) {
            BodyTextStyle s = style;
            s.italic = true;
            inlines(n.children, s, out, hidden, link, spoiler);
          } else if constexpr (std::is_same_v<T, MdStrike>) {
            BodyTextStyle s = style;
            s.strike = true;
            inlines(n.children, s, out, hidden, link, spoiler);
          } else if constexpr (std::is_same_v<T, MdLink>) {
            BodyTextStyle s = style;
            s.color = bodycolor::kLink;
            // No address is stored here, and the children keep the link they were given. Links in
            // closed spoilers are therefore absent from the model, and opening one can shift later
            // link indexes: an index holds only for the model it came from.
            if (hidden || !options_.linksActive) {
              inlines(n.children, s, out, hidden, link, spoiler);
            } else {
              model_.links.push_back(n.uri->toString());
              inlines(n.children, s, out, hidden, int(model_.links.size()) - 1, spoiler);
            }
          } else if constexpr (std::is_same_v<T, MdSpoiler>) {
            // Every spoiler gets its number in reading order, drawn or not, so that a number
            // means the same spoiler however many of them are open.
            const int id = int(model_.spoilers.size());
            // The entry is added before the children are visited, so an outer spoiler has a lower
            // number than those inside it.
            model_.spoilers.push_back({});
            // Inside hidden text a spoiler draws no box of its own; its pieces keep the number of
            // the enclosing one, even if this one was opened.
            if (hidden) {
              inlines(n.children, style, out, true, link, spoiler);
            } else if (preview_) {
              BodyTextStyle s = style;
              s.background = bodycolor::kCodeBackground;
              inlines(n.children, s, out, true, link, spoiler);
            } else {
              // sp points into a vector that grows when the children hold spoilers, so it must not
              // be used after the inlines call below; open is copied out for that reason.
              BodySpoiler& sp = model_.spoilers[size_t(id)];
              sp.revealed = revealed_.count(id) > 0;
              if (spoiler >= 0) {
                // The chain is the parent's chain plus the parent: for spoiler 2 in 1 in 0, outer
                // is {0, 1}.
                sp.outer = model_.spoilers[size_t(spoiler)].outer;
                sp.outer.push_back(spoiler);
              }
              const bool open = sp.revealed;
              inset(out, id);
              // A closed spoiler also cuts off a surrounding link, so its hidden text carries no
              // link.
              inlines(n.children, style, out, !open, open ? link : -1, id);
              inset(out, id);
            }
          }
        },
        static_cast<const MdInline::variant&>(node));
  }

  // The piece has no text and no copy text, but bears the spoiler's number, so it counts as part
  // of the box.
  void inset(std::vector<BodyPiece>& out, int spoiler) {
    BodyPiece p;
    p.kind = BodyPieceKind::inset;
    p.size = kInset;
    p.spoiler = spoiler;
    out.push_back(std::move(p));
  }

  void text(std::string t, const BodyTextStyle& style, std::vector<BodyPiece>& out, bool hidden, int link,
            int spoiler) {
    // Hidden text stays one transparent run: no emote pictures or pills that would show through.
    if (hidden) {
      BodyTextStyle s = style;
      s.transparent = true;
      leaf(std::move(t), s, out, -1, spoiler);
      return;
    }
    // Text inside an active link is not searched for emotes; mentionText skips it as well.
    if (!options_.pack.isEmpty() && link < 0) {
      std::vector<EmoteSegment> segments = emoteSegments(t, options_.pack);
      const bool any = std::any_of(segments.begin(), segments.end(),
                                   [](const EmoteSegment& s) { return std::holds_alternative<EmoteRef>(s); });
      if (any) {
        for (EmoteSegment& s : segments) {
          if (auto* plain = std::get_if<EmoteText>(&s)) {
            mentionText(std::move(plain->text), style, out, link, spoiler);
          } else {
            const auto& e = std::get<EmoteRef>(s);
            BodyPiece p;
            p.kind = BodyPieceKind::emote;
            p.text = e.name;
            p.url = e.url;
            // In the body the size comes from the model, so emoteSize has to be set before any
            // piece is built.
            p.size = preview_ ? style.fontSize : model_.emoteSize;
            p.copy = ":" + e.name + ":";
            p.style = style;
            p.spoiler = spoiler;
            out.push_back(std::move(p));
          }
        }
        return;
      }
    }
    mentionText(std::move(t), style, out, link, spoiler);
  }

  // Plain text is passed on whole when it is in a link, mentions are off, there is no room, or it
  // has neither "@" nor "#". Past this check the room is known to be set, which the dereference
  // below relies on.
  void mentionText(std::string t, const BodyTextStyle& style, std::vector<BodyPiece>& out, int link, int spoiler) {
    if (link >= 0 || !mentions || !options_.room ||
        (t.find('@') == std::string::npos && t.find('#') == std::string::npos)) {
      leaf(std::move(t), style, out, link, spoiler);
      return;
    }
    ChannelDirectory directory;
    if (t.find('#') != std::string::npos && options_.channels) directory = options_.channels();
    for (MentionSegment& seg : mentionSegments(t, *options_.room, directory)) {
      if (auto* plain = std::get_if<TextSegment>(&seg)) {
        leaf(std::move(plain->text), style, out, link, spoiler);
        continue;
      }
      const auto& ref = std::get<MentionRef>(seg);
      if (preview_) {
        BodyTextStyle s = style;
        s.color = bodycolor::kLink;
        s.weight = 600;
        // As this is an ordinary text piece, its copy text is the label, unlike a pill, which
        // copies the ref's own text.
        leaf(bodyMentionLabel(ref, options_.room), s, out, link, spoiler);
        continue;
      }
      BodyPiece p;
      p.kind = BodyPieceKind::pill;
      if (ref.kind == MentionKind::channel) {
        // A channel pill: the channel's kind as an icon, then its name without "#".
        p.text = bodyMentionLabel(ref, options_.room).substr(1);
        p.pillIcon = ref.channel && ref.channel->voice ? PillIcon::voiceChannel : PillIcon::textChannel;
      } else {
        p.text = bodyMentionLabel(ref, options_.room);
      }
      p.mention = ref;
      p.copy = ref.text;
      p.style = style;
      p.spoiler = spoiler;
      out.push_back(std::move(p));
    }
  }

  const BodyOptions& options_;
  BodyModel& model_;
  const std::set<int>& revealed_;
  bool preview_;
};

void flatten(const std::vector<MdBlock>& blocks, MdInlines& out);

// The blank goes before every contribution but the first, so the joined text has none at either
// end from this step.
void contribute(const MdInlines& inlines, MdInlines& out) {
  static const MdInline kBlank{MdText{" "}};
  if (!out.empty()) out.push_back(kBlank);
  out.insert(out.end(), inlines.begin(), inlines.end());
}

void flattenList(const MdList& list, MdInlines& out) {
  for (const MdListItem& item : list.items) {
    contribute(item.children, out);
    if (item.sublist) flattenList(*item.sublist, out);
  }
}

void flatten(const std::vector<MdBlock>& blocks, MdInlines& out) {
  for (const MdBlock& b : blocks) {
    if (const auto* p = std::get_if<MdParagraph>(&b)) {
      contribute(p->children, out);
    } else if (const auto* h = std::get_if<MdHeading>(&b)) {
      contribute(h->children, out);
    } else if (const auto* q = std::get_if<MdQuote>(&b)) {
      flatten(q->blocks, out);
    } else if (const auto* l = std::get_if<MdList>(&b)) {
      flattenList(*l, out);
    } else if (const auto* c = std::get_if<MdCodeBlock>(&b)) {
      // Wrapped as inline code, the block gets the code font, and its newlines become blanks when
      // the preview builder reaches it.
      contribute(MdInlines{MdCode{c->code}}, out);
    }
  }
}

}  // namespace

// The last number is the start plus the count minus one: three items from 9 end at 11, giving 8 *
// 2 + 6 = 22.
double markerColumnWidth(const MdList& list) {
  if (!list.ordered) return 13;
  const int last = list.start + int(list.items.size()) - 1;
  return 8.0 * digits(last) + 6;
}

std::string bodyMentionLabel(const MentionRef& ref, const Room* room) {
  switch (ref.kind) {
    case MentionKind::all:
      return tr("@todos", "@all");
    case MentionKind::here:
      return tr("@aqui", "@here");
    case MentionKind::channel:
      // Without a resolved channel the name is the ref's text less its first character; the check
      // for empty text keeps substr within range. The result starts with "#" either way, which the
      // pill code counts on when it cuts that off.
      return "#" + (ref.channel ? ref.channel->name : ref.text.substr(ref.text.empty() ? 0 : 1));
    case MentionKind::user:
      break;
  }
  // Without a room there is no name to look up, and the raw user id is shown.
  return "@" + (room ? room->memberName(ref.userId) : ref.userId);
}

std::string copyTextOf(const std::vector<BodyPiece>& pieces) {
  std::string out;
  for (const BodyPiece& p : pieces) out += p.copy;
  return out;
}

// With markdown off, maxChars is not applied, and the single paragraph leads buildMessageBody to
// its one-text path.
MdDoc bodyDocument(std::string_view text, bool markdown, size_t maxChars) {
  if (markdown) return parseMarkdown(text, maxChars);
  MdDoc doc;
  doc.blocks.push_back(MdParagraph{MdInlines{MdText{std::string(text)}}});
  return doc;
}

BodyModel buildMessageBody(const MdDoc& doc, std::string_view text, const BodyOptions& given,
                           const std::set<int>& revealed) {
  // A copy, because the emotes are dropped from it when markdown is off; the builder refers to
  // this copy, not to the caller's options.
  BodyOptions options = given;
  if (!options.markdown) options.pack = EmotePack::empty();
  BodyModel model;
  BodyTextStyle style = options.style;
  // Enlarging is decided from the raw text, while the content comes from doc, so both must belong
  // to the same message. Leading runs prevent it; trailing runs do not.
  model.large = options.markdown && options.leading.empty() &&
                (emojiOnlyCount(text) > 0 || (!options.pack.isEmpty() && emoteOnlyCount(text, options.pack) > 0));
  if (model.large) {
    style.fontSize = 32;
    style.lineHeight = 1.2;
    model.emoteSize = 44;
  }
  Builder builder(options, model, revealed, false);
  builder.mentions = options.markdown;
  // An empty document also takes this path, so there is still one block to hold the leading and
  // trailing runs.
  const bool oneRich =
      doc.blocks.empty() || (doc.blocks.size() == 1 && std::holds_alternative<MdParagraph>(doc.blocks.front()));
  if (oneRich) {
    static const MdInlines kNoInlines;
    const MdInlines& children =
        doc.blocks.empty() ? kNoInlines : std::get<MdParagraph>(doc.blocks.front()).children;
    builder.paragraph(children, style, 0, 0, options.leading, options.trailing);
  } else {
    model.column = true;
    builder.column(doc.blocks, style, 0, options.leading, options.trailing, 0);
  }
  return model;
}

// Always parses as markdown, whatever options.markdown says, and leaves out the leading and
// trailing runs. Emote-only text is not enlarged.
BodyModel buildMessagePreview(std::string_view text, const BodyOptions& options) {
  const MdDoc doc = parseMarkdown(text);
  MdInlines flat;
  flatten(doc.blocks, flat);
  BodyOptions o = options;
  o.linksActive = false;
  BodyModel model;
  static const std::set<int> kNone;
  Builder builder(o, model, kNone, true);
  BodyBlock block = builder.textBlock(o.style, 0, 0);
  builder.inlines(flat, o.style, block.pieces);
  model.blocks.push_back(std::move(block));
  return model;
}

}  // namespace tolvek
