// The lines of the conversation around one message, read from the server's context answer:
// oldest first, only text messages with a body, the asked-for event marked as the target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"

namespace tolvek {

struct ContextLine {
  std::string sender;          // "" when the event names none
  int64_t originServerTs = 0;  // 0 when absent
  std::string body;            // never empty
  bool target = false;

  bool operator==(const ContextLine&) const = default;
};

// Throws FormatError when "events_before" or "events_after" is not a list, or an event's
// "sender" is not a text or its "origin_server_ts" not a number.
std::vector<ContextLine> contextLinesFrom(const JsonObject& answer);

}  // namespace tolvek
