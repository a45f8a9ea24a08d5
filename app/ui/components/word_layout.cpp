#include "ui/components/word_layout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <list>
#include <string_view>
#include <unordered_map>

namespace tolvek {

namespace {

// Characters laid out left to right, one cluster per letter or emoji, with no break rule that
// depends on a dictionary: Latin, Greek, Cyrillic, their marks, punctuation, symbols and emoji.
// Controls (tabs, line ends), soft hyphens, bidi controls and every other script go to Pango.
bool simpleChar(gunichar c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD) return false;
  if (c < 0x0530) return true;  // Latin, IPA, marks, Greek, Cyrillic
  if (c >= 0x1E00 && c < 0x2000) return true;  // Latin and Greek extended
  if (c >= 0x2000 && c <= 0x206F)  // general punctuation, without the invisible and bidi ones
    return !(c >= 0x200B && c <= 0x200F && c != 0x200D) && !(c >= 0x2028 && c <= 0x202E) && c < 0x2060;
  if (c >= 0x2070 && c <= 0x2BFF) return true;  // sub/superscripts, currency, symbols, arrows, dingbats
  if (c == 0xFE0E || c == 0xFE0F || c == 0xFFFC) return true;
  if (c >= 0x1F000 && c <= 0x1FAFF) return true;  // emoji, modifiers, regional indicators
  if (c >= 0xE0020 && c <= 0xE007F) return true;  // emoji tags
  return false;
}

// Whether the characters [from, to) take other glyphs next to other words: the text face turns
// brackets, dashes, operators, "@" and arrows into their forms for capitals and figures, and an
// "x" between figures into a multiplication sign, looking across the blanks between words.
bool dependsOnNeighbours(const std::string& text, const std::vector<int>& charStart, int from, int to) {
  for (int c = from; c < to; ++c) {
    const gunichar u = g_utf8_get_char(text.data() + charStart[size_t(c)]);
    if (u < 0x80) {
      if (std::strchr("()[]{}*+-:<=>@~", int(u)) && u != 0) return true;
      if ((u == 'x' || u == 'X') && (c == from || c == to - 1 || c == to - 2)) return true;
      continue;
    }
    if ((u >= 0x2010 && u <= 0x2015) || u == 0x2022 || u == 0xD7 || u == 0xF7 || u == 0xB1 ||
        (u >= 0x2190 && u <= 0x22FF) || (u >= 0x27F0 && u <= 0x27FF) || (u >= 0x2900 && u <= 0x297F))
      return true;
  }
  return false;
}

bool simpleAttr(PangoAttrType type) {
  switch (type) {
    case PANGO_ATTR_FONT_DESC:
    case PANGO_ATTR_FAMILY:
    case PANGO_ATTR_STYLE:
    case PANGO_ATTR_WEIGHT:
    case PANGO_ATTR_SIZE:
    case PANGO_ATTR_ABSOLUTE_SIZE:
    case PANGO_ATTR_FOREGROUND:
    case PANGO_ATTR_FOREGROUND_ALPHA:
    case PANGO_ATTR_BACKGROUND:
    case PANGO_ATTR_STRIKETHROUGH:
    case PANGO_ATTR_FONT_FEATURES:
    case PANGO_ATTR_SHAPE:
    case PANGO_ATTR_LINE_HEIGHT:
    case PANGO_ATTR_ABSOLUTE_LINE_HEIGHT:
      return true;
    default:
      return false;
  }
}

}  // namespace

// One shaping of a word: its glyphs in one font, and their logical extents.
struct ShapedWord {
  PangoGlyphString* glyphs = pango_glyph_string_new();
  PangoFont* font = nullptr;
  PangoRectangle logical{};
  int width = 0;
  ShapedWord() = default;
  ShapedWord(const ShapedWord&) = delete;
  ShapedWord& operator=(const ShapedWord&) = delete;
  ~ShapedWord() {
    pango_glyph_string_free(glyphs);
    if (font) g_object_unref(font);
  }
};

// What a Pango item carries that shaping, drawing and the line heights need.
struct WordLayout::Run {
  PangoItem* item = nullptr;
  std::string features;  // the font features it is shaped with
  const PangoColor* color = nullptr;
  const PangoColor* background = nullptr;
  int alpha = 0;  // 0: unset
  bool strike = false;
  const PangoRectangle* shape = nullptr;  // the logical rectangle of each of its characters
  int absoluteLineHeight = 0;
  double lineHeight = 0;
  explicit Run(PangoItem* i) : item(i) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  ~Run() { pango_item_free(item); }
};

