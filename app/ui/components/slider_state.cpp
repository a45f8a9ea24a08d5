/*
 * Converts between slider values and positions in unscaled units, and decides whether a slider row
 * fits on one line.
 */
#include "ui/components/slider_state.h"

#include <algorithm>
#include <cmath>

namespace tolvek {

double sliderT(const SliderRange& range, double value) {
  // An empty or reversed range puts the thumb at the start and avoids a division by zero.
  if (range.span() <= 0) return 0;
  return std::clamp((value - range.min) / range.span(), 0.0, 1.0);
}

double sliderValueAt(const SliderRange& range, double x, double width) {
  const double track = width - 2 * kSliderInset;
  const double t = track > 0 ? std::clamp((x - kSliderInset) / track, 0.0, 1.0) : 0.0;
  double v = range.min + t * range.span();
  // On 0 to 1 with a mark at 0.5, 0.515 becomes 0.5 and 0.53 stays.
  if (range.mark && std::fabs(v - *range.mark) < 0.02 * range.span()) v = *range.mark;
  return v;
}

bool sliderRowWide(double available, std::optional<double> labelWidth, double valueWidth) {
  return available >= labelWidth.value_or(96) + 20 + 96 + valueWidth;
}

}  // namespace tolvek
