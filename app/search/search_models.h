// The values of a message search: where it looks (SearchScope), what the user typed once parsed
// (SearchInput, parseSearchInput), what is sent (SearchRequest) and what comes back (SearchHit,
// SearchPage), and the snippet pieces that the result rows draw.
//
// The query syntax: free words plus operators "key:value", each in Portuguese or English:
// de/from, em/in, antes/before, depois/after, tem/has. An operator whose value does not read
// (an unknown kind, a date that is no date) and any other key stay free words, so a web address
// searches as typed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace tolvek {

// The member names are also the wire values.
enum class SearchScopeKind { room, group, dms, community };
enum class SearchOrder { recent, relevant };
enum class SearchStatus { idle, searching, results, empty, timeout, error };
enum class SearchHitKind { message, post, comment };

std::string_view wireName(SearchScopeKind kind);
std::string_view wireName(SearchOrder order);

struct SearchScope {
  SearchScopeKind kind = SearchScopeKind::dms;
  // A room id for room, the group's room id for group, the community slug for community.
  std::optional<std::string> id{};
  std::string label{};  // the chip's text; not part of equality

  std::string_view wire() const { return wireName(kind); }
  bool operator==(const SearchScope& o) const { return kind == o.kind && id == o.id; }
};

struct SearchInput {
  std::string text{};                    // the free words joined by single blanks
  std::optional<std::string> from{};     // as typed, case kept
  std::optional<std::string> channel{};  // without one leading "#"
  std::optional<int64_t> before{};       // local midnight of the day, ms since the epoch
  std::optional<int64_t> after{};
  std::optional<std::string> has{};      // "link", "image", "file" or "media"

  bool operator==(const SearchInput&) const = default;
};

SearchInput parseSearchInput(std::string_view text);
// Local midnight of a written date, "2026-01-31" or "31/01/2026"; month and day roll over as the
// calendar does ("2026-02-30" is 2 March). None for anything else.
std::optional<int64_t> parseSearchDate(std::string_view value);
// The kind a has: value names ("foto" is "image"), or none.
std::optional<std::string> searchHasKind(std::string_view value);

struct SearchRequest {
  SearchScope scope{};
  SearchInput input{};
  SearchOrder order = SearchOrder::recent;
  std::optional<std::string> from{};  // paging token; none for the first page
  std::optional<std::string> senderId{};
  std::optional<std::string> channelRoomId{};
};

// One result. Reading throws FormatError when a present field has the wrong JSON type.
struct SearchHit {
  SearchHitKind kind = SearchHitKind::message;
  std::string sender;
  int64_t ts = 0;
  std::string snippet;  // highlighted words between U+E000 and U+E001
  std::optional<std::string> eventId, roomId;
  std::optional<int64_t> postId, commentId;
  std::optional<std::string> title;

  // Unique per result: "c:<comment>", "p:<post>" or "m:<event>" (an absent value reads null).
  std::string key() const;
  static SearchHit fromJson(const JsonObject& map);
};

struct SearchPage {
  std::vector<SearchHit> hits;
  std::optional<std::string> next;

  // Throws FormatError when "results" is not a list, "next" not a text, or a hit is unreadable.
  static SearchPage fromJson(const JsonObject& map);
};

struct SnippetPiece {
  std::string text;
  bool highlighted = false;
  bool operator==(const SnippetPiece&) const = default;
};

std::vector<SnippetPiece> splitSnippet(std::string_view text);

}  // namespace tolvek