struct WordLayout::Segment {
  int start = 0, end = 0;  // bytes
  int run = 0;
  std::shared_ptr<const ShapedWord> shaped;
  int trailingWhite = 0;    // the advance of its last character when that is a blank
  bool breakAfter = false;  // a line may end after it
  bool innerBreak = false;  // a line may end inside it, after something else than a blank
  PangoRectangle lineLogical{};  // its vertical extents with the line height's leading
};

namespace {

// A word key as looked up, over the text of the layout: no copy of the word for a hit.
struct WordKeyView {
  PangoFont* font;
  int script;
  PangoLanguage* language;
  int gravity;
  std::string_view features;
  std::string_view text;
  bool operator==(const WordKeyView&) const = default;
};

struct WordKey {
  PangoFont* font;
  int script;
  PangoLanguage* language;
  int gravity;
  std::string features;
  std::string text;
  explicit WordKey(const WordKeyView& v)
      : font(v.font), script(v.script), language(v.language), gravity(v.gravity), features(v.features), text(v.text) {}
  operator WordKeyView() const { return {font, script, language, gravity, features, text}; }
};

struct WordKeyHash {
  using is_transparent = void;
  size_t operator()(const WordKeyView& k) const {
    size_t h = std::hash<std::string_view>()(k.text);
    h = h * 31 + std::hash<std::string_view>()(k.features);
    h = h * 31 + std::hash<const void*>()(k.font);
    h = h * 31 + std::hash<const void*>()(k.language);
    return h * 31 + size_t(k.script) * 8 + size_t(k.gravity);
  }
};

struct WordKeyEqual {
  using is_transparent = void;
  bool operator()(const WordKeyView& a, const WordKeyView& b) const { return a == b; }
};

// The words shaped so far, for every layout: keyed by all the shaping depends on, the least
// recently used dropped first.
class WordCache {
 public:
  std::shared_ptr<const ShapedWord> find(const WordKeyView& key) {
    auto it = map_.find(key);
    if (it == map_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }
  void put(const WordKeyView& key, std::shared_ptr<const ShapedWord> value) {
    order_.emplace_front(WordKey(key), std::move(value));
    map_.emplace(WordKey(key), order_.begin());
    if (map_.size() > WordLayout::kMaxCachedWords) {
      map_.erase(order_.back().first);
      order_.pop_back();
    }
  }
  size_t size() const { return map_.size(); }
  void clear() {
    map_.clear();
    order_.clear();
  }

 private:
  using Entry = std::pair<WordKey, std::shared_ptr<const ShapedWord>>;
  std::list<Entry> order_;
  std::unordered_map<WordKey, std::list<Entry>::iterator, WordKeyHash, WordKeyEqual> map_;
};

WordCache& wordCache() {
  static WordCache cache;
  return cache;
}

// The glyphs Pango gives characters under a shape attribute: empty, each as wide as the shape.
std::shared_ptr<const ShapedWord> imposedShape(const char* text, int length, PangoFont* font, const PangoRectangle& shape) {
  auto w = std::make_shared<ShapedWord>();
  const int n = int(g_utf8_strlen(text, length));
  pango_glyph_string_set_size(w->glyphs, n);
  const char* p = text;
  for (int i = 0; i < n; ++i, p = g_utf8_next_char(p)) {
    PangoGlyphInfo& g = w->glyphs->glyphs[i];
    g.glyph = PANGO_GLYPH_EMPTY;
    g.geometry = {shape.width, 0, 0};
    g.attr.is_cluster_start = 1;
    w->glyphs->log_clusters[i] = int(p - text);
  }
  w->font = font ? PANGO_FONT(g_object_ref(font)) : nullptr;
  w->logical = {std::min(shape.x, shape.x + shape.width * (n - 1)), shape.y, std::abs(shape.width) * n, shape.height};
  w->width = shape.width * n;
  return w;
}

}  // namespace

namespace {

bool letterOrFigure(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The break analysis of text pieces seen before, as Pango gives it for each piece alone.
class BreakCache {
 public:
  static constexpr size_t kMaxPieces = 8192;
  const std::vector<PangoLogAttr>& of(std::string_view piece) {
    if (auto it = map_.find(piece); it != map_.end()) return it->second;
    if (map_.size() >= kMaxPieces) map_.clear();
    const int chars = int(g_utf8_strlen(piece.data(), gssize(piece.size())));
    std::vector<PangoLogAttr> attrs(size_t(chars) + 1);
    pango_default_break(piece.data(), int(piece.size()), nullptr, attrs.data(), chars + 1);
    return map_.emplace(std::string(piece), std::move(attrs)).first->second;
  }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, std::vector<PangoLogAttr>, Hash, std::equal_to<>> map_;
};

}  // namespace

// The text is cut where a letter or figure follows blanks that follow a letter, a figure or one
// of ",.;:!?". Pango always lets a line break there (after blanks), starts a new grapheme there,
// and none of its line or grapheme rules looks across such a place: the attributes of each piece
// are those of the piece alone, but for its first position, which is a break. A typical message
// is made of words seen before, so most pieces come from the cache.
void wordBreaks(const char* text, int length, PangoLogAttr* attrs, int count) {
  static BreakCache cache;
  int from = 0, at = 0;  // the current piece's first byte and character
  auto flush = [&](int to, bool last) {
    const std::vector<PangoLogAttr>& piece = cache.of(std::string_view(text + from, size_t(to - from)));
    const int n = int(piece.size()) - (last ? 0 : 1);
    std::copy_n(piece.begin(), std::min(n, count - at), attrs + at);
    if (from > 0) attrs[at].is_line_break = attrs[at].is_char_break = TRUE;
    at += n;
    from = to;
  };
  for (int i = 1; i < length; ++i) {
    if (text[i - 1] != ' ' || !letterOrFigure(text[i])) continue;
    int j = i - 1;
    while (j > from && text[j] == ' ') --j;
    const bool plainBefore = letterOrFigure(text[j]) || (text[j] != 0 && std::strchr(",.;:!?", text[j]));
    if (j >= from && text[j] != ' ' && plainBefore) flush(i, false);
  }
  flush(length, true);
}

WordLayout::WordLayout() = default;
WordLayout::~WordLayout() = default;

size_t WordLayout::cachedWords() { return wordCache().size(); }
void WordLayout::clearCache() { wordCache().clear(); }

std::unique_ptr<WordLayout> WordLayout::create(PangoContext* context, std::string text, PangoAttrList* attrs,
                                               const PangoFontDescription* font) {
  if (text.empty() || !g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return nullptr;
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p))
    if (!simpleChar(g_utf8_get_char(p))) return nullptr;
  if (attrs) {
    bool simple = true;
    PangoAttrList* none = pango_attr_list_filter(
        attrs,
        [](PangoAttribute* a, gpointer data) {
          if (!simpleAttr(a->klass->type)) *static_cast<bool*>(data) = false;
          return FALSE;
        },
        &simple);
    if (none) pango_attr_list_unref(none);
    if (!simple) return nullptr;
  }
  std::unique_ptr<WordLayout> layout(new WordLayout);
  layout->text_ = std::move(text);
  if (!layout->segment(context, attrs, font)) return nullptr;
  return layout;
}

// Itemizes the text as a Pango layout does, then cuts each item into words, each shaped once.
bool WordLayout::segment(PangoContext* context, PangoAttrList* attrs, const PangoFontDescription* font) {
  const char* text = text_.data();
  const int length = int(text_.size());
  charStart_.reserve(size_t(length) + 1);
  for (const char* p = text; p < text + length; p = g_utf8_next_char(p)) charStart_.push_back(int(p - text));
  const int chars = int(charStart_.size());
  charStart_.push_back(length);

  PangoAttrList* effective = attrs ? pango_attr_list_copy(attrs) : pango_attr_list_new();
  PangoAttribute* base = pango_attr_font_desc_new(font);
  base->start_index = 0;
  base->end_index = G_MAXUINT;
  pango_attr_list_insert_before(effective, base);
  GList* items = pango_itemize(context, text, 0, length, effective, nullptr);
  // Break opportunities and cursor positions as a layout finds them: the default rules, each
  // item's script's own, then the attributes'.
  logAttrs_.resize(size_t(chars) + 1);
  wordBreaks(text, length, logAttrs_.data(), chars + 1);
  int offset = 0;
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<PangoItem*>(l->data);
    pango_tailor_break(text + item->offset, item->length, &item->analysis, item->offset, &logAttrs_[size_t(offset)],
                       item->num_chars + 1);
    offset += item->num_chars;
  }
  if (items) pango_attr_break(text, length, effective, static_cast<PangoItem*>(items->data)->offset, logAttrs_.data(), chars + 1);
  pango_attr_list_unref(effective);
  for (GList* l = items; l; l = l->next) runs_.push_back(std::make_unique<Run>(static_cast<PangoItem*>(l->data)));
  g_list_free(items);
  if (offset != chars) return false;

