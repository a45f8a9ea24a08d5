#include "chat/link_preview.h"

#include <algorithm>
#include <stdexcept>
#include <variant>

#include "base/text.h"
#include "core/client/deep_links.h"
#include "core/markdown/markdown_parser.h"

namespace tolvek {

namespace {

// A text the answer may leave out; any other type fails the answer.
std::optional<std::string> strictText(const Json& map, std::string_view key) {
  const Json* v = field(map, key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) throw std::invalid_argument("preview: " + std::string(key) + " is not a text");
  return std::string(sv(v->as_string()));
}

std::optional<int64_t> number(const Json& map, std::string_view key) {
  const Json* v = field(map, key);
  return v ? asTruncatedInt(*v) : std::nullopt;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}


struct LinkFinder {
  std::optional<std::string> result;

  void blocks(const std::vector<MdBlock>& list) {
    for (const MdBlock& b : list) {
      if (result) return;
      if (const auto* p = std::get_if<MdParagraph>(&b)) {
        inlines(p->children);
      } else if (const auto* h = std::get_if<MdHeading>(&b)) {
        inlines(h->children);
      } else if (const auto* q = std::get_if<MdQuote>(&b)) {
        blocks(q->blocks);
      } else if (const auto* l = std::get_if<MdList>(&b)) {
        listOf(*l);
      }
    }
  }
  void listOf(const MdList& l) {
    for (const MdListItem& item : l.items) {
      if (result) return;
      inlines(item.children);
      if (item.sublist && !result) listOf(*item.sublist);
    }
  }
  void inlines(const MdInlines& nodes) {
    for (const MdInline& n : nodes) {
      if (result) return;
      std::visit(
          [&](const auto& node) {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, MdLink>) {
              link(*node.uri);
            } else if constexpr (std::is_same_v<T, MdBold> || std::is_same_v<T, MdItalic> ||
                                 std::is_same_v<T, MdStrike> || std::is_same_v<T, MdSpoiler>) {
              inlines(node.children);
            }
          },
          static_cast<const MdInline::variant&>(n));
    }
  }
  void link(const MdUri& uri) {
    const std::string& text = uri.toString();
    if (auto handle = communityHandleFrom(text)) {
      result = "https://" + std::string(kServiceWebDomain) + "/c/" + *handle;
      return;
    }
    const std::string scheme = lower(uri.scheme());
    const std::string host = lower(uri.host());
    if (scheme != "http" && scheme != "https") return;
    if (host.empty() || host == kServiceWebDomain || endsWith(host, "." + std::string(kServiceWebDomain))) return;
    result = text;
  }
};

}  // namespace

std::optional<std::string> LinkEmbed::iframeSrc() const {
  if (kind != LinkEmbedKind::iframe) return std::nullopt;
  auto parsed = LinkUri::parse(src);
  if (!parsed || parsed->scheme != "https" || parsed->host.empty() || !navigationAllowed(src, navigate))
    return std::nullopt;
  return src;
}

std::optional<LinkEmbed> LinkEmbed::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Json* kind = field(value, "kind");
  const Json* src = field(value, "src");
  if (!kind || !kind->is_string() || !src || !src->is_string() || src->as_string().empty()) return std::nullopt;
  LinkEmbed e;
  const std::string_view k = sv(kind->as_string());
  if (k == "iframe") e.kind = LinkEmbedKind::iframe;
  else if (k == "video") e.kind = LinkEmbedKind::video;
  else if (k == "audio") e.kind = LinkEmbedKind::audio;
  else if (k == "image") e.kind = LinkEmbedKind::image;
  else return std::nullopt;
  e.src = std::string(sv(src->as_string()));
  e.width = number(value, "width");
  e.height = number(value, "height");
  e.providerName = strictText(value, "provider_name");
  e.providerIcon = strictText(value, "provider_icon");
  if (const Json* nav = field(value, "navigate"); nav && nav->is_array())
    for (const Json& item : nav->as_array())
      if (item.is_string() && !item.as_string().empty()) e.navigate.emplace_back(sv(item.as_string()));
  return e;
}

std::optional<TolvekCard> TolvekCard::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  if (optString(value, "kind") != std::optional<std::string>("community")) return std::nullopt;
  auto slug = optString(value, "slug");
  if (!slug) return std::nullopt;
  TolvekCard c;
  c.slug = *slug;
  c.id = number(value, "id").value_or(0);
  c.handle = optString(value, "handle").value_or(c.slug);
  c.name = optString(value, "name").value_or("");
  c.description = optString(value, "description").value_or("");
  c.isPublic = optString(value, "visibility") != std::optional<std::string>("private");
  c.avatarUrl = optString(value, "avatar_url");
  c.coverUrl = optString(value, "cover_url");
  c.themeColor = optString(value, "theme_color");
  if (const JsonObject* theme = optObject(value, "theme")) c.theme = *theme;
  c.memberCount = number(value, "member_count").value_or(0);
  c.postCount = number(value, "post_count").value_or(0);
  return c;
}

bool LinkPreview::playable() const {
  if (!embed) return false;
  if (embed->kind == LinkEmbedKind::iframe) return embed->iframeSrc().has_value();
  return embed->kind == LinkEmbedKind::video || embed->kind == LinkEmbedKind::audio;
}

LinkPreview LinkPreview::fromJson(const JsonObject& map) {
  const Json whole(map);
  LinkPreview p;
  if (const Json* media = field(whole, "media"); media && media->is_object()) p.image = strictText(*media, "image");
  p.url = strictText(whole, "url").value_or("");
  p.site = strictText(whole, "site");
  p.title = strictText(whole, "title");
  p.description = strictText(whole, "description");
  p.provider = strictText(whole, "provider");
  p.author = strictText(whole, "author");
  p.authorHandle = strictText(whole, "author_handle");
  if (const Json* embed = field(whole, "embed")) p.embed = LinkEmbed::fromJson(*embed);
  p.durationMs = number(whole, "duration_ms");
  p.width = number(whole, "width");
  p.height = number(whole, "height");
  const Json* loop = field(whole, "loop");
  p.loop = loop && loop->is_bool() && loop->as_bool();
  if (const Json* card = field(whole, "tolvek")) p.card = TolvekCard::fromJson(*card);
  strictText(whole, "image");
  strictText(whole, "video");
  return p;
}

std::optional<std::string> previewLinkOf(std::string_view text) {
  const MdDoc doc = parseMarkdown(text, kMarkdownMaxChars);
  LinkFinder finder;
  finder.blocks(doc.blocks);
  return finder.result;
}

bool navigationAllowed(std::string_view uri, const std::vector<std::string>& patterns) {
  auto parsed = LinkUri::parse(uri);
  if (!parsed || parsed->scheme != "https") return false;
  const std::string host = lower(parsed->host);
  for (const std::string& raw : patterns) {
    const std::string pattern = lower(raw);
    if (pattern.empty()) continue;
    if (pattern[0] == '.') {
      if (endsWith(host, pattern) || host == pattern.substr(1)) return true;
      continue;
    }
    const size_t slash = pattern.find('/');
    if (slash == std::string::npos) {
      if (host == pattern) return true;
      continue;
    }
    if (host == pattern.substr(0, slash) && parsed->path.rfind(raw.substr(slash), 0) == 0) return true;
  }
  return false;
}

}  // namespace tolvek
