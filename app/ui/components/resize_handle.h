// ResizeHandle: the border between two panels that drags a panel's width. It takes 1 px of the
// row and draws the hairline; its pointer area is 12 px wide, centred on the line, with a resize
// cursor that points the way the width can still move. Resting on it for 150 ms (or dragging)
// draws the 3 px accent bar. A horizontal drag reports each movement in logical pixels; a
// double-click resets.
#pragma once

#include <gtkmm/gesturedrag.h>
#include <gtkmm/gesturemultipress.h>
#include <gtkmm/widget.h>

#include <functional>

#include "base/clock.h"

namespace tolvek {

class ResizeHandle : public Gtk::Widget {
 public:
  struct Callbacks {
    std::function<void(double)> onDrag{};  // movement, positive to the right
    std::function<void()> onDragEnd{};     // also on cancel
    std::function<void()> onReset{};       // double-click
  };
  ResizeHandle(Callbacks callbacks, bool atMinimum, bool atMaximum, bool growsLeftwards);
  ~ResizeHandle() override;
  // The owner passes the limits again as the width moves.
  void setLimits(bool atMinimum, bool atMaximum);
  bool hovered() const { return hovered_; }
  bool dragging() const { return dragging_; }

 private:
  void on_realize() override;
  void on_unrealize() override;
  void on_map() override;
  void on_unmap() override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_enter_notify_event(GdkEventCrossing* e) override;
  bool on_leave_notify_event(GdkEventCrossing* e) override;
  void updateCursor();
  void placeInputWindow();

  Callbacks callbacks_;
  bool atMin_, atMax_, growsLeft_;
  bool hovered_ = false, dragging_ = false;
  double lastOffset_ = 0;  // the pointer's last x on the screen
  Timer hoverTimer_;
  GdkWindow* input_ = nullptr;  // the 12 px pointer area, owned while realized
  Glib::RefPtr<Gtk::GestureDrag> drag_;
  Glib::RefPtr<Gtk::GestureMultiPress> doubleClick_;
};

}  // namespace tolvek