  WordCache& cache = wordCache();
  segments_.reserve(size_t(chars) / 4 + runs_.size());
  int charAt = 0;
  // Each item's words (see below), in buffers kept across the items.
  struct Cut {
    int from, to;  // characters
    bool breakAfter, inner;
  };
  std::vector<Cut> cuts, merged;
  std::vector<bool> contextual;
  for (size_t ri = 0; ri < runs_.size(); ++ri) {
    Run& run = *runs_[ri];
    const PangoAnalysis& analysis = run.item->analysis;
    if ((analysis.level & 1) || !analysis.font || run.item->offset != charStart_[size_t(charAt)]) return false;
    for (GSList* a = analysis.extra_attrs; a; a = a->next) {
      auto* attr = static_cast<PangoAttribute*>(a->data);
      switch (attr->klass->type) {
        case PANGO_ATTR_FONT_FEATURES:
          run.features += reinterpret_cast<PangoAttrFontFeatures*>(attr)->features;
          run.features += ';';
          break;
        case PANGO_ATTR_FOREGROUND: run.color = &reinterpret_cast<PangoAttrColor*>(attr)->color; break;
        case PANGO_ATTR_BACKGROUND: run.background = &reinterpret_cast<PangoAttrColor*>(attr)->color; break;
        case PANGO_ATTR_FOREGROUND_ALPHA: run.alpha = reinterpret_cast<PangoAttrInt*>(attr)->value; break;
        case PANGO_ATTR_STRIKETHROUGH: run.strike = reinterpret_cast<PangoAttrInt*>(attr)->value != 0; break;
        case PANGO_ATTR_SHAPE: run.shape = &reinterpret_cast<PangoAttrShape*>(attr)->logical_rect; break;
        case PANGO_ATTR_ABSOLUTE_LINE_HEIGHT:
          run.absoluteLineHeight = reinterpret_cast<PangoAttrInt*>(attr)->value;
          break;
        case PANGO_ATTR_LINE_HEIGHT: run.lineHeight = reinterpret_cast<PangoAttrFloat*>(attr)->value; break;
        default: break;
      }
    }
    const int first = charAt, last = charAt + run.item->num_chars;
    charAt = last;
    // The item's words: cut where a blank ends a word (or the item ends), so that kerning and
    // ligatures inside words like "slow-network" or "a->b" stay as one shaping makes them; the
    // characters of a shape never interact.
    cuts.clear();
    int from = first;
    bool inner = false;
    for (int c = first + 1; c <= last; ++c) {
      const bool breakHere = c < chars ? logAttrs_[size_t(c)].is_line_break : true;
      if (c < last && !(breakHere && (logAttrs_[size_t(c) - 1].is_white || run.shape))) {
        inner = inner || breakHere;
        continue;
      }
      cuts.push_back({from, c, breakHere, inner});
      from = c;
      inner = false;
    }
    // A word whose glyphs depend on the words around it is shaped together with them.
    if (!run.shape) {
      contextual.assign(cuts.size(), false);
      for (size_t k = 0; k < cuts.size(); ++k)
        contextual[k] = dependsOnNeighbours(text_, charStart_, cuts[k].from, cuts[k].to);
      merged.clear();
      for (size_t k = 0; k < cuts.size(); ++k) {
        const bool join = !merged.empty() && (contextual[k] || contextual[k - 1]);
        if (!join) {
          merged.push_back(cuts[k]);
          continue;
        }
        Cut& m = merged.back();
        m.inner = m.inner || m.breakAfter || cuts[k].inner;
        m.to = cuts[k].to;
        m.breakAfter = cuts[k].breakAfter;
      }
      cuts.swap(merged);
    }
    for (const Cut& cut : cuts) {
      Segment s;
      s.start = charStart_[size_t(cut.from)];
      s.end = charStart_[size_t(cut.to)];
      s.run = int(ri);
      s.breakAfter = cut.breakAfter;
      s.innerBreak = cut.inner;
      if (run.shape) {
        s.shaped = imposedShape(text + s.start, s.end - s.start, analysis.font, *run.shape);
      } else {
        const WordKeyView key{analysis.font, int(analysis.script), analysis.language, int(analysis.gravity),
                              run.features, std::string_view(text_).substr(size_t(s.start), size_t(s.end - s.start))};
        s.shaped = cache.find(key);
        if (!s.shaped) {
          auto w = std::make_shared<ShapedWord>();
          pango_shape_with_flags(text + s.start, s.end - s.start, text + s.start, s.end - s.start, &analysis,
                                 w->glyphs, PANGO_SHAPE_NONE);
          w->font = PANGO_FONT(g_object_ref(analysis.font));
          pango_glyph_string_extents(w->glyphs, w->font, nullptr, &w->logical);
          w->width = pango_glyph_string_get_width(w->glyphs);
          cache.put(key, w);
          s.shaped = std::move(w);
        }
      }
      if (logAttrs_[size_t(cut.to) - 1].is_white) {
        const int lastByte = charStart_[size_t(cut.to) - 1] - s.start;
        const PangoGlyphString* g = s.shaped->glyphs;
        for (int gi = 0; gi < g->num_glyphs; ++gi)
          if (g->log_clusters[gi] == lastByte) s.trailingWhite += g->glyphs[gi].geometry.width;
      }
      PangoRectangle lr = s.shaped->logical;
      if (run.absoluteLineHeight != 0 || run.lineHeight != 0.0) {
        const int lineHeight = std::max(run.absoluteLineHeight, int(std::ceil(run.lineHeight * lr.height)));
        const int leading = lineHeight - lr.height;
        lr.y -= leading / 2;
        lr.height += leading;
      }
      s.lineLogical = lr;
      segments_.push_back(std::move(s));
    }
  }
  return charAt == chars && !segments_.empty();
}

