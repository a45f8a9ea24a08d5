// The app links the shell acts on: a room link opens the room (asking the chat view to bring
// the linked message into sight first), a community link opens the community, an invite link
// or code opens the invite dialog. Anything else is left to others (sign-in links) or ignored.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/notifier.h"
#include "shell/shell_plan.h"

namespace tolvek {

class Nav;

// The message a room's chat view should bring into sight when it next shows that room.
class SearchJump {
 public:
  static void request(std::string roomId, std::string eventId);
  // The pending event of the room, consumed; none when the pending jump is for another room.
  static std::optional<std::string> take(std::string_view roomId);
  static std::optional<std::string> pendingRoom();
  // Told on every request (each one is new, even for the same message) and when one is taken,
  // so that the chat view already showing the room can take it at once.
  [[nodiscard]] static Subscription listen(std::function<void()> fn);
};

struct ShellLinkActions {
  std::function<bool()> mounted;                   // false once the shell is gone
  std::function<void(const std::string&)> invite;  // the invite dialog for a code
};

// First match wins. Returns true when the link was acted on.
bool openShellLink(std::string_view uri, Nav& nav, const RoomLookup& rooms, const ShellLinkActions& actions);

}  // namespace tolvek
