// What the emoji picker shows and picks, apart from its widgets: the sections of the panel with
// and without a search query, the pick of Enter, the localised category names, and where the
// 340 by 380 panel goes next to its anchor.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/emote_pack.h"

namespace tolvek {

class AppLocalizations;
struct Emoji;

// The picker's result: a glyph, or ":" + emote name + ":".
struct EmojiPick {
  std::string text;
  static EmojiPick emote(const Emote& emote) { return EmojiPick{":" + emote.name + ":"}; }
  bool operator==(const EmojiPick&) const = default;
};

// "Sorrisos e pessoas" / "Smileys & people" and the rest; any unknown id is "Bandeiras" / "Flags".
std::string emojiCategoryName(const AppLocalizations& l10n, std::string_view categoryId);

struct EmojiPickerSection {
  std::string title;                 // empty: no header
  std::vector<Emote> emotes;         // an emote grid, or
  std::vector<std::string> glyphs;   // a glyph grid
};

class EmojiPickerState {
 public:
  EmojiPickerState(std::vector<std::string> recent, EmotePack emotes);

  void setQuery(std::string query) { query_ = std::move(query); }
  const std::string& query() const { return query_; }
  // A query counts once it is not blank.
  bool queryActive() const;

  // The emotes whose lower-cased name contains the folded query, blanks as "_".
  std::vector<Emote> emoteResults() const;
  // EmojiCatalog::search of the query (none without an active query).
  std::vector<const Emoji*> emojiResults() const;

  // The panel's sections: with a query the matching emotes under "Emotes" and then the matching
  // emoji without a header; without one the pack's emotes, the recent emoji and every catalogue
  // category, each under its header. Empty when a query matches nothing ("No emoji found").
  std::vector<EmojiPickerSection> sections(const AppLocalizations& l10n) const;
  // Enter in the search field: the first matching emote, else the first matching emoji; nothing
  // without an active query.
  std::optional<EmojiPick> enterPick() const;

 private:
  std::vector<std::string> recent_;
  EmotePack emotes_;
  std::string query_;
};

// A rectangle in logical window pixels.
struct PickerRect {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const PickerRect&) const = default;
};

inline constexpr double kEmojiPickerWidth = 340;
inline constexpr double kEmojiPickerHeight = 380;

// The anchor in the scaled layout: its edges divided by the UI scale when it is not 1.
PickerRect scaledAnchor(PickerRect anchor, double scale);
// The panel's top-left corner in a window of width x height (scaled layout): 4 below the anchor,
// or above it when it would pass height - 8; its right edge on the anchor's right; kept 8 from the
// window's edges where the window is large enough.
std::pair<double, double> emojiPickerOrigin(PickerRect anchor, double width, double height);

}  // namespace tolvek
