// What the app's slider decides, without a display: the thumb's position, the value under the
// pointer with its snap to the mark, and when a SliderRow fits on one line.
#pragma once

#include <optional>

namespace tolvek {

struct SliderRange {
  double min = 0, max = 1;
  std::optional<double> mark{};
  double span() const { return max - min; }
};

// The usable track runs from 5 to width - 5.
inline constexpr double kSliderInset = 5, kSliderHeight = 20;

// (value - min) / span, limited to 0..1.
double sliderT(const SliderRange& range, double value);
// The value under x on a slider width wide; within 0.02 of the span of the mark it is the mark.
double sliderValueAt(const SliderRange& range, double x, double width);

// The one-line form needs (label width or 96) + 20 + 96 + value width.
bool sliderRowWide(double available, std::optional<double> labelWidth, double valueWidth = 56);

}  // namespace tolvek