bool WordLayout::setWidth(int width) {
  if (width == width_ && !lines_.empty()) return true;
  width_ = width;
  lines_.clear();
  lineSegments_.clear();
  trimmed_.clear();
  const size_t n = segments_.size();
  int top = 0;
  auto close = [&](size_t first, size_t end, bool wrapped) {
    Line line;
    line.start = segments_[first].start;
    line.length = segments_[end - 1].end - line.start;
    int above = 0, below = 0, width = 0;
    for (size_t k = first; k < end; ++k) {
      const PangoRectangle& r = segments_[k].lineLogical;
      above = std::min(above, r.y);
      below = std::max(below, r.y + r.height);
      width += segments_[k].shaped->width;
    }
    // A wrapped line's last blank takes no room, as in Pango.
    const int trim = wrapped ? segments_[end - 1].trailingWhite : 0;
    line.width = width - trim;
    line.top = top;
    line.height = below - above;
    line.baseline = top - above;
    top += line.height;
    lines_.push_back(line);
    lineSegments_.emplace_back(int(first), int(end));
    trimmed_.push_back(trim);
  };
  size_t i = 0, lineFirst = 0;
  int x = 0;
  while (i < n) {
    // The next word: segments up to where a line may end.
    size_t j = i;
    int w = segments_[i].shaped->width;
    bool inner = segments_[i].innerBreak;
    while (!segments_[j].breakAfter && j + 1 < n) {
      ++j;
      w += segments_[j].shaped->width;
      inner = inner || segments_[j].innerBreak;
    }
    const int fit = w - segments_[j].trailingWhite;  // a blank may hang over the end
    if (width >= 0) {
      if (i != lineFirst && x + fit > width) {
        if (inner) break;  // Pango would break inside the word
        close(lineFirst, i, true);
        lineFirst = i;
        x = 0;
      }
      if (i == lineFirst && fit > width) break;  // Pango would break it between characters
    }
    x += w;
    i = j + 1;
  }
  if (i < n) {
    lines_.clear();
    width_ = -2;
    return false;
  }
  close(lineFirst, n, false);
  return true;
}

