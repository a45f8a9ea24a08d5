/*
 * Stateless colour arithmetic: hex text to colour and back, contrast between two colours, and
 * conversion to and from HSV. Contrast is built up from linear channels to luminance to a ratio,
 * and the readability functions compare that ratio. The pointer and key functions take the current
 * Hsv and return a changed copy, so the caller holds the state and can keep a hue that a grey
 * colour would lose.
 */
#include "ui/components/color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tolvek {

namespace {

std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes the sRGB curve for one channel, picked by shift: 16 red, 8 green, 0 blue. Very dark
// values use the straight part of the curve.
double channel(uint32_t argb, int shift) {
  const double c = double((argb >> shift) & 0xFF) / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Clamping comes before scaling, so a rounding error just outside [0, 1] cannot spill into the
// neighbouring byte.
uint32_t rgb(double r, double g, double b) {
  auto byte = [](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
  return 0xFF000000u | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

}  // namespace

std::optional<uint32_t> parseHexColor(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view s = trimmed(*text);
  // Only one "#" is dropped: "##12345" leaves six characters but fails at the second "#".
  if (!s.empty() && s.front() == '#') s.remove_prefix(1);
  if (s.size() != 6) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    const int d = hexDigit(c);
    if (d < 0) return std::nullopt;
    v = v << 4 | uint32_t(d);
  }
  return 0xFF000000u | v;
}

std::string hexOfColor(uint32_t argb) {
  // "#", six digits and the terminating null fill the 8 bytes exactly; the mask guarantees no
  // seventh digit.
  char out[8];
  std::snprintf(out, sizeof out, "#%06X", argb & 0xFFFFFFu);
  return out;
}

double relativeLuminance(uint32_t argb) {
  return 0.2126 * channel(argb, 16) + 0.7152 * channel(argb, 8) + 0.0722 * channel(argb, 0);
}

double contrastRatio(uint32_t a, uint32_t b) {
  const double la = relativeLuminance(a), lb = relativeLuminance(b);
  // Runs from 1 for equal luminances to 21 for white on black (1.05 / 0.05).
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

uint32_t readableTextOn(uint32_t background, uint32_t light) {
  return contrastRatio(light, background) >= contrastRatio(kReadableDark, background) ? light : kReadableDark;
}

// With white as the light text, this holds for middle luminances, roughly 0.18 to 0.24, where
// neither text reaches 4.5.
bool lowContrast(uint32_t colour, uint32_t light) { return contrastRatio(readableTextOn(colour, light), colour) < 4.5; }

uint32_t readableOnDark(uint32_t colour) {
  constexpr uint32_t kSurface = 0xFF313338;
  // Step 0 is the colour itself, so one that already contrasts enough is not mixed.
  for (int pct = 0; pct <= 100; ++pct) {
    const double t = pct / 100.0;
    auto mix = [&](int shift) { return (double((colour >> shift) & 0xFF) * (1 - t) + 255.0 * t) / 255.0; };
    const uint32_t c = rgb(mix(16), mix(8), mix(0));
    if (contrastRatio(c, kSurface) >= 4.5) return c;
  }
  return 0xFFFFFFFF;
}

Hsv hsvOf(uint32_t argb) {
  const double r = ((argb >> 16) & 0xFF) / 255.0, g = ((argb >> 8) & 0xFF) / 255.0, b = (argb & 0xFF) / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  Hsv out;
  out.v = mx;
  out.s = mx == 0 ? 0 : d / mx;
  // Greys have no hue, and dividing by d would fail.
  if (d == 0) out.h = 0;
  else if (mx == r) out.h = 60 * std::fmod((g - b) / d, 6.0);
  else if (mx == g) out.h = 60 * ((b - r) / d + 2);
  else out.h = 60 * ((r - g) / d + 4);
  // Only the red case can be negative: red 1, green 0, blue 0.5 gives -30, stored as 330.
  if (out.h < 0) out.h += 360;
  return out;
}

// c is the spread between the largest and smallest channel, x the middle one above the smallest,
// and m lifts all three. Hue 90 at full saturation and value has hp 1.5 and x 0.5, giving
// 0xFF80FF00.
uint32_t colourOf(const Hsv& hsv) {
  const double c = hsv.v * hsv.s, hp = std::fmod(hsv.h, 360.0) / 60.0;
  const double x = c * (1 - std::fabs(std::fmod(hp, 2.0) - 1)), m = hsv.v - c;
  double r = 0, g = 0, b = 0;
  if (hp < 1) r = c, g = x;
  else if (hp < 2) r = x, g = c;
  else if (hp < 3) g = c, b = x;
  else if (hp < 4) g = x, b = c;
  else if (hp < 5) r = x, b = c;
  else r = c, b = x;
  return rgb(r + m, g + m, b + m);
}

Hsv followColour(const Hsv& current, uint32_t colour) {
  Hsv next = hsvOf(colour);
  // hsvOf reports hue 0 for greys, which would throw the picker back to red.
  if (next.s == 0) next.h = current.h;
  return next;
}

Hsv shadeAt(const Hsv& current, double x, double y) {
  // y grows downwards while value grows upwards: (110, 30) gives saturation 0.5 and value 0.75.
  // Clamping covers drags beyond the edges.
  return {current.h, std::clamp(x / kShadeWidth, 0.0, 1.0), std::clamp(1 - y / kShadeHeight, 0.0, 1.0)};
}

Hsv hueAt(const Hsv& current, double x) {
  // Stops short of 360 to keep the hue in its half-open range.
  return {std::clamp(x / kShadeWidth * 360, 0.0, 359.999), current.s, current.v};
}

std::optional<Hsv> shadeKey(const Hsv& current, ArrowKey key, int step) {
  Hsv next = current;
  switch (key) {
    case ArrowKey::left: next.s = std::clamp(current.s - 0.02 * step, 0.0, 1.0); break;
    case ArrowKey::right: next.s = std::clamp(current.s + 0.02 * step, 0.0, 1.0); break;
    case ArrowKey::up: next.v = std::clamp(current.v + 0.02 * step, 0.0, 1.0); break;
    case ArrowKey::down: next.v = std::clamp(current.v - 0.02 * step, 0.0, 1.0); break;
  }
  return next;
}

std::optional<Hsv> hueKey(const Hsv& current, ArrowKey key, int step) {
  if (key != ArrowKey::left && key != ArrowKey::right) return std::nullopt;
  Hsv next = current;
  // fmod keeps the sign, so the next line corrects negatives: hue 4 moved left by step 5 is -6,
  // then 354.
  next.h = std::fmod(current.h + (key == ArrowKey::right ? 2.0 : -2.0) * step, 360.0);
  if (next.h < 0) next.h += 360;
  return next;
}

std::string shadeValueText(const Hsv& hsv) {
  return std::to_string(std::lround(hsv.s * 100)) + " %, " + std::to_string(std::lround(hsv.v * 100)) + " %";
}

std::string hueValueText(const Hsv& hsv) { return std::to_string(std::lround(hsv.h)) + "°"; }

bool hexFieldAccepts(char32_t c) {
  return c == '#' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

TypedColour typedColour(std::string_view text, bool defaultOffered) {
  const std::string_view t = trimmed(text);
  if (t.empty()) return {std::nullopt, defaultOffered, false};
  if (auto c = parseHexColor(t)) return {hexOfColor(*c), true, false};
  // Malformed text is still handed over, trimmed and marked invalid.
  return {std::string(t), false, true};
}

}  // namespace tolvek
