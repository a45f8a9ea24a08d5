/*
 * Draws and lays out small shared widgets, and copies invite codes to the clipboard with a toast.
 * The two progress widgets share one scheme: setValue() stores the value, starts or stops a
 * per-frame redraw through runWhile(), and on_draw() takes its animation phase from the frame
 * clock, so no animation state is stored. The divider replaces its box's measuring, allocation and
 * drawing, and all of these must agree on the label width. Sizes that depend on the UI scale are
 * set inside followUiScale() callbacks or computed while measuring and drawing.
 */
#include "ui/components/small_elements.h"

#include <atkmm/object.h>
#include <glibmm/markup.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "l10n/l10n_choice.h"
#include "shell/display_rules.h"
#include "shell/row_layout.h"
#include "ui/components/icon.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/toast.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"
#include "ui/theme/stylesheet.h"

namespace tolvek {

namespace {

// Keeps a widget redrawing on every frame while it runs without a value.
void runWhile(Gtk::Widget& widget, guint& tick, bool running) {
  // tick holds the callback's id, and 0 means none is running. The check keeps repeated calls
  // without a value from adding a second callback, whose id would replace the first and leave that
  // one impossible to remove.
  if (running && !tick) {
    tick = widget.add_tick_callback([&widget](const Glib::RefPtr<Gdk::FrameClock>&) {
      widget.queue_draw();
      return true;
    });
  } else if (!running && tick) {
    widget.remove_tick_callback(tick);
    tick = 0;
  }
}

// Seconds on the widget's frame clock (0 before it has one).
double frameSeconds(Gtk::Widget& widget) {
  // The frame time is in microseconds. Every draw within one frame reads the same time, so the
  // animation stays in step with the display.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget.gobj());
  return clock ? double(gdk_frame_clock_get_frame_time(clock)) / 1e6 : 0;
}

}  // namespace

// ---- Spinner ----

Spinner::Spinner(double size, std::optional<double> value) : size_(size) {
  get_style_context()->add_class("kit-spinner");
  get_accessible()->set_role(Atk::ROLE_PROGRESS_BAR);
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  // The size requests call px() each time they are asked, so a new measurement is all that is
  // needed here.
  followUiScale(*this, [this] { queue_resize(); });
  setValue(value);
}

void Spinner::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = px(size_); }
void Spinner::get_preferred_height_vfunc(int& minimum, int& natural) const { minimum = natural = px(size_); }

void Spinner::setValue(std::optional<double> value) {
  value_ = value;
  // A value stops the per-frame redraws, so the queue_draw() after this is what shows it.
  runWhile(*this, tick_, !value_);
  queue_draw();
}

bool Spinner::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double stroke = pxf(2);
  const double side = std::min(get_allocated_width(), get_allocated_height());
  // The stroke lies half on each side of the radius, so a side of 24 with a stroke of 2 gives 11
  // and the outer edge stays inside the widget.
  const double r = (side - stroke) / 2;
  const double cx = get_allocated_width() / 2.0, cy = get_allocated_height() / 2.0;
  // Angles start at three o'clock and grow clockwise, so this is the top: a value of 0.25 fills
  // from there to three o'clock.
  double start = -M_PI / 2, sweep = 0;
  if (value_) {
    sweep = std::clamp(*value_, 0.0, 1.0) * 2 * M_PI;
  } else {
    // A turning arc that grows and shrinks as it goes round.
    const double t = frameSeconds(*this);
    // The arc turns 0.8 times a second while its length swings between 0.15 and 0.75 of the circle
    // every 2 s. At t = 0 it is 0.45, at 0.5 it is 0.75 and at 1.5 it is 0.15.
    start += t * 2 * M_PI * 0.8;
    sweep = (0.15 + 0.6 * (0.5 + 0.5 * std::sin(t * M_PI))) * 2 * M_PI;
  }
  if (sweep <= 0) return true;
  cr->set_line_width(stroke);
  cr->set_line_cap(Cairo::LINE_CAP_SQUARE);
  setSourceArgb(cr, palette::kAccent);
  cr->arc(cx, cy, r, start, start + sweep);
  cr->stroke();
  return true;
}

