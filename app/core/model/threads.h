// The thread view of a room's timeline: replies grouped under their root, the main list without
// the replies whose root is loaded, and the thread line under each root. Nothing here is stored;
// the view is rebuilt from the timeline whenever it is drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"

namespace tolvek {

class Room;
struct Message;

// The thread line of one root.
struct ThreadInfo {
  int64_t count = 0;                      // replies shown
  std::optional<std::string> lastSender;  // sender of the latest reply
  int64_t lastTs = 0;                     // time of the latest reply
  int64_t unread = 0;                     // replies I have not read

  bool operator==(const ThreadInfo&) const = default;
};

// Pointers into the room's timeline: valid until the timeline changes.
struct ThreadIndex {
  const Room& room;
  std::string me;
  std::unordered_map<std::string, std::vector<const Message*>> byRoot;  // replies, timeline order
  std::vector<const Message*> main;                                      // timeline order

  static ThreadIndex of(const Room& room, std::string_view me);
  // The replies under root (empty when none).
  const std::vector<const Message*>& repliesOf(std::string_view rootId) const;
  // The thread line of root, or none when it shows none.
  std::optional<ThreadInfo> info(const Message& root) const;
};

std::optional<ThreadInfo> threadInfoOf(const Room& room, const Message& root,
                                       const std::vector<const Message*>& replies, std::string_view me);
// Replies I have not read; 0 in a thread I neither started nor answered.
int64_t threadUnread(const Room& room, const Message& root, const std::vector<const Message*>& replies,
                     std::string_view me);
// The "m.relates_to" of a message sent into the thread of root: a reply to replyTo when given
// (not falling back), else to fallback, else to the root.
Json threadRelation(const std::string& root, const std::optional<std::string>& fallback,
                    const std::optional<std::string>& replyTo);

}  // namespace tolvek
