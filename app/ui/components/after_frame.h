// Work that must wait until the next frame has been painted: what a screen defers past its first
// frame (the rows beyond the viewport, the teardown of the screen it replaced). An idle callback
// alone does not wait for it: while the frame clock holds the next frame back to its pace, the
// main loop is idle and even a low-priority callback runs before the frame.
#pragma once

#include <glibmm/main.h>

#include <functional>

typedef struct _GdkFrameClock GdkFrameClock;

namespace Gtk {
class Widget;
}

namespace tolvek {

class AfterFrame {
 public:
  AfterFrame() = default;
  ~AfterFrame() { cancel(); }
  AfterFrame(const AfterFrame&) = delete;
  AfterFrame& operator=(const AfterFrame&) = delete;

  // Runs `then` once, at this idle priority, after the next frame of the widget's window has been
  // painted; after the current main loop turn when the widget is not on screen (no frame comes
  // then). Replaces what was waiting.
  void start(Gtk::Widget& widget, int priority, std::function<void()> then);
  void cancel();
  bool pending() const { return clock_ || idle_.connected(); }

 private:
  static void painted(GdkFrameClock* clock, void* self);
  void releaseClock();
  void schedule();

  GdkFrameClock* clock_ = nullptr;  // referenced while waiting for its paint
  unsigned long handler_ = 0;
  int priority_ = Glib::PRIORITY_DEFAULT_IDLE;
  std::function<void()> then_;
  sigc::connection idle_;
};

}  // namespace tolvek
