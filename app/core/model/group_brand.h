// The look of a group (state zentor.group.brand): theme colour, page theme and banner. Colour
// texts are kept as they come; whoever derives colours validates them.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"
#include "core/model/page_theme.h"

namespace tolvek {

struct GroupBrand {
  std::optional<std::string> themeColor{};
  std::optional<CommunityPageTheme> theme{};
  std::optional<std::string> bannerUrl{};

  // True when none of the three parts is set.
  bool isEmpty() const { return !themeColor && !theme && !bannerUrl; }

  // Any value: a non-object gives the empty brand; non-string colour or banner are dropped.
  // Throws FormatError for a malformed page theme (see CommunityPageTheme::fromJson).
  static GroupBrand fromJson(const Json& value);
  // Only the set keys: "theme_color", "theme", "banner_url".
  Json toJson() const;

  bool operator==(const GroupBrand&) const = default;
};

}  // namespace tolvek
