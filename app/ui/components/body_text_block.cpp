/*
 * Lays out one block of a message body as a single text with attributes and answers questions
 * about its size, lines, positions and drawing. The constructor joins the pieces, putting a
 * placeholder character with a reserved shape where a pill, emote or gap stands, and records each
 * piece's byte range. Two engines can lay the text out: the word layout, when one was created and
 * accepts the width, and otherwise a Pango layout. The choice is made in setWidth and kept in
 * ownLines_, which the measuring, hit-testing and drawing methods consult, so their answers belong
 * to the last width set.
 */
#include "ui/components/body_text_block.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "ui/components/glyph_composition.h"
#include "ui/components/word_layout.h"
#include "ui/theme/icons.h"

namespace tolvek {

namespace {

constexpr std::string_view kObject = "\xEF\xBF\xBC";  // U+FFFC, the place of a drawn piece
constexpr double kPillFont = 13;
constexpr double kPillLineHeight = 1.2;

// The caller owns the result and must free it. The family name is not copied, which is fine for
// string literals. The size is absolute, in Pango units of 1/1024 px: 15 at a factor of 2 gives
// 30720.
PangoFontDescription* fontFor(const BodyTextStyle& s, double f) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family_static(d, s.mono ? "Lilex" : "Vimo");
  pango_font_description_set_absolute_size(d, s.fontSize * f * PANGO_SCALE);
  pango_font_description_set_weight(d, PangoWeight(s.weight));
  if (s.italic) pango_font_description_set_style(d, PANGO_STYLE_ITALIC);
  return d;
}

// Offsets are bytes of the UTF-8 text, with end exclusive. The list takes ownership of the
// attribute, so callers must not free it.
void addAttr(PangoAttrList* list, PangoAttribute* a, size_t start, size_t end) {
  a->start_index = guint(start);
  a->end_index = guint(end);
  pango_attr_list_insert(list, a);
}

// Multiplying by 257 spreads 8 bits over 16 exactly: 0xFF becomes 0xFFFF and 0 stays 0.
guint16 channel(uint32_t argb, int shift) { return guint16(((argb >> shift) & 0xFF) * 257); }

// A pill's label; with an icon, the 12 px glyph and 2 px before the label.
PangoLayout* pillLayout(const std::string& label, PillIcon icon, double f) {
  PangoLayout* l = pango_layout_new(bodyPangoContext());
  const std::string glyph = icon == PillIcon::none ? std::string()
                            : iconText(icon == PillIcon::voiceChannel ? icon::kVoice : icon::kChannel);
  const std::string text = glyph + label;
  pango_layout_set_text(l, text.c_str(), int(text.size()));
  BodyTextStyle s;
  s.fontSize = kPillFont;
  s.weight = 600;
  PangoFontDescription* d = fontFor(s, f);
  pango_layout_set_font_description(l, d);
  pango_font_description_free(d);
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(int(kPillLineHeight * kPillFont * f * PANGO_SCALE)));
  // The icon attributes cover only the glyph's bytes, so the label after them keeps the pill font.
  // The letter spacing on the glyph is what makes the gap before the label.
  if (!glyph.empty()) {
    const size_t end = glyph.size();
    addAttr(attrs, pango_attr_family_new(kIconFamily), 0, end);
    addAttr(attrs, pango_attr_size_new_absolute(int(12 * f * PANGO_SCALE)), 0, end);
    addAttr(attrs, pango_attr_letter_spacing_new(int(2 * f * PANGO_SCALE)), 0, end);
  }
  pango_layout_set_attributes(l, attrs);
  pango_attr_list_unref(attrs);
  return l;
}

// The size of a pill's label, measured once for all bodies (a timeline mentions the same few
// people again and again).
std::pair<int, int> pillSize(const std::string& label, PillIcon icon, double f) {
  static std::map<std::tuple<std::string, PillIcon, double>, std::pair<int, int>> sizes;
  auto key = std::make_tuple(label, icon, f);
  if (auto it = sizes.find(key); it != sizes.end()) return it->second;
  // Emptying the whole map bounds its growth; entries are simply measured again when next needed.
  // Sizes leave this function by value, so clearing cannot disturb a caller.
  if (sizes.size() >= 1024) sizes.clear();
  PangoLayout* l = pillLayout(label, icon, f);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(l, &w, &h);
  g_object_unref(l);
  return sizes[key] = {w, h};
}