void WordLayout::pixelSize(int& width, int& height) const {
  int w = 0;
  for (const Line& l : lines_) w = std::max(w, l.width);
  const int h = lines_.empty() ? 0 : lines_.back().top + lines_.back().height;
  width = PANGO_PIXELS_CEIL(w);
  height = PANGO_PIXELS_CEIL(h);
}

int WordLayout::charOffset(int index) const {
  return int(std::lower_bound(charStart_.begin(), charStart_.end(), index) - charStart_.begin());
}

// As pango_layout_line_index_to_x: the leading (or trailing) edge of the grapheme at index.
int WordLayout::xInLine(const Line& line, int index, bool trailing) const {
  const size_t li = size_t(&line - lines_.data());
  const auto [first, end] = lineSegments_[li];
  int x = 0;
  for (int k = first; k < end; ++k) {
    const Segment& s = segments_[size_t(k)];
    const int w = s.shaped->width - (k == end - 1 ? trimmed_[li] : 0);
    if (s.start <= index && index < s.end) {
      // To the grapheme's end for its trailing edge, to its start for the leading one.
      int offset = charOffset(index);
      if (trailing) {
        while (index < line.start + line.length && offset + 1 < int(charStart_.size()) - 1 &&
               !logAttrs_[size_t(offset) + 1].is_cursor_position)
          index = charStart_[size_t(++offset)];
      } else {
        while (index > line.start && !logAttrs_[size_t(offset)].is_cursor_position) index = charStart_[size_t(--offset)];
      }
      index = std::max(index, s.start);
      int gx = 0;
      pango_glyph_string_index_to_x_full(s.shaped->glyphs, const_cast<char*>(text_.data()) + s.start, s.end - s.start,
                                         &runs_[size_t(s.run)]->item->analysis,
                                         const_cast<PangoLogAttr*>(&logAttrs_[size_t(charOffset(s.start))]),
                                         index - s.start, trailing, &gx);
      return x + std::min(gx, w);
    }
    x += w;
  }
  return x;
}

