/*
 * Translates a page background to and from JSON and makes changed copies of it. The gradient
 * counts only as a pair: writing leaves out a lone colour or direction, and reading drops both
 * unless both are usable. A wrong type in an optional field throws, whereas an unknown direction
 * name only costs the gradient.
 */
#include "core/model/page_theme.h"

namespace tolvek {

std::string_view gradientDirectionWire(GradientDirection d) {
  switch (d) {
    case GradientDirection::vertical: return "vertical";
    case GradientDirection::horizontal: return "horizontal";
    case GradientDirection::diagonal: return "diagonal";
    case GradientDirection::diagonalInverted: return "diagonal_inverted";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "vertical";
}

std::optional<GradientDirection> parseGradientDirection(std::string_view wire) {
  if (wire == "vertical") return GradientDirection::vertical;
  if (wire == "horizontal") return GradientDirection::horizontal;
  if (wire == "diagonal") return GradientDirection::diagonal;
  if (wire == "diagonal_inverted") return GradientDirection::diagonalInverted;
  return std::nullopt;
}

Json CommunityPageTheme::toJson() const {
  JsonObject o;
  o["background"] = background;
  // Both optionals are dereferenced below, which is valid only because this test covers the two of
  // them.
  if (hasGradient()) {
    o["background_to"] = *backgroundTo;
    o["direction"] = gradientDirectionWire(*direction);
  }
  if (secondary) o["secondary"] = *secondary;
  return o;
}

namespace {
// A key that is absent or null gives none; a string gives itself; anything else is malformed.
std::optional<std::string> themeOptionalText(const Json& v, std::string_view key) {
  const Json* f = field(v, key);
  if (!f || f->is_null()) return std::nullopt;
  if (auto s = asString(*f)) return s;
  throw FormatError("tema com \"" + std::string(key) + "\" que não é texto");
}
}  // namespace

std::optional<CommunityPageTheme> CommunityPageTheme::fromJson(const Json& value) {
  auto background = optString(value, "background");
  // This comes before the other fields are read, so without a string background a malformed one
  // among them does not throw.
  if (!background) return std::nullopt;
  CommunityPageTheme t;
  t.background = std::move(*background);
  auto to = themeOptionalText(value, "background_to");
  auto directionName = themeOptionalText(value, "direction");
  std::optional<GradientDirection> direction;
  if (directionName) direction = parseGradientDirection(*directionName);
  // With "background_to" present and a direction of "radial", the parse gives none, so the colour
  // is dropped too and the theme stays plain.
  if (direction && to) {
    t.backgroundTo = std::move(to);
    t.direction = direction;
  }
  t.secondary = themeOptionalText(value, "secondary");
  return t;
}

CommunityPageTheme CommunityPageTheme::copyWith(std::optional<std::string> newBackground,
                                                OptionalReplace<std::string> newBackgroundTo,
                                                OptionalReplace<GradientDirection> newDirection,
                                                OptionalReplace<std::string> newSecondary) const {
  CommunityPageTheme t = *this;
  if (newBackground) t.background = std::move(*newBackground);
  // The outer optional says whether the argument was given, the inner one is the new value. A bare
  // std::nullopt therefore keeps the colour, while an empty std::optional<std::string> clears it.
  // Clearing only the colour leaves the direction set, but hasGradient() is then false and
  // toJson() writes neither.
  if (newBackgroundTo) t.backgroundTo = std::move(*newBackgroundTo);
  if (newDirection) t.direction = *newDirection;
  if (newSecondary) t.secondary = std::move(*newSecondary);
  return t;
}

}  // namespace tolvek