// Turns the composition lookups off over each stretch of text pieces between code spans that
// does not need them (see glyph_composition.h). A stretch ends only where a code span's own font
// begins or ends, where Pango cuts its runs anyway, so no text is shaped in other pieces than
// before.
void addWithoutComposition(PangoAttrList* attrs, const std::string& text, const std::vector<BodyPiece>& pieces,
                           const std::vector<size_t>& starts, const std::vector<size_t>& ends) {
  // Start of the current stretch. With text in bytes 0..5, code in 5..9 and text in 9..20,
  // close(5) tests 0..5 and the last close tests 9..20. Adjacent code spans leave an empty
  // stretch, which close skips.
  size_t from = 0;
  auto close = [&](size_t to) {
    if (to > from && !needsGlyphComposition(std::string_view(text).substr(from, to - from)))
      addAttr(attrs, pango_attr_font_features_new(kWithoutGlyphComposition), from, to);
  };
  for (size_t pi = 0; pi < pieces.size(); ++pi) {
    if (!pieces[pi].style.mono) continue;
    close(starts[pi]);
    from = ends[pi];
  }
  close(text.size());
}

// Calls fn with each line's rectangle of the byte range [start, end) of a layout.
void forLayoutRangeRects(PangoLayout* layout, int start, int end,
                         const std::function<void(double x, double y, double w, double h)>& fn) {
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    // Lines that the range does not touch are passed over; continue in a do-while still evaluates
    // the condition, so the iterator moves on.
    if (line->start_index + line->length <= start || line->start_index >= end) continue;
    int y0 = 0, y1 = 0;
    pango_layout_iter_get_line_yrange(iter, &y0, &y1);
    int* ranges = nullptr;
    int n = 0;
    // The range is clamped to this line because Pango extends the result to the layout's edge for
    // an index outside the line. The result holds n pairs of left and right edges, and the array
    // must be freed here.
    pango_layout_line_get_x_ranges(line, std::max(start, line->start_index),
                                   std::min(end, line->start_index + line->length), &ranges, &n);
    // One rectangle per line: the runs of differently styled text lie side by side.
    if (n > 0) {
      int left = ranges[0], right = ranges[1];
      for (int i = 1; i < n; ++i) {
        left = std::min(left, ranges[2 * i]);
        right = std::max(right, ranges[2 * i + 1]);
      }
      fn(double(left) / PANGO_SCALE, double(y0) / PANGO_SCALE, double(right - left) / PANGO_SCALE,
         double(y1 - y0) / PANGO_SCALE);
    }
    g_free(ranges);
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
}

}  // namespace

