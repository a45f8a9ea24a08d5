/*
 * Converts between text and the values of a search, in both directions. parseSearchInput cuts the
 * typed query into tokens, reads the operators among them through parseSearchDate and
 * searchHasKind, and joins what is left into the free text. SearchPage::fromJson builds the hits
 * of an answer from JSON, where a field of the wrong type throws FormatError. splitSnippet cuts a
 * hit's snippet at its highlight marks for drawing. The functions keep no state between calls
 * apart from two constant regular expressions.
 */
#include "search/search_models.h"

#include <ctime>
#include <regex>

#include "base/text.h"

namespace tolvek {

std::string_view wireName(SearchScopeKind kind) {
  switch (kind) {
    case SearchScopeKind::room: return "room";
    case SearchScopeKind::group: return "group";
    case SearchScopeKind::dms: return "dms";
    case SearchScopeKind::community: return "community";
  }
  // Reached only by a value outside the enumerators, since each of the four returns above.
  return "dms";
}

std::string_view wireName(SearchOrder order) { return order == SearchOrder::relevant ? "relevant" : "recent"; }

namespace {

// Tokens separated by runs of white space (the ASCII blanks and the Unicode spaces a field may
// hold, as a regular expression's \s matches them).
std::vector<std::string> tokensOf(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  auto flush = [&] {
    if (!current.empty()) out.push_back(std::move(current));
    // A moved-from string has an unspecified value, so it is cleared before the next token is
    // collected.
    current.clear();
  };
  // Works on UTF-8 bytes. A multi-byte space is skipped whole when its full sequence is there;
  // other bytes are copied one by one, which leaves accented letters intact.
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      flush();
      ++i;
      continue;
    }
    // U+00A0 (C2 A0) and the spaces U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
      flush();
      i += 2;
      continue;
    }
    if ((c == 0xE2 || c == 0xE3) && i + 2 < text.size()) {
      const unsigned char b = static_cast<unsigned char>(text[i + 1]), d = static_cast<unsigned char>(text[i + 2]);
      // The last byte carries the low six bits of the code point, so E2 80 80 to E2 80 8A are
      // U+2000 to U+200A, and the bound 0x8A ends that run.
      const bool space = (c == 0xE2 && b == 0x80 && (d <= 0x8A || d == 0xA8 || d == 0xA9 || d == 0xAF)) ||
                         (c == 0xE2 && b == 0x81 && d == 0x9F) || (c == 0xE3 && b == 0x80 && d == 0x80);
      if (space) {
        flush();
        i += 3;
        continue;
      }
    }
    current.push_back(text[i]);
    ++i;
  }
  flush();
  return out;
}

int64_t localMidnight(int year, int month, int day) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0: 31 January 2026 becomes year 126, month 0,
  // day 31.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;  // mktime rolls month and day over as the calendar does
  tm.tm_mday = day;
  // A negative value lets mktime work out whether daylight saving time holds on that day; a fixed
  // 0 or 1 could shift the result by an hour.
  tm.tm_isdst = -1;
  return int64_t(std::mktime(&tm)) * 1000;
}

}  // namespace

std::optional<int64_t> parseSearchDate(std::string_view value) {
  static const std::regex kIso(R"(^(\d{4})-(\d{1,2})-(\d{1,2})$)");
  static const std::regex kDayFirst(R"(^(\d{1,2})/(\d{1,2})/(\d{4})$)");
  // The match results hold iterators into this string, so it has to be a named copy that lives as
  // long as m.
  const std::string text(value);
  std::smatch m;
  // The patterns admit at most four digits a group, so stoi cannot overflow. Ranges are not
  // checked: "2026-13-01" rolls over to 1 January 2027.
  if (std::regex_match(text, m, kIso)) return localMidnight(std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]));
  if (std::regex_match(text, m, kDayFirst)) return localMidnight(std::stoi(m[3]), std::stoi(m[2]), std::stoi(m[1]));
  return std::nullopt;
}

std::optional<std::string> searchHasKind(std::string_view value) {
  const std::string v = unicodeLower(value);
  if (v == "link" || v == "links") return "link";
  if (v == "imagem" || v == "image" || v == "foto" || v == "img") return "image";
  if (v == "arquivo" || v == "file") return "file";
  if (v == "midia" || v == "mídia" || v == "media") return "media";
  return std::nullopt;
}

SearchInput parseSearchInput(std::string_view text) {
  SearchInput out;
  std::vector<std::string> words;
  for (std::string& token : tokensOf(text)) {
    const size_t colon = token.find(':');
    // A colon at either end leaves no key or no value, so "de:" and ":x" stay free words.
    if (colon == std::string::npos || colon == 0 || colon == token.size() - 1) {
      words.push_back(std::move(token));
      continue;
    }
    // The split is at the first colon, which keeps a full user id whole: "de:@ana:server" gives
    // the key "de" and the value "@ana:server". Only the key is lowered.
    const std::string key = unicodeLower(std::string_view(token).substr(0, colon));
    // Copied out of the token, so the branches below can still move the whole token into the free
    // words when the value does not read.
    std::string value = token.substr(colon + 1);
    if (key == "de" || key == "from") {
      // A repeated operator overwrites the earlier one, so the last readable value counts.
      out.from = std::move(value);
    } else if (key == "em" || key == "in") {
      out.channel = value.starts_with('#') ? value.substr(1) : value;
    } else if (key == "antes" || key == "before") {
      if (auto day = parseSearchDate(value))
        out.before = day;
      else
        words.push_back(std::move(token));
    } else if (key == "depois" || key == "after") {
      if (auto day = parseSearchDate(value))
        out.after = day;
      else
        words.push_back(std::move(token));
    } else if (key == "tem" || key == "has") {
      if (auto kind = searchHasKind(value))
        out.has = std::move(kind);
      else
        words.push_back(std::move(token));
    } else {
      words.push_back(std::move(token));
    }
  }
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out.text += ' ';
    out.text += words[i];
  }
  return out;
}

