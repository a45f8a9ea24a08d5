/*
 * Finds the mention being typed at the caret and lists what could complete it. mentionQueryAt and
 * channelQueryAt share queryAt and differ in sigil and patterns; the query they return is what the
 * candidate functions match as a lower-cased prefix. A chosen candidate becomes a MentionRef
 * through ref().
 */
#include "core/model/mention_queries.h"

#include <algorithm>

#include "base/regex.h"
#include "base/text.h"
#include "core/model/room.h"

namespace tolvek {

namespace {
constexpr size_t kMentionCandidates = 8;
constexpr size_t kChannelCandidates = 4;

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte. text must not be empty, or
// size() - 1 wraps around.
std::string_view lastCodePoint(std::string_view text) {
  size_t at = text.size() - 1;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return text.substr(at);
}

// Only the last sigil before the caret is tried; when it fails, an earlier one is not considered.
// The search works in bytes and the result in UTF-16 units: in "é @an" with the caret at 5, the
// "@" is byte 3, but start is 2 and the query is "an".
std::optional<MentionQuery> queryAt(std::string_view text, size_t caret, char sigil, const Regex& queryPattern,
                                    const Regex& blockedBefore, bool channel) {
  if (caret > utf16Length(text)) return std::nullopt;
  std::string_view before = utf16Prefix(text, caret);
  size_t at = before.rfind(sigil);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view query = before.substr(at + 1);
  if (!queryPattern.fullMatch(query)) return std::nullopt;
  if (at > 0 && blockedBefore.fullMatch(lastCodePoint(before.substr(0, at)))) return std::nullopt;
  return MentionQuery{utf16Length(before.substr(0, at)), std::string(query), channel};
}
}  // namespace

std::optional<MentionQuery> mentionQueryAt(std::string_view text, size_t caret) {
  static const Regex query(R"([\p{L}\p{N}_]*)");
  static const Regex before(R"([\p{L}\p{N}_])");
  return queryAt(text, caret, '@', query, before, false);
}

std::optional<MentionQuery> channelQueryAt(std::string_view text, size_t caret) {
  static const Regex query(R"([\p{L}\p{N}_\-]*)");
  static const Regex before(R"([\p{L}\p{N}_&/#])");
  return queryAt(text, caret, '#', query, before, true);
}

MentionRef MentionCandidate::ref() const {
  switch (kind) {
    case MentionKind::all: return MentionRef::all();
    case MentionKind::here: return MentionRef::here();
    case MentionKind::channel: return MentionRef::ofChannel(channel.value_or(ChannelTarget{}));
    case MentionKind::user: break;
  }
  // A user candidate without a member gives an empty reference.
  return member ? MentionRef::ofUser(member->userId, "@" + member->handle()) : MentionRef{};
}

bool canOfferGeneralMentions(const Room& room, std::string_view me) {
  return !room.isDirect && room.canMentionRoom(me);
}

std::vector<MentionCandidate> mentionCandidates(std::string_view query, const Room& room, std::string_view allWord,
                                                bool canGeneral, std::string_view hereWord, std::string_view me) {
  const std::string q = unicodeLower(query);
  auto hit = [&](std::string_view name) { return startsWith(unicodeLower(name), q); };
  std::vector<MentionCandidate> out;
  if (canGeneral && !room.isDirect) {
    // The caller's word and the fixed "all" both count, but the entry is added once.
    if (hit(allWord) || hit("all")) out.push_back({std::nullopt, MentionKind::all, std::nullopt});
    if (hit(hereWord) || hit("here")) out.push_back({std::nullopt, MentionKind::here, std::nullopt});
  }
  struct Ranked {
    bool handleHit;
    std::string name;
    // Points into room.members, so a Member is copied only for the entries that make the final
    // list.
    const Member* member;
  };
  std::vector<Ranked> members;
  for (const auto& [id, m] : room.members) {
    if (m.membership != Membership::join || id == me) continue;
    bool handleHit = hit(m.handle());
    if (handleHit || hit(m.name())) members.push_back({handleHit, unicodeLower(m.name()), &m});
  }
  // Sorting comes before the cut to 8, so a handle hit late in the member list still beats name
  // hits found earlier.
  std::stable_sort(members.begin(), members.end(), [](const Ranked& a, const Ranked& b) {
    if (a.handleHit != b.handleHit) return a.handleHit;
    return a.name < b.name;
  });
  for (const auto& r : members) {
    if (out.size() >= kMentionCandidates) break;
    out.push_back({std::nullopt, MentionKind::user, *r.member});
  }
  return out;
}

std::vector<MentionCandidate> channelCandidates(std::string_view query, const std::vector<ChannelTarget>& targets) {
  const std::string q = unicodeLower(query);
  std::vector<MentionCandidate> out;
  for (const auto& t : targets) {
    if (out.size() >= kChannelCandidates) break;
    // The slug lets a name with blanks be found, since a "#" query cannot hold a blank: "sala-g"
    // finds "Sala Geral" through "Sala-Geral".
    if (startsWith(unicodeLower(trim(t.name)), q) || startsWith(unicodeLower(channelSlug(t.name)), q))
      out.push_back({t, MentionKind::channel, std::nullopt});
  }
  return out;
}

}  // namespace tolvek
