/*
 * Finds "@" and "#" tokens in a text, resolves them to references and converts between tokens and
 * markers. findTokens supplies the tokens to both mentionTokens, which only reports them, and
 * collapseMentions, which replaces the resolvable ones. Text and refs belong together: the n-th
 * marker stands for the n-th ref, so a change to one needs the matching change to the other. Byte
 * offsets are used for cutting and UTF-16 units for positions handed to callers.
 */
#include "core/model/mention_tokens.h"

#include <algorithm>

#include "base/regex.h"
#include "base/text.h"
#include "core/model/mentions.h"
#include "core/model/room.h"

namespace tolvek {

namespace {
// UTF-16 positions of byte offsets, walked forward once.
class Utf16Cursor {
 public:
  explicit Utf16Cursor(std::string_view text) : text_(text) {}
  // Counts only the stretch since the last call, so ascending offsets cost one pass over the text;
  // a smaller offset starts again from zero. In "é @an", byte 3 gives 2 and byte 6 then gives 5.
  size_t at(size_t byte) {
    if (byte < byte_) byte_ = units_ = 0;
    units_ += utf16Length(text_.substr(byte_, byte - byte_));
    byte_ = byte;
    return units_;
  }

 private:
  std::string_view text_;
  size_t byte_ = 0, units_ = 0;
};

// The tokens of text, unresolved, sorted by start.
std::vector<MentionToken> findTokens(std::string_view text, bool withChannels) {
  std::vector<MentionToken> out;
  Utf16Cursor cursor(text);
  auto add = [&](const Regex& re, bool channel) {
    for (const auto& m : re.findAll(text)) {
      MentionToken t;
      t.byteStart = m.begin();
      t.byteEnd = m.end();
      t.word = m.str(1);
      t.channel = channel;
      out.push_back(std::move(t));
    }
  };
  if (text.find('@') != std::string_view::npos) add(mentionToken(), false);
  if (withChannels && text.find('#') != std::string_view::npos) add(channelToken(), true);
  // The "#" tokens were appended after all "@" tokens. Text order is needed by the cursor below
  // and by collapseMentions, which copies the text from left to right.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.byteStart < b.byteStart; });
  for (auto& t : out) {
    t.start = cursor.at(t.byteStart);
    t.end = cursor.at(t.byteEnd);
  }
  return out;
}

size_t markersIn(std::string_view text) {
  size_t n = 0;
  // 3 is the marker's length in UTF-8 bytes.
  for (size_t at = text.find(kMentionMarker); at != std::string_view::npos; at = text.find(kMentionMarker, at + 3)) ++n;
  return n;
}
}  // namespace

const Regex& channelToken() {
  static const Regex re(R"((?<![\p{L}\p{N}_&/#])#([\p{L}\p{N}_\-]+))");
  return re;
}

const MentionRef& MentionRef::all() {
  static const MentionRef ref{std::nullopt, MentionKind::all, "", "@all"};
  return ref;
}

const MentionRef& MentionRef::here() {
  static const MentionRef ref{std::nullopt, MentionKind::here, "", "@here"};
  return ref;
}

MentionRef MentionRef::ofChannel(const ChannelTarget& target) {
  return MentionRef{target, MentionKind::channel, "", "#" + channelSlug(target.name)};
}

MentionRef MentionRef::ofUser(std::string userId, std::string text) {
  return MentionRef{std::nullopt, MentionKind::user, std::move(userId), std::move(text)};
}

std::string channelSlug(std::string_view name) {
  // UnicodeClasses is meant to let \s take blanks beyond ASCII as well.
  static const Regex blanks(R"(\s+)", Regex::UnicodeClasses);
  return blanks.replaceAll(trim(name), "-");
}

ChannelDirectory channelDirectory(const std::vector<ChannelTarget>& targets) {
  ChannelDirectory out;
  for (const auto& t : targets) {
    std::string key = unicodeLower(channelSlug(t.name));
    // emplace leaves an existing key alone, so of "Geral" and "geral" the one listed first stays.
    if (!key.empty()) out.emplace(std::move(key), t);
  }
  return out;
}

MentionResolver channelResolver(ChannelDirectory directory) {
  // The empty function also switches off the search for "#" tokens in mentionTokens and
  // collapseMentions, which test the resolver before scanning.
  if (directory.empty()) return {};
  return [directory = std::move(directory)](std::string_view word) -> std::optional<MentionRef> {
    auto it = directory.find(unicodeLower(word));
    if (it == directory.end()) return std::nullopt;
    return MentionRef::ofChannel(it->second);
  };
}

std::optional<MentionRef> mentionRefForWord(std::string_view word, const Room& room, std::string_view allWord,
                                            std::string_view hereWord) {
  const std::string w = unicodeLower(word);
  // The general words are tested before the members, so a member whose handle is "all" or "here"
  // cannot be reached by that word.
  if (w == "all" || w == unicodeLower(allWord)) return MentionRef::all();
  if (w == "here" || w == unicodeLower(hereWord)) return MentionRef::here();
  for (const auto& [id, member] : room.members) {
    if (member.membership != Membership::join) continue;
    std::string handle = member.handle();
    if (unicodeLower(handle) == w) return MentionRef::ofUser(id, "@" + handle);
  }
  return std::nullopt;
}

std::vector<MentionToken> mentionTokens(std::string_view text, const MentionResolver& users,
                                        const MentionResolver& channels) {
  auto tokens = findTokens(text, bool(channels));
  for (auto& t : tokens) {
    const MentionResolver& resolve = t.channel ? channels : users;
    // A token that finds no reference stays in the list with an empty ref.
    if (resolve) t.ref = resolve(t.word);
  }
  return tokens;
}

// Each range is compared with the input offset, while the reductions add up in out. For "oi @ana,
// tudo" the range is (3, 3): offset 3 stays 3, offset 5 loses 5 - 3 - 1 = 1 and offset 7 loses 3,
// so both land on 4, right after the marker.
size_t CollapsedMentions::mapOffset(size_t offset) const {
  size_t out = offset;
  for (const auto& [start, removed] : ranges) {
    if (offset > start + removed) {
      out -= removed;
    } else if (offset > start) {
      out -= offset - start - 1;
    }
  }
  return out;
}

CollapsedMentions collapseMentions(std::string_view text, const std::vector<MentionRef>& refs,
                                   const MentionResolver& users, const MentionResolver& channels,
                                   CollapseOptions options) {
  const bool hasAt = text.find('@') != std::string_view::npos;
  const bool hasHash = channels && text.find('#') != std::string_view::npos;
  // Starts as the unchanged input, which is the result of both early returns.
  CollapsedMentions out{std::string(text), refs, {}};
  if (!hasAt && !hasHash) return out;

  const size_t textEnd = utf16Length(text);
  std::vector<MentionRef> newRefs = refs;
  std::string collapsed;
  size_t cursor = 0, cursorByte = 0, count = 0;
  for (const auto& t : findTokens(text, bool(channels))) {
    if (t.start < cursor) continue;
    if (options.range && !(t.start >= options.range->first && t.start < options.range->second)) continue;
    // A token touching the end may still grow: "@an" could become "@ana".
    if (t.end == textEnd && !options.atEnd) continue;
    const MentionResolver& resolve = t.channel ? channels : users;
    std::optional<MentionRef> ref = resolve ? resolve(t.word) : std::nullopt;
    if (!ref) continue;
    // The new ref's place is the number of markers before it: those added in this call plus those
    // the input already held. With refs [X] and a text of "@ana", a marker, "@rui" and more words,
    // "@ana" goes to 0 and "@rui" to 1 + 1 = 2, giving [ana, X, rui]. The min keeps the insert in
    // bounds when refs is shorter than the markers.
    size_t index = std::min(count + markersIn(text.substr(0, t.byteStart)), newRefs.size());
    newRefs.insert(newRefs.begin() + static_cast<std::ptrdiff_t>(index), std::move(*ref));
    collapsed.append(text.substr(cursorByte, t.byteStart - cursorByte));
    collapsed.append(kMentionMarker);
    // Recorded in input positions, in ascending order, as mapOffset expects.
    out.ranges.emplace_back(t.start, t.end - t.start - 1);
    cursor = t.end;
    cursorByte = t.byteEnd;
    ++count;
  }
  if (count == 0) return out;
  collapsed.append(text.substr(cursorByte));
  out.text = std::move(collapsed);
  out.refs = std::move(newRefs);
  return out;
}

// Inserts the text stored in each ref, not what was typed, so an all-word collapsed through
// mentionRefForWord comes back as "@all".
std::string expandMentionMarkers(std::string_view text, const std::vector<MentionRef>& refs) {
  if (text.find(kMentionMarker) == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t n = 0, from = 0;
  for (size_t at = text.find(kMentionMarker); at != std::string_view::npos; at = text.find(kMentionMarker, from)) {
    out.append(text.substr(from, at - from));
    if (n < refs.size()) out.append(refs[n].text);
    // Counts a marker without a ref too.
    ++n;
    from = at + kMentionMarker.size();
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace tolvek