PangoRectangle WordLayout::indexToPos(int index) const {
  PangoRectangle pos{0, 0, 0, 0};
  if (lines_.empty()) return pos;
  size_t li = 0;
  for (;; ++li) {
    const Line& l = lines_[li];
    if (l.start + l.length > index) break;
    if (li + 1 == lines_.size()) {
      index = l.start + l.length;
      break;
    }
  }
  const Line& line = lines_[li];
  const auto [first, end] = lineSegments_[li];
  const Segment* run = &segments_[size_t(end) - 1];
  for (int k = first; k < end; ++k)
    if (segments_[size_t(k)].start <= index && index < segments_[size_t(k)].end) {
      run = &segments_[size_t(k)];
      break;
    }
  pos.y = line.baseline + run->shaped->logical.y;
  pos.height = run->shaped->logical.height;
  pos.x = xInLine(line, index, false);
  pos.width = index < line.start + line.length ? xInLine(line, index, true) - pos.x : 0;
  return pos;
}

bool WordLayout::xyToIndex(int x, int y, int& index, int& trailing) const {
  if (lines_.empty()) {
    index = trailing = 0;
    return false;
  }
  // The line: the one y is in, or the nearer of the two around it; off the top or the bottom,
  // the first or the last line, and "outside".
  const Line* found = nullptr;
  const Line* prev = nullptr;
  bool outside = false;
  for (const Line& l : lines_) {
    if (y < l.top) {
      if (prev && y < prev->top + prev->height + (l.top - prev->top - prev->height) / 2) {
        found = prev;
      } else {
        outside = prev == nullptr;
        found = &l;
      }
    } else if (y < l.top + l.height) {
      found = &l;
    }
    prev = &l;
    if (found) break;
  }
  if (!found) {
    outside = true;
    found = prev;
  }
  const Line& line = *found;
  const size_t li = size_t(found - lines_.data());
  const auto [first, end] = lineSegments_[li];
  const int firstOffset = charOffset(line.start), endOffset = charOffset(line.start + line.length);
  int lastOffset = endOffset, lastTrailing = 0;
  do {
    --lastOffset;
    ++lastTrailing;
  } while (lastOffset > firstOffset && !logAttrs_[size_t(lastOffset)].is_cursor_position);
  // The end of a wrapped line and the start of the next are one index: say the former.
  const bool suppressLastTrailing = li + 1 < lines_.size();
  if (x < 0) {
    index = line.start;
    trailing = 0;
    return false;
  }
  int start = 0;
  for (int k = first; k < end; ++k) {
    const Segment& s = segments_[size_t(k)];
    const int w = s.shaped->width - (k == end - 1 ? trimmed_[li] : 0);
    if (x >= start && x < start + w) {
      int pos = 0, charTrailing = 0;
      pango_glyph_string_x_to_index(s.shaped->glyphs, const_cast<char*>(text_.data()) + s.start, s.end - s.start,
                                    &runs_[size_t(s.run)]->item->analysis, x - start, &pos, &charTrailing);
      const int offset = charOffset(s.start + pos);
      int graphemeStart = offset;
      while (graphemeStart > firstOffset && !logAttrs_[size_t(graphemeStart)].is_cursor_position) --graphemeStart;
      int graphemeEnd = offset;
      do {
        ++graphemeEnd;
      } while (graphemeEnd < endOffset && !logAttrs_[size_t(graphemeEnd)].is_cursor_position);
      index = charStart_[size_t(graphemeStart)];
      trailing = (graphemeEnd == endOffset && suppressLastTrailing) ||
                         offset + charTrailing <= (graphemeStart + graphemeEnd) / 2
                     ? 0
                     : graphemeEnd - graphemeStart;
      return !outside;
    }
    start += w;
  }
  index = charStart_[size_t(lastOffset)];
  trailing = suppressLastTrailing ? 0 : lastTrailing;
  return false;
}

