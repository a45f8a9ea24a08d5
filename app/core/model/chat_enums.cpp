/*
 * Translates between chat enum members and text: memberships from strings, and system events in
 * both directions through one name array indexed by the enum value.
 */
#include "core/model/chat_enums.h"

#include <array>

namespace tolvek {

namespace {
// The order must match SystemEvent, because a member's value is its index here; two swapped
// entries would give both members the wrong name.
constexpr std::array<std::string_view, kSystemEventCount> kSystemEventNames = {
    "joined",  "invited",         "unbanned",    "declinedInvite",   "left",     "removed",
    "banned",  "roomNameRemoved", "roomRenamed", "topicChanged", "roomAvatarChanged", "pinned",
};
}  // namespace

Membership membershipFromString(std::string_view s) {
  if (s == "join") return Membership::join;
  if (s == "invite") return Membership::invite;
  if (s == "ban") return Membership::ban;
  return Membership::leave;
}

std::string_view systemEventName(SystemEvent e) { return kSystemEventNames[static_cast<size_t>(e)]; }

std::optional<SystemEvent> parseSystemEvent(std::string_view name) {
  for (size_t i = 0; i < kSystemEventNames.size(); ++i)
    if (kSystemEventNames[i] == name) return static_cast<SystemEvent>(i);
  return std::nullopt;
}

}  // namespace tolvek
