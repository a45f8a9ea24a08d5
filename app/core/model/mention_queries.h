// What the composer asks while the user types "@" or "#": the open query at the caret and the
// ranked candidates for it. Positions count UTF-16 code units.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/member.h"
#include "core/model/mention_tokens.h"

namespace tolvek {

class Room;

struct MentionQuery {
  size_t start = 0;   // the "@" or "#"
  std::string query;  // typed after it up to the caret; may be empty
  bool channel = false;
  bool operator==(const MentionQuery&) const = default;
};

// The last "@" before the caret followed only by letters, digits and "_", not directly after a
// letter, digit or "_".
std::optional<MentionQuery> mentionQueryAt(std::string_view text, size_t caret);
// The last "#" before the caret followed only by letters, digits, "_" and "-", not directly after
// a letter, digit, "_", "&", "/" or "#".
std::optional<MentionQuery> channelQueryAt(std::string_view text, size_t caret);

struct MentionCandidate {
  std::optional<ChannelTarget> channel{};
  MentionKind kind = MentionKind::user;
  std::optional<Member> member{};
  // What choosing it inserts: the shared all or here reference, "@" + handle for a member, the
  // channel's reference for a channel.
  MentionRef ref() const;
};

// Whether "@all" and "@here" may be offered to me: not in a direct room, and only with the power
// level the room asks for room-wide notifications.
bool canOfferGeneralMentions(const Room& room, std::string_view me);
// Up to 8: the general mentions the query prefixes (when allowed and not in a direct room), then
// joined members other than me whose handle or name starts with the query, handle hits first,
// each group by lower-cased name.
std::vector<MentionCandidate> mentionCandidates(std::string_view query, const Room& room, std::string_view allWord,
                                                bool canGeneral, std::string_view hereWord, std::string_view me);
// Up to 4 channels, in list order, whose name or slug, lower-cased, starts with the query.
std::vector<MentionCandidate> channelCandidates(std::string_view query, const std::vector<ChannelTarget>& targets);

}  // namespace tolvek
