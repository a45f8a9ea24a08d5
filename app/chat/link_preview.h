// The description of a linked page as the homeserver's preview endpoint answers it: the page's
// texts, an image on the server's preview-media proxy, media a player may embed, or the card of
// one of the service's communities. Reading is strict: a value of the wrong JSON type anywhere
// the reader looks makes the whole answer no preview.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace tolvek {

enum class LinkEmbedKind { iframe, video, audio, image };

struct LinkEmbed {
  LinkEmbedKind kind = LinkEmbedKind::image;
  std::string src;  // never empty
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  std::optional<std::string> providerName;
  std::optional<std::string> providerIcon;
  std::vector<std::string> navigate;  // the sites the embedded player may show

  // For an iframe: src when it is an https address with a host that navigate permits.
  std::optional<std::string> iframeSrc() const;

  // None unless a map with a known "kind" and a non-empty "src"; throws on a wrong type.
  static std::optional<LinkEmbed> fromJson(const Json& value);
};

struct TolvekCard {
  int64_t id = 0;
  std::string slug;
  std::string handle;
  std::string name;
  std::string description;
  bool isPublic = true;
  std::optional<std::string> avatarUrl;
  std::optional<std::string> coverUrl;
  std::optional<std::string> themeColor;
  std::optional<JsonObject> theme;
  int64_t memberCount = 0;
  int64_t postCount = 0;

  // None unless a map with "kind" "community" and a text "slug".
  static std::optional<TolvekCard> fromJson(const Json& value);
};

struct LinkPreview {
  std::string url;
  std::optional<std::string> site, title, description, provider, author, authorHandle;
  std::optional<LinkEmbed> embed;
  std::optional<int64_t> durationMs, width, height;
  bool loop = false;
  std::optional<std::string> image;  // a path on the preview-media proxy
  std::optional<TolvekCard> card;

  bool playable() const;
  // Throws std::invalid_argument when a value has the wrong type.
  static LinkPreview fromJson(const JsonObject& map);
};

// The link of a message text to preview: the first web link in reading order outside code, not
// to the service's own site; a community link gives the community's web page.
std::optional<std::string> previewLinkOf(std::string_view text);

// Whether an embedded player may show uri: https, and a host (and path) one of patterns names.
bool navigationAllowed(std::string_view uri, const std::vector<std::string>& patterns);

}  // namespace tolvek
