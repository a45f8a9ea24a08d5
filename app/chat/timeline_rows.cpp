#include "chat/timeline_rows.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace tolvek {

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// The positions of a longest strictly increasing run of values (kNone entries skipped), in order.
// Values are old row positions listed in new order; the run is the largest set of rows that can
// stay where they are, so everything else is the least that has to be removed and added.
std::vector<size_t> longestIncreasingRun(const std::vector<size_t>& values) {
  std::vector<size_t> tails;          // tails[k]: index into values ending the best run of length k + 1
  std::vector<size_t> before(values.size(), kNone);
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] == kNone) continue;
    auto at = std::lower_bound(tails.begin(), tails.end(), values[i],
                               [&](size_t index, size_t v) { return values[index] < v; });
    if (at != tails.begin()) before[i] = *std::prev(at);
    if (at == tails.end()) tails.push_back(i);
    else *at = i;
  }
  std::vector<size_t> run;
  for (size_t i = tails.empty() ? kNone : tails.back(); i != kNone; i = before[i]) run.push_back(i);
  std::reverse(run.begin(), run.end());
  return run;
}

}  // namespace

std::vector<std::string> TimelineRows::keys() const {
  std::vector<std::string> out;
  out.reserve(rows_.size());
  for (const auto& row : rows_) out.push_back(row.key);
  return out;
}

std::optional<size_t> TimelineRows::find(std::string_view eventId) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].message.eventId == eventId) return i;
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].key == eventId) return i;
  return std::nullopt;
}

void TimelineRows::reset(const std::vector<Message>& timeline) {
  const size_t removed = rows_.size();
  rows_.clear();
  std::set<std::string_view> seen;
  for (const auto& m : timeline) {
    if (!seen.insert(m.eventId).second) continue;
    rows_.push_back(TimelineRow{m.eventId, m});
  }
  if (removed == 0 && rows_.empty()) return;
  spliced.emit(TimelineSplice{0, removed, keys()});
}

void TimelineRows::update(const std::vector<Message>& timeline) {
  // 1. Which old row each message continues: the row holding its event id, else the row of the
  //    echo with its transaction id. An event that comes again after its row was taken is a
  //    repeat and is left out.
  std::map<std::string_view, size_t> byEvent, byTxn;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const Message& m = rows_[i].message;
    byEvent.emplace(m.eventId, i);
    if (m.txnId) byTxn.emplace(*m.txnId, i);
  }
  std::vector<size_t> match(timeline.size(), kNone);
  std::vector<bool> claimed(rows_.size(), false);
  std::vector<bool> repeat(timeline.size(), false);
  for (size_t j = 0; j < timeline.size(); ++j) {
    const Message& m = timeline[j];
    size_t old = kNone;
    if (auto it = byEvent.find(m.eventId); it != byEvent.end()) old = it->second;
    else if (auto t = m.txnId ? byTxn.find(*m.txnId) : byTxn.end(); t != byTxn.end()) old = t->second;
    if (old == kNone) continue;
    if (claimed[old]) {
      repeat[j] = true;
    } else {
      claimed[old] = true;
      match[j] = old;
    }
  }

  // 2. The new list: a key and the old row (or none) for each message shown. Kept rows keep
  //    their keys; a new row is keyed by its event id unless a kept row or an earlier new row
  //    already holds that key.
  std::set<std::string_view> usedKeys;
  for (size_t i = 0; i < rows_.size(); ++i)
    if (claimed[i]) usedKeys.insert(rows_[i].key);
  struct Next {
    const Message* message;
    std::string key;
  };
  std::vector<Next> next;
  std::vector<size_t> from;  // old row of each entry of next, or kNone
  next.reserve(timeline.size());
  from.reserve(timeline.size());
  for (size_t j = 0; j < timeline.size(); ++j) {
    if (repeat[j]) continue;
    const Message& m = timeline[j];
    if (match[j] == kNone && !usedKeys.insert(m.eventId).second) continue;
    next.push_back(Next{&m, match[j] != kNone ? rows_[match[j]].key : m.eventId});
    from.push_back(match[j]);
  }

  // 3. Rows that stay in place: the longest run of them already in order. A row found again out
  //    of that order moves; it is taken out first, on its own, so that no key is ever shown
  //    twice. The runs of moving rows go last first, so the positions of earlier ones hold.
  const std::vector<size_t> kept = longestIncreasingRun(from);
  std::vector<bool> anchored(next.size(), false);
  std::vector<bool> stays(rows_.size(), false);
  for (size_t j : kept) {
    anchored[j] = true;
    stays[from[j]] = true;
  }

  // Everything the splices and changes need from the timeline is copied now: a listener told of a
  // splice may change the room (send, page back), and the timeline it holds may then move.
  std::vector<std::optional<TimelineRow>> fresh(next.size());  // for the entries that come new
  std::vector<std::pair<size_t, Message>> changes;  // staying entry of next, its new message
  for (size_t j = 0; j < next.size(); ++j) {
    if (!anchored[j]) fresh[j].emplace(TimelineRow{std::move(next[j].key), *next[j].message});
    else if (!(rows_[from[j]].message == *next[j].message)) changes.emplace_back(j, *next[j].message);
  }
  next.clear();
  const size_t oldCount = rows_.size();
  std::vector<bool> moves(oldCount, false);
  bool anyMoves = false;
  for (size_t i = 0; i < oldCount; ++i) {
    moves[i] = claimed[i] && !stays[i];
    anyMoves = anyMoves || moves[i];
  }
  if (anyMoves) {
    for (size_t end = oldCount; end > 0;) {
      if (!moves[end - 1]) {
        --end;
        continue;
      }
      size_t begin = end - 1;
      while (begin > 0 && moves[begin - 1]) --begin;
      rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(begin), rows_.begin() + static_cast<std::ptrdiff_t>(end));
      spliced.emit(TimelineSplice{begin, end - begin, {}});
      end = begin;
    }
    // Where the staying rows are now; the moving ones come back as new rows.
    std::vector<size_t> now(oldCount, kNone);
    for (size_t i = 0, at = 0; i < oldCount; ++i)
      if (!moves[i]) now[i] = at++;
    for (size_t j = 0; j < from.size(); ++j) from[j] = anchored[j] ? now[from[j]] : kNone;
  }

  // 4. Between two staying rows, one splice.

  size_t position = 0;  // in rows_ as spliced so far
  size_t oldAt = 0;     // next old row not yet passed
  size_t newAt = 0;     // next entry of next not yet placed
  auto spliceUpTo = [&](size_t oldEnd, size_t newEnd) {
    const size_t removed = oldEnd - oldAt;
    if (removed == 0 && newEnd == newAt) return;
    TimelineSplice s{position, removed, {}};
    std::vector<TimelineRow> added;
    for (size_t j = newAt; j < newEnd; ++j) {
      s.added.push_back(fresh[j]->key);
      added.push_back(std::move(*fresh[j]));
    }
    auto first = rows_.begin() + static_cast<std::ptrdiff_t>(position);
    first = rows_.erase(first, first + static_cast<std::ptrdiff_t>(removed));
    rows_.insert(first, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    position += s.added.size();
    spliced.emit(s);
  };
  for (size_t j : kept) {
    spliceUpTo(from[j], j);
    ++position;
    oldAt = from[j] + 1;
    newAt = j + 1;
  }
  spliceUpTo(oldAt + (rows_.size() - position), fresh.size());

  // 5. Staying rows whose message changed.
  for (auto& [j, message] : changes) {
    TimelineRow& row = rows_[j];
    row.message = std::move(message);
    changed.emit(row.key);
  }
}

}  // namespace tolvek
