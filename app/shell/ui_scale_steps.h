// The whole-interface zoom: its six steps, the step keys and the scaled layout size.
#pragma once

#include <array>
#include <functional>
#include <optional>

#include "shell/app_keys.h"

namespace tolvek {

inline constexpr std::array<double, 6> kUiScaleSteps = {0.8, 0.9, 1.0, 1.1, 1.25, 1.5};

// The step nearest to factor (ties keep the earlier best, starting from 1.0).
double nearestUiScale(double factor);
// One step up (+1) or down (-1) from the step nearest to factor, held within the steps.
double stepUiScale(int direction, double factor);
// The factor a key asks for, or none when it is not a zoom key. Zoom in is tried first, then
// zoom out, then reset.
std::optional<double> uiScaleTarget(const KeyPress& press, double current);

// What the zoom keys do: with a target the event is handled; the setter is called only when the
// target differs from the current factor.
class UiScaleShortcutLogic {
 public:
  UiScaleShortcutLogic(std::function<double()> current, std::function<void(double)> setter)
      : current_(std::move(current)), setter_(std::move(setter)) {}
  bool handle(const KeyPress& press) const;

 private:
  std::function<double()> current_;
  std::function<void(double)> setter_;
};

// A length in window pixels as the scaled content sees it (a 1120 px window at 1.25 lays out as
// 896), and the way back.
inline double toLogical(double windowPixels, double factor) { return windowPixels / factor; }
inline double toWindow(double logicalPixels, double factor) { return logicalPixels * factor; }

}  // namespace tolvek