void WordLayout::forRangeRects(int start, int end, const std::function<void(int, int, int, int)>& fn) const {
  for (const Line& l : lines_) {
    const int lineEnd = l.start + l.length;
    if (lineEnd <= start || l.start >= end) continue;
    const int from = std::max(start, l.start), to = std::min(end, lineEnd);
    // Leading edges, as pango_layout_line_get_x_ranges measures them.
    auto edge = [&](int index) {
      if (index >= lineEnd) return l.width;
      const size_t li = size_t(&l - lines_.data());
      const auto [first, last] = lineSegments_[li];
      int x = 0;
      for (int k = first; k < last; ++k) {
        const Segment& s = segments_[size_t(k)];
        const int w = s.shaped->width - (k == last - 1 ? trimmed_[li] : 0);
        if (index < s.end) {
          int gx = 0;
          pango_glyph_string_index_to_x_full(s.shaped->glyphs, const_cast<char*>(text_.data()) + s.start,
                                             s.end - s.start, &runs_[size_t(s.run)]->item->analysis,
                                             const_cast<PangoLogAttr*>(&logAttrs_[size_t(charOffset(s.start))]),
                                             index - s.start, FALSE, &gx);
          return x + std::min(gx, w);
        }
        x += w;
      }
      return x;
    };
    const int left = edge(from);
    fn(left, l.top, edge(to) - left, l.height);
  }
}

namespace {

void setColor(cairo_t* cr, const PangoColor* color, int alpha) {
  if (!color && !alpha) return;
  double r = 0, g = 0, b = 0, a = 1;
  if (color) {
    r = color->red / 65535.;
    g = color->green / 65535.;
    b = color->blue / 65535.;
  } else if (cairo_pattern_get_type(cairo_get_source(cr)) == CAIRO_PATTERN_TYPE_SOLID) {
    cairo_pattern_get_rgba(cairo_get_source(cr), &r, &g, &b, &a);
  }
  if (alpha) a = alpha / 65535.;
  cairo_set_source_rgba(cr, r, g, b, a);
}

void fillRect(cairo_t* cr, double originX, double originY, int x, int y, int w, int h) {
  cairo_rectangle(cr, originX + double(x) / PANGO_SCALE, originY + double(y) / PANGO_SCALE, double(w) / PANGO_SCALE,
                  double(h) / PANGO_SCALE);
  cairo_fill(cr);
}

}  // namespace

