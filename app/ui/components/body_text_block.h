// One text block of a message body, laid out: its text with attributes for the pieces' styles
// and shapes that keep room for the pills, emotes and spoiler insets the body paints itself, the
// pills' labels, and a numbered list's marker. Laid out by a WordLayout where that gives what a
// Pango layout would, by a Pango layout otherwise (other scripts, right-to-left text, a line
// that must break inside a word, the one-line preview).
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chat/message_body_model.h"

namespace tolvek {

class WordLayout;

// The room around a pill's label.
inline constexpr double kBodyPillPadX = 4;
inline constexpr double kBodyPillPadY = 1;

// The Pango context every body lays out on: grey anti-aliasing, metrics unhinted, glyph
// positions unrounded, sizes in absolute pixels.
PangoContext* bodyPangoContext();

class BodyTextBlock {
 public:
  enum class Engine { any, pango };
  // oneLine: the preview's single ellipsized line.
  BodyTextBlock(const BodyBlock& block, double factor, bool oneLine, Engine engine = Engine::any);
  ~BodyTextBlock();
  BodyTextBlock(const BodyTextBlock&) = delete;
  BodyTextBlock& operator=(const BodyTextBlock&) = delete;

  const std::string& text() const { return text_; }
  std::vector<size_t> starts;  // byte offset of each piece
  std::vector<size_t> ends;
  // A pill's label, made when first drawn; null for other kinds.
  PangoLayout* pill(size_t piece) const;
  PangoLayout* marker() const { return marker_; }

  // Wraps at width (Pango units; -1: no wrapping).
  void setWidth(int width);
  // Whether the lines are the word layout's at this width.
  bool ownLayout() const { return ownLines_; }
  void pixelSize(int& width, int& height) const;
  int lineCount() const;
  bool oneLtrLine() const;
  // As pango_layout_xy_to_index and pango_layout_index_to_pos.
  bool xyToIndex(int x, int y, int& index, int& trailing) const;
  PangoRectangle indexToPos(int index) const;
  // Calls fn with each line's rectangle (pixels) of the byte range [start, end).
  void forRangeRects(int start, int end, const std::function<void(double x, double y, double w, double h)>& fn) const;
  // Draws the text at the current point, in the cairo source where a piece has no colour.
  void draw(cairo_t* cr) const;

  // Measured by the body: the width unwrapped, and whether it is then one left-to-right line.
  int natural = -1;
  bool oneLtr = false;

 private:
  PangoLayout* pango() const;

  std::string text_;
  PangoAttrList* attrs_ = nullptr;
  PangoFontDescription* font_ = nullptr;
  bool oneLine_ = false;
  struct Pill {
    std::string label;
    PillIcon icon = PillIcon::none;
    PangoLayout* layout = nullptr;  // made when first drawn
  };
  double factor_;
  mutable std::vector<Pill> pills_;  // per piece; empty labels for other kinds
  PangoLayout* marker_ = nullptr;
  std::unique_ptr<WordLayout> words_;
  mutable PangoLayout* layout_ = nullptr;  // made when first needed
  int width_ = -1;
  bool ownLines_ = false;
};

}  // namespace tolvek
