// The NEW line of a chat view: which message is the first unread one when the room is opened,
// the marker that remembers it for as long as the view lives, and the count the unread bar shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvek {

class Room;
struct Message;

// Another user's settled message that is no member or room-change event.
bool countsAsUnread(const Message& message, std::string_view me);

// The event id of the first unread message of timeline (oldest first): the first one counting as
// unread after the read marker when that is loaded; else, counting back from the newest, the
// unread-th one counting as unread (the oldest found when fewer exist). None with nothing unread.
std::optional<std::string> firstUnreadId(const std::vector<Message>& timeline, std::string_view me,
                                         const std::optional<std::string>& readMarker, int64_t unread);

// Placed once, at the first resolve after the room holds a settled message; later messages, scrolls
// and reads do not move it. clear() takes it away until refocus() arms it again.
class NewMarker {
 public:
  const std::optional<std::string>& id() const { return id_; }
  // The unread count the server reported when the marker was placed, kept only when the read
  // marker was not loaded (more may be unread than the loaded messages show).
  int64_t count() const { return count_; }
  bool armed() const { return armed_; }

  void resolve(const Room& room, std::string_view me);
  // Arms a marker that shows nothing, so messages that came while away get a line.
  void refocus();
  void clear();

 private:
  std::optional<std::string> id_;
  int64_t count_ = 0;
  bool armed_ = true;
};

// The count on the unread bar: the messages counting as unread from the marker's message (or from
// after the read marker, when that is later) to the end; without a loaded read marker at least
// markerCount.
int64_t unreadBarCount(const std::vector<Message>& messages, long markerIndex,
                       const std::optional<std::string>& readMarker, int64_t markerCount, std::string_view me);

// Whether the NEW line lies above the viewport. lineBottom is the y of the line's lower edge in
// the viewport when the line is built; else rememberedOffset is its last known distance from the
// newest end of the content, which the call updates whenever the line is built. offset is the
// scroll distance from the newest end and viewport the viewport's height.
bool newLineAbove(std::optional<double> lineBottom, std::optional<double>& rememberedOffset, double offset,
                  double viewport);

}  // namespace tolvek
