// The program's one stylesheet: the dark palette, the fonts and the text styles, the settings
// of the standard controls, with every length multiplied by the UI scale. Built as text so that
// it can be checked without a display; Theme applies it.
#pragma once

#include <string>

namespace tolvek {

// CSS classes of the text styles (a label takes one to look like that style).
namespace textstyle {
inline constexpr const char* kBodyLarge = "body-large";
inline constexpr const char* kBodyMedium = "body-medium";
inline constexpr const char* kBodySmall = "body-small";
inline constexpr const char* kLabelSmall = "label-small";
inline constexpr const char* kTitleMedium = "title-medium";
inline constexpr const char* kDialogTitle = "dialog-title";
inline constexpr const char* kDialogContent = "dialog-content";
inline constexpr const char* kFieldLabel = "field-label";
inline constexpr const char* kFieldHint = "field-hint";
inline constexpr const char* kFieldHelper = "field-helper";
inline constexpr const char* kFieldError = "field-error";
inline constexpr const char* kMuted = "muted";
inline constexpr const char* kMono = "mono";
// Icons of the icon font, drawn as text.
inline constexpr const char* kIcon = "icon";
}  // namespace textstyle

// CSS classes of the button kinds.
namespace buttonkind {
inline constexpr const char* kFilled = "filled";
inline constexpr const char* kOutlined = "outlined";
inline constexpr const char* kText = "text-kind";  // GTK gives every labelled button "text-button"
inline constexpr const char* kDanger = "danger";
inline constexpr const char* kIconButton = "icon-button";
}  // namespace buttonkind

// The family of all text, with the emoji fallback, and of code.
inline constexpr const char* kSansFamily = "Vimo";
inline constexpr const char* kEmojiFamily = "Noto Color Emoji";
inline constexpr const char* kMonoFamily = "Lilex";
inline constexpr double kDefaultTextSize = 14;
inline constexpr double kIconSize = 18;

// A length of the stylesheet: logical pixels times the scale, as CSS ("10.5px").
std::string cssLength(double logical, double scale);
std::string buildStylesheet(double scale);

}  // namespace tolvek
