// TimelineRows: the rows a timeline list shows, kept in step with a room's timeline by splices.
// Each row has a key that stays the same for as long as the row exists: the event id it was first
// shown with. A local echo ("~" + transaction id) keeps its row, and its key, when the server's
// copy takes its place; a message changed in place (redacted, edited, delivered, reacted to) keeps
// its row and is announced by key. Rows are copies, so what a list drew can be compared with what
// the room holds now.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/notifier.h"
#include "core/model/message.h"

namespace tolvek {

struct TimelineRow {
  std::string key;
  Message message;
};

// Replace `removed` rows from `position` on with the rows keyed `added`. Splices come one after
// the other: each position counts in the list as the splices before it left it.
struct TimelineSplice {
  size_t position = 0;
  size_t removed = 0;
  std::vector<std::string> added;

  bool operator==(const TimelineSplice&) const = default;
};

class TimelineRows {
 public:
  TimelineRows() = default;
  TimelineRows(const TimelineRows&) = delete;
  TimelineRows& operator=(const TimelineRows&) = delete;

  // Brings the rows to timeline (oldest first). Rows found again keep their place and key: by
  // event id, or by transaction id for an echo the server's copy replaced. The rows that go and
  // come are the fewest that turn the old order into the new one; they are announced as
  // splices, applied one at a time before each is announced, so a listener may read the rows
  // at every step, and no key is ever shown twice (a row that moves is taken out before it comes
  // back). Then every kept row whose message differs is updated and announced on changed. An
  // event id that comes twice is shown once, where it came first. A listener must not call
  // update() or reset() while it is being told (TimelineModel defers such a call).
  void update(const std::vector<Message>& timeline);
  // Replaces every row (a different room): one splice over the whole list when anything was or
  // will be shown.
  void reset(const std::vector<Message>& timeline);

  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const TimelineRow& at(size_t position) const { return rows_.at(position); }
  const std::vector<TimelineRow>& rows() const { return rows_; }
  std::vector<std::string> keys() const;
  // The row showing this event: by the event id it holds now, else by its key (so a reply to an
  // echo finds it after delivery, and a kept echo key still finds its row).
  std::optional<size_t> find(std::string_view eventId) const;

  Broadcast<TimelineSplice> spliced;
  Broadcast<std::string> changed;  // the key of a row whose message changed in place

 private:
  std::vector<TimelineRow> rows_;
};

}  // namespace tolvek
