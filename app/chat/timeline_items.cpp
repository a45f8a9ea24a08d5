/*
 * Filters the rows, groups what is left and describes each group as an item; keySplice() then
 * compares the keys of two such builds. Two index spaces are in play: groups, marker and highlight
 * count positions among the shown messages, and shown maps these back to the row indexes an item
 * stores.
 */
#include "chat/timeline_items.h"

#include <set>
#include <unordered_set>

#include "chat/chat_view_rules.h"

namespace tolvek {

std::vector<TimelineItem> timelineItems(const std::vector<TimelineRow>& rows, const TimelineItemOptions& options) {
  // A reply whose root is loaded lives in its thread.
  std::unordered_set<std::string_view> loaded;
  for (const auto& row : rows) loaded.insert(row.message.eventId);
  std::vector<size_t> shown;
  std::vector<const Message*> messages;
  shown.reserve(rows.size());
  messages.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const Message& m = rows[i].message;
    if (m.threadRoot && loaded.contains(*m.threadRoot)) continue;
    shown.push_back(i);
    messages.push_back(&m);
  }
  auto indexOf = [&](const std::optional<std::string>& id) -> std::optional<size_t> {
    if (!id) return std::nullopt;
    // The key is tried too, because a row that began as a local echo keeps its key when its event
    // id changes. An id whose row was left out above finds nothing.
    for (size_t j = 0; j < messages.size(); ++j)
      if (messages[j]->eventId == *id || rows[shown[j]].key == *id) return j;
    return std::nullopt;
  };
  const auto marker = indexOf(options.markerId);
  const auto highlight = indexOf(options.highlightId);
  std::vector<std::pair<size_t, size_t>> groups;
  if (options.groupImages) {
    // An item is flagged only when its group starts at the marker or highlight, so both positions
    // are passed as breaks; inside a group they would go unnoticed.
    std::set<size_t> breaks;
    if (marker) breaks.insert(*marker);
    if (highlight) breaks.insert(*highlight);
    groups = imageGroups(messages, breaks);
  } else {
    for (size_t j = 0; j < messages.size(); ++j) groups.emplace_back(j, j + 1);
  }
  std::vector<TimelineItem> items;
  items.reserve(groups.size());
  for (const auto& [start, end] : groups) {
    TimelineItem item;
    item.key = rows[shown[start]].key;
    for (size_t j = start; j < end; ++j) item.rows.push_back(shown[j]);
    if (start > 0) item.previous = shown[start - 1];
    item.marker = marker == start;
    item.highlight = highlight == start;
    item.header = startsRun(*messages[start], start > 0 ? messages[start - 1] : nullptr, item.marker,
                            options.breaksGroup);
    items.push_back(std::move(item));
  }
  return items;
}

TimelineSplice keySplice(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  size_t head = 0;
  while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
  size_t tail = 0;
  // The tail may use only what the head left, or a key could count twice. From {a, a} to {a}, head
  // is 1 and tail stays 0, so one key is removed at index 1.
  while (tail < before.size() - head && tail < after.size() - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
    ++tail;
  TimelineSplice splice{head, before.size() - head - tail, {}};
  splice.added.assign(after.begin() + std::ptrdiff_t(head), after.end() - std::ptrdiff_t(tail));
  return splice;
}

}  // namespace tolvek
