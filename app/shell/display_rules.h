// Small decisions of the kit's display elements, without a display: the pretty form of an invite
// code, the pieces of a text with inline icons, and the look of an icon button in its states.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvek {

// A code of exactly 8 characters (code points) as "ABCD-EFGH"; any other length unchanged.
std::string prettyInviteCode(std::string_view code);

// The placeholder character (U+E000) that an inline icon takes the place of.
inline constexpr char32_t kInlineIconPlaceholder = 0xE000;
// The text cut at every placeholder: n placeholders give n + 1 pieces (some may be empty).
std::vector<std::string> splitAtPlaceholder(std::string_view text);

// An icon button's colours in one state.
struct IconBtnLook {
  std::optional<uint32_t> background{};  // ARGB of the rounded square, none when transparent
  uint32_t icon = 0;                   // ARGB of the glyph
  double opacity = 1;                  // of the whole button
  bool handCursor = false;
};
struct IconBtnState {
  bool active = false, danger = false, hovered = false, enabled = true, hasAction = false;
  std::optional<uint32_t> iconColour{};
};
IconBtnLook iconBtnLook(const IconBtnState& state);
// The glyph's size in a button of that size.
inline double iconBtnGlyphSize(double buttonSize) { return buttonSize * 0.53; }

}  // namespace tolvek