// One context for the whole process, made on first use and never released; callers borrow it.
// Pills, markers and bodies share it, so they are measured under the same font options. With
// metric hinting and position rounding off, glyph advances can be fractions of a pixel.
PangoContext* bodyPangoContext() {
  static PangoContext* context = [] {
    PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(c, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(c, FALSE);
    return c;
  }();
  return context;
}

// The vectors starts, ends and pills_ are indexed by piece, so each piece must add one entry to
// starts and ends, even if its text is empty.
BodyTextBlock::BodyTextBlock(const BodyBlock& block, double f, bool oneLine, Engine engine)
    : oneLine_(oneLine), factor_(f) {
  text_.reserve(256);
  attrs_ = pango_attr_list_new();
  starts.reserve(block.pieces.size());
  ends.reserve(block.pieces.size());
  pills_.resize(block.pieces.size());
  for (size_t pi = 0; pi < block.pieces.size(); ++pi) {
    const BodyPiece& p = block.pieces[pi];
    const size_t start = text_.size();
    const BodyTextStyle& s = p.style;
    if (p.kind == BodyPieceKind::text) {
      text_ += p.text;
    } else {
      text_ += kObject;
      PangoRectangle rect{0, 0, 0, 0};
      const double middle = s.fontSize * 0.35 * f;  // the middle of the line above the baseline
      if (p.kind == BodyPieceKind::pill) {
        const auto [w, h] = pillSize(p.text, p.pillIcon, f);
        pills_[pi].label = p.text;
        pills_[pi].icon = p.pillIcon;
        const double pw = w + 2 * kBodyPillPadX * f, ph = h + 2 * kBodyPillPadY * f;
        // Pango measures y downwards from the baseline, so a negative y lies above it. The box is
        // centred on middle: an emote of side 20 in 16 px text at factor 1 has middle 5.6,
        // reaching 15.6 above the baseline and 4.4 below.
        rect = {0, int(-(middle + ph / 2) * PANGO_SCALE), int(pw * PANGO_SCALE), int(ph * PANGO_SCALE)};
      } else if (p.kind == BodyPieceKind::emote) {
        const double side = p.size * f;
        rect = {0, int(-(middle + side / 2) * PANGO_SCALE), int(side * PANGO_SCALE), int(side * PANGO_SCALE)};
      } else {
        // A gap has width but no height, so it cannot make its line taller.
        rect = {0, 0, int(p.size * f * PANGO_SCALE), 0};
      }
      // Ink and logical rectangles are the same, so the line reserves the whole box. The shape
      // covers all three bytes of the placeholder.
      addAttr(attrs_, pango_attr_shape_new(&rect, &rect), start, text_.size());
    }
    const size_t end = text_.size();
    starts.push_back(start);
    ends.push_back(end);
    // A piece in the block's own style without colours needs no font attribute, as font_ already
    // covers it.
    if (s != block.style || s.color || s.background || s.transparent) {
      PangoFontDescription* d = fontFor(s, f);
      addAttr(attrs_, pango_attr_font_desc_new(d), start, end);  // the attribute keeps a copy
      pango_font_description_free(d);
    }
    if (s.color) {
      addAttr(attrs_, pango_attr_foreground_new(channel(*s.color, 16), channel(*s.color, 8), channel(*s.color, 0)),
              start, end);
    }
    // An alpha of 1 out of 65535 is practically invisible, while 0 would mean unset to Pango. The
    // text is still shaped and keeps its room in the line.
    if (s.transparent) addAttr(attrs_, pango_attr_foreground_alpha_new(1), start, end);
    // Transparent code loses its background too; other transparent text keeps it.
    if (s.background && !(s.transparent && s.mono)) {
      addAttr(attrs_,
              pango_attr_background_new(channel(*s.background, 16), channel(*s.background, 8),
                                        channel(*s.background, 0)),
              start, end);
    }
    if (s.strike && !s.transparent) addAttr(attrs_, pango_attr_strikethrough_new(TRUE), start, end);
    if (s.mono) addAttr(attrs_, pango_attr_font_features_new("calt=1, liga=1"), start, end);
  }
  // Has to follow the loop, since it needs the complete text and the byte range of every piece.
  if (!block.style.mono) addWithoutComposition(attrs_, text_, block.pieces, starts, ends);
  if (block.style.lineHeight) {
    // A multiple of the font size, as the style means it (Pango's own factor would scale the
    // font's height, which for emoji is far taller than its size).
    PangoAttribute* lh =
        pango_attr_line_height_new_absolute(int(*block.style.lineHeight * block.style.fontSize * f * PANGO_SCALE));
    // Covers the whole text, whatever its length. For 16 px text with a line height of 1.5 at
    // factor 1, each line gets 24 px.
    lh->start_index = 0;
    lh->end_index = G_MAXUINT;
    pango_attr_list_insert_before(attrs_, lh);
  }
  font_ = fontFor(block.style, f);
  // One-line blocks stay with Pango, which does their ellipsis. The text, attributes and font must
  // be complete by now, and words_ may still end up null.
  if (engine == Engine::any && !oneLine_) words_ = WordLayout::create(bodyPangoContext(), text_, attrs_, font_);
  if (block.marker == BodyMarker::number) {
    BodyTextStyle ms = block.style;
    ms.tabular = true;
    marker_ = pango_layout_new(bodyPangoContext());
    PangoFontDescription* d = fontFor(ms, f);
    pango_layout_set_font_description(marker_, d);
    pango_font_description_free(d);
    pango_layout_set_text(marker_, block.markerText.c_str(), int(block.markerText.size()));
    PangoAttrList* ma = pango_attr_list_new();
    pango_attr_list_insert(ma, pango_attr_font_features_new("tnum=1"));
    if (block.style.lineHeight)
      pango_attr_list_insert(
          ma, pango_attr_line_height_new_absolute(int(*block.style.lineHeight * block.style.fontSize * f * PANGO_SCALE)));
    pango_layout_set_attributes(marker_, ma);
    pango_attr_list_unref(ma);
    // A fixed width with right alignment makes markers such as 9. and 10. end at the same edge.
    pango_layout_set_width(marker_, int(block.markerWidth * f * PANGO_SCALE));
    pango_layout_set_alignment(marker_, PANGO_ALIGN_RIGHT);
  }
  // Must come last: it picks the engine and may build the Pango layout from the members filled
  // above. A width of -1 means no wrapping.
  setWidth(-1);
}

BodyTextBlock::~BodyTextBlock() {
  if (layout_) g_object_unref(layout_);
  for (Pill& p : pills_)
    if (p.layout) g_object_unref(p.layout);
  if (marker_) g_object_unref(marker_);
  pango_attr_list_unref(attrs_);
  pango_font_description_free(font_);
}

// Null for a piece that is not a pill or has an empty label. The layout is made on first request
// and stays owned by the block, so callers must not unref it.
PangoLayout* BodyTextBlock::pill(size_t piece) const {
  Pill& p = pills_[piece];
  if (p.label.empty()) return nullptr;
  if (!p.layout) p.layout = pillLayout(p.label, p.icon, factor_);
  return p.layout;
}

// Built only when needed, so a block served by the word layout can do without it. A new layout
// takes the last width given to setWidth.
PangoLayout* BodyTextBlock::pango() const {
  if (!layout_) {
    layout_ = pango_layout_new(bodyPangoContext());
    pango_layout_set_font_description(layout_, font_);
    pango_layout_set_text(layout_, text_.data(), int(text_.size()));
    pango_layout_set_attributes(layout_, attrs_);
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    if (oneLine_) {
      pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_END);
      pango_layout_set_single_paragraph_mode(layout_, TRUE);
    }
    pango_layout_set_width(layout_, width_);
  }
  return layout_;
}

