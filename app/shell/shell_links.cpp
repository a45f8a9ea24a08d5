/*
 * Turns app links into navigation moves and keeps one pending message jump for the whole process.
 * openShellLink stores the jump before it opens the room, so the request is already there when the
 * room's view asks for it through SearchJump::take, which empties the slot. A new request replaces
 * one that was not yet taken.
 */
#include "shell/shell_links.h"

#include "base/text.h"
#include "core/client/deep_links.h"
#include "core/model/room.h"
#include "shell/nav.h"

namespace tolvek {

namespace {

struct PendingJump {
  std::string roomId, eventId;
};

std::optional<PendingJump>& pendingJump() {
  static std::optional<PendingJump> jump;
  return jump;
}

ChangeNotifier& jumpChanges() {
  static ChangeNotifier changes;
  return changes;
}

}  // namespace

void SearchJump::request(std::string roomId, std::string eventId) {
  pendingJump() = PendingJump{std::move(roomId), std::move(eventId)};
  jumpChanges().notifyListeners();
}

Subscription SearchJump::listen(std::function<void()> fn) { return jumpChanges().listen(std::move(fn)); }

std::optional<std::string> SearchJump::take(std::string_view roomId) {
  auto& jump = pendingJump();
  // A jump for another room stays pending, so asking with the wrong room loses nothing.
  if (!jump || jump->roomId != roomId) return std::nullopt;
  std::string event = std::move(jump->eventId);
  jump.reset();
  // The slot is empty by now, so a listener that calls take during this notification gets none,
  // not the same event twice.
  jumpChanges().notifyListeners();
  return event;
}

std::optional<std::string> SearchJump::pendingRoom() {
  const auto& jump = pendingJump();
  if (!jump) return std::nullopt;
  return jump->roomId;
}

bool openShellLink(std::string_view uri, Nav& nav, const RoomLookup& rooms, const ShellLinkActions& actions) {
  // An absent mounted callback counts as mounted.
  const bool mounted = !actions.mounted || actions.mounted();
  if (auto link = roomLinkFrom(uri)) {
    if (!mounted || !rooms(link->roomId)) return false;
    if (link->eventId) SearchJump::request(link->roomId, *link->eventId);
    nav.openRoom(link->roomId);
    return true;
  }
  if (auto handle = communityHandleFrom(uri)) {
    if (!mounted) return false;
    nav.openCommunity(asciiLower(*handle));
    return true;
  }
  if (auto code = inviteCodeFrom(uri)) {
    if (!mounted || !actions.invite) return false;
    actions.invite(*code);
    return true;
  }
  return false;
}

}  // namespace tolvek
