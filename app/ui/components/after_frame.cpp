/*
 * Chains two waits: the frame clock's after-paint signal, then an idle callback that runs the work
 * outside the paint. At most one wait is held at a time, and start() drops the earlier one first.
 */
#include "ui/components/after_frame.h"

#include <gtkmm/widget.h>

#include <utility>

namespace tolvek {

void AfterFrame::start(Gtk::Widget& widget, int priority, std::function<void()> then) {
  cancel();
  priority_ = priority;
  then_ = std::move(then);
  GdkFrameClock* clock = widget.get_mapped() ? gtk_widget_get_frame_clock(widget.gobj()) : nullptr;
  if (!clock) {
    schedule();
    return;
  }
  // The extra reference keeps the clock valid until releaseClock() disconnects the handler.
  clock_ = GDK_FRAME_CLOCK(g_object_ref(clock));
  handler_ = g_signal_connect(clock_, "after-paint", G_CALLBACK(&AfterFrame::painted), this);
  gdk_frame_clock_request_phase(clock_, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
}

void AfterFrame::cancel() {
  releaseClock();
  idle_.disconnect();
}

void AfterFrame::releaseClock() {
  if (!clock_) return;
  g_signal_handler_disconnect(clock_, handler_);
  g_object_unref(clock_);
  clock_ = nullptr;
  handler_ = 0;
}

void AfterFrame::painted(GdkFrameClock*, void* self) {
  auto* wait = static_cast<AfterFrame*>(self);
  wait->releaseClock();
  wait->schedule();
}

void AfterFrame::schedule() {
  idle_ = Glib::signal_idle().connect(
      [this] {
        // The work is moved out before it runs, so it may call start() again without overwriting
        // itself.
        std::function<void()> then = std::move(then_);
        then_ = nullptr;
        if (then) then();
        return false;
      },
      priority_);
}

}  // namespace tolvek
