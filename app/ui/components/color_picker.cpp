/*
 * Lets a colour be chosen by swatch, shade area, hue bar or hex field, and keeps these in step.
 * hsv_ is the shared position behind the area and the bar, while the field's text decides the
 * preview and the messages. A pick, drag or typed colour updates both, then redraw refreshes the
 * widgets, and last onChanged tells the owner. given_ is the owner's value: after construction
 * only setValue changes it, so a swatch is marked as selected when the owner passes the choice
 * back, not on the click itself.
 */
#include "ui/components/color_picker.h"

#include <gtkmm/eventbox.h>

#include <cmath>

#include "l10n/l10n_choice.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/text_field.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

// alpha multiplies the colour's own alpha rather than replacing it.
void source(const Cairo::RefPtr<Cairo::Context>& cr, uint32_t argb, double alpha = 1) {
  const auto c = palette::rgba(argb);
  cr->set_source_rgba(c.r, c.g, c.b, c.a * alpha);
}

// Strokes a dark outline and then a white one over it, so the marker shows on pale and dark
// colours alike. With s = 1 and w = 10 the white covers 4 to 6 px from the centre and the dark one
// 5.5 to 6.5, leaving a thin dark rim outside.
void marker(const Cairo::RefPtr<Cairo::Context>& cr, double cx, double cy, double w, double h, double s) {
  roundedRect(cr, cx - w / 2 - s, cy - h / 2 - s, w + 2 * s, h + 2 * s, 3 * s + s);
  cr->set_source_rgba(0, 0, 0, 0.6);
  cr->set_line_width(s);
  cr->stroke();
  roundedRect(cr, cx - w / 2, cy - h / 2, w, h, 3 * s);
  cr->set_source_rgba(1, 1, 1, 1);
  cr->set_line_width(2 * s);
  cr->stroke();
}

// The focusable surface of the area and the bar: arrows with Shift for 5 steps, pointer press and
// drag, a focus border, and a slider to screen readers.
class KeyBox : public Gtk::DrawingArea {
 public:
  using Paint = std::function<void(const Cairo::RefPtr<Cairo::Context>&, double w, double h)>;
  using KeyFn = std::function<bool(ArrowKey, int)>;
  using PointFn = std::function<void(double x, double y)>;
  KeyBox(const char* name, std::string label, double w, double h, Paint paint, KeyFn key, PointFn point)
      : paint_(std::move(paint)), key_(std::move(key)), point_(std::move(point)) {
    set_name(name);
    set_size_request(px(w), px(h));
    set_halign(Gtk::ALIGN_START);
    set_can_focus(true);
    // A drawing area does not receive these events unless asked; the motion mask limits motion to
    // drags with the left button.
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK | Gdk::KEY_PRESS_MASK);
    get_accessible()->set_role(Atk::ROLE_SLIDER);
    get_accessible()->set_name(label);
    // The cursor belongs to the window, which exists only once the widget is realized.
    signal_realize().connect([this] { get_window()->set_cursor(Gdk::Cursor::create(get_display(), "pointer")); });
  }
  void setValueText(const std::string& text) { get_accessible()->set_description(text); }

 private:
  bool on_button_press_event(GdkEventButton* e) override {
    if (e->button != 1) return false;
    // Taking the focus lets the arrow keys carry on from the point pressed.
    grab_focus();
    pointAt(e->x, e->y);
    return true;
  }
  bool on_motion_notify_event(GdkEventMotion* e) override {
    // A drag keeps reporting after it leaves the widget, so coordinates may be negative or too
    // large; shadeAt and hueAt clamp them.
    if (e->state & GDK_BUTTON1_MASK) pointAt(e->x, e->y);
    return true;
  }
  // Converts widget pixels to the unscaled units of shadeAt and hueAt: at factor 1.5, x = 165
  // becomes 110, the middle of the 220 wide area.
  void pointAt(double x, double y) {
    const double s = UiScale::current().factor();
    point_(x / s, y / s);
  }
  bool on_key_press_event(GdkEventKey* e) override {
    std::optional<ArrowKey> k;
    switch (e->keyval) {
      case GDK_KEY_Left: case GDK_KEY_KP_Left: k = ArrowKey::left; break;
      case GDK_KEY_Right: case GDK_KEY_KP_Right: k = ArrowKey::right; break;
      case GDK_KEY_Up: case GDK_KEY_KP_Up: k = ArrowKey::up; break;
      case GDK_KEY_Down: case GDK_KEY_KP_Down: k = ArrowKey::down; break;
      default: break;
    }
    // Only a key that key_ accepts is consumed. Up and Down on the hue bar are refused by hueKey
    // and go on to GTK's own handling.
    if (k && key_(*k, (e->state & GDK_SHIFT_MASK) ? 5 : 1)) return true;
    return Gtk::DrawingArea::on_key_press_event(e);
  }
  bool on_focus_in_event(GdkEventFocus* e) override {
    // The border's colour and width depend on the focus, so a change needs a repaint.
    queue_draw();
    return Gtk::DrawingArea::on_focus_in_event(e);
  }
  bool on_focus_out_event(GdkEventFocus* e) override {
    queue_draw();
    return Gtk::DrawingArea::on_focus_out_event(e);
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double s = UiScale::current().factor(), w = get_allocated_width(), h = get_allocated_height();
    cr->save();
    // The clip rounds the corners of whatever paint_ fills; restore lifts it before the border and
    // the marker, which it would cut.
    roundedRect(cr, 0, 0, w, h, 6 * s);
    cr->clip();
    paint_(cr, w, h);
    cr->restore();
    // Insetting the path by half the line width keeps the whole stroke inside: a 2 px border runs
    // along 1 and covers 0 to 2.
    const double bw = (has_focus() ? 2 : 1) * s;
    roundedRect(cr, bw / 2, bw / 2, w - bw, h - bw, 6 * s);
    source(cr, has_focus() ? palette::kAccent : palette::kHairline);
    cr->set_line_width(bw);
    cr->stroke();
    // The marker may sit on the edge: draw it over the border.
    if (overlay_) overlay_(cr, w, h);
    return true;
  }

 public:
  // Optional, and assigned after construction; drawn last, outside the clip.
  Paint overlay_;

 private:
  Paint paint_;
  KeyFn key_;
  PointFn point_;
};