// ---- ProgressLine ----

ProgressLine::ProgressLine(std::optional<double> value, double height, uint32_t colour, bool rounded)
    : height_(height), colour_(colour), rounded_(rounded) {
  get_style_context()->add_class("progress-line");
  get_accessible()->set_role(Atk::ROLE_PROGRESS_BAR);
  followUiScale(*this, [this] { queue_resize(); });
  setValue(value);
}

void ProgressLine::get_preferred_height_vfunc(int& minimum, int& natural) const { minimum = natural = px(height_); }

void ProgressLine::setValue(std::optional<double> value) {
  value_ = value;
  runWhile(*this, tick_, !value_);
  queue_draw();
}

bool ProgressLine::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  if (rounded_) {
    roundedRect(cr, 0, 0, w, h, pxf(2));
    // The clip stays in force for the rest of the drawing, so the filled part gets the rounded
    // corners too.
    cr->clip();
    setSourceArgb(cr, palette::kRaisedHigh);
    cr->paint();
  }
  double from = 0, to = 0;
  if (value_) {
    to = std::clamp(*value_, 0.0, 1.0) * w;
  } else {
    // A segment of 40 % of the width that runs across every 1.5 s.
    const double phase = std::fmod(frameSeconds(*this) / 1.5, 1.0);
    // The segment starts wholly left of the bar and ends wholly right of it, so the restart is not
    // visible. On a width of 200, phase 0 gives -80 to 0, phase 0.5 gives 60 to 140, and near
    // phase 1 it starts at almost 200.
    from = (phase * 1.4 - 0.4) * w;
    to = from + 0.4 * w;
  }
  // The form without rounding has no clip, so the segment is cut to the bar here.
  from = std::max(from, 0.0);
  to = std::min(to, w);
  if (to <= from) return true;
  setSourceArgb(cr, colour_);
  cr->rectangle(from, 0, to - from, h);
  cr->fill();
  return true;
}

// ---- SectionTitle ----

SectionTitle::SectionTitle(const std::string& text, bool upper, bool padded)
    : Gtk::Label(upper ? Glib::ustring(text).uppercase() : Glib::ustring(text)) {
  get_style_context()->add_class("section-title");
  set_xalign(0);
  set_ellipsize(Pango::ELLIPSIZE_END);
  set_single_line_mode(true);
  if (padded)
    followUiScale(*this, [this] {
      set_margin_top(px(16));
      set_margin_bottom(px(8));
    });
}

// ---- SystemDivider ----

SystemDivider::SystemDivider(const std::string& label, std::optional<std::string> second, bool spaceAbove,
                             bool spaceBelow)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), label_(label), spaceAbove_(spaceAbove), spaceBelow_(spaceBelow) {
  get_style_context()->add_class("system-divider");
  set_app_paintable(true);
  for (Gtk::Label* l : {&label_, &second_}) {
    l->set_line_wrap(true);
    l->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    l->set_justify(Gtk::JUSTIFY_CENTER);
    l->set_xalign(0.5);
  }
  label_.get_style_context()->add_class("divider-label");
  group_.pack_start(label_, false, false);
  // Without a second text, second_ stays unpacked and takes part in neither measuring nor drawing.
  if (second) {
    second_.set_text(*second);
    second_.get_style_context()->add_class("divider-second");
    group_.pack_start(second_, false, false);
  }
  pack_start(group_, false, false);
  followUiScale(*this, [this] {
    group_.set_spacing(px(6));
    set_margin_start(px(14));
    set_margin_end(px(14));
    set_margin_top(px(spaceAbove_ ? 8 : 2));
    set_margin_bottom(px(spaceBelow_ ? 8 : 2));
  });
  show_all();
}

// The height request, the allocation and the drawing all take the label width from here. If one of
// them computed it differently, the text could wrap to a height that was not reserved, or the
// hairlines could run into it.
int SystemDivider::groupWidthFor(int width) const {
  int minimum = 0, natural = 0;
  group_.get_preferred_width(minimum, natural);
  const int group = dividerLayout(width, natural).group;
  // Too narrow for even its longest word: the labels give way entirely, the lines remain.
  return group < minimum ? 0 : group;
}

