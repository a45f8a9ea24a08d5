/*
 * Paints a slider, turns presses, drags and arrow keys into values, and lays a slider out in a row
 * with a label and a value text. Input ends in AppSlider::set(), which keeps the running drag
 * value in drag_ and reports to the owner; drawing prefers that value to the owner's. Lengths are
 * design units multiplied by the UI scale, and pointer positions are divided by it. The row
 * chooses one or two lines from its width and re-packs itself from an idle callback.
 */
#include "ui/components/slider.h"

#include <cmath>

#include "ui/components/ui_scale.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

void pill(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r, uint32_t argb) {
  // A radius above half of either side would make the arcs overlap: a filled part 3 wide and 4
  // high gets 1.5 instead of 2.
  r = std::min({r, w / 2, h / 2});
  cr->begin_new_sub_path();
  cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
  cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
  cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
  cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cr->close_path();
  const auto c = palette::rgba(argb);
  cr->set_source_rgba(c.r, c.g, c.b, c.a);
  cr->fill();
}

}  // namespace

AppSlider::AppSlider(AppSliderOptions options) : options_(std::move(options)) {
  set_name("app-slider");
  set_size_request(-1, px(kSliderHeight));
  set_hexpand(true);
  set_can_focus(true);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::KEY_PRESS_MASK);
  get_accessible()->set_role(Atk::ROLE_SLIDER);
  // The window that carries the cursor exists only once the widget is realized.
  signal_realize().connect([this] {
    get_window()->set_cursor(Gdk::Cursor::create(get_display(), "pointer"));
  });
  // A press sets the value at once and ends there; a horizontal drag reports as it moves and
  // once more at its end.
  press_ = Gtk::GestureMultiPress::create(*this);
  press_->set_button(GDK_BUTTON_PRIMARY);
  press_->signal_pressed().connect([this](int, double x, double) {
    grab_focus();
    set(valueAt(x), true);
  });
  pan_ = Gtk::GestureDrag::create(*this);
  pan_->set_button(GDK_BUTTON_PRIMARY);
  pan_->signal_drag_update().connect([this](double dx, double) {
    // Once drag_ is set, a return to dx 0 still counts, so the thumb can go back to where the drag
    // began.
    if (dx == 0 && !drag_) return;  // not yet a horizontal drag
    double sx = 0, sy = 0;
    pan_->get_start_point(sx, sy);
    set(valueAt(sx + dx), false);
  });
  pan_->signal_drag_end().connect([this](double, double) {
    // Without a drag value the press has already reported the end, so a plain click calls
    // onChangeEnd once.
    if (!drag_) return;
    set(*drag_, true);
  });
}

void AppSlider::setValue(double value) {
  options_.value = value;
  queue_draw();
}

// At a scale of 2, x 210 on a slider 420 px wide becomes 105 of 210, the middle of the 200-unit
// track.
double AppSlider::valueAt(double x) const {
  const double s = UiScale::current().factor();
  return sliderValueAt(options_.range, x / s, get_allocated_width() / s);
}

// drag_ changes before the callbacks run, so shownValue() is already right inside them. After the
// end the thumb shows options_.value again, so it jumps back unless the owner passes the new value
// to setValue().
void AppSlider::set(double v, bool end) {
  drag_ = end ? std::nullopt : std::optional<double>(v);
  queue_draw();
  if (options_.onChanged) options_.onChanged(v);
  if (end && options_.onChangeEnd) options_.onChangeEnd(v);
}

bool AppSlider::on_key_press_event(GdkEventKey* e) {
  // A key press moves a twentieth of the span, 0.05 on a range of 0 to 1, and stops at the range's
  // ends without snapping to the mark. It starts from the owner's value, so repeated presses
  // advance only if the owner stores each one.
  const double step = options_.range.span() / 20;
  if (e->keyval == GDK_KEY_Left || e->keyval == GDK_KEY_Down) {
    set(std::max(options_.range.min, options_.value - step), true);
    return true;
  }
  if (e->keyval == GDK_KEY_Right || e->keyval == GDK_KEY_Up) {
    set(std::min(options_.range.max, options_.value + step), true);
    return true;
  }
  return Gtk::DrawingArea::on_key_press_event(e);
}