// Paints as Pango's renderer paints a layout line: per run its background over the line's
// height, then its glyphs; a strike-through over the glyphs' ink, drawn when it ends, at the
// mean position of its glyphs' fonts.
void WordLayout::draw(cairo_t* cr, double originX, double originY) const {
  for (size_t li = 0; li < lines_.size(); ++li) {
    const Line& line = lines_[li];
    const auto [first, end] = lineSegments_[li];
    struct {
      bool on = false;
      int x = 0, width = 0, ys = 0, heights = 0, glyphs = 0;
      const PangoColor* color = nullptr;
      int alpha = 0;
    } strike;
    auto drawStrike = [&] {
      if (strike.on && strike.glyphs > 0) {
        cairo_save(cr);
        setColor(cr, strike.color, strike.alpha);
        fillRect(cr, originX, originY, strike.x, strike.ys / strike.glyphs, strike.width, strike.heights / strike.glyphs);
        cairo_restore(cr);
      }
      strike.on = false;
    };
    int x = 0;
    for (int k = first; k < end;) {
      const Run& run = *runs_[size_t(segments_[size_t(k)].run)];
      int e = k, width = 0, glyphs = 0;
      PangoRectangle ink{0, 0, 0, 0};  // of the struck glyphs, from the run's start
      for (; e < end && segments_[size_t(e)].run == segments_[size_t(k)].run; ++e) {
        const ShapedWord& w = *segments_[size_t(e)].shaped;
        if (run.strike) {
          PangoRectangle r;
          pango_glyph_string_extents(w.glyphs, w.font, &r, nullptr);
          r.x += width;
          if (r.width > 0 && ink.width > 0) {
            const int right = std::max(ink.x + ink.width, r.x + r.width);
            ink.x = std::min(ink.x, r.x);
            ink.width = right - ink.x;
          } else if (r.width > 0) {
            ink = r;
          }
        }
        width += w.width - (e == end - 1 ? trimmed_[li] : 0);
        glyphs += w.glyphs->num_glyphs;
      }
      const bool sameStrikeColor = strike.color == run.color ||
                                   (strike.color && run.color && strike.color->red == run.color->red &&
                                    strike.color->green == run.color->green && strike.color->blue == run.color->blue);
      if (strike.on && (!run.strike || !sameStrikeColor || strike.alpha != run.alpha)) drawStrike();
      if (run.background) {
        cairo_save(cr);
        setColor(cr, run.background, 0);
        fillRect(cr, originX, originY, x, line.top, width, line.height);
        cairo_restore(cr);
      }
      if (!run.shape) {
        cairo_save(cr);
        setColor(cr, run.color, run.alpha);
        // Placed as Pango's renderer places a run's glyphs, to the same bit: from the run's
        // start, in doubles (a cairo current point would round them to 1/256 pixel).
        const double baseX = originX + double(x) / PANGO_SCALE, baseY = originY + double(line.baseline) / PANGO_SCALE;
        int position = 0;
        glyphs_.clear();
        for (int s = k; s < e; ++s) {
          const ShapedWord& w = *segments_[size_t(s)].shaped;
          for (int gi = 0; gi < w.glyphs->num_glyphs; ++gi) {
            const PangoGlyphInfo& g = w.glyphs->glyphs[gi];
            const double cx = baseX + double(position + g.geometry.x_offset) / PANGO_SCALE;
            const double cy = g.geometry.y_offset == 0 ? baseY : baseY + double(g.geometry.y_offset) / PANGO_SCALE;
            position += g.geometry.width;
            if (g.glyph == PANGO_GLYPH_EMPTY || g.glyph == (0x20 | PANGO_GLYPH_UNKNOWN_FLAG)) continue;
            if (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG) {
              // A character no face has: Pango draws its box.
              PangoGlyphString* one = pango_glyph_string_new();
              pango_glyph_string_set_size(one, 1);
              one->glyphs[0] = g;
              one->glyphs[0].geometry.x_offset = one->glyphs[0].geometry.y_offset = 0;
              one->log_clusters[0] = 0;
              cairo_move_to(cr, cx, cy);
              pango_cairo_show_glyph_string(cr, w.font, one);
              pango_glyph_string_free(one);
              continue;
            }
            glyphs_.push_back({g.glyph, cx, cy});
          }
        }
        if (!glyphs_.empty()) {
          cairo_set_scaled_font(cr, pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run.item->analysis.font)));
          cairo_show_glyphs(cr, glyphs_.data(), int(glyphs_.size()));
        }
        cairo_restore(cr);
      }
      if (run.strike) {
        PangoFontMetrics* metrics = pango_font_get_metrics(run.item->analysis.font, run.item->analysis.language);
        const int y = (line.baseline - pango_font_metrics_get_strikethrough_position(metrics)) * glyphs;
        const int h = pango_font_metrics_get_strikethrough_thickness(metrics) * glyphs;
        pango_font_metrics_unref(metrics);
        // Over the glyphs' ink; a struck run right after another one extends its line.
        if (strike.on && x + ink.x == strike.x + strike.width) {
          strike.width += ink.width;
          strike.ys += y;
          strike.heights += h;
          strike.glyphs += glyphs;
        } else {
          drawStrike();
          strike = {true, x + ink.x, ink.width, y, h, glyphs, run.color, run.alpha};
        }
      }
      x += width;
      k = e;
    }
    drawStrike();
  }
}

}  // namespace tolvek
