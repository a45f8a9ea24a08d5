// The page background of a group or community: a base colour, an optional gradient towards a
// second colour in one of four directions, and an optional secondary colour.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace tolvek {

enum class GradientDirection { vertical, horizontal, diagonal, diagonalInverted };

// "vertical", "horizontal", "diagonal", "diagonal_inverted".
std::string_view gradientDirectionWire(GradientDirection d);
std::optional<GradientDirection> parseGradientDirection(std::string_view wire);

// An argument of copyWith that can be left out, or given as a value or as none.
template <typename T>
using OptionalReplace = std::optional<std::optional<T>>;

struct CommunityPageTheme {
  std::string background{};
  std::optional<std::string> backgroundTo{};
  std::optional<GradientDirection> direction{};
  std::optional<std::string> secondary{};

  // True when both gradient fields are set.
  bool hasGradient() const { return backgroundTo && direction; }

  // "background", then "background_to" and "direction" only together, then "secondary".
  Json toJson() const;
  // The theme of any JSON value: none when it is not an object with a string "background".
  // Throws FormatError when "background_to", "direction" or "secondary" holds a non-string.
  static std::optional<CommunityPageTheme> fromJson(const Json& value);

  // background: a value replaces, none keeps. The others: left out keeps, given (even as none)
  // replaces.
  CommunityPageTheme copyWith(std::optional<std::string> background = std::nullopt,
                              OptionalReplace<std::string> backgroundTo = std::nullopt,
                              OptionalReplace<GradientDirection> direction = std::nullopt,
                              OptionalReplace<std::string> secondary = std::nullopt) const;

  bool operator==(const CommunityPageTheme&) const = default;
};

}  // namespace tolvek
