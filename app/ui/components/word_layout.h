// A text block laid out word by word, for the body text that does not need a full Pango layout.
// Each word (the text up to a line-break opportunity after a blank, in one run of one style and
// face) is shaped once and kept in a cache shared by every layout, so laying out another message
// made of the same words, or the same text at another width, shapes nothing; lines are broken
// greedily over the words' advances, as Pango breaks them.
//
// It takes only what it can lay out exactly as a Pango layout with the same text and attributes
// would (same lines, same glyph positions): left-to-right text in simple scripts, the styling
// attributes the body uses, shapes, and a line height. create() answers null for anything else,
// and setWidth() answers false at a width where a line would have to break inside a word;
// the caller then uses a Pango layout.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvek {

struct ShapedWord;

// As pango_default_break over the whole text, for what a word layout reads of it: where lines
// may break, the blanks and the cursor positions (other fields may differ). Pieces of text
// already seen are not analysed again (see word_layout.cpp).
void wordBreaks(const char* text, int length, PangoLogAttr* attrs, int count);

class WordLayout {
 public:
  // Null when the text or the attributes need a Pango layout. Positions are Pango units.
  static std::unique_ptr<WordLayout> create(PangoContext* context, std::string text, PangoAttrList* attrs,
                                            const PangoFontDescription* font);
  ~WordLayout();
  WordLayout(const WordLayout&) = delete;
  WordLayout& operator=(const WordLayout&) = delete;

  // Wraps at width (-1: one line). False when this width needs a break a word layout cannot make
  // (a word wider than the line, or a break inside a word); the lines are then undefined.
  bool setWidth(int width);

  struct Line {
    int start = 0;   // byte offset of its first character
    int length = 0;  // bytes
    int top = 0;
    int height = 0;
    int baseline = 0;  // from the layout's top
    int width = 0;     // without the blank a wrapped line ends in
  };
  const std::vector<Line>& lines() const { return lines_; }
  const std::string& text() const { return text_; }
  // As pango_layout_get_pixel_size.
  void pixelSize(int& width, int& height) const;
  // As pango_layout_xy_to_index.
  bool xyToIndex(int x, int y, int& index, int& trailing) const;
  // As pango_layout_index_to_pos.
  PangoRectangle indexToPos(int index) const;
  // Each line's part of the byte range [start, end): x, width and the line's y range.
  void forRangeRects(int start, int end, const std::function<void(int x, int y, int width, int height)>& fn) const;
  // Draws with the layout's top left at (x, y), in the cairo source unless a run has a colour.
  void draw(cairo_t* cr, double x, double y) const;

  // The shaped words kept for all layouts.
  static constexpr size_t kMaxCachedWords = 8192;
  static size_t cachedWords();
  static void clearCache();

 private:
  struct Segment;
  struct Run;
  WordLayout();
  bool segment(PangoContext* context, PangoAttrList* attrs, const PangoFontDescription* font);
  int xInLine(const Line& line, int index, bool trailing) const;
  int charOffset(int index) const;

  std::string text_;
  std::vector<int> charStart_;  // byte offset of each character, and the text's size
  std::vector<PangoLogAttr> logAttrs_;
  std::vector<std::unique_ptr<Run>> runs_;  // one per Pango item
  std::vector<Segment> segments_;
  std::vector<Line> lines_;
  std::vector<std::pair<int, int>> lineSegments_;  // per line: first segment, one past its last
  std::vector<int> trimmed_;                       // per line: the width of the blank it ends in, if wrapped
  int width_ = -1;
  mutable std::vector<cairo_glyph_t> glyphs_;  // drawing's scratch
};

}  // namespace tolvek