// One swatch: a 28 px rounded square, a border and a check when selected.
class Swatch : public Gtk::EventBox {
 public:
  Swatch(uint32_t colour, bool selected, const std::string& label, std::function<void()> tap)
      : colour_(colour), selected_(selected), tap_(std::move(tap)) {
    set_visible_window(false);
    set_can_focus(true);
    set_size_request(px(28), px(28));
    set_tooltip_text(label);
    set_name(selected ? "swatch-selected" : "swatch");
    get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
    get_accessible()->set_name(label);
    if (selected) get_accessible()->notify_state_change(ATK_STATE_SELECTED, true);
  }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double s = UiScale::current().factor(), w = get_allocated_width(), h = get_allocated_height();
    roundedRect(cr, 0, 0, w, h, 6 * s);
    source(cr, colour_);
    cr->fill();
    if (hover_) {
      roundedRect(cr, 0, 0, w, h, 6 * s);
      source(cr, palette::kHover);
      cr->fill();
    }
    if (selected_) {
      // The 2 px line is centred 1 px inside the edge, so it fills the outermost 2 px, times the
      // scale.
      roundedRect(cr, s, s, w - 2 * s, h - 2 * s, 5 * s);
      source(cr, palette::kText);
      cr->set_line_width(2 * s);
      cr->stroke();
      // The check mark's points are fractions of u around the centre; at scale 1 it reaches from
      // about 5 px left to 5.5 px right.
      const double cx = w / 2, cy = h / 2, u = 7 * s;
      cr->move_to(cx - u * 0.72, cy + u * 0.02);
      cr->line_to(cx - u * 0.22, cy + u * 0.52);
      cr->line_to(cx + u * 0.78, cy - u * 0.5);
      cr->set_source_rgba(1, 1, 1, 1);
      cr->set_line_width(2 * s);
      cr->set_line_cap(Cairo::LINE_CAP_ROUND);
      cr->stroke();
    }
    return true;
  }
  bool on_button_release_event(GdkEventButton* e) override {
    if (e->button != 1) return false;
    tap_();
    return true;
  }
  bool on_key_press_event(GdkEventKey* e) override {
    if (e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_space) {
      tap_();
      return true;
    }
    return Gtk::EventBox::on_key_press_event(e);
  }
  bool on_enter_notify_event(GdkEventCrossing*) override {
    hover_ = true;
    queue_draw();
    return false;
  }
  bool on_leave_notify_event(GdkEventCrossing*) override {
    hover_ = false;
    queue_draw();
    return false;
  }
  uint32_t colour_;
  bool selected_, hover_ = false;
  std::function<void()> tap_;
};

}  // namespace

