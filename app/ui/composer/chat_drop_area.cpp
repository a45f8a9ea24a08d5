/*
 * Makes a widget accept dragged files and covers it with an animated card while they are over it.
 * The drag signals drive setDragging(), which adds the card to the widget's OverlayLayer or takes
 * it away; received data goes to dropped(), which ends the drag, turns URIs into paths and calls
 * the handler. The widget is held by reference and must outlive the ChatDropArea, whose destructor
 * cuts the signals before removing a card still on show.
 */
#include "ui/composer/chat_drop_area.h"

#include <gtkmm/drawingarea.h>
#include <gtkmm/selectiondata.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "l10n/l10n_choice.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

// The outline of a rounded rectangle cut into dashes of dash px with gaps of gap px.
void dashedRoundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r,
                       double dash, double gap) {
  roundedRect(cr, x, y, w, h, r);
  cr->set_dash(std::vector<double>{dash, gap}, 0);
  cr->stroke();
  // The dash pattern belongs to the cairo context, so it is reset here to keep later strokes
  // solid.
  cr->unset_dash();
}

class DropOverlayView : public Gtk::DrawingArea {
 public:
  DropOverlayView() {
    set_name("drop-overlay");
    get_accessible()->set_name(tr("Solte para anexar", "Drop to attach"));
    grow_ = 0.94;
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
      const gint64 now = clock->get_frame_time();
      if (!start_) start_ = now;
      // Frame times are in microseconds, so t runs from 0 to 1 in 140 ms. The cubic ease-out is
      // fast at first: at t = 0.5 the scale is 0.94 + 0.06 * 0.875 = 0.9925.
      const double t = std::min(1.0, (now - start_) / 140000.0);
      grow_ = 0.94 + 0.06 * (1 - std::pow(1 - t, 3));
      queue_draw();
      // Returning false at the end removes the callback, so the card stops redrawing once it has
      // full size.
      return t < 1.0;
    });
  }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double W = get_allocated_width(), H = get_allocated_height();
    setSourceArgb(cr, palette::kPanel, 0.72);
    cr->paint();
    const double pad = px(24);
    auto title = create_pango_layout(tr("Solte para anexar", "Drop to attach"));
    Pango::FontDescription tf("Vimo Bold");
    tf.set_absolute_size(px(16) * PANGO_SCALE);
    title->set_font_description(tf);
    auto hint = create_pango_layout(tr("Shift para enviar na hora", "Hold Shift to send right away"));
    Pango::FontDescription hf("Vimo");
    hf.set_absolute_size(px(12) * PANGO_SCALE);
    hint->set_font_description(hf);
    int tw, th, hw, hh;
    title->get_pixel_size(tw, th);
    hint->get_pixel_size(hw, hh);
    // The content is never narrower than the row of icons. With px(n) equal to n, a title of 130
    // and a hint of 200 give a card of 200 + 64 = 264; in a view 250 wide the margins limit it to
    // 202.
    const double content = std::max({double(tw), double(hw), double(px(104))});
    const double cardW = std::min({double(px(360)), W - 2 * pad, content + 2 * px(32)});
    // These terms follow the drawing below from top to bottom: padding, icons, gap, title, gap,
    // hint, padding. A change to one of the vertical steps has to be made here too.
    const double cardH = px(32) + px(52) + px(16) + th + px(4) + hh + px(24);
    cr->save();
    // Moving to the centre before scaling makes the card grow from its middle; the second
    // translate then puts the origin at its top left corner.
    cr->translate(W / 2, H / 2);
    cr->scale(grow_, grow_);
    cr->translate(-cardW / 2, -cardH / 2);
    roundedRect(cr, 0, 0, cardW, cardH, px(10));
    setSourceArgb(cr, palette::kRaised);
    cr->fill();
    setSourceArgb(cr, palette::kAccent);
    cr->set_line_width(px(2));
    // Round caps lengthen each dash by half the line width at both ends: at a scale of 1, a dash
    // of 8 and a gap of 6 look like 10 and 4.
    cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    dashedRoundedRect(cr, 1, 1, cardW - 2, cardH - 2, px(10), px(8), px(6));
    // The three icons: picture and camera turned outwards, the file upright over them.
    const double trioX = (cardW - px(104)) / 2, trioY = px(32);
    // Takes the centre of the icon, not its corner, so that the rotation turns it in place.
    // Positive degrees turn clockwise.
    auto glyph = [&](char32_t cp, double cx, double cy, double degrees) {
      auto l = create_pango_layout(iconText(cp));
      Pango::FontDescription f("Material Icons");
      f.set_absolute_size(px(40) * PANGO_SCALE);
      l->set_font_description(f);
      int lw, lh;
      l->get_pixel_size(lw, lh);
      cr->save();
      cr->translate(cx, cy);
      cr->rotate(degrees * M_PI / 180);
      cr->move_to(-lw / 2.0, -lh / 2.0);
      setSourceArgb(cr, palette::kAccentLight);
      l->show_in_cairo_context(cr);
      cr->restore();
    };
    // At a scale of 1 the centres lie at 20, 84 and 52 in a width of 104, so the 40 px icons
    // overlap by 8. The file is drawn last to lie on top, and 6 higher than the others.
    glyph(icon::kImage, trioX + px(20), trioY + px(26) + px(6), -12);
    glyph(icon::kVideoCam, trioX + px(84), trioY + px(26) + px(6), 12);
    glyph(icon::kFile, trioX + px(52), trioY + px(26), 0);
    double y = trioY + px(52) + px(16);
    setSourceArgb(cr, palette::kText);
    cr->move_to((cardW - tw) / 2, y);
    title->show_in_cairo_context(cr);
    y += th + px(4);
    setSourceArgb(cr, palette::kMuted);
    cr->move_to((cardW - hw) / 2, y);
    hint->show_in_cairo_context(cr);
    cr->restore();
    return true;
  }
  double grow_;
  gint64 start_ = 0;
  guint tick_ = 0;
};