void SystemDivider::get_preferred_width_vfunc(int& minimum, int& natural) const {
  int m = 0, n = 0;
  group_.get_preferred_width(m, n);
  // A minimum of 0 lets the divider shrink below its labels instead of forcing its parent wider;
  // groupWidthFor() then decides whether they still fit.
  minimum = 0;
  natural = n + px(64);
}

void SystemDivider::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  const int group = groupWidthFor(width);
  int m = 0, n = 0;
  if (group > 0) group_.get_preferred_height_for_width(group, m, n);
  // At least 1 px remains for the hairline when the labels are hidden.
  minimum = natural = std::max(n, 1);
}

void SystemDivider::get_preferred_height_vfunc(int& minimum, int& natural) const {
  int m = 0, n = 0;
  group_.get_preferred_height(m, n);
  minimum = natural = std::max(n, 1);
}

void SystemDivider::on_size_allocate(Gtk::Allocation& allocation) {
  // Only the allocation is stored. The box's own on_size_allocate() would place the group by its
  // packing rules and undo the layout below.
  set_allocation(allocation);
  const DividerLayout layout = dividerLayout(allocation.get_width(), groupWidthFor(allocation.get_width()));
  int m = 0, n = 0;
  if (layout.group > 0) group_.get_preferred_height_for_width(layout.group, m, n);
  // A group without room is unmapped rather than squeezed into a width of 0, and on_draw() checks
  // the same flag.
  group_.set_child_visible(layout.group > 0);
  // The child's position includes the divider's own x and y, because a box has no window of its
  // own. The group is centred in height: 20 px of text in 30 px starts 5 px down.
  Gtk::Allocation a(allocation.get_x() + layout.line + px(8), allocation.get_y() + (allocation.get_height() - n) / 2,
                    std::max(layout.group, 0), n);
  group_.size_allocate(a);
}

bool SystemDivider::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const int w = get_allocated_width(), h = get_allocated_height();
  const DividerLayout layout = dividerLayout(w, groupWidthFor(w));
  // Drawing coordinates start at the widget's own corner, unlike those of the allocation. Rounding
  // down keeps the 1 px line on whole pixels: a height of 21 gives 10.
  const double y = std::floor(h / 2.0);
  setSourceArgb(cr, palette::kHairline);
  cr->rectangle(0, y, layout.line, 1);
  cr->rectangle(w - layout.line, y, layout.line, 1);
  cr->fill();
  // The box's own drawing expects its own allocation pass, which this layout replaces.
  if (group_.get_child_visible()) propagate_draw(group_, cr);
  return true;
}

// ---- EmptyState ----

EmptyState::EmptyState(const std::string& text, std::optional<char32_t> icon, Gtk::Widget* button)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  get_style_context()->add_class("empty-state");
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  Icon* glyph = nullptr;
  if (icon) {
    glyph = Gtk::manage(new Icon(*icon, 28, palette::kMuted));
    pack_start(*glyph, false, false);
  }
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->get_style_context()->add_class(textstyle::kBodyMedium);
  label->get_style_context()->add_class(textstyle::kMuted);
  label->set_justify(Gtk::JUSTIFY_CENTER);
  label->set_line_wrap(true);
  // Limits the natural width, so a long message wraps instead of asking for one very wide line.
  label->set_max_width_chars(40);
  pack_start(*label, false, false);
  if (button) {
    button->set_halign(Gtk::ALIGN_CENTER);
    pack_start(*button, false, false);
  }
  // The callback keeps plain pointers to glyph and button, so both must stay alive as long as it
  // can run. Either may be null.
  followUiScale(*this, [this, glyph, button] {
    for (auto side : {&Gtk::Widget::set_margin_top, &Gtk::Widget::set_margin_bottom, &Gtk::Widget::set_margin_start,
                      &Gtk::Widget::set_margin_end})
      (this->*side)(px(24));
    if (glyph) glyph->set_margin_bottom(px(10));
    if (button) button->set_margin_top(px(12));
  });
  show_all();
}

