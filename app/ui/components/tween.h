// Motion: tweens ticked by a widget's frame clock, with the durations and curves the interface
// uses. The curves are plain functions; Tween drives one value from a start to an end.
#pragma once

#include <gtkmm/widget.h>

#include <cstdint>
#include <functional>

namespace tolvek {

enum class Curve { linear, easeIn, easeOut, easeInOut, decelerate };

// The curve's value at t in [0, 1] (t outside is held at the ends).
double curveAt(Curve curve, double t);

struct Motion {
  int64_t durationMs;
  Curve curve;
};

namespace motion {
inline constexpr Motion kThemeChange{200, Curve::linear};
inline constexpr Motion kToastFade{120, Curve::easeOut};
inline constexpr Motion kHoverFade{100, Curve::linear};
inline constexpr Motion kPopoverFade{80, Curve::linear};
inline constexpr Motion kDialogFade{140, Curve::easeOut};
inline constexpr Motion kCardGrow{140, Curve::easeOut};
inline constexpr Motion kSwitchSlide{120, Curve::easeOut};
inline constexpr Motion kColourChange{120, Curve::linear};
inline constexpr Motion kScrollToNewest{150, Curve::easeOut};
inline constexpr Motion kReveal{200, Curve::easeOut};
inline constexpr Motion kCrossFade{220, Curve::easeInOut};
inline constexpr Motion kInsetChange{100, Curve::decelerate};
inline constexpr Motion kPictureFade{180, Curve::linear};
}  // namespace motion

// The value of a tween elapsedMs after its start.
double tweenValue(const Motion& motion, double from, double to, int64_t elapsedMs);

// Animates a value on widget's frame clock: onValue gets each frame's value, the last one being
// exactly `to`, then onDone runs. Destroying the Tween (or the widget) stops it.
class Tween {
 public:
  Tween() = default;
  ~Tween();
  Tween(const Tween&) = delete;
  Tween& operator=(const Tween&) = delete;

  void start(Gtk::Widget& widget, Motion motion, double from, double to, std::function<void(double)> onValue,
             std::function<void()> onDone = {});
  void stop();
  bool running() const { return tickId_ != 0; }

 private:
  gboolean tick(GdkFrameClock* clock);
  GtkWidget* widget_ = nullptr;  // cleared when the widget goes away
  guint tickId_ = 0;
  Motion motion_{0, Curve::linear};
  double from_ = 0, to_ = 0;
  int64_t startUs_ = -1;
  std::function<void(double)> onValue_;
  std::function<void()> onDone_;
};

}  // namespace tolvek
