// The colours of the one dark theme, as 32-bit ARGB, named by the role other code uses them for.
#pragma once

#include <cstdint>
#include <string>

namespace tolvek::palette {

inline constexpr uint32_t kAccent = 0xFF8352F4;
inline constexpr uint32_t kAccentLight = 0xFFB597F8;
inline constexpr uint32_t kAccentContainer = 0xFF453F5E;
inline constexpr uint32_t kOnAccentContainer = 0xFFE6DCFD;
inline constexpr uint32_t kDanger = 0xFFF23F43;
inline constexpr uint32_t kDangerContainer = 0xFF4A2B2F;
inline constexpr uint32_t kOnDangerContainer = 0xFFF9B4B6;
inline constexpr uint32_t kText = 0xFFF2F3F5;
inline constexpr uint32_t kMuted = 0xFF9CA3AE;
inline constexpr uint32_t kBase = 0xFF1E1F22;
inline constexpr uint32_t kPanel = 0xFF2B2D31;
inline constexpr uint32_t kRaised = 0xFF313338;
inline constexpr uint32_t kRaisedHigh = 0xFF3A3C43;
inline constexpr uint32_t kHighest = 0xFF44464E;
inline constexpr uint32_t kHairline = 0x12FFFFFF;
inline constexpr uint32_t kHover = 0x14FFFFFF;
inline constexpr uint32_t kFocus = 0x268352F4;
inline constexpr uint32_t kSelection = 0x598352F4;
inline constexpr uint32_t kOutlineBorder = 0x29FFFFFF;
inline constexpr uint32_t kScrollThumb = 0x26FFFFFF;
inline constexpr uint32_t kScrollThumbActive = 0x40FFFFFF;
inline constexpr uint32_t kOldBackground = 0xFF121212;
inline constexpr uint32_t kBlack = 0xFF000000;
inline constexpr uint32_t kWhite = 0xFFFFFFFF;
// Mention pills, in message bodies and in the composer alike: accent text on an accent tint.
inline constexpr uint32_t kMentionPillText = kAccentLight;
inline constexpr uint32_t kMentionPillTint = 0x3D8352F4;

// The colour with its alpha byte multiplied by opacity (muted grey at 50 % is the disabled colour).
uint32_t withOpacity(uint32_t argb, double opacity);
// "rgba(r,g,b,a)" for a stylesheet, the alpha as the byte's share of 255.
std::string css(uint32_t argb);

struct Rgba {
  double r, g, b, a;
};
Rgba rgba(uint32_t argb);

}  // namespace tolvek::palette
