/*
 * Settles display details as plain values: an invite code gets its dash, a text is cut at icon
 * placeholders, and a button's state flags become colours, opacity and cursor. Each function works
 * from its arguments alone and keeps no state.
 */
#include "shell/display_rules.h"

#include "base/text.h"

namespace tolvek {

namespace {
constexpr uint32_t kAccent = 0xFF8352F4, kDanger = 0xFFF23F43, kHover = 0x14FFFFFF;
constexpr uint32_t kText = 0xFFF2F3F5, kWhite = 0xFFFFFFFF;
}  // namespace

std::string prettyInviteCode(std::string_view code) {
  const std::vector<char32_t> cps = codePoints(code);
  if (cps.size() != 8) return std::string(code);
  std::string out;
  for (size_t i = 0; i < cps.size(); ++i) {
    if (i == 4) out += '-';
    appendUtf8(out, cps[i]);
  }
  return out;
}

std::vector<std::string> splitAtPlaceholder(std::string_view text) {
  std::string placeholder;
  appendUtf8(placeholder, kInlineIconPlaceholder);
  return split(text, placeholder);
}

IconBtnLook iconBtnLook(const IconBtnState& s) {
  IconBtnLook look;
  const bool interactive = s.enabled && s.hasAction;
  const bool hovered = s.hovered && interactive;
  // Danger is tested before active, so a button with both flags keeps the danger colour; hovering
  // lowers its alpha to 217, since 0.85 * 255 + 0.5 = 217.25 is truncated.
  if (s.danger)
    look.background = hovered ? (kDanger & 0x00FFFFFF) | (uint32_t(0.85 * 255 + 0.5) << 24) : kDanger;
  else if (s.active)
    look.background = kAccent;
  else if (hovered)
    look.background = kHover;
  look.icon = s.iconColour ? *s.iconColour : (s.active && !s.danger ? kWhite : kText);
  look.opacity = s.enabled ? 1.0 : 0.35;
  look.handCursor = interactive;
  return look;
}

}  // namespace tolvek
