/*
 * Converts a group's brand between JSON and three optional parts, writing only those that are set.
 */
#include "core/model/group_brand.h"

namespace tolvek {

GroupBrand GroupBrand::fromJson(const Json& value) {
  GroupBrand b;
  if (!value.is_object()) return b;
  b.themeColor = optString(value, "theme_color");
  // An exception from the theme parser also loses the colour already read.
  if (const Json* t = field(value, "theme")) b.theme = CommunityPageTheme::fromJson(*t);
  b.bannerUrl = optString(value, "banner_url");
  return b;
}

Json GroupBrand::toJson() const {
  JsonObject o;
  if (themeColor) o["theme_color"] = *themeColor;
  if (theme) o["theme"] = theme->toJson();
  if (bannerUrl) o["banner_url"] = *bannerUrl;
  return o;
}

}  // namespace tolvek