// Asks the pointer device for the modifiers as they are now. Without a realized window or a
// pointer the answer is false, an ordinary drop.
bool shiftHeld(Gtk::Widget& widget) {
  auto window = widget.get_window();
  if (!window) return false;
  auto seat = window->get_display()->get_default_seat();
  auto pointer = seat ? seat->get_pointer() : Glib::RefPtr<Gdk::Device>();
  if (!pointer) return false;
  int x, y;
  Gdk::ModifierType mask;
  window->get_device_position(pointer, x, y, mask);
  return (mask & Gdk::SHIFT_MASK) != 0;
}

}  // namespace

Gtk::Widget* makeDropOverlay() { return Gtk::manage(new DropOverlayView); }

ChatDropArea::ChatDropArea(Gtk::Widget& area, OnDrop onDrop, bool enabled)
    : area_(area), onDrop_(std::move(onDrop)), enabled_(enabled) {
  if (!enabled_) return;
  std::vector<Gtk::TargetEntry> targets{Gtk::TargetEntry("text/uri-list")};
  area_.drag_dest_set(targets, Gtk::DEST_DEFAULT_ALL, Gdk::ACTION_COPY);
  connections_.push_back(area_.signal_drag_motion().connect(
      [this](const Glib::RefPtr<Gdk::DragContext>&, int, int, guint) {
        // Motion arrives many times during a drag; setDragging() ignores repeats. Returning false
        // leaves the reply to the drag source to the default handling chosen above.
        setDragging(true);
        return false;
      },
      false));
  connections_.push_back(area_.signal_drag_leave().connect(
      [this](const Glib::RefPtr<Gdk::DragContext>&, guint) { setDragging(false); }));
  connections_.push_back(area_.signal_drag_data_received().connect(
      [this](const Glib::RefPtr<Gdk::DragContext>&, int, int, const Gtk::SelectionData& data, guint, guint) {
        std::vector<std::string> uris;
        for (const auto& u : data.get_uris()) uris.push_back(u);
        dropped(uris, shiftHeld(area_));
      }));
}

ChatDropArea::~ChatDropArea() {
  // The handlers capture this, so they must be gone before the members are.
  for (auto& c : connections_) c.disconnect();
  if (overlay_)
    if (auto* layer = OverlayLayer::of(area_)) layer->removeLayer(overlay_);
}

void ChatDropArea::setDragging(bool dragging) {
  // Acting only on a change keeps it to one overlay per drag, and lets both the leave signal and
  // dropped() end the same drag.
  if (dragging == dragging_ || !enabled_) return;
  dragging_ = dragging;
  auto* layer = OverlayLayer::of(area_);
  if (!layer) return;
  if (dragging_) {
    overlay_ = makeDropOverlay();
    Gtk::Widget* area = &area_;
    // The placement is worked out from the area's current position and size in the layer's
    // coordinates, so the overlay covers the area and not the whole layer.
    layer->addLayer(overlay_, [area, layer](const PlacementInput&) {
      int x = 0, y = 0;
      area->translate_coordinates(*layer, 0, 0, x, y);
      return Placed{x, y, area->get_allocated_width(), area->get_allocated_height()};
    }, &area_);
    // Input passes through the overlay to the area beneath, which has to keep receiving the drag.
    layer->set_overlay_pass_through(*overlay_, true);
    overlay_->show();
  } else if (overlay_) {
    layer->removeLayer(overlay_);
    overlay_ = nullptr;
  }
}

void ChatDropArea::dropped(const std::vector<std::string>& uris, bool shift) {
  setDragging(false);
  std::vector<std::string> paths;
  for (const auto& uri : uris) {
    // Null for anything that is not a local file URI; such entries are skipped and the rest of the
    // drop goes on.
    gchar* p = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!p) continue;
    std::string path(p);
    g_free(p);
    std::error_code ec;
    // The error_code form does not throw: a path that cannot be examined counts as not a directory
    // and is kept.
    if (path.empty() || std::filesystem::is_directory(path, ec)) continue;
    paths.push_back(std::move(path));
  }
  // A drop of nothing but folders or remote links ends here without calling the handler.
  if (paths.empty() || !onDrop_) return;
  onDrop_(std::move(paths), shift);
}

}  // namespace tolvek
