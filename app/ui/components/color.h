// Colour functions of the colour picker and the page themes: "#RRGGBB" parsing and formatting,
// WCAG 2 contrast, a readable text colour, HSV, and the picker's pointer and key steps. Colours
// are opaque 0xFFRRGGBB values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvek {

struct Hsv {
  double h = 0, s = 0, v = 0;  // hue in [0, 360), saturation and value in [0, 1]
  bool operator==(const Hsv&) const = default;
};

// "#RRGGBB" or "RRGGBB", blanks around ignored, digits in either case; none otherwise.
std::optional<uint32_t> parseHexColor(std::optional<std::string_view> text);
// "#" and the red, green and blue bytes as upper-case hex; alpha dropped.
std::string hexOfColor(uint32_t argb);

double relativeLuminance(uint32_t argb);
// (L1 + 0.05) / (L2 + 0.05), L1 the larger.
double contrastRatio(uint32_t a, uint32_t b);
inline constexpr uint32_t kReadableDark = 0xFF1E1F22;
// light when it contrasts with the background at least as well as the dark base, else the base.
uint32_t readableTextOn(uint32_t background, uint32_t light = 0xFFFFFFFF);
// The readable text on the colour still contrasts below 4.5.
bool lowContrast(uint32_t colour, uint32_t light = 0xFFFFFFFF);
// The colour mixed towards white in 1 % steps until it contrasts 4.5 with the raised surface.
uint32_t readableOnDark(uint32_t colour);

Hsv hsvOf(uint32_t argb);
uint32_t colourOf(const Hsv& hsv);
// The HSV form of a colour; a grey (saturation 0) keeps the current hue.
Hsv followColour(const Hsv& current, uint32_t colour);

// The shade area (220 x 120) and the hue bar (220 wide) under the pointer.
inline constexpr double kShadeWidth = 220, kShadeHeight = 120;
Hsv shadeAt(const Hsv& current, double x, double y);
Hsv hueAt(const Hsv& current, double x);
// Arrow keys: step 5 with Shift, else 1. The area moves saturation (Left/Right) and value
// (Up/Down) by 0.02 a step; the bar moves the hue by 2 degrees a step, wrapping.
enum class ArrowKey { left, right, up, down };
std::optional<Hsv> shadeKey(const Hsv& current, ArrowKey key, int step);
std::optional<Hsv> hueKey(const Hsv& current, ArrowKey key, int step);
// What screen readers read: "{S} %, {V} %" and "{H}°".
std::string shadeValueText(const Hsv& hsv);
std::string hueValueText(const Hsv& hsv);

// The hex field keeps "#", digits and a-f in either case.
bool hexFieldAccepts(char32_t c);

// What typing in the hex field reports to the owner: (value, valid), and whether the format
// error shows. Empty means the default, valid only when the default is offered.
struct TypedColour {
  std::optional<std::string> value{};
  bool valid = false;
  bool formatError = false;
  bool operator==(const TypedColour&) const = default;
};
TypedColour typedColour(std::string_view text, bool defaultOffered);

}  // namespace tolvek
