// The rail's keys: Ctrl+1 … Ctrl+9 jump to home (1) and to the groups of the rail in order,
// Ctrl+Tab and Ctrl+Shift+Tab cycle through the same slots. A key that names no slot is left to
// the focused control.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/app_keys.h"

namespace tolvek {

class Nav;
class TolvekClient;

struct RailItems {
  std::vector<std::string> groups;  // group ids in the user's order
  std::function<void()> home;       // the home slot's action
};

// The groups in the user's order; home opens the most recent direct conversation, or the
// friends page when there is none.
RailItems railShortcutItemsOf(Nav& nav, const TolvekClient& client);

// The slot that shows: 0 home, 1 + position of the current group in the groups section, −1
// otherwise (communities, exploring, a group that is not in the list).
int railShortcutIndex(const Nav& nav, const std::vector<std::string>& groups);

// True when the key was a rail shortcut and was acted on.
bool handleRailKey(const KeyPress& press, Nav& nav, const RailItems& items);

// Alt+Left and Alt+Right on the attached navigation state; false without one or with nothing
// to go to.
class ChromeNav;
bool handleChromeKey(const KeyPress& press, ChromeNav* nav);

}  // namespace tolvek
