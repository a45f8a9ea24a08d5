// Resolved mentions and the marker scheme of the composer: every resolved "@handle", "@all",
// "@here" or "#channel" becomes one U+FFFC marker in the text, with its MentionRef kept beside it
// in an ordered list (one ref per marker, in text order). Collapsing turns resolvable tokens of a
// plain text into markers; expanding turns markers back into their tokens. Positions count
// UTF-16 code units.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>


namespace tolvek {

class Regex;
class Room;

// "#" not after a letter, digit, "_", "&", "/" or "#", then letters, digits, "_" or "-" (group 1).
const Regex& channelToken();

// The marker character, U+FFFC, as UTF-8.
inline constexpr std::string_view kMentionMarker = "\xEF\xBF\xBC";

enum class MentionKind { all, here, user, channel };

// A channel of the room's group that "#" can name.
struct ChannelTarget {
  std::string roomId;
  std::string name;  // a group's general channel carries the group's general channel name
  bool voice = false;
  bool operator==(const ChannelTarget&) const = default;
};

struct MentionRef {
  std::optional<ChannelTarget> channel{};  // for the channel kind only
  MentionKind kind = MentionKind::user;
  std::string userId{};  // for the user kind only
  std::string text{};    // the token: "@" + handle, "#" + slug, "@all" or "@here"

  static const MentionRef& all();
  static const MentionRef& here();
  // kind channel, the target, text "#" + channelSlug(target.name).
  static MentionRef ofChannel(const ChannelTarget& target);
  static MentionRef ofUser(std::string userId, std::string text);

  bool operator==(const MentionRef&) const = default;
};

// A piece of a text cut for mentions: plain text or a resolved mention.
struct TextSegment {
  std::string text;
  bool operator==(const TextSegment&) const = default;
};
using MentionSegment = std::variant<TextSegment, MentionRef>;

// From a lower-case slug to its channel.
using ChannelDirectory = std::map<std::string, ChannelTarget, std::less<>>;
// A word (without its "@" or "#") to its reference, or none. An empty function stands for "no
// resolver".
using MentionResolver = std::function<std::optional<MentionRef>(std::string_view word)>;

// The name trimmed, each run of white space replaced by one "-"; letter case kept.
std::string channelSlug(std::string_view name);
// Keyed by the lower-cased slug; blank slugs are left out; the first target of a key keeps it.
ChannelDirectory channelDirectory(const std::vector<ChannelTarget>& targets);
// Looks the lower-cased word up in the directory; an empty function for an empty directory.
MentionResolver channelResolver(ChannelDirectory directory);
// "all"/the all-word and "here"/the here-word (any case) give the shared references; otherwise
// the first joined member of the room whose handle equals the word, ignoring case.
std::optional<MentionRef> mentionRefForWord(std::string_view word, const Room& room, std::string_view allWord,
                                            std::string_view hereWord);

// A "@word" or "#word" token of a text, with its resolution.
struct MentionToken {
  size_t start = 0;  // UTF-16 units
  size_t end = 0;
  size_t byteStart = 0;
  size_t byteEnd = 0;
  std::string word;  // without the sigil
  bool channel = false;
  std::optional<MentionRef> ref{};
};

// Every "@" token (user resolver) and, with a channel resolver and a "#" in the text, every "#"
// token (channel resolver), sorted by start.
std::vector<MentionToken> mentionTokens(std::string_view text, const MentionResolver& users,
                                        const MentionResolver& channels = {});

struct CollapsedMentions {
  std::string text;
  std::vector<MentionRef> refs;
  // For each collapsed token: where it began in the input, and the units it lost (length - 1).
  std::vector<std::pair<size_t, size_t>> ranges;

  // True when a collapse recorded at least one range.
  bool changed() const { return !ranges.empty(); }
  // A position of the input text in the collapsed text: a position at a token's start stays
  // before its marker; one inside or at the end of a token lands right after it.
  size_t mapOffset(size_t offset) const;
};

struct CollapseOptions {
  // Also collapse a token that ends the text (one the user may still be typing).
  bool atEnd = false;
  // Only tokens that start in [first, second).
  std::optional<std::pair<size_t, size_t>> range{};
};

// Collapses the resolvable tokens of text into markers; refs are the refs of the markers that
// text already holds, and the new refs are inserted among them in marker order.
CollapsedMentions collapseMentions(std::string_view text, const std::vector<MentionRef>& refs,
                                   const MentionResolver& users, const MentionResolver& channels = {},
                                   CollapseOptions options = {});

// The plain text: the n-th marker becomes the n-th ref's text (dropped when there is none).
std::string expandMentionMarkers(std::string_view text, const std::vector<MentionRef>& refs);

}  // namespace tolvek
