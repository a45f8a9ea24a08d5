// The holder of a scrollable widget that grows with its content (the composer's text view) up to a
// height cap and scrolls beyond it, as a scrolled window that propagates its child's natural height
// does; but the scrolled window is built only once the content first outgrows the cap. Until then
// the content is the holder's own child at its natural height, driven by the adjustments the
// scrolled window will take over, so that at the cap it already keeps its cursor in view. A scrolled
// window is two scrollbars with their parts, their windows and eight edge nodes: some sixty style
// computations on the way to the first frame of every screen with a composer, for content that
// mostly stays a line or two.
#pragma once

#include <gtkmm/adjustment.h>
#include <gtkmm/bin.h>

#include <memory>

namespace Gtk {
class ScrolledWindow;
}

namespace tolvek {

class GrowingScroller : public Gtk::Bin {
 public:
  // content: a widget with the scrollable interface, made by the caller and kept alive by it for
  // the holder's life; cap: the most height it takes before it scrolls, in pixels.
  GrowingScroller(Gtk::Widget& content, int cap);
  ~GrowingScroller() override;

  // The scrolled window around the content once the content has outgrown the cap; nullptr before.
  Gtk::ScrolledWindow* scroller() const { return scroller_.get(); }
  int cap() const { return cap_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void outgrow();

  Gtk::Widget& content_;
  int cap_;
  Glib::RefPtr<Gtk::Adjustment> hadjustment_, vadjustment_;
  std::unique_ptr<Gtk::ScrolledWindow> scroller_;
  mutable sigc::connection outgrowing_;
};

}  // namespace tolvek
