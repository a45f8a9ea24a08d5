// Cuts a message text for drawing: its mentions, its custom emotes, and whether it is nothing
// but a few emotes. Pure functions over the room's members and emote pack; each returns at once
// when the text cannot hold what it looks for.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/model/mention_tokens.h"

namespace tolvek {

class EmotePack;
class Room;

// The mentions of a received text: "@all" and "@here" (any case), "@" + the handle of any member
// of the room whatever their membership, and "#" + a slug of the directory.
std::vector<MentionSegment> mentionSegments(std::string_view text, const Room& room, const ChannelDirectory& channels);

struct EmoteText {
  std::string text;
  bool operator==(const EmoteText&) const = default;
};
struct EmoteRef {
  std::string name;
  std::string url;
  bool operator==(const EmoteRef&) const = default;
};
using EmoteSegment = std::variant<EmoteText, EmoteRef>;

// ":name:" for every name the pack holds exactly (case matters), not touching an ASCII letter,
// digit or "_" on either side.
std::vector<EmoteSegment> emoteSegments(std::string_view text, const EmotePack& pack);
// 1 to 3 when the trimmed text is that many known emotes and white space; 0 otherwise.
int emoteOnlyCount(std::string_view text, const EmotePack& pack);

}  // namespace tolvek
