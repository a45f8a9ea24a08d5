// The title of the place the shell shows: what notifications, the first-run guide and telemetry
// read from the navigation state's title notifier.
#pragma once

#include "shell/chrome_nav.h"

namespace tolvek {

class Communities;
class Nav;
class Room;
class TolvekClient;

// room: the room the main pane shows, or none. communities may be none (no community is known).
WindowTitle windowTitleFor(const TolvekClient& client, const Nav& nav, const Room* room,
                           const Communities* communities);

}  // namespace tolvek