std::string SearchHit::key() const {
  // Serves both text and number ids: if constexpr compiles just the branch that fits the type, as
  // to_string does not take a std::string.
  auto orNull = [](const auto& v) {
    if (!v) return std::string("null");
    if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, std::string>)
      return *v;
    else
      return std::to_string(*v);
  };
  // The prefix keeps the id spaces apart: comment 5 is "c:5" and post 5 is "p:5".
  switch (kind) {
    case SearchHitKind::comment: return "c:" + orNull(commentId);
    case SearchHitKind::post: return "p:" + orNull(postId);
    case SearchHitKind::message: break;
  }
  return "m:" + orNull(eventId);
}

namespace {

// A present field must have its type; absent and null read as none.
const Json* present(const JsonObject& map, std::string_view key) {
  auto it = map.find(key);
  if (it == map.end() || it->value().is_null()) return nullptr;
  // Points into the map, so the result must not outlive it.
  return &it->value();
}

std::optional<std::string> textField(const JsonObject& map, std::string_view key) {
  const Json* v = present(map, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) throw FormatError("search: \"" + std::string(key) + "\" is not a text");
  return std::string(v->as_string());
}

std::optional<int64_t> numberField(const JsonObject& map, std::string_view key) {
  const Json* v = present(map, key);
  if (!v) return std::nullopt;
  if (!v->is_number()) throw FormatError("search: \"" + std::string(key) + "\" is not a number");
  auto n = asTruncatedInt(*v);
  // A number that does not convert to an integer is an error of its own, kept apart from a wrong
  // type.
  if (!n) throw FormatError("search: \"" + std::string(key) + "\" is out of range");
  return n;
}

}  // namespace

SearchHit SearchHit::fromJson(const JsonObject& map) {
  SearchHit hit;
  const auto kind = textField(map, "kind");
  // An absent or unknown kind reads as a message and does not throw.
  hit.kind = kind == "post" ? SearchHitKind::post : kind == "comment" ? SearchHitKind::comment : SearchHitKind::message;
  auto sender = textField(map, "sender");
  // Read even when "sender" is present, so an "author" of the wrong type throws in either case.
  // "sender" wins when both are given.
  auto author = textField(map, "author");
  hit.sender = sender ? *sender : author.value_or("");
  hit.ts = numberField(map, "ts").value_or(0);
  hit.snippet = textField(map, "snippet").value_or("");
  hit.eventId = textField(map, "event_id");
  hit.roomId = textField(map, "room_id");
  hit.postId = numberField(map, "post_id");
  hit.commentId = numberField(map, "comment_id");
  hit.title = textField(map, "title");
  // Accepted and not kept, yet held to their types like the rest.
  textField(map, "msgtype");
  numberField(map, "community_id");
  return hit;
}

SearchPage SearchPage::fromJson(const JsonObject& map) {
  SearchPage page;
  if (const Json* results = present(map, "results")) {
    if (!results->is_array()) throw FormatError("search: \"results\" is not a list");
    for (const Json& entry : results->as_array()) {
      // Entries that are not objects are skipped, whereas an object with an unreadable field
      // throws and the whole page is lost. Absent "results" give an empty page.
      if (entry.is_object()) page.hits.push_back(SearchHit::fromJson(entry.as_object()));
    }
  }
  page.next = textField(map, "next");
  return page;
}

std::vector<SnippetPiece> splitSnippet(std::string_view text) {
  static constexpr std::string_view kOpen = "\xEE\x80\x80", kClose = "\xEE\x80\x81";  // U+E000, U+E001
  std::vector<SnippetPiece> out;
  // Each round takes the plain text before an opening mark and the highlighted text after it. "a",
  // U+E000, "b", U+E001, "c" gives "a" plain, "b" highlighted, then "c" plain in the second round.
  while (!text.empty()) {
    const size_t open = text.find(kOpen);
    if (open == std::string_view::npos) {
      out.push_back({std::string(text), false});
      break;
    }
    // Without this test a snippet that starts with a mark would begin with an empty plain piece.
    if (open > 0) out.push_back({std::string(text.substr(0, open)), false});
    text.remove_prefix(open + kOpen.size());
    const size_t close = text.find(kClose);
    if (close == std::string_view::npos) {
      // An opening mark that is never closed highlights the rest of the text.
      out.push_back({std::string(text), true});
      break;
    }
    out.push_back({std::string(text.substr(0, close)), true});
    text.remove_prefix(close + kClose.size());
  }
  return out;
}

}  // namespace tolvek
