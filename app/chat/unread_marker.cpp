#include "chat/unread_marker.h"

#include <algorithm>

#include "chat/chat_view_rules.h"
#include "core/model/message.h"
#include "core/model/room.h"

namespace tolvek {

namespace {
bool settled(const Message& m) { return !m.pending && !m.isLocal(); }
}  // namespace

bool countsAsUnread(const Message& m, std::string_view me) { return m.sender != me && !isSystemLine(m) && settled(m); }

std::optional<std::string> firstUnreadId(const std::vector<Message>& timeline, std::string_view me,
                                         const std::optional<std::string>& readMarker, int64_t unread) {
  if (unread <= 0) return std::nullopt;
  if (readMarker) {
    auto at = std::find_if(timeline.begin(), timeline.end(), [&](const Message& m) { return m.eventId == *readMarker; });
    if (at != timeline.end()) {
      for (auto it = at + 1; it != timeline.end(); ++it)
        if (countsAsUnread(*it, me)) return it->eventId;
      return std::nullopt;
    }
  }
  std::optional<std::string> oldest;
  int64_t counted = 0;
  for (auto it = timeline.rbegin(); it != timeline.rend() && counted < unread; ++it) {
    if (!countsAsUnread(*it, me)) continue;
    oldest = it->eventId;
    ++counted;
  }
  return oldest;
}

void NewMarker::resolve(const Room& room, std::string_view me) {
  if (!armed_) return;
  if (std::none_of(room.timeline.begin(), room.timeline.end(), settled)) return;
  armed_ = false;
  id_ = firstUnreadId(room.timeline, me, room.readMarker, room.unread);
  const bool readLoaded = room.readMarker && room.findMessage(*room.readMarker) != nullptr;
  count_ = !id_ || readLoaded ? 0 : room.unread;
}

void NewMarker::refocus() {
  if (!id_) armed_ = true;
}

void NewMarker::clear() {
  id_.reset();
  count_ = 0;
  armed_ = false;
}

int64_t unreadBarCount(const std::vector<Message>& messages, long markerIndex,
                       const std::optional<std::string>& readMarker, int64_t markerCount, std::string_view me) {
  if (markerIndex < 0) return 0;
  long readIndex = -1;
  if (readMarker)
    for (size_t i = 0; i < messages.size(); ++i)
      if (messages[i].eventId == *readMarker) {
        readIndex = long(i);
        break;
      }
  int64_t counted = 0;
  for (size_t i = size_t(std::max(markerIndex, readIndex + 1)); i < messages.size(); ++i)
    if (countsAsUnread(messages[i], me)) ++counted;
  return readIndex >= 0 ? counted : std::max(markerCount, counted);
}

bool newLineAbove(std::optional<double> lineBottom, std::optional<double>& rememberedOffset, double offset,
                  double viewport) {
  if (lineBottom) {
    rememberedOffset = offset + viewport - *lineBottom;
    return *lineBottom <= 0;
  }
  if (!rememberedOffset) return true;
  return *rememberedOffset >= offset + viewport;
}

}  // namespace tolvek
