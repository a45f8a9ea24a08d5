/*
 * Turns a packed ARGB colour into a fainter copy, CSS text or four fractions from 0 to 1.
 */
#include "ui/theme/palette.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tolvek::palette {

uint32_t withOpacity(uint32_t argb, double opacity) {
  const double a = double(argb >> 24) * opacity;
  // Half of 255 is 127.5 and rounds to 128; the clamp keeps an opacity above 1 within the byte.
  const uint32_t alpha = uint32_t(std::lround(std::clamp(a, 0.0, 255.0)));
  return (alpha << 24) | (argb & 0x00FFFFFF);
}

std::string css(uint32_t argb) {
  char out[48];
  std::snprintf(out, sizeof out, "rgba(%u,%u,%u,%.4g)", (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF,
                double(argb >> 24) / 255.0);
  return out;
}

Rgba rgba(uint32_t argb) {
  return {double((argb >> 16) & 0xFF) / 255.0, double((argb >> 8) & 0xFF) / 255.0, double(argb & 0xFF) / 255.0,
          double(argb >> 24) / 255.0};
}

}  // namespace tolvek::palette
