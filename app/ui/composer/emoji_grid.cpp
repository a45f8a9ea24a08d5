/*
 * Draws a set of emoji glyphs or emote images as one widget and turns pointer and key input into
 * picks. Cells are not objects: a cell is an index, and cellCentre and cellAt convert between
 * index and point, so drawing, hovering, tooltips and clicks share one geometry. Pointer and arrow
 * keys move the same highlight, hot_, through setHot, which repaints only on a change. A click or
 * Enter ends in pick, which hands the choice to the owner's callback.
 */
#include "ui/components/rounded_rect.h"
#include "ui/composer/emoji_grid.h"

#include <gdkmm/general.h>
#include <gdk/gdkkeysyms.h>
#include <pangomm/layout.h>

#include <algorithm>
#include <cmath>

#include "ui/components/ui_scale.h"
#include "ui/theme/palette.h"
#include "ui/theme/stylesheet.h"

namespace tolvek {

namespace {
constexpr double kSideMargin = 10;
constexpr double kRowHeight = 34;
constexpr double kCell = 32;
constexpr double kGlyph = 22;
constexpr double kCorner = 6;

void setColour(const Cairo::RefPtr<Cairo::Context>& cr, uint32_t argb) {
  auto c = palette::rgba(argb);
  cr->set_source_rgba(c.r, c.g, c.b, c.a);
}
}  // namespace

EmojiGrid::EmojiGrid(std::vector<std::string> glyphs, std::function<void(EmojiPick)> onPick)
    : glyphs_(std::move(glyphs)), onPick_(std::move(onPick)) {
  setup();
}

EmojiGrid::EmojiGrid(std::vector<Emote> emotes, EmoteImageSource images, std::function<void(EmojiPick)> onPick)
    : emotes_(std::move(emotes)), images_(std::move(images)), onPick_(std::move(onPick)) {
  setup();
}

void EmojiGrid::setup() {
  get_style_context()->add_class("emoji-grid");
  set_can_focus(true);
  add_events(Gdk::POINTER_MOTION_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::LEAVE_NOTIFY_MASK |
             Gdk::KEY_PRESS_MASK | Gdk::FOCUS_CHANGE_MASK);
  // Only emotes have names to show. Both constructors fill their lists before calling setup, so
  // the test sees the final content.
  set_has_tooltip(!emotes_.empty());
  signal_query_tooltip().connect([this](int x, int y, bool, const Glib::RefPtr<Gtk::Tooltip>& tip) {
    auto cell = cellAt(x, y);
    if (!cell) return false;
    tip->set_text(tooltipOf(*cell));
    return true;
  });
}

std::string EmojiGrid::tooltipOf(size_t index) const {
  return index < emotes_.size() ? ":" + emotes_[index].name + ":" : std::string();
}

double EmojiGrid::columnWidth() const {
  double inner = std::max(0, get_allocated_width()) - 2 * pxf(kSideMargin);
  // Spare width is shared out between the columns, but a column never gets narrower than a cell.
  // At scale 1 a grid 340 wide has 320 inside its margins, so columns are 35.6 wide around
  // 32-pixel cells.
  return std::max(pxf(kCell), inner / kColumns);
}

std::pair<double, double> EmojiGrid::cellCentre(size_t index) const {
  const double col = double(index % kColumns), row = double(index / kColumns);
  return {pxf(kSideMargin) + (col + 0.5) * columnWidth(), (row + 0.5) * pxf(kRowHeight)};
}

std::optional<size_t> EmojiGrid::cellAt(double x, double y) const {
  // Negative offsets are refused before the casts below, since converting a negative double to
  // size_t is undefined.
  if (y < 0 || x < pxf(kSideMargin)) return std::nullopt;
  const size_t col = size_t((x - pxf(kSideMargin)) / columnWidth());
  const size_t row = size_t(y / pxf(kRowHeight));
  if (col >= size_t(kColumns)) return std::nullopt;
  size_t index = row * kColumns + col;
  auto [cx, cy] = cellCentre(index);
  // Gaps between cells belong to no cell. At scale 1 a row is 34 high and a cell 32, so y = 0.5 is
  // 16.5 from the centre at 17 and misses. The count test drops the unused end of the last row.
  if (index >= cellCount() || std::abs(x - cx) > pxf(kCell) / 2 || std::abs(y - cy) > pxf(kCell) / 2) return std::nullopt;
  return index;
}

void EmojiGrid::pick(size_t index) {
  if (index >= cellCount() || !onPick_) return;
  // The callback may close the picker and destroy this grid: keep what it needs first.
  EmojiPick pick = glyphs_.empty() ? EmojiPick::emote(emotes_[index]) : EmojiPick{glyphs_[index]};
  auto onPick = onPick_;
  onPick(std::move(pick));
}

bool EmojiGrid::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  double x1, y1, x2, y2;
  cr->get_clip_extents(x1, y1, x2, y2);
  const double rowH = pxf(kRowHeight), cell = pxf(kCell), glyph = pxf(kGlyph);
  const size_t firstRow = size_t(std::max(0.0, std::floor(y1 / rowH)));
  // Rounding up may include a row that starts below the clip, which costs little. At scale 1 a
  // clip from 40 to 100 gives rows 1 to 3, and row 3 starts at 102.
  const size_t lastRow = size_t(std::max(0.0, std::ceil(y2 / rowH)));
  auto layout = create_pango_layout("");
  Pango::FontDescription font;
  font.set_family(kEmojiFamily);
  font.set_absolute_size(glyph * PANGO_SCALE);
  layout->set_font_description(font);
  for (size_t row = firstRow; row <= lastRow; ++row) {
    for (size_t col = 0; col < size_t(kColumns); ++col) {
      const size_t index = row * kColumns + col;
      // Indexes only grow, so the first one past the end finishes the drawing; an empty grid stops
      // here at once.
      if (index >= cellCount()) return true;
      auto [cx, cy] = cellCentre(index);
      if (hot_ == index) {
        setColour(cr, has_focus() ? palette::kFocus : palette::kHover);
        roundedRect(cr, cx - cell / 2, cy - cell / 2, cell, cell, pxf(kCorner));
        cr->fill();
      }
      if (!glyphs_.empty()) {
        layout->set_text(glyphs_[index]);
        int w = 0, h = 0;
        layout->get_pixel_size(w, h);
        setColour(cr, palette::kText);
        cr->move_to(cx - w / 2.0, cy - h / 2.0);
        layout->show_in_cairo_context(cr);
        continue;
      }
      auto image = images_ ? images_(emotes_[index].url) : Glib::RefPtr<Gdk::Pixbuf>();
      if (!image) continue;
      // The longer side is fitted to the glyph size and the shape is kept: with a glyph size of
      // 22, a 128 by 64 image is drawn 22 by 11, centred in the cell.
      const double scale = glyph / std::max(image->get_width(), image->get_height());
      cr->save();
      cr->translate(cx - image->get_width() * scale / 2, cy - image->get_height() * scale / 2);
      cr->scale(scale, scale);
      Gdk::Cairo::set_source_pixbuf(cr, image, 0, 0);
      cr->paint();
      cr->restore();
    }
  }
  return true;
}

