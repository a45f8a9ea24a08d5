/*
 * Draws an animated switch and builds two clickable rows that report a wish instead of changing
 * themselves. A click reaches on_clicked, which hands the opposite value to onChange_ and leaves
 * the state alone; the owner's setValue then raises setting_ around set_active. GTK's set_active
 * itself emits clicked when the state differs, so that flag is what tells a programmatic change
 * from a user's click. In ToggleRow the value lives twice, in the switch and in the button's
 * active state, and setValue keeps both in step.
 */
#include "ui/components/toggle_rows.h"

#include <atkmm/object.h>
#include <gtkmm/box.h>

#include "ui/components/hover_tile.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

// A colour between two, by t in [0, 1].
uint32_t mix(uint32_t a, uint32_t b, double t) {
  // Adding 0.5 rounds to nearest: 0 to 255 at t = 0.5 gives 128. With t in [0, 1] a channel stays
  // at or below 255, so it cannot spill into its neighbour.
  uint32_t out = 0;
  for (int shift : {24, 16, 8, 0}) {
    const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    out |= uint32_t(ca + (cb - ca) * t + 0.5) << shift;
  }
  return out;
}

// An insensitive widget may still carry the prelight flag, so both flags are tested.
bool lit(const Gtk::Widget& w) {
  return (w.get_state_flags() & Gtk::STATE_FLAG_PRELIGHT) && (w.get_state_flags() & Gtk::STATE_FLAG_INSENSITIVE) == 0;
}

}  // namespace

// ---- AppToggle ----

AppToggle::AppToggle(bool value) : value_(value), position_(value ? 1 : 0), colour_(value ? 1 : 0) {
  get_style_context()->add_class("app-toggle");
  set_valign(Gtk::ALIGN_CENTER);
  set_halign(Gtk::ALIGN_START);
  get_accessible()->set_role(Atk::ROLE_TOGGLE_BUTTON);
  followUiScale(*this, [this] { set_size_request(px(36), px(20)); });
}

// value_ changes at once while the drawing catches up, so value() and position() differ during the
// slide. Starting from the present position_ and colour_ lets a reversal halfway, say at 0.6, turn
// back without a jump.
void AppToggle::setValue(bool value) {
  if (value == value_) return;
  value_ = value;
  const double target = value ? 1 : 0;
  // An unmapped widget shows no frames to animate, so the drawing goes straight to its end state.
  if (!get_mapped()) {
    position_ = colour_ = target;
    queue_draw();
    return;
  }
  slide_.start(*this, motion::kSwitchSlide, position_, target, [this](double v) {
    position_ = v;
    queue_draw();
  });
  tint_.start(*this, motion::kColourChange, colour_, target, [this](double v) {
    colour_ = v;
    queue_draw();
  });
}

bool AppToggle::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = pxf(36), h = pxf(20), pad = pxf(2), thumb = pxf(16);
  const double x0 = (get_allocated_width() - w) / 2, y0 = (get_allocated_height() - h) / 2;
  roundedRect(cr, x0, y0, w, h, pxf(6));
  setSourceArgb(cr, mix(palette::kRaisedHigh, palette::kAccent, colour_));
  cr->fill();
  // At scale 1 this is 36 - 4 - 16 = 16, so a position_ of 0.5 puts the thumb 2 + 8 = 10 from the
  // track's left edge.
  const double travel = w - 2 * pad - thumb;
  roundedRect(cr, x0 + pad + travel * position_, y0 + pad, thumb, thumb, pxf(4));
  setSourceArgb(cr, mix(palette::kMuted, palette::kWhite, colour_));
  cr->fill();
  return true;
}

// ---- ToggleRow ----

