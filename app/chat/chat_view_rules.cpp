/*
 * Decides how a message list is grouped and worded, and when scrolling marks messages as read or
 * asks for older ones. Every function works from its arguments alone and keeps no state. startsRun
 * and imageGroups share the time limit kRunGapMs. typingSentence and splitEmphasis form a pair:
 * the first puts markers around the names, and the second cuts a sentence at those markers into
 * plain and emphasised pieces.
 */
#include "chat/chat_view_rules.h"

#include <algorithm>
#include <cmath>

#include "core/model/labels.h"
#include "l10n/app_localizations.h"
#include "l10n/formatters.h"

namespace tolvek {

bool isSystemLine(const Message& message) {
  return message.kind == MsgKind::member || message.kind == MsgKind::roomChange;
}

// An index outside the list throws from at(). The first message has no predecessor, and a negative
// markerIndex matches no message.
bool startsRun(const std::vector<Message>& messages, size_t index, long markerIndex,
               const std::function<bool(const Message&)>& breaksGroup) {
  return startsRun(messages.at(index), index > 0 ? &messages[index - 1] : nullptr,
                   static_cast<long>(index) == markerIndex, breaksGroup);
}

bool startsRun(const Message& item, const Message* before, bool isMarker,
               const std::function<bool(const Message&)>& breaksGroup) {
  if (isMarker || !before) return true;
  const Message& previous = *before;
  if (previous.sender != item.sender) return true;
  // The gap is measured from the message just before, not from the start of the run, so a run can
  // last much longer than kRunGapMs. A gap of exactly that length still continues it.
  if (item.ts - previous.ts > kRunGapMs) return true;
  if (isSystemLine(previous)) return true;
  if (item.replyTo) return true;
  // breaksGroup may be empty. When set, a message it matches starts a run and also ends it, so the
  // next message starts another.
  if (breaksGroup && (breaksGroup(item) || breaksGroup(previous))) return true;
  return false;
}

namespace {
// An image that is deleted, is a reply or has reactions gets an item of its own.
bool groupable(const Message& m) {
  return m.kind == MsgKind::image && m.media && !m.redacted && !m.replyTo && m.reactions.empty();
}
}  // namespace

// The pointers live only for this call; the result holds indexes, not pointers.
std::vector<std::pair<size_t, size_t>> imageGroups(const std::vector<Message>& messages, const std::set<size_t>& breaks) {
  std::vector<const Message*> pointers;
  pointers.reserve(messages.size());
  for (const auto& m : messages) pointers.push_back(&m);
  return imageGroups(pointers, breaks);
}

// Gives half-open index ranges that cover the list in order without gaps. A text followed by three
// matching images gives (0,1) and (1,4), if the grid limit allows three.
std::vector<std::pair<size_t, size_t>> imageGroups(const std::vector<const Message*>& messages,
                                                   const std::set<size_t>& breaks) {
  std::vector<std::pair<size_t, size_t>> items;
  size_t j = 0;
  while (j < messages.size()) {
    const Message& first = *messages[j];
    size_t end = j + 1;
    if (groupable(first)) {
      // An index in breaks starts a new item: with a break at 2, four matching images give (0,2)
      // and (2,4). The time gap is taken between neighbours, and an image past kMaxGridImages
      // opens the next item.
      while (end < messages.size() && end - j < kMaxGridImages && !breaks.contains(end) && groupable(*messages[end]) &&
             messages[end]->sender == first.sender && messages[end]->ts - messages[end - 1]->ts <= kRunGapMs)
        ++end;
    }
    items.emplace_back(j, end);
    j = end;
  }
  return items;
}

std::string emotePrefix(std::string_view senderName) { return "* " + std::string(senderName) + " "; }

std::string editedSuffix(const AppLocalizations& texts) { return "  " + texts.tr("(editado)", "(edited)"); }

std::string threadReplyCount(const AppLocalizations& texts, int64_t count) {
  if (count == 0) return texts.tr("Nenhuma resposta", "No replies");
  if (count == 1) return texts.tr("1 resposta", "1 reply");
  return std::to_string(count) + texts.tr(" respostas", " replies");
}

std::string threadLastReply(const AppLocalizations& texts, const std::string& ago) {
  return texts.tr("última ", "last ") + ago;
}

std::string threadNewReplies(const AppLocalizations& texts, int64_t count) {
  if (count == 1) return texts.tr("1 resposta nova", "1 new reply");
  return std::to_string(count) + texts.tr(" respostas novas", " new replies");
}

std::string reactionTooltip(const AppLocalizations& texts, const Reaction& reaction, std::string_view me,
                            const std::function<std::string(const std::string&)>& nameOf) {
  std::vector<std::string> names;
  // With an empty me no sender is shown as "you"; all go through nameOf.
  for (const auto& sender : reaction.senders())
    names.push_back(!me.empty() && sender == me ? texts.tr("você", "you") : nameOf(sender));
  return joinNames(texts, names);
}

std::string unreadBarText(const AppLocalizations& texts, int64_t count, int64_t sinceMs, std::optional<int64_t> now) {
  return texts.chatUnreadSince(count, formatTimeLabel(texts, sinceMs, now));
}

std::string typingSentence(const AppLocalizations& texts, const std::vector<std::string>& names) {
  auto mark = [](const std::string& name) { return std::string(kEmphasisOpen) + name + std::string(kEmphasisClose); };
  switch (names.size()) {
    case 0:
      return {};
    case 1:
      return mark(names[0]) + texts.tr(" está digitando…", " is typing…");
    case 2:
      return mark(names[0]) + texts.tr(" e ", " and ") + mark(names[1]) + texts.tr(" estão digitando…", " are typing…");
    default:
      // Only the first two names are spelled out: for five names the text gets those two and the
      // number 3.
      return texts.typingLineMany(mark(names[0]), mark(names[1]), static_cast<int64_t>(names.size() - 2));
  }
}

std::vector<std::pair<std::string, bool>> splitEmphasis(std::string_view sentence) {
  std::vector<std::pair<std::string, bool>> pieces;
  bool emphasised = false;
  while (!sentence.empty()) {
    // Looks only for the marker that is due next, so an opening marker inside emphasised text
    // stays in the piece as it is.
    const auto marker = sentence.find(emphasised ? kEmphasisClose : kEmphasisOpen);
    const auto piece = sentence.substr(0, marker);
    if (!piece.empty()) pieces.emplace_back(std::string(piece), emphasised);
    // The rest of the sentence was the last piece; emphasis that is not closed runs to the end.
    if (marker == std::string_view::npos) break;
    // The same length is cut for both markers, so kEmphasisOpen and kEmphasisClose must have equal
    // byte lengths.
    sentence.remove_prefix(marker + kEmphasisOpen.size());
    emphasised = !emphasised;
  }
  return pieces;
}

// Time is counted in cycles, and each dot trails the one before it by a third of a cycle.
double typingDotBrightness(double t, int i) {
  double p = std::fmod(t - i / 3.0, 1.0);
  // fmod keeps the sign: t = 0 with i = 1 gives -1/3, which becomes 2/3, in the dark part of the
  // cycle.
  if (p < 0) p += 1;
  if (p >= 1.0 / 3.0) return 0;
  // Within the first third the brightness rises and falls in straight lines: 0 at p = 0, 0.5 at
  // 1/12, 1 at 1/6 and back to 0 at 1/3.
  return std::clamp(1 - std::abs(3 * p - 0.5) * 2, 0.0, 1.0);
}

bool shouldMarkRead(bool focused, double distanceFromBottom) { return focused && distanceFromBottom <= kReadSlackPx; }

// The loading test keeps a scroll near the top from asking again while a page is on its way.
bool shouldPageOlder(double distanceFromTop, bool hasMore, bool loading) {
  return hasMore && !loading && distanceFromTop < kPageAheadPx;
}

}  // namespace tolvek