void EmojiGrid::setHot(std::optional<size_t> index) {
  if (hot_ == index) return;
  hot_ = index;
  queue_draw();
}

bool EmojiGrid::on_motion_notify_event(GdkEventMotion* event) {
  setHot(cellAt(event->x, event->y));
  return false;
}

bool EmojiGrid::on_leave_notify_event(GdkEventCrossing*) {
  // With the focus here the highlight also serves the arrow keys, so it stays until the focus
  // leaves.
  if (!has_focus()) setHot(std::nullopt);
  return false;
}

bool EmojiGrid::on_button_release_event(GdkEventButton* event) {
  if (event->button != 1) return false;
  if (auto cell = cellAt(event->x, event->y)) {
    pick(*cell);
    return true;
  }
  return false;
}

bool EmojiGrid::on_key_press_event(GdkEventKey* event) {
  const size_t count = cellCount();
  if (count == 0) return false;
  // With no highlight the keys start from the first cell: Enter picks cell 0, and Right moves to
  // cell 1.
  const size_t at = hot_.value_or(0);
  std::optional<size_t> next;
  switch (event->keyval) {
    case GDK_KEY_Left: next = at > 0 ? at - 1 : at; break;
    case GDK_KEY_Right: next = std::min(at + 1, count - 1); break;
    case GDK_KEY_Up:
      if (at < size_t(kColumns)) return false;  // leave the grid upwards
      next = at - kColumns;
      break;
    case GDK_KEY_Down:
      // Unhandled, so the key can move the focus on. With 20 cells, Down from 12 would be 21 and
      // leaves the grid, although the row below holds 18 and 19.
      if (at + kColumns >= count) return false;
      next = at + kColumns;
      break;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_space:
      pick(at);
      return true;
    default: return false;
  }
  setHot(next);
  return true;
}

bool EmojiGrid::on_focus_out_event(GdkEventFocus*) {
  setHot(std::nullopt);
  return false;
}

Gtk::SizeRequestMode EmojiGrid::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void EmojiGrid::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = int(std::ceil(2 * pxf(kSideMargin) + kColumns * pxf(kCell)));
}

void EmojiGrid::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
  // Rounds up to whole rows: 20 cells give (20 + 8) / 9 = 3. The column count is fixed, so the
  // width does not matter.
  const size_t rows = (cellCount() + kColumns - 1) / kColumns;
  minimum = natural = int(std::ceil(double(rows) * pxf(kRowHeight)));
}

void EmojiGrid::get_preferred_height_vfunc(int& minimum, int& natural) const {
  get_preferred_height_for_width_vfunc(0, minimum, natural);
}

}  // namespace tolvek
