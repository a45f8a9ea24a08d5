/*
 * Builds the picker's contents from the emote pack, the recent glyphs and the emoji catalogue, and
 * computes where the panel goes. Nothing is cached: sections and enterPick work out their results
 * from the current query on each call, through emoteResults and emojiResults. The two position
 * functions do not depend on that state.
 */
#include "chat/emoji_picker_state.h"

#include <algorithm>

#include "base/text.h"
#include "core/emoji/emoji_catalog.h"
#include "l10n/app_localizations.h"

namespace tolvek {

std::string emojiCategoryName(const AppLocalizations& l10n, std::string_view id) {
  if (id == "smileys") return l10n.tr("Sorrisos e pessoas", "Smileys & people");
  if (id == "nature") return l10n.tr("Animais e natureza", "Animals & nature");
  if (id == "food") return l10n.tr("Comida", "Food & drink");
  if (id == "activities") return l10n.tr("Atividades", "Activities");
  if (id == "travel") return l10n.tr("Viagens", "Travel & places");
  if (id == "objects") return l10n.tr("Objetos", "Objects");
  if (id == "symbols") return l10n.tr("Símbolos", "Symbols");
  return l10n.tr("Bandeiras", "Flags");
}

EmojiPickerState::EmojiPickerState(std::vector<std::string> recent, EmotePack emotes)
    : recent_(std::move(recent)), emotes_(std::move(emotes)) {}

bool EmojiPickerState::queryActive() const { return !trim(query_).empty(); }

std::vector<Emote> EmojiPickerState::emoteResults() const {
  // Trimming comes first so that blanks at the ends do not turn into "_": " party cat " searches
  // for "party_cat". A blank query leaves an empty needle, which matches every emote, so callers
  // check queryActive first.
  const std::string needle = replaceAll(foldEmojiText(trim(query_)), " ", "_");
  std::vector<Emote> out;
  for (auto& e : emotes_.list()) {
    if (asciiLower(e.name).find(needle) != std::string::npos) out.push_back(std::move(e));
  }
  return out;
}

std::vector<const Emoji*> EmojiPickerState::emojiResults() const {
  if (!queryActive()) return {};
  return EmojiCatalog::instance().search(query_);
}

std::vector<EmojiPickerSection> EmojiPickerState::sections(const AppLocalizations& l10n) const {
  std::vector<EmojiPickerSection> out;
  if (queryActive()) {
    auto emotes = emoteResults();
    if (!emotes.empty()) out.push_back({"Emotes", std::move(emotes), {}});
    auto emoji = emojiResults();
    if (!emoji.empty()) {
      EmojiPickerSection s;
      for (const Emoji* e : emoji) s.glyphs.push_back(e->glyph);
      out.push_back(std::move(s));
    }
    return out;
  }
  if (!emotes_.isEmpty()) out.push_back({"Emotes", emotes_.list(), {}});
  if (!recent_.empty()) out.push_back({l10n.tr("Usados recentemente", "Recently used"), {}, recent_});
  for (const auto& category : EmojiCatalog::instance().categories()) {
    EmojiPickerSection s{emojiCategoryName(l10n, category.id), {}, {}};
    s.glyphs.reserve(category.emoji.size());
    for (const auto& e : category.emoji) s.glyphs.push_back(e.glyph);
    out.push_back(std::move(s));
  }
  return out;
}

std::optional<EmojiPick> EmojiPickerState::enterPick() const {
  if (!queryActive()) return std::nullopt;
  // Same order as in sections, so Enter takes the first cell on show.
  if (auto emotes = emoteResults(); !emotes.empty()) return EmojiPick::emote(emotes.front());
  if (auto emoji = emojiResults(); !emoji.empty()) return EmojiPick{emoji.front()->glyph};
  return std::nullopt;
}

PickerRect scaledAnchor(PickerRect anchor, double scale) {
  // A scale of zero or less would divide by zero or mirror the rectangle, so the anchor is left as
  // it is.
  if (scale == 1.0 || scale <= 0) return anchor;
  return {anchor.left / scale, anchor.top / scale, anchor.right / scale, anchor.bottom / scale};
}

std::pair<double, double> emojiPickerOrigin(PickerRect anchor, double width, double height) {
  constexpr double kMargin = 8, kGap = 4;
  double top = anchor.bottom + kGap;
  // In a window 600 high, an anchor with top 500 and bottom 530 gives 534; 534 + 380 passes 592,
  // so the panel moves up to 500 - 4 - 380 = 116.
  if (top + kEmojiPickerHeight > height - kMargin) top = anchor.top - kGap - kEmojiPickerHeight;
  // The inner max keeps the upper bound from dropping below 8, since std::clamp needs low <= high:
  // at height 300 the bound would be -88, and the panel sits at 8 instead.
  top = std::clamp(top, kMargin, std::max(kMargin, height - kEmojiPickerHeight - kMargin));
  double left = std::clamp(anchor.right - kEmojiPickerWidth, kMargin, std::max(kMargin, width - kEmojiPickerWidth - kMargin));
  return {left, top};
}

}  // namespace tolvek