// given_ is read from options_, as the parameter has been moved from; this relies on options_
// being declared before given_.
ColorPicker::ColorPicker(ColorPickerOptions options)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), options_(std::move(options)), given_(options_.value) {
  set_name("color-picker");
  set_halign(Gtk::ALIGN_START);
  // A missing or malformed value starts the area and bar at the default colour.
  hsv_ = hsvOf(parseHexColor(options_.value ? std::optional<std::string_view>(*options_.value) : std::nullopt)
                   .value_or(options_.defaultColour));

  swatches_.get_style_context()->add_class("swatches");
  swatches_.set_selection_mode(Gtk::SELECTION_NONE);
  swatches_.set_column_spacing(px(6));
  swatches_.set_row_spacing(px(6));
  swatches_.set_max_children_per_line(7);
  swatches_.set_homogeneous(false);
  swatches_.set_halign(Gtk::ALIGN_START);
  swatches_.set_size_request(px(kShadeWidth), -1);
  pack_start(swatches_, false, false);
  rebuildSwatches();

  auto* area = Gtk::manage(new KeyBox(
      "colorPickerArea", tr("Saturação e luminosidade", "Saturation and brightness"), kShadeWidth, kShadeHeight,
      [this](const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
        // Two layers give the HSV plane: white to the pure hue from left to right, then
        // transparent to black from top to bottom. A point at saturation s and value v thus shows
        // v * (1 - s + s * pure) in each channel, the same as colourOf.
        auto across = Cairo::LinearGradient::create(0, 0, w, 0);
        const auto pure = palette::rgba(colourOf({hsv_.h, 1, 1}));
        across->add_color_stop_rgb(0, 1, 1, 1);
        across->add_color_stop_rgb(1, pure.r, pure.g, pure.b);
        cr->set_source(across);
        cr->paint();
        auto down = Cairo::LinearGradient::create(0, 0, 0, h);
        down->add_color_stop_rgba(0, 0, 0, 0, 0);
        down->add_color_stop_rgba(1, 0, 0, 0, 1);
        cr->set_source(down);
        cr->paint();
      },
      [this](ArrowKey k, int step) {
        auto next = shadeKey(hsv_, k, step);
        if (next) dragged(*next);
        return next.has_value();
      },
      [this](double x, double y) { dragged(shadeAt(hsv_, x, y)); }));
  area->overlay_ = [this](const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
    const double s = UiScale::current().factor();
    // The inverse of shadeAt: saturation 0.5 and value 0.75 sit half-way across and a quarter of
    // the way down.
    marker(cr, hsv_.s * w, (1 - hsv_.v) * h, 10 * s, 10 * s, s);
  };
  area_ = area;
  area->set_margin_top(px(8));
  pack_start(*area, false, false);

  auto* hue = Gtk::manage(new KeyBox(
      "colorPickerHue", tr("Matiz", "Hue"), kShadeWidth, 14,
      [](const Cairo::RefPtr<Cairo::Context>& cr, double w, double) {
        auto g = Cairo::LinearGradient::create(0, 0, w, 0);
        // Seven stops 60 degrees apart; i % 6 makes the last one red again, closing the circle.
        // Between stops the channels change linearly, so the gradient matches the true hues.
        for (int i = 0; i <= 6; ++i) {
          const auto c = palette::rgba(colourOf({double(i % 6) * 60, 1, 1}));
          g->add_color_stop_rgb(i / 6.0, c.r, c.g, c.b);
        }
        cr->set_source(g);
        cr->paint();
      },
      [this](ArrowKey k, int step) {
        auto next = hueKey(hsv_, k, step);
        if (next) dragged(*next);
        return next.has_value();
      },
      [this](double x, double) { dragged(hueAt(hsv_, x)); }));
  hue->overlay_ = [this](const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
    const double s = UiScale::current().factor();
    // Slightly taller than the bar, so the marker frames its full height; hue 90 sits a quarter of
    // the way along.
    marker(cr, hsv_.h / 360 * w, h / 2, 6 * s, h + 2 * s, s);
  };
  hue_ = hue;
  hue->set_margin_top(px(6));
  pack_start(*hue, false, false);

  preview_ = Gtk::manage(new Gtk::DrawingArea);
  preview_->set_size_request(px(16), px(16));
  preview_->set_name("colorPickerPreview");
  preview_->set_halign(Gtk::ALIGN_CENTER);
  preview_->set_valign(Gtk::ALIGN_CENTER);
  preview_->signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    // The preview is made before the field that takes it in, hence the check. Unfinished or empty
    // text shows the default colour.
    const auto parsed = field_ ? parseHexColor(field_->text()) : std::nullopt;
    roundedRect(cr, 0, 0, preview_->get_allocated_width(), preview_->get_allocated_height(), pxf(3));
    source(cr, parsed.value_or(options_.defaultColour));
    cr->fill();
    return true;
  });
  // The limit of 7 is "#" and six digits.
  field_ = Gtk::manage(new AppTextField({.text = options_.value.value_or(""),
                                         .hint = tr("Cor própria (#RRGGBB)", "Custom color (#RRGGBB)"),
                                         .leading = preview_,
                                         .maxLength = 7,
                                         .accept = [](gunichar c) { return hexFieldAccepts(c); },
                                         .onChanged = [this](const std::string& t) { typed(t); }}));
  field_->set_name("colorPickerHex");
  field_->set_size_request(px(220), -1);
  field_->set_halign(Gtk::ALIGN_START);
  field_->set_margin_top(px(8));
  pack_start(*field_, false, false);
  // Needs the area, the bar, the preview and the field, so it can only come after all four are
  // made.
  redraw();
}

