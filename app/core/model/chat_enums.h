// The enumerations of the chat models. Their order is part of the room cache format:
// Membership and MsgKind are stored by index, SystemEvent by member name.
#pragma once

#include <optional>
#include <string_view>

namespace tolvek {

enum class Membership { leave, invite, join, ban };
inline constexpr int kMembershipCount = 4;

enum class MsgKind { text, notice, emote, image, file, audio, video, member, roomChange, other };
inline constexpr int kMsgKindCount = 10;

enum class SystemEvent {
  joined,
  invited,
  unbanned,
  declinedInvite,
  left,
  removed,
  banned,
  roomNameRemoved,
  roomRenamed,
  topicChanged,
  roomAvatarChanged,
  pinned,
};
inline constexpr int kSystemEventCount = 12;

// "join", "invite" and "ban" give their member; anything else is leave.
Membership membershipFromString(std::string_view s);
std::string_view systemEventName(SystemEvent e);
// The member of that name, or none for an unknown name.
std::optional<SystemEvent> parseSystemEvent(std::string_view name);

}  // namespace tolvek
