/*
 * Turns the typed query into at most four suggestions and gives each its inserted text and its
 * label. Emotes come before catalogue emoji, and emotes that start with the query before those
 * that merely contain it.
 */
#include "chat/emoji_candidates.h"

#include "base/text.h"
#include "core/emoji/emoji_catalog.h"

namespace tolvek {

namespace {
constexpr size_t kEmojiCandidates = 4;
}

std::string EmojiCandidate::insertion() const {
  if (emote) return ":" + emote->name + ": ";
  return emoji ? emoji->glyph + " " : std::string();
}

std::string EmojiCandidate::label() const {
  if (emote) return ":" + emote->name + ":";
  return emoji ? ":" + emoji->shortcode() + ":" : std::string();
}

std::vector<EmojiCandidate> emojiCandidates(std::string_view query, const EmotePack& pack) {
  const std::string q = asciiLower(query);
  std::vector<EmojiCandidate> out;
  std::vector<EmojiCandidate> inside;
  for (const auto& e : pack.list()) {
    std::string name = asciiLower(e.name);
    if (startsWith(name, q)) {
      out.push_back({nullptr, e});
    } else if (name.find(q) != std::string::npos) {
      inside.push_back({nullptr, e});
    }
  }
  out.insert(out.end(), inside.begin(), inside.end());
  // With four emotes found the catalogue is not asked, since nothing of it would survive the cut;
  // with three, one emoji still fits.
  if (out.size() < kEmojiCandidates) {
    for (const Emoji* e : EmojiCatalog::instance().suggest(query)) out.push_back({e, std::nullopt});
  }
  if (out.size() > kEmojiCandidates) out.resize(kEmojiCandidates);
  return out;
}

}  // namespace tolvek
