// The items a room's timeline list shows, built from the timeline's rows: one item per message,
// except that consecutive images of one sender become one grid item, and thread replies whose root
// is loaded are left out (the thread shows them). An item knows whether it starts a run by one
// sender (avatar and name shown), whether the NEW line sits above it and whether it is flashed.
// Items are keyed by their first row, so a list fed keySplice between two builds keeps every row
// it can.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chat/timeline_rows.h"

namespace tolvek {

struct TimelineItem {
  std::string key;
  std::vector<size_t> rows;       // indexes into the timeline's rows, oldest first
  std::optional<size_t> previous;  // the row shown before the item, when there is one
  bool header = false;
  bool marker = false;     // the NEW line sits above it
  bool highlight = false;  // the flashed message

  bool operator==(const TimelineItem&) const = default;
};

struct TimelineItemOptions {
  std::optional<std::string> markerId{};     // the first unread message
  std::optional<std::string> highlightId{};  // the flashed message
  bool groupImages = true;
  std::function<bool(const Message&)> breaksGroup{};  // pinned messages and thread roots
};

std::vector<TimelineItem> timelineItems(const std::vector<TimelineRow>& rows, const TimelineItemOptions& options);

// The one splice (common start and end kept) that turns the keys before into the keys after.
TimelineSplice keySplice(const std::vector<std::string>& before, const std::vector<std::string>& after);

}  // namespace tolvek
