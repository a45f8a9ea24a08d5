/*
 * Turns the rows of the emoji tables into categories, answers lookups over them and finds the ":"
 * query before a caret. The constructor fills the categories first, then builds a flat list of
 * pointers into them, with the shortcodes at the same indexes. Row words and queries pass through
 * the same folding, so accents and case do not matter in a match. Text found by emojiQueryAt suits
 * suggest, which ranks a few results, while search returns every emoji matching all words.
 */
#include "core/emoji/emoji_catalog.h"

#include <algorithm>

#include "base/regex.h"
#include "base/text.h"
#include "core/emoji/emoji_tables.h"

namespace tolvek {

namespace {
constexpr size_t kSuggestions = 4;
constexpr size_t kStrongEnough = 8;

// One row: "<glyph> <names>|<portuguese words>". Lines without a blank are no rows.
std::optional<Emoji> parseEmojiRow(std::string_view line) {
  line = trim(line);
  size_t blank = line.find(' ');
  if (line.empty() || blank == std::string_view::npos) return std::nullopt;
  Emoji e;
  e.glyph = std::string(line.substr(0, blank));
  std::string_view rest = line.substr(blank + 1);
  // Without a "|" the whole rest is names. The keywords take both halves with the bar turned into
  // a blank: "grinning face|rosto feliz" gives the names "grinning face" and the keywords
  // "grinning face rosto feliz".
  e.names = trimmed(rest.substr(0, rest.find('|')));
  e.keywords = foldEmojiText(replaceAll(rest, "|", " "));
  return e;
}

std::string underscored(std::string_view text) { return replaceAll(text, " ", "_"); }

// The last code point of a non-empty UTF-8 text.
std::string_view lastCodePoint(std::string_view text) {
  // Steps back over UTF-8 continuation bytes: for "é", bytes C3 A9, it moves from A9 to C3. An
  // empty text would wrap the index.
  size_t at = text.size() - 1;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return text.substr(at);
}
}  // namespace

std::string foldEmojiText(std::string_view text) {
  // The two tables pair letters by index and must stay equally long. They use 32-bit characters so
  // that one index is one letter, and lower-casing first lets them hold small letters only.
  static const std::u32string from = U"áàâãäéèêëíìîïóòôõöúùûüçñ";
  static const std::u32string to = U"aaaaaeeeeiiiiooooouuuucn";
  std::string lower = unicodeLower(text);
  std::string out;
  out.reserve(lower.size());
  for (char32_t cp : codePoints(lower)) {
    size_t at = cp < 0x80 ? std::u32string::npos : from.find(cp);
    appendUtf8(out, at == std::u32string::npos ? cp : to[at]);
  }
  return out;
}

std::string Emoji::shortcode() const {
  std::vector<std::string> words;
  for (auto& w : split(names, " ")) {
    if (!w.empty()) words.push_back(w);
  }
  // The cut to three words comes before the removal of characters, so a word of symbols still
  // takes a place: "a & b c" gives "a__b".
  if (words.size() > 3) words.resize(3);
  std::string joined = join(words, "_");
  std::string out;
  for (char c : joined) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') out += c;
  }
  return out;
}

EmojiCatalog::EmojiCatalog(const std::vector<std::pair<std::string_view, std::string_view>>& tables) {
  categories_.reserve(tables.size());
  for (const auto& [id, rows] : tables) {
    EmojiCategory category{std::string(id), {}};
    for (const auto& line : split(rows, "\n")) {
      if (auto e = parseEmojiRow(line)) category.emoji.push_back(std::move(*e));
    }
    categories_.push_back(std::move(category));
  }
  // Runs only once the categories are complete, because adding emoji later could move them and
  // leave these pointers dangling. Copying is disabled for the same reason.
  for (const auto& c : categories_) {
    for (const auto& e : c.emoji) {
      all_.push_back(&e);
      shortcodes_.push_back(e.shortcode());
    }
  }
}

const EmojiCatalog& EmojiCatalog::instance() {
  static const EmojiCatalog catalog([] {
    std::vector<std::pair<std::string_view, std::string_view>> tables;
    for (const auto& t : emojiTables()) tables.emplace_back(t.id, t.rows);
    return tables;
  }());
  return catalog;
}

std::vector<const Emoji*> EmojiCatalog::suggest(std::string_view query) const {
  const std::string t = replaceAll(foldEmojiText(trim(query)), "_", " ");
  // A query of "_" alone has become blank by now and would otherwise match almost anything.
  if (trim(t).empty()) return {};
  const std::string wordStart = " " + t;
  const std::string code = underscored(t);
  std::vector<const Emoji*> strong, weak;
  for (size_t i = 0; i < all_.size() && strong.size() < kStrongEnough; ++i) {
    const std::string& k = all_[i]->keywords;
    // Strong means the start of the keywords, of a later word or of the shortcode: "hea" finds
    // "red heart" through " hea".
    if (startsWith(k, t) || k.find(wordStart) != std::string::npos || startsWith(shortcodes_[i], code)) {
      strong.push_back(all_[i]);
    } else if (weak.size() < kSuggestions && k.find(t) != std::string::npos) {
      weak.push_back(all_[i]);
    }
  }
  std::vector<const Emoji*> out(strong.begin(), strong.begin() + std::min(strong.size(), kSuggestions));
  for (const Emoji* e : weak) {
    if (out.size() == kSuggestions) break;
    out.push_back(e);
  }
  return out;
}

std::vector<const Emoji*> EmojiCatalog::search(std::string_view query) const {
  std::vector<std::string> words;
  for (auto& w : split(replaceAll(replaceAll(foldEmojiText(trim(query)), "\t", " "), "\n", " "), " ")) {
    if (!trim(w).empty()) words.push_back(std::string(trim(w)));
  }
  std::vector<const Emoji*> out;
  if (words.empty()) return out;
  for (const Emoji* e : all_) {
    // Words may match in any order and inside longer words.
    bool every = std::all_of(words.begin(), words.end(),
                             [&](const std::string& w) { return e->keywords.find(w) != std::string::npos; });
    if (every) out.push_back(e);
  }
  return out;
}

std::optional<EmojiQuery> emojiQueryAt(std::string_view text, size_t caret) {
  if (caret > utf16Length(text)) return std::nullopt;
  std::string_view before = utf16Prefix(text, caret);
  size_t colon = before.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view query = before.substr(colon + 1);
  static const Regex queryPattern("^[a-zA-Z0-9_]+$");
  if (query.size() < 2 || !queryPattern.fullMatch(query)) return std::nullopt;
  // A letter, digit, "_" or ":" before the colon rules the query out, so neither "at 10:30" nor
  // "::ab" opens one.
  if (colon > 0) {
    static const Regex wordChar(R"([\p{L}\p{N}_:])");
    if (wordChar.fullMatch(lastCodePoint(before.substr(0, colon)))) return std::nullopt;
  }
  // The byte offset is converted to UTF-16 units: in "é :sm" the colon is at byte 3 but at
  // position 2.
  return EmojiQuery{utf16Length(before.substr(0, colon)), std::string(query)};
}

}  // namespace tolvek
