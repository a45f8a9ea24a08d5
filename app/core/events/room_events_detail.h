// Shared between the message and the room-state halves of messageFromEvent. Not for other code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "core/model/message.h"
#include "core/events/room_events.h"

namespace tolvek {

class Room;

namespace room_events_detail {

// The values every event shares.
struct EventBase {
  std::string eventId;
  std::string sender;
  int64_t ts = 0;
  std::optional<std::string> txnId;
  bool redacted = false;
  std::optional<std::string> redactedBy;
  const Json* unsignedData = nullptr;  // the event's "unsigned" object, when it is one
};

// A number as an integer (reals truncated); none when not a number or out of range.
std::optional<int64_t> intValue(const Json& v);
// A number field as an integer (reals truncated); none when absent, not a number or out of range.
std::optional<int64_t> intField(const Json& object, std::string_view key);
// The string state key of an event, or none.
const boost::json::string* stateKeyOf(const Json& event);

// The state branches of messageFromEvent. Returns whether type was a state type it handles (then
// *line holds its system line, if any). Without line no line is made: a sync's state before its
// timeline window changes the room and shows nothing.
bool applyStateEvent(Room& room, std::string_view type, const Json& event, const Json& content,
                     const EventBase& base, GroupLookup groups, std::optional<Message>* line);

// One call-membership event (state, timeline or snapshot alike).
void applyCallMember(Room& room, const Json& event, const Json& content, const EventBase& base);

}  // namespace room_events_detail
}  // namespace tolvek
