// The program's emoji catalogue: eight categories of emoji, each with English names and
// Portuguese and English search words, read from the generated tables on first use and kept for
// the life of the process. Suggestions for the composer's ":" queries and the picker's search.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvek {

// The search form of a text: lower case, and the 24 accented letters "áàâãäéèêëíìîïóòôõöúùûüçñ"
// replaced by their plain letters. Nothing else folds.
std::string foldEmojiText(std::string_view text);

struct Emoji {
  std::string glyph;
  std::string keywords;  // English names and Portuguese words, folded, one blank apart
  std::string names;     // the English names
  // The first three name words joined by "_", everything but a-z, 0-9 and "_" removed. A label,
  // not a key: several emoji share one.
  std::string shortcode() const;
};

struct EmojiCategory {
  std::string id;
  std::vector<Emoji> emoji;
};

class EmojiCatalog {
 public:
  // The process's catalogue, parsed from the generated tables on the first call.
  static const EmojiCatalog& instance();
  // A catalogue of the given (id, rows) tables, for tests.
  explicit EmojiCatalog(const std::vector<std::pair<std::string_view, std::string_view>>& tables);

  EmojiCatalog(const EmojiCatalog&) = delete;
  EmojiCatalog& operator=(const EmojiCatalog&) = delete;

  const std::vector<EmojiCategory>& categories() const { return categories_; }
  // Every emoji of every category, in category order.
  const std::vector<const Emoji*>& all() const { return all_; }

  // Up to 4 emoji for a ":" query: keyword and shortcode starts first, then matches inside words.
  std::vector<const Emoji*> suggest(std::string_view query) const;
  // Every emoji whose keywords contain each word of the folded query, in catalogue order; none
  // for a blank query.
  std::vector<const Emoji*> search(std::string_view query) const;

 private:
  std::vector<EmojiCategory> categories_;
  std::vector<const Emoji*> all_;
  std::vector<std::string> shortcodes_;  // parallel to all_
};

// An open ":" query at the caret: the colon's position and the text typed after it. Positions
// count UTF-16 code units.
struct EmojiQuery {
  size_t start = 0;
  std::string query;
  bool operator==(const EmojiQuery&) const = default;
};

// The open emoji query before the caret: the last ":" followed by at least two ASCII letters,
// digits or "_", not directly after a letter, digit, "_" or ":". None otherwise.
std::optional<EmojiQuery> emojiQueryAt(std::string_view text, size_t caret);

}  // namespace tolvek
