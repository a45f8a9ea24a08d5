// What an avatar decides without drawing: the colour of an id, the initial of a name, the
// thumbnail size it asks for, and the sizes of its presence dot and call-status chip.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvek {

// The hue in degrees (a whole number 0..359): 32-bit FNV-1a over the text's UTF-16 code units,
// modulo 360. The same id gives the same colour everywhere.
double hueOf(std::string_view text);
// The opaque ARGB colour of the HSV triple.
uint32_t hsvColour(double hue, double saturation, double value);
// The colour an id draws in when no colour is given: hue of the id, saturation 0.42, value 0.52.
uint32_t avatarColourOf(std::string_view id);
// The trimmed text's first grapheme cluster, upper-cased; "?" for blank text.
std::string initialOf(std::string_view text);
// Thumbnails of 96 px serve avatars up to 48 px, 192 px those above.
int avatarThumbSize(double size);
// The presence dot of an avatar: 16 from 64 px, 10 from 32 px, else 8.
double presenceDotSize(double size);
// The call-status chip: a quarter of the size, within 14..24.
double callStatusChipSize(double size);

}  // namespace tolvek
