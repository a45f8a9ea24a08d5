// Growing a room's timeline ahead of the messages that come.
#pragma once

#include <algorithm>
#include <iterator>
#include <vector>

#include "core/model/message.h"

namespace tolvek {

// Room for this many more messages at the end of the timeline in one growth (each growth moves
// every message), with room to spare when it already had messages. Pointers and references into
// a timeline do not outlive a change of its room: builds with AddressSanitizer move the timeline
// to new memory on every call, so whatever still holds one is reported, not only on the rare
// change that finds the timeline full.
inline void reserveTimeline(std::vector<Message>& timeline, size_t more) {
  const size_t need = timeline.size() + more;
#ifdef __SANITIZE_ADDRESS__
  std::vector<Message> moved;
  moved.reserve(std::max(need, timeline.capacity()));
  std::move(timeline.begin(), timeline.end(), std::back_inserter(moved));
  timeline.swap(moved);
#else
  if (need > timeline.capacity())
    timeline.reserve(timeline.empty() ? need : std::max(need, timeline.capacity() * 2));
#endif
}

}  // namespace tolvek
