/*
 * Turns elapsed time into an eased value and feeds it to a callback on a widget's frame clock.
 * start registers a tick callback, and tick measures the time since its first frame, passes it
 * through tweenValue and curveAt, and ends the run once the duration is over. A weak pointer to
 * the widget guards against its destruction during a run.
 */
#include "ui/components/tween.h"

#include <algorithm>
#include <cmath>

namespace tolvek {

namespace {

// The y of the cubic Bézier from (0,0) to (1,1) with control points (x1,y1), (x2,y2) at x.
double cubicBezier(double x1, double y1, double x2, double y2, double x) {
  auto bx = [&](double s) { return 3 * (1 - s) * (1 - s) * s * x1 + 3 * (1 - s) * s * s * x2 + s * s * s; };
  auto by = [&](double s) { return 3 * (1 - s) * (1 - s) * s * y1 + 3 * (1 - s) * s * s * y2 + s * s * s; };
  // Bisection for the s whose x matches; it relies on bx rising with s, which holds for x1 and x2
  // in [0, 1]. Forty halvings leave an interval of about 1e-12.
  double lo = 0, hi = 1;
  for (int i = 0; i < 40; ++i) {
    const double mid = (lo + hi) / 2;
    (bx(mid) < x ? lo : hi) = mid;
  }
  return by((lo + hi) / 2);
}

}  // namespace

double curveAt(Curve curve, double t) {
  t = std::clamp(t, 0.0, 1.0);
  if (t == 0.0 || t == 1.0) return t;
  switch (curve) {
    case Curve::linear: return t;
    case Curve::easeIn: return cubicBezier(0.42, 0, 1, 1, t);
    case Curve::easeOut: return cubicBezier(0, 0, 0.58, 1, t);
    case Curve::easeInOut: return cubicBezier(0.42, 0, 0.58, 1, t);
    case Curve::decelerate: return 1 - (1 - t) * (1 - t);
  }
  return t;
}

// A duration of zero or less yields the end value without dividing. Linear from 0.2 to 1 over 120
// ms gives 0.6 after 60 ms.
double tweenValue(const Motion& motion, double from, double to, int64_t elapsedMs) {
  const double t = motion.durationMs <= 0 ? 1.0 : double(elapsedMs) / double(motion.durationMs);
  if (t >= 1.0) return to;
  return from + (to - from) * curveAt(motion.curve, t);
}

Tween::~Tween() { stop(); }

// A restart drops the previous run without calling its onDone.
void Tween::start(Gtk::Widget& widget, Motion motion, double from, double to, std::function<void(double)> onValue,
                  std::function<void()> onDone) {
  stop();
  widget_ = widget.gobj();
  g_object_add_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
  motion_ = motion;
  from_ = from;
  to_ = to;
  startUs_ = -1;
  onValue_ = std::move(onValue);
  onDone_ = std::move(onDone);
  tickId_ = widget.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
    return tick(clock->gobj()) == G_SOURCE_CONTINUE;
  });
}

// If the widget has died, widget_ is already null and its tick callback went with it, leaving just
// the id to clear.
void Tween::stop() {
  if (widget_) {
    if (tickId_) gtk_widget_remove_tick_callback(widget_, tickId_);
    g_object_remove_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
  }
  tickId_ = 0;
  widget_ = nullptr;
}

gboolean Tween::tick(GdkFrameClock* clock) {
  const int64_t now = gdk_frame_clock_get_frame_time(clock);
  // Timing begins at the first frame, not at start, so a delay before it skips none of the motion.
  if (startUs_ < 0) startUs_ = now;
  const int64_t elapsedMs = (now - startUs_) / 1000;
  const double value = tweenValue(motion_, from_, to_, elapsedMs);
  const bool done = elapsedMs >= motion_.durationMs;
  if (onValue_) onValue_(value);
  if (!done) return G_SOURCE_CONTINUE;
  // The widget removes the callback itself when we answer "remove".
  tickId_ = 0;
  stop();
  // Moved into a local and run last, since onDone may destroy this Tween; no member is touched
  // afterwards.
  if (auto fn = std::move(onDone_)) fn();
  return G_SOURCE_REMOVE;
}

}  // namespace tolvek
