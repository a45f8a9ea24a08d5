// The client's rooms by id, in the order they became known. Rooms are held by shared pointer so
// that their addresses stay put while the map grows or shrinks: screens keep references to them.
#pragma once

#include <memory>

#include "base/insertion_map.h"

namespace tolvek {

class Room;

using RoomMap = InsertionMap<std::shared_ptr<Room>>;

}  // namespace tolvek
