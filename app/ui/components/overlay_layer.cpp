/*
 * Stacks widgets over a base screen and decides where each one goes. Adding a layer stores its
 * placement function by widget pointer. When GtkOverlay asks for a child's rectangle, the layer
 * measures the child, passes area and size to that function and returns the result. Destroying a
 * child drops its entry, so the map holds the live layers.
 */
#include "ui/components/overlay_layer.h"

#include <algorithm>

#include "ui/components/providers.h"

namespace tolvek {

namespace placement {

Placed fill(const PlacementInput& in) { return {0, 0, in.areaWidth, in.areaHeight}; }

Placed centered(const PlacementInput& in) {
  const int w = std::min(in.childWidth, in.areaWidth);
  const int h = std::min(in.childHeight, in.areaHeight);
  return {(in.areaWidth - w) / 2, (in.areaHeight - h) / 2, w, h};
}

Placement at(int x, int y) {
  return [x, y](const PlacementInput& in) {
    // The size is capped first, so the upper clamp bound cannot fall below 0. In an area 800 wide,
    // a child 200 wide asked for at x = 700 lands at 600.
    const int w = std::min(in.childWidth, in.areaWidth);
    const int h = std::min(in.childHeight, in.areaHeight);
    return Placed{std::clamp(x, 0, in.areaWidth - w), std::clamp(y, 0, in.areaHeight - h), w, h};
  };
}

}  // namespace placement

OverlayLayer::OverlayLayer() {
  set_name("root-overlay");
  provide(*this, *this);
  // Connected with false to run before GtkOverlay's own handler, which would otherwise settle the
  // position by the child's alignment.
  signal_get_child_position().connect(sigc::mem_fun(*this, &OverlayLayer::position), false);
}

void OverlayLayer::setBase(Gtk::Widget* screen) {
  if (Gtk::Widget* old = get_child()) gtk_widget_destroy(old->gobj());
  if (screen) {
    add(*screen);
    screen->show();
  }
}

void OverlayLayer::addLayer(Gtk::Widget* child, Placement place, Gtk::Widget* opener) {
  if (opener) setOpener(*child, *opener);
  placements_[child] = std::move(place);
  // A layer child that closes itself (destroyed elsewhere) leaves no placement behind.
  g_signal_connect(child->gobj(), "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                     static_cast<OverlayLayer*>(self)->placements_.erase(Glib::wrap(w));
                   }), this);
  add_overlay(*child);
  child->show();
}

void OverlayLayer::removeLayer(Gtk::Widget* child) {
  // A widget that is not a current layer is left alone, so a second removal does nothing.
  if (!placements_.count(child)) return;
  gtk_widget_destroy(child->gobj());
}

// The root paints the window's base colour itself: the embedder's view under it paints black.
bool OverlayLayer::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  get_style_context()->render_background(cr, 0, 0, get_allocated_width(), get_allocated_height());
  return Gtk::Overlay::on_draw(cr);
}

OverlayLayer* OverlayLayer::of(const Gtk::Widget& widget) { return maybeLookup<OverlayLayer>(widget); }

bool OverlayLayer::position(Gtk::Widget* child, Gdk::Rectangle& rect) {
  auto it = placements_.find(child);
  if (it == placements_.end()) return false;
  PlacementInput in;
  in.areaWidth = get_allocated_width();
  in.areaHeight = get_allocated_height();
  int minimum = 0, natural = 0;
  child->get_preferred_width(minimum, natural);
  // The height is asked for at the capped width, so text that must wrap in a narrow area gets its
  // taller height. The height itself is left uncapped for the placement function to limit.
  in.childWidth = std::min(natural, in.areaWidth);
  child->get_preferred_height_for_width(in.childWidth, minimum, natural);
  in.childHeight = natural;
  const Placed p = it->second(in);
  rect.set_x(p.x);
  rect.set_y(p.y);
  rect.set_width(p.width);
  rect.set_height(p.height);
  return true;
}

}  // namespace tolvek