ToggleRow::ToggleRow(const std::string& label, bool value, std::function<void(bool)> onChange, Options options)
    : onChange_(std::move(onChange)), toggle_(value), label_(label) {
  get_style_context()->add_class("toggle-row");
  get_accessible()->set_name(label);
  set_relief(Gtk::RELIEF_NONE);
  set_focus_on_click(false);
  // Without the flag, an initial value of true would run onChange_ during construction.
  setting_ = true;
  set_active(value);
  setting_ = false;
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
  row->pack_start(toggle_, false, false);
  if (options.leading) {
    options.leading->set_valign(Gtk::ALIGN_CENTER);
    row->pack_start(*options.leading, false, false);
  }
  label_.set_xalign(0);
  label_.set_ellipsize(Pango::ELLIPSIZE_END);
  label_.get_style_context()->add_class("toggle-label");
  if (options.bold) label_.get_style_context()->add_class("bold");
  row->pack_start(label_, true, true);
  add(*row);
  // Copied out because options is gone by the time a later scale change runs the function below.
  Gtk::Widget* leading = options.leading;
  followUiScale(*this, [this, row, leading] {
    set_size_request(-1, px(40));
    row->set_margin_start(px(15));
    row->set_margin_end(px(15));
    toggle_.set_margin_end(px(10));
    if (leading) leading->set_margin_end(px(6));
  });
  // The button has no event window before it is realized, so the cursor has to wait for this
  // signal.
  signal_realize().connect([this] {
    if (auto window = get_event_window()) window->set_cursor(Gdk::Cursor::create(get_display(), "pointer"));
  });
  signal_state_flags_changed().connect([this](Gtk::StateFlags) { queue_draw(); });
  show_all();
}

void ToggleRow::setValue(bool value) {
  toggle_.setValue(value);
  setting_ = true;
  set_active(value);
  setting_ = false;
}

// The base draw is skipped, so the button's own background and frame don't appear; the child must
// therefore be drawn explicitly.
bool ToggleRow::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  paintTile(*this, cr, TileLook{}, false, lit(*this));
  if (Gtk::Widget* child = get_child()) propagate_draw(*child, cr);
  return true;
}

void ToggleRow::on_clicked() {
  // The row never flips itself: the owner answers with setValue, which flips it here.
  if (setting_) {
    Gtk::ToggleButton::on_clicked();
    return;
  }
  if (onChange_) onChange_(!toggle_.value());
}

// ---- CheckRow ----

CheckRow::CheckRow(const std::string& label, bool value, std::function<void(bool)> onChange, Options options)
    : onChange_(std::move(onChange)), badge_(options.badge), label_(label) {
  get_style_context()->add_class("check-row");
  get_accessible()->set_name(label);
  set_focus_on_click(false);
  setting_ = true;
  set_active(value);
  setting_ = false;
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
  if (badge_) {
    badge_->set_valign(Gtk::ALIGN_CENTER);
    row->pack_start(*badge_, false, false);
  }
  label_.set_xalign(0);
  label_.set_ellipsize(Pango::ELLIPSIZE_END);
  label_.get_style_context()->add_class("check-label");
  row->pack_start(label_, true, true);
  add(*row);
  followUiScale(*this, [this] {
    set_size_request(-1, px(40));
    if (badge_) badge_->set_margin_end(px(8));
  });
  // The constructor's setEnabled call finds no event window yet; running it again here gives the
  // cursor its place.
  signal_realize().connect([this] { setEnabled(is_sensitive()); });
  signal_state_flags_changed().connect([this](Gtk::StateFlags) { queue_draw(); });
  show_all();
  setEnabled(options.enabled);
}

void CheckRow::setValue(bool value) {
  setting_ = true;
  set_active(value);
  setting_ = false;
}

void CheckRow::setEnabled(bool enabled) {
  set_sensitive(enabled);
  if (badge_) badge_->set_opacity(enabled ? 1.0 : 0.4);
  // An empty cursor makes the window fall back to its parent's.
  if (auto window = get_event_window())
    window->set_cursor(enabled ? Gdk::Cursor::create(get_display(), "pointer") : Glib::RefPtr<Gdk::Cursor>());
}

bool CheckRow::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  paintTile(*this, cr, TileLook{}, false, lit(*this));
  return Gtk::CheckButton::on_draw(cr);
}

// The base handler is skipped for a user's click, so get_active() still holds the old value: an
// unchecked row asks for true and stays unchecked until setValue(true).
void CheckRow::on_clicked() {
  if (setting_) {
    Gtk::CheckButton::on_clicked();
    return;
  }
  if (onChange_) onChange_(!get_active());
}

}  // namespace tolvek
