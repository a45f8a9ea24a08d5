/*
 * Turns key presses into navigation. railShortcutItemsOf() gathers the group ids and the home
 * action, handleRailKey() maps a key to a slot and openSlot() carries it out, slot 0 being home
 * and slot n the group at n - 1. handleChromeKey() works apart from these, on the history. Both
 * handlers return false for a key they do not take.
 */
#include "shell/rail_shortcuts.h"

#include <algorithm>

#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "shell/nav.h"

namespace tolvek {

namespace {

// The most recently active joined direct conversation that is not hidden and still has someone
// else in it, or none.
std::shared_ptr<Room> latestDirect(const TolvekClient& client) {
  const std::string me = client.myUserId();
  // The first match wins, so the result follows the order of roomList().
  for (const auto& room : client.roomList()) {
    if (!room->isDirect || room->membership != Membership::join || client.hiddenIds().count(room->id)) continue;
    for (const auto& [id, member] : room->members) {
      if (id != me && member.membership == Membership::join) return room;
    }
  }
  return nullptr;
}

void openSlot(Nav& nav, const RailItems& items, size_t slot) {
  if (slot == 0) {
    if (items.home) items.home();
    return;
  }
  nav.openGroup(items.groups[slot - 1]);
}

}  // namespace

RailItems railShortcutItemsOf(Nav& nav, const TolvekClient& client) {
  RailItems items;
  for (const auto& g : client.orderedGroups()) items.groups.push_back(g->id);
  std::optional<std::string> latest;
  if (auto room = latestDirect(client)) latest = room->id;
  // The conversation is chosen now and copied, while nav is held by reference and must outlive the
  // action.
  items.home = [&nav, latest] {
    if (latest) {
      nav.openRoom(*latest);
    } else {
      nav.openFriends(0);
    }
  };
  return items;
}

int railShortcutIndex(const Nav& nav, const std::vector<std::string>& groups) {
  if (nav.section() == Nav::kHome) return 0;
  if (nav.section() == Nav::kGroups && nav.group()) {
    auto it = std::find(groups.begin(), groups.end(), *nav.group());
    if (it != groups.end()) return 1 + int(it - groups.begin());
  }
  return -1;
}

bool handleRailKey(const KeyPress& press, Nav& nav, const RailItems& items) {
  const size_t slots = 1 + items.groups.size();
  for (unsigned d = 1; d <= 9; ++d) {
    if (!AppKeys::primary(keysym::k0 + d).accepts(press)) continue;
    // With two groups there are 3 slots: digit 3 opens the second group, digit 4 is passed on.
    if (d > slots) return false;
    openSlot(nav, items, d - 1);
    return true;
  }
  const bool next = AppKeys::primary(keysym::kTab).accepts(press);
  const bool previous = AppKeys::primary(keysym::kTab, true).accepts(press);
  if (!next && !previous) return false;
  // With 3 slots, next goes from 2 to 0 and from -1 to 0, while previous goes from both 0 and -1
  // to 2.
  const int index = railShortcutIndex(nav, items.groups);
  size_t slot = 0;
  if (next) {
    slot = size_t(index + 1) % slots;
  } else {
    slot = index > 0 ? size_t(index - 1) : slots - 1;
  }
  openSlot(nav, items, slot);
  return true;
}

bool handleChromeKey(const KeyPress& press, ChromeNav* nav) {
  if (!nav) return false;
  if (AppKeys::matches(press, AppKeys::back())) {
    if (!nav->canGoBack()) return false;
    nav->goBack();
    return true;
  }
  if (AppKeys::matches(press, AppKeys::forward())) {
    if (!nav->canGoForward()) return false;
    nav->goForward();
    return true;
  }
  return false;
}

}  // namespace tolvek
