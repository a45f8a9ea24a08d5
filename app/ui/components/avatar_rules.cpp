/*
 * Turns an id or a name into an avatar's colour, letter and sizes, without keeping state. The id
 * is hashed to a hue, which then passes through the HSV conversion with fixed saturation and
 * value, so ids differ in hue alone.
 */
#include "ui/components/avatar_rules.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <glib.h>
#include <pango/pango.h>

#include "base/text.h"

namespace tolvek {

double hueOf(std::string_view text) {
  uint32_t hash = 0x811C9DC5u;
  for (char16_t unit : toUtf16(text)) {
    // The xor has to precede the multiplication, or ids would change colour; unsigned overflow
    // wraps as the hash needs.
    hash ^= uint32_t(unit);
    hash *= 16777619u;
  }
  return double(hash % 360u);
}

uint32_t hsvColour(double hue, double saturation, double value) {
  const double c = value * saturation;
  const double h = std::fmod(hue, 360.0) / 60.0;
  const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  if (h < 1) r = c, g = x;
  else if (h < 2) r = x, g = c;
  else if (h < 3) g = c, b = x;
  else if (h < 4) g = x, b = c;
  else if (h < 5) r = x, b = c;
  else r = c, b = x;
  // Lifts the channels so that the largest equals value: hue 0 with 0.42 and 0.52 gives m = 0.3016
  // and 0xFF854D4D.
  const double m = value - c;
  auto byte = [m](double v) { return uint32_t(std::lround((v + m) * 255.0)); };
  return 0xFF000000u | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

uint32_t avatarColourOf(std::string_view id) { return hsvColour(hueOf(id), 0.42, 0.52); }

std::string initialOf(std::string_view text) {
  const std::string t(trim(text));
  if (t.empty()) return "?";
  // Pango knows where user-perceived characters end (emoji sequences, combining marks).
  const glong chars = g_utf8_strlen(t.data(), glong(t.size()));
  std::vector<PangoLogAttr> attrs(size_t(chars) + 1);
  pango_get_log_attrs(t.data(), int(t.size()), -1, pango_language_from_string("pt"), attrs.data(),
                      int(attrs.size()));
  // Starting at 1 takes one character at least; an e with a combining accent moves end to 2.
  glong end = 1;
  while (end < chars && !attrs[size_t(end)].is_cursor_position) ++end;
  const char* stop = g_utf8_offset_to_pointer(t.data(), end);
  gchar* upper = g_utf8_strup(t.data(), stop - t.data());
  std::string out(upper);
  g_free(upper);
  return out;
}

int avatarThumbSize(double size) { return size > 48 ? 192 : 96; }

double presenceDotSize(double size) {
  if (size >= 64) return 16;
  if (size >= 32) return 10;
  return 8;
}

double callStatusChipSize(double size) { return std::clamp(size / 4, 14.0, 24.0); }

}  // namespace tolvek
