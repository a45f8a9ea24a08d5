/*
 * Sorts a room's timeline into threads, derives the line shown under a root, and builds the
 * relation sent with a threaded message. ThreadIndex::of comes first; info then looks up a root's
 * replies and passes them to threadInfoOf, which drops the redacted ones before threadUnread
 * counts. threadRelation uses none of that state.
 */
#include "core/model/threads.h"

#include <algorithm>
#include <unordered_set>

#include "core/model/room.h"

namespace tolvek {

ThreadIndex ThreadIndex::of(const Room& room, std::string_view me) {
  ThreadIndex index{room, std::string(me), {}, {}};
  // A local echo is not a loaded root: replies to it stay in the main list until it is confirmed.
  std::unordered_set<std::string_view> confirmed;
  // Ids are gathered in a pass of their own, so a root that stands later in the timeline than its
  // reply still counts as loaded.
  for (const auto& m : room.timeline)
    if (!m.pending) confirmed.insert(m.eventId);
  index.main.reserve(room.timeline.size());
  for (const auto& m : room.timeline) {
    if (!m.threadRoot) {
      index.main.push_back(&m);
      continue;
    }
    index.byRoot[*m.threadRoot].push_back(&m);
    if (!confirmed.contains(*m.threadRoot)) index.main.push_back(&m);
  }
  return index;
}

const std::vector<const Message*>& ThreadIndex::repliesOf(std::string_view rootId) const {
  static const std::vector<const Message*> none;
  // find leaves the map unchanged for an unknown root; the static empty vector gives the returned
  // reference something lasting to point to.
  auto it = byRoot.find(std::string(rootId));
  return it == byRoot.end() ? none : it->second;
}

std::optional<ThreadInfo> ThreadIndex::info(const Message& root) const {
  return threadInfoOf(room, root, repliesOf(root.eventId), me);
}

std::optional<ThreadInfo> threadInfoOf(const Room& room, const Message& root,
                                       const std::vector<const Message*>& replies, std::string_view me) {
  if (replies.empty()) {
    // Replies the server knows of but that are not loaded: its summary, nothing unread.
    if (root.thread && root.thread->count > 0)
      return ThreadInfo{root.thread->count, root.thread->latestSender, root.thread->latestTs, 0};
    return std::nullopt;
  }
  std::vector<const Message*> visible;
  for (const Message* r : replies)
    if (!r->redacted) visible.push_back(r);
  // When replies are loaded but all are redacted there is no line, even if the server's summary
  // has a count.
  if (visible.empty()) return std::nullopt;
  const Message& last = *visible.back();
  return ThreadInfo{static_cast<int64_t>(visible.size()), last.sender, last.ts, threadUnread(room, root, visible, me)};
}

int64_t threadUnread(const Room& room, const Message& root, const std::vector<const Message*>& replies,
                     std::string_view me) {
  bool takesPart = root.sender == me ||
                   std::any_of(replies.begin(), replies.end(), [&](const Message* r) { return r->sender == me; });
  if (!takesPart) return 0;
  // The read point is the later of the stored mark and my own last reply. With a mark of 100 and
  // my reply at 150, others' replies at 120 and 150 are read and one at 160 is unread.
  int64_t readPoint = 0;
  if (const int64_t* seen = room.threadReads.find(root.eventId)) readPoint = *seen;
  for (const Message* r : replies)
    if (r->sender == me) readPoint = std::max(readPoint, r->ts);
  return std::count_if(replies.begin(), replies.end(),
                       [&](const Message* r) { return r->sender != me && !r->pending && r->ts > readPoint; });
}

Json threadRelation(const std::string& root, const std::optional<std::string>& fallback,
                    const std::optional<std::string>& replyTo) {
  JsonObject inReplyTo;
  inReplyTo["event_id"] = replyTo ? *replyTo : fallback ? *fallback : root;
  JsonObject rel;
  rel["rel_type"] = "m.thread";
  rel["event_id"] = root;
  rel["is_falling_back"] = !replyTo.has_value();
  rel["m.in_reply_to"] = std::move(inReplyTo);
  return rel;
}

}  // namespace tolvek