bool AppSlider::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double s = UiScale::current().factor();
  const double w = get_allocated_width(), mid = get_allocated_height() / 2.0;
  const double left = kSliderInset * s, track = w - 2 * kSliderInset * s;
  const double x = left + sliderT(options_.range, shownValue()) * track;
  pill(cr, left, mid - 2 * s, track, 4 * s, 2 * s, palette::kRaisedHigh);
  pill(cr, left, mid - 2 * s, x - left, 4 * s, 2 * s, palette::kAccent);
  if (options_.range.mark) {
    const double mx = left + sliderT(options_.range, *options_.range.mark) * track;
    pill(cr, mx - s, mid - 5 * s, 2 * s, 10 * s, s, palette::kMuted);
  }
  // The thumb reaches 5 units to each side of x, as much as the track's inset, so at either end it
  // just touches the widget's edge.
  pill(cr, x - 5 * s, mid - 8 * s, 10 * s, 16 * s, 3 * s, palette::kText);
  return true;
}

SliderRow::SliderRow(SliderRowOptions options)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      options_(std::move(options)),
      label_(options_.label),
      value_(options_.valueText),
      slider_({options_.value, {0, options_.max, options_.mark}, options_.onChanged, options_.onChangeEnd}) {
  set_name("slider-row");
  label_.get_style_context()->add_class("slider-row-label");
  label_.set_ellipsize(Pango::ELLIPSIZE_END);
  label_.set_single_line_mode(true);
  label_.set_xalign(0);
  if (options_.labelWidth) label_.set_size_request(px(*options_.labelWidth), -1);
  value_.get_style_context()->add_class("slider-row-value");
  value_.set_xalign(1);
  value_.set_size_request(px(options_.valueWidth), -1);
  slider_.get_accessible()->set_name(options_.label);
  arrange(true);
}

SliderRow::~SliderRow() {
  // The idle callback holds a plain pointer to this row and must not run after it is gone.
  if (pending_) g_source_remove(pending_);
}

void SliderRow::arrange(bool wide) {
  // wide_ starts as true, so arranged_ is what lets the constructor's first call through.
  if (arranged_ && wide == wide_) return;
  arranged_ = true;
  wide_ = wide;
  // A widget can have only one parent, so each one leaves its old box before it is packed again.
  // They are members of the row and survive the removal.
  for (Gtk::Widget* w : {static_cast<Gtk::Widget*>(&label_), static_cast<Gtk::Widget*>(&slider_),
                         static_cast<Gtk::Widget*>(&value_), static_cast<Gtk::Widget*>(&line_)})
    if (Gtk::Container* p = w->get_parent()) p->remove(*w);
  line_.set_spacing(px(10));
  if (wide) {
    line_.set_size_request(-1, px(40));
    label_.set_margin_top(0);
    label_.set_hexpand(false);
    line_.pack_start(label_, false, false);
    line_.pack_start(slider_, true, true);
    line_.pack_start(value_, false, false);
    pack_start(line_, false, false);
  } else {
    label_.set_margin_top(px(8));
    pack_start(label_, false, false);
    line_.set_size_request(-1, px(32));
    line_.pack_start(slider_, true, true);
    line_.pack_start(value_, false, false);
    pack_start(line_, false, false);
  }
  slider_.set_valign(Gtk::ALIGN_CENTER);
  value_.set_valign(Gtk::ALIGN_CENTER);
  label_.set_valign(Gtk::ALIGN_CENTER);
  show_all();
}

void SliderRow::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Box::on_size_allocate(allocation);
  // With the default widths one line needs 268 units: 390 px at a scale of 1.5 is 260, so the row
  // takes two lines.
  const bool wide = sliderRowWide(allocation.get_width() / UiScale::current().factor(), options_.labelWidth,
                                  options_.valueWidth);
  if (wide == wide_ || pending_) return;
  // Re-packing during an allocation is not allowed; do it right after.
  pending_ = g_idle_add(+[](gpointer self) -> gboolean {
    auto* row = static_cast<SliderRow*>(self);
    // Cleared first so that a later allocation can queue again. The width is measured anew because
    // it may have changed since the callback was queued.
    row->pending_ = 0;
    const bool w = sliderRowWide(row->get_allocated_width() / UiScale::current().factor(), row->options_.labelWidth,
                                 row->options_.valueWidth);
    row->arrange(w);
    return G_SOURCE_REMOVE;
  }, this);
}

}  // namespace tolvek