// The width, in Pango units, is stored first because pango() may create its layout from it. If the
// word layout is absent or refuses the width, Pango takes over; a later width can switch back.
void BodyTextBlock::setWidth(int width) {
  width_ = width;
  ownLines_ = words_ && words_->setWidth(width);
  if (!ownLines_) pango_layout_set_width(pango(), width);
}

void BodyTextBlock::pixelSize(int& width, int& height) const {
  if (ownLines_) {
    words_->pixelSize(width, height);
  } else {
    pango_layout_get_pixel_size(pango(), &width, &height);
  }
}

int BodyTextBlock::lineCount() const {
  return ownLines_ ? int(words_->lines().size()) : pango_layout_get_line_count(pango());
}

// With the word layout the line count alone decides; a single Pango line must also resolve to
// left-to-right.
bool BodyTextBlock::oneLtrLine() const {
  if (ownLines_) return words_->lines().size() == 1;
  return pango_layout_get_line_count(pango()) == 1 &&
         pango_layout_get_line_readonly(pango(), 0)->resolved_dir == PANGO_DIRECTION_LTR;
}

// Coordinates are in Pango units and index is a byte offset into the joined text, where a
// placeholder takes three bytes.
bool BodyTextBlock::xyToIndex(int x, int y, int& index, int& trailing) const {
  if (ownLines_) return words_->xyToIndex(x, y, index, trailing);
  return pango_layout_xy_to_index(pango(), x, y, &index, &trailing);
}

PangoRectangle BodyTextBlock::indexToPos(int index) const {
  if (ownLines_) return words_->indexToPos(index);
  PangoRectangle pos;
  pango_layout_index_to_pos(pango(), index, &pos);
  return pos;
}

void BodyTextBlock::forRangeRects(int start, int end,
                                  const std::function<void(double x, double y, double w, double h)>& fn) const {
  if (!ownLines_) {
    forLayoutRangeRects(pango(), start, end, fn);
    return;
  }
  // The word layout reports Pango units, so dividing gives the same pixels as the other path:
  // 10240 becomes 10.
  words_->forRangeRects(start, end, [&](int x, int y, int w, int h) {
    fn(double(x) / PANGO_SCALE, double(y) / PANGO_SCALE, double(w) / PANGO_SCALE, double(h) / PANGO_SCALE);
  });
}

void BodyTextBlock::draw(cairo_t* cr) const {
  if (!ownLines_) {
    pango_cairo_show_layout(cr, pango());
    return;
  }
  // From the current point as pango_cairo_show_layout reads it.
  double x = 0, y = 0;
  // Without a current point the text starts at the origin, 0, 0.
  if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x, &y);
  words_->draw(cr, x, y);
}

}  // namespace tolvek