// ---- InlineError ----

InlineError::InlineError(const std::string& text) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), label_(text) {
  get_style_context()->add_class("inline-error");
  auto* glyph = Gtk::manage(new Icon(icon::kError, 16, palette::kDanger));
  // Keeps the glyph beside the first line when the text wraps.
  glyph->set_valign(Gtk::ALIGN_START);
  pack_start(*glyph, false, false);
  label_.set_xalign(0);
  label_.set_line_wrap(true);
  label_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label_.get_style_context()->add_class("inline-error-text");
  pack_start(label_, true, true);
  followUiScale(*this, [this] { set_spacing(px(6)); });
  show_all();
}

// The text is shown literally, so characters such as < and & need no escaping.
void InlineError::setText(const std::string& text) { label_.set_text(text); }

// ---- InlineIconText ----

InlineIconText::InlineIconText(const std::string& text, char32_t icon, double iconSize)
    : text_(text), icon_(icon), iconSize_(iconSize) {
  get_style_context()->add_class("inline-icon-text");
  set_justify(Gtk::JUSTIFY_CENTER);
  set_line_wrap(true);
  followUiScale(*this, [this] { restyle(); });
}

// The icon's size and offset are written into the markup as numbers, so a change of scale means
// building the whole markup again from text_.
void InlineIconText::restyle() {
  char colour[8];
  // The mask drops the alpha byte: 0xFF8352F4 would give #8352F4. That is seven characters and the
  // closing null, exactly the buffer's size.
  std::snprintf(colour, sizeof colour, "#%06X", unsigned(palette::kMuted & 0xFFFFFF));
  // The icon's middle on the middle of the 12 px text: lowered by half the difference of sizes.
  const int rise = int(std::lround(-(pxf(iconSize_) - pxf(12)) / 2 * PANGO_SCALE));
  // Markup sizes are in 1024ths of a point, and 0.75 turns pixels into points at 96 per inch: 14
  // px is 10.5 points, written as 10752.
  const std::string glyph = "<span font_family=\"" + std::string(kIconFamily) + "\" size=\"" +
                            std::to_string(int(std::lround(pxf(iconSize_) * PANGO_SCALE * 0.75))) + "\" foreground=\"" +
                            colour + "\" rise=\"" + std::to_string(rise) + "\">" + iconText(icon_) + "</span>";
  std::string markup;
  const auto pieces = splitAtPlaceholder(text_);
  for (size_t i = 0; i < pieces.size(); ++i) {
    // The glyph goes between pieces, so two pieces get one icon and a single piece gets none.
    if (i > 0) markup += glyph;
    // The text is escaped because a stray < or & would make the markup invalid; the glyph is
    // markup already and goes in as it is.
    markup += Glib::Markup::escape_text(pieces[i]);
  }
  set_markup(markup);
}

// ---- InviteCodeText ----

InviteCodeText::InviteCodeText(const std::string& code, bool used) : Gtk::Label(prettyInviteCode(code)) {
  get_style_context()->add_class(textstyle::kMono);
  get_style_context()->add_class("invite-code");
  if (used) get_style_context()->add_class("used");
  set_ellipsize(Pango::ELLIPSIZE_END);
  set_single_line_mode(true);
  set_xalign(0);
  if (used) {
    // An attribute without a set range covers the whole text, so the entire code is struck
    // through.
    Pango::AttrList attrs;
    auto strike = Pango::Attribute::create_attr_strikethrough(true);
    attrs.insert(strike);
    set_attributes(attrs);
  }
}

// The coroutine holds its own copy of code, but from is a reference, so the caller must keep that
// widget alive while it is in use. The task ends once copyWithToast() has finished.
Task<void> copyInviteCode(Gtk::Widget& from, std::string code) {
  Task<void> copy = copyWithToast(from, prettyInviteCode(code), tr("Código copiado", "Code copied"));
  co_await copy;
}

}  // namespace tolvek
