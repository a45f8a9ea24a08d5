// The ":" suggestions of the composer: the room's emotes first, then catalogue emoji.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/emote_pack.h"

namespace tolvek {

struct Emoji;

// Exactly one of emoji and emote is set.
struct EmojiCandidate {
  const Emoji* emoji = nullptr;  // from EmojiCatalog::instance(), which lives for the process
  std::optional<Emote> emote{};

  // What choosing it inserts: the glyph or ":name:", then one blank.
  std::string insertion() const;
  // ":" + shortcode + ":" for an emoji, ":" + name + ":" for an emote.
  std::string label() const;
};

// Up to 4: emotes whose lower-cased name starts with the query, then those that contain it, then
// EmojiCatalog::suggest.
std::vector<EmojiCandidate> emojiCandidates(std::string_view query, const EmotePack& pack);

}  // namespace tolvek
