/*
 * Cuts a text into plain runs and resolved references, walking the matches from left to right
 * while endByte marks how far the text has been emitted. A match that resolves to nothing leaves
 * endByte alone, so its characters join the next plain run. emoteOnlyCount judges a text by the
 * segments emoteSegments returns.
 */
#include "core/model/text_segments.h"

#include <unordered_map>

#include "base/regex.h"
#include "base/text.h"
#include "core/model/emote_pack.h"
#include "core/model/room.h"

namespace tolvek {

namespace {
// The lookarounds consume nothing, so ":ok::no:" holds two matches, while "12:30:45" holds none
// because a digit touches the first colon.
const Regex& emoteRefPattern() {
  static const Regex re(R"((?<![A-Za-z0-9_]):([A-Za-z0-9_]{2,32}):(?![A-Za-z0-9_]))");
  return re;
}
}  // namespace

std::vector<MentionSegment> mentionSegments(std::string_view text, const Room& room, const ChannelDirectory& channels) {
  const bool hasAt = text.find('@') != std::string_view::npos;
  const bool hasHash = !channels.empty() && text.find('#') != std::string_view::npos;
  if (!hasAt && !hasHash) return {TextSegment{std::string(text)}};

  std::unordered_map<std::string, std::string> byHandle;
  // Handles are lowercased to match the lowercased lookup. If two become equal, the member visited
  // last wins.
  for (const auto& [id, m] : room.members) byHandle[unicodeLower(m.handle())] = id;
  MentionResolver users = [&](std::string_view word) -> std::optional<MentionRef> {
    std::string lower = unicodeLower(word);
    // The two reserved words are tested before the handles, so a member whose handle is "all"
    // can't be reached by it.
    if (lower == "all") return MentionRef{std::nullopt, MentionKind::all, "", "@" + std::string(word)};
    if (lower == "here") return MentionRef{std::nullopt, MentionKind::here, "", "@" + std::string(word)};
    if (auto it = byHandle.find(lower); it != byHandle.end()) return MentionRef::ofUser(it->second, "@" + std::string(word));
    return std::nullopt;
  };
  MentionResolver channelsOf = channels.empty() ? MentionResolver{} : [&](std::string_view word) -> std::optional<MentionRef> {
    auto it = channels.find(unicodeLower(word));
    if (it == channels.end()) return std::nullopt;
    return MentionRef::ofChannel(it->second);
  };

  std::vector<MentionSegment> out;
  size_t endByte = 0;
  for (auto& t : mentionTokens(text, users, channelsOf)) {
    // A token starting before endByte overlaps one already emitted; skipping it keeps text from
    // appearing twice.
    if (!t.ref || t.byteStart < endByte) continue;
    if (t.byteStart > endByte) out.push_back(TextSegment{std::string(text.substr(endByte, t.byteStart - endByte))});
    out.push_back(std::move(*t.ref));
    endByte = t.byteEnd;
  }
  if (endByte < text.size()) out.push_back(TextSegment{std::string(text.substr(endByte))});
  if (out.empty()) out.push_back(TextSegment{std::string(text)});
  return out;
}

std::vector<EmoteSegment> emoteSegments(std::string_view text, const EmotePack& pack) {
  if (pack.isEmpty() || text.find(':') == std::string_view::npos) return {EmoteText{std::string(text)}};
  std::vector<EmoteSegment> out;
  size_t endByte = 0;
  for (const auto& m : emoteRefPattern().findAll(text)) {
    const std::string* url = pack.urlOf(m.group(1));
    if (!url) continue;
    // In "hi :ok:!" with ok known, the match spans bytes 3 to 7, giving "hi ", the emote, then
    // "!".
    if (m.begin() > endByte) out.push_back(EmoteText{std::string(text.substr(endByte, m.begin() - endByte))});
    out.push_back(EmoteRef{m.str(1), *url});
    endByte = m.end();
  }
  if (endByte < text.size()) out.push_back(EmoteText{std::string(text.substr(endByte))});
  if (out.empty()) out.push_back(EmoteText{std::string(text)});
  return out;
}

int emoteOnlyCount(std::string_view text, const EmotePack& pack) {
  if (pack.isEmpty()) return 0;
  int count = 0;
  for (const auto& segment : emoteSegments(trim(text), pack)) {
    if (const auto* plain = std::get_if<EmoteText>(&segment)) {
      // White space between emotes is tolerated; other text, including an unknown ":name:", makes
      // the result 0.
      if (!trim(plain->text).empty()) return 0;
    } else {
      ++count;
    }
  }
  return count > 3 ? 0 : count;
}

}  // namespace tolvek