void ColorPicker::rebuildSwatches() {
  for (Gtk::Widget* c : swatches_.get_children()) swatches_.remove(*c);
  // Compares with given_, not the field, so typing and dragging do not move the selection mark.
  const auto value = parseHexColor(given_ ? std::optional<std::string_view>(*given_) : std::nullopt);
  auto add = [&](uint32_t colour, bool selected, const std::string& label, std::function<void()> tap) {
    auto* s = Gtk::manage(new Swatch(colour, selected, label, std::move(tap)));
    swatches_.add(*s);
  };
  // The default swatch is marked only when no value was given, even if a given value has the same
  // colour.
  if (options_.defaultOffered)
    add(options_.defaultColour, !given_, tr("Padrão", "Default"), [this] { pick(std::nullopt); });
  // The OR adds the opaque alpha that parsed colours carry, so swatches listed without it still
  // match. With no value, none matches.
  for (uint32_t c : options_.swatches) add(c, value == (c | 0xFF000000u), hexOfColor(c), [this, c] { pick(c); });
  swatches_.show_all();
}

// Keeps the current hue for a grey, so choosing white does not send the bar back to red.
void ColorPicker::follow(uint32_t colour) { hsv_ = followColour(hsv_, colour); }

void ColorPicker::redraw() {
  area_->queue_draw();
  hue_->queue_draw();
  preview_->queue_draw();
  // The casts hold because the constructor stores only KeyBoxes in area_ and hue_; anything else
  // put there would break them.
  static_cast<KeyBox*>(area_)->setValueText(shadeValueText(hsv_));
  static_cast<KeyBox*>(hue_)->setValueText(hueValueText(hsv_));
  // The field's decorations follow its text.
  const std::string text = field_->text();
  // Empty text raises no format error, whereas an incomplete "#12" does.
  const TypedColour t = typedColour(text, options_.defaultOffered);
  field_->setError(t.formatError ? tr("Use o formato #RRGGBB", "Use the #RRGGBB format") : "");
  const auto parsed = parseHexColor(text);
  field_->setHelp(parsed && lowContrast(*parsed)
                      ? tr("Pouco contraste: o texto por cima (claro ou escuro) pode ficar difícil de ler sobre essa cor.",
                           "Low contrast: text on top (light or dark) may be hard to read on this color.")
                      : "");
}

// No colour means the default: the field is emptied and hsv_ stays, so the area and bar keep their
// position. The owner is told last, when the field and hsv_ already agree.
void ColorPicker::pick(std::optional<uint32_t> colour) {
  field_->setText(colour ? hexOfColor(*colour) : "");
  if (colour) follow(*colour);
  redraw();
  if (options_.onChanged) options_.onChanged(colour ? std::optional(hexOfColor(*colour)) : std::nullopt, true);
}

// Stores the given HSV instead of reading it back from the hex text. Dragged down to black the
// text is "#000000", yet hue and saturation survive for the way back up.
void ColorPicker::dragged(const Hsv& hsv) {
  hsv_ = hsv;
  const std::string hex = hexOfColor(colourOf(hsv));
  field_->setText(hex);
  redraw();
  if (options_.onChanged) options_.onChanged(hex, true);
}

// Unfinished text leaves hsv_ alone but is still reported: "#12" goes out as invalid, "1e1f22" as
// a valid "#1E1F22". The field is not rewritten, so typing is not disturbed.
void ColorPicker::typed(const std::string& text) {
  if (auto c = parseHexColor(text)) follow(*c);
  redraw();
  const TypedColour t = typedColour(text, options_.defaultOffered);
  if (options_.onChanged) options_.onChanged(t.value, t.valid);
}

void ColorPicker::setValue(std::optional<std::string> value) {
  // No value and an empty one count as the same; a repeated value changes nothing.
  if (value.value_or("") == given_.value_or("")) return;
  given_ = value;
  const auto fieldColour = parseHexColor(field_->text());
  const auto newColour = parseHexColor(value ? std::optional<std::string_view>(*value) : std::nullopt);
  // Compares colours rather than texts. If the owner returns "#1E1F22" while the field holds
  // "1e1f22", the typed text stays, and so does hsv_ with its hue. Two texts that are both no
  // colour also count as equal, so a returned "#12" does not disturb the typing.
  if (fieldColour != newColour) {
    field_->setText(value.value_or(""));
    if (newColour) follow(*newColour);
  }
  // Needed even when the field already matched, since the selection mark follows given_.
  rebuildSwatches();
  redraw();
}

}  // namespace tolvek
