// The root overlay layer: one GtkOverlay whose base child is the current screen and whose other
// children (pop-ups, menus, dialogs with their scrim, toasts, banners) are placed by our own
// placement functions, so that flip-and-clamp rules hold exactly. Lookups from a layer child
// continue at the widget that opened it.
#pragma once

#include <gtkmm/overlay.h>

#include <functional>
#include <map>

namespace tolvek {

// The overlay's area and the child's preferred size, in window pixels.
struct PlacementInput {
  int areaWidth = 0, areaHeight = 0;
  int childWidth = 0, childHeight = 0;
};
struct Placed {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Placed&) const = default;
};
using Placement = std::function<Placed(const PlacementInput&)>;

namespace placement {
// The whole area (scrims, full-window views).
Placed fill(const PlacementInput& in);
// The child at its preferred size in the middle of the area, no larger than the area.
Placed centered(const PlacementInput& in);
// The child's top-left corner at (x, y), moved back inside the area where it would leave it.
Placement at(int x, int y);
}  // namespace placement

class OverlayLayer : public Gtk::Overlay {
 public:
  OverlayLayer();

  // Children are managed widgets (Gtk::manage); the layer destroys them when they leave.
  // Replaces the current screen (the old one is destroyed).
  void setBase(Gtk::Widget* screen);
  Gtk::Widget* base() { return get_child(); }

  // Adds a managed child above everything shown so far, placed by place; opener (when given)
  // is where provider lookups from inside it continue.
  void addLayer(Gtk::Widget* child, Placement place, Gtk::Widget* opener = nullptr);
  // Removes and destroys a layer child.
  void removeLayer(Gtk::Widget* child);
  size_t layerCount() const { return placements_.size(); }

  // The root layer that widget is shown in; nullptr outside one.
  static OverlayLayer* of(const Gtk::Widget& widget);

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool position(Gtk::Widget* child, Gdk::Rectangle& rect);
  std::map<Gtk::Widget*, Placement> placements_;
};

}  // namespace tolvek
