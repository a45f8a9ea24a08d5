/*
 * Turns a zoom key press into one of the fixed interface scales. UiScaleShortcutLogic reads the
 * current factor, uiScaleTarget picks the target for the key, and stepUiScale moves along the
 * table from the nearest step.
 */
#include "shell/ui_scale_steps.h"

#include <cmath>

namespace tolvek {

double nearestUiScale(double factor) {
  double best = 1.0;
  // 1.2 lies 0.1 from 1.1 but 0.05 from 1.25, so it gives 1.25.
  for (double step : kUiScaleSteps)
    if (std::abs(step - factor) < std::abs(best - factor)) best = step;
  return best;
}

double stepUiScale(int direction, double factor) {
  const double nearest = nearestUiScale(factor);
  int index = 0;
  // Exact comparison works because nearest is itself a value of the table.
  for (int i = 0; i < int(kUiScaleSteps.size()); ++i)
    if (kUiScaleSteps[i] == nearest) index = i;
  // At 1.5, index 5 + 1 gives 6, which is held at 5.
  int next = index + direction;
  if (next < 0) next = 0;
  if (next >= int(kUiScaleSteps.size())) next = int(kUiScaleSteps.size()) - 1;
  return kUiScaleSteps[next];
}

std::optional<double> uiScaleTarget(const KeyPress& press, double current) {
  if (AppKeys::matches(press, AppKeys::zoomIn())) return stepUiScale(+1, current);
  if (AppKeys::matches(press, AppKeys::zoomOut())) return stepUiScale(-1, current);
  if (AppKeys::matches(press, AppKeys::zoomReset())) return 1.0;
  return std::nullopt;
}

bool UiScaleShortcutLogic::handle(const KeyPress& press) const {
  const double current = current_();
  auto target = uiScaleTarget(press, current);
  if (!target) return false;
  if (*target != current) setter_(*target);
  return true;
}

}  // namespace tolvek
