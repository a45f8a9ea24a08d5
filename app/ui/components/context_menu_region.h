// ContextMenuRegion: reports secondary-button (right) clicks on its child, with the pointer's
// global position, so that its owner can open a context menu there. Regions nest: one press
// reaches only the deepest region that sees it, so a right click opens exactly one menu. A
// region without a callback hides presses from the regions around it. Clicks still reach the
// child as usual.
#pragma once

#include <gtkmm/eventbox.h>
#include <gtkmm/gesturedrag.h>

#include <functional>
#include <optional>

#include "ui/components/popover_placement.h"

namespace tolvek {

// True for a mouse press whose pressed buttons are exactly the secondary one. heldBefore is the
// event's modifier state (the buttons held before this press).
bool isContextGesture(bool fromMouse, unsigned button, unsigned heldBefore);

class ContextMenuRegion : public Gtk::EventBox {
 public:
  using Callback = std::function<void(Point globalPosition)>;
  // onRelease: report when the button is released (at the press position) instead of at the press.
  ContextMenuRegion(Gtk::Widget& child, Callback callback, bool onRelease = false);
  ~ContextMenuRegion() override;
  void setCallback(Callback callback) { callback_ = std::move(callback); }

 protected:
  // A region whose subclass adds the child itself (a widget that is its own region).
  explicit ContextMenuRegion(Callback callback, bool onRelease = false);

 private:
  void pressed(const GdkEvent* event, double x, double y);
  void released(const GdkEvent* event);
  static void settleClaim(gpointer);
  Callback callback_;
  bool onRelease_;
  Glib::RefPtr<Gtk::GestureDrag> press_;  // press to release, however far the pointer moves
  struct Waiting {
    GdkDevice* device;
    Point at;
  };
  std::optional<Waiting> waiting_;
  guint afterFrame_ = 0;
};

}  // namespace tolvek
