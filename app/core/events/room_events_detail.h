// Shared between the message and the room-state halves of messageFromEvent, and the sync apply.
// Not for other code. The readers take any JSON view (base/json_view.h): JsonView for Boost
// values, FastJsonView for a sync body's fast document; both are instantiated in the .cpp files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_view.h"
#include "core/model/message.h"
#include "core/events/room_events.h"

namespace tolvek {

class Room;

namespace room_events_detail {

// The values every event shares, read in place: they point into the event's document, and are
// copied only into what is kept (a message, a member, a waiting edit).
template <typename View>
struct EventBase {
  std::string_view eventId;
  std::string_view sender;
  std::optional<std::string_view> stateKey;  // when it is a string
  int64_t ts = 0;
  std::optional<std::string_view> txnId;
  bool redacted = false;
  std::optional<std::string_view> redactedBy;
  View unsignedData;  // the event's "unsigned" object, when it is one
  View relations;     // its "m.relations", when there is one
};

// A copy of a value read in place, when there is one.
inline std::optional<std::string> ownedString(std::optional<std::string_view> s) {
  return s ? std::optional<std::string>(std::in_place, *s) : std::nullopt;
}

// messageFromEvent, applyEventToRoom and applyStrippedState over a view.
template <typename View>
std::optional<Message> eventMessage(Room& room, View event, bool hereActive, GroupLookup groups);
template <typename View>
void eventToRoom(Room& room, View event, GroupLookup groups);
template <typename View>
void strippedStateToRoom(Room& room, View event, GroupLookup groups);

// The state branches of messageFromEvent. Returns whether type was a state type it handles (then
// *line holds its system line, if any). Without line no line is made: a sync's state before its
// timeline window changes the room and shows nothing. content is the event's content when it is
// an object, else an absent view (which reads as an empty object).
template <typename View>
bool applyStateEvent(Room& room, std::string_view type, View content, const EventBase<View>& base, GroupLookup groups,
                     std::optional<Message>* line);

// One call-membership event (state, timeline or snapshot alike).
template <typename View>
void applyCallMember(Room& room, View content, const EventBase<View>& base);

}  // namespace room_events_detail
}  // namespace tolvek
