#include "ui/components/growing_scroller.h"

#include <glibmm/main.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>

namespace tolvek {

GrowingScroller::GrowingScroller(Gtk::Widget& content, int cap)
    : content_(content), cap_(cap), hadjustment_(Gtk::Adjustment::create(0, 0, 0)),
      vadjustment_(Gtk::Adjustment::create(0, 0, 0)) {
  set_has_window(false);
  g_return_if_fail(GTK_IS_SCROLLABLE(content.gobj()));
  // The adjustments a scrolled window would hand its child: the content scrolls itself with them.
  g_object_set(content.gobj(), "hadjustment", hadjustment_->gobj(), "vadjustment", vadjustment_->gobj(), nullptr);
  add(content);
}

GrowingScroller::~GrowingScroller() {
  outgrowing_.disconnect();
  // The content belongs to the caller: it leaves the scrolled window before that goes.
  if (scroller_ && scroller_->get_child()) scroller_->remove();
}

Gtk::SizeRequestMode GrowingScroller::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_CONSTANT_SIZE; }

void GrowingScroller::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = 0;
  const Gtk::Widget* child = get_child();
  if (!child || !child->get_visible()) return;
  child->get_preferred_width(minimum, natural);
  // A scrolled window that never scrolls sideways asks for the content's minimum width only.
  if (!scroller_) natural = minimum;
}

void GrowingScroller::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = 0;
  const Gtk::Widget* child = get_child();
  if (!child || !child->get_visible()) return;
  child->get_preferred_height(minimum, natural);
  if (scroller_) return;
  // The content at its natural height, up to the cap; past the cap the scrolled window takes
  // over on the next turn of the main loop, and meanwhile the content scrolls at the cap.
  minimum = 0;
  if (natural > cap_ && !outgrowing_.connected())
    outgrowing_ = Glib::signal_idle().connect(
        [this] {
          const_cast<GrowingScroller*>(this)->outgrow();
          return false;
        },
        Glib::PRIORITY_HIGH_IDLE);
  natural = std::min(natural, cap_);
}

void GrowingScroller::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
  get_preferred_height_vfunc(minimum, natural);
}

void GrowingScroller::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

void GrowingScroller::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  if (Gtk::Widget* child = get_child(); child && child->get_visible()) child->size_allocate(allocation);
}

void GrowingScroller::outgrow() {
  outgrowing_.disconnect();
  if (scroller_ || get_child() != &content_) return;
  // The content moves into the scrolled window; a focused content keeps the focus.
  const bool focused = content_.has_focus();
  remove();
  scroller_ = std::make_unique<Gtk::ScrolledWindow>(hadjustment_, vadjustment_);
  scroller_->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller_->set_propagate_natural_height(true);
  scroller_->set_max_content_height(cap_);
  scroller_->add(content_);
  scroller_->show();
  add(*scroller_);
  if (focused) content_.grab_focus();
}

}  // namespace tolvek
