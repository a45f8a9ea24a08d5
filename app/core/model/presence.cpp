/*
 * Maps presence values to their names and back, and reads the presence out of an event. The
 * fallbacks differ: an unknown name gives online, an event with nothing recognised gives
 * invisible.
 */
#include "core/model/presence.h"

namespace tolvek {

std::string_view presenceName(Presence p) {
  switch (p) {
    case Presence::online: return "online";
    case Presence::away: return "away";
    case Presence::dnd: return "dnd";
    case Presence::invisible: return "invisible";
  }
  return "online";
}

Presence parsePresence(std::string_view name) {
  for (Presence p : {Presence::online, Presence::away, Presence::dnd, Presence::invisible})
    if (presenceName(p) == name) return p;
  return Presence::online;
}

Presence presenceFromEvent(const Json& content) {
  // An unlisted status falls through to the standard field: "busy" beside "unavailable" gives
  // away. Here the word for invisible is "offline", not its name.
  if (auto status = optString(content, "zentor.status")) {
    if (*status == "online") return Presence::online;
    if (*status == "away") return Presence::away;
    if (*status == "dnd") return Presence::dnd;
    if (*status == "offline") return Presence::invisible;
  }
  if (auto standard = optString(content, "presence")) {
    if (*standard == "online") return Presence::online;
    if (*standard == "unavailable") return Presence::away;
  }
  return Presence::invisible;
}

}  // namespace tolvek
