// What a reorderable list decides, without a display: applying a move to a list of ids, which
// side of an entry a pointer means, where the insertion line goes, the keyboard move to request,
// the auto-scroll speed near a list's edges, and the spoken announcement after a move.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvek {

template <typename Id>
struct ReorderMove {
  bool after = false;        // place the dragged id after the target (else before it)
  Id dragged{};
  std::optional<Id> target{};  // none: after the last entry
  bool operator==(const ReorderMove&) const = default;
};

// The ids without the dragged one, with it put next to the target, or at the end when the target
// is none or no longer there.
template <typename Id>
std::vector<Id> reorderIds(const ReorderMove<Id>& move, const std::vector<Id>& ids) {
  std::vector<Id> out{};
  for (const Id& id : ids)
    if (!(id == move.dragged)) out.push_back(id);
  auto at = move.target ? std::find(out.begin(), out.end(), *move.target) : out.end();
  if (at == out.end()) {
    out.push_back(move.dragged);
    return out;
  }
  if (move.after) ++at;
  out.insert(at, move.dragged);
  return out;
}

// A move is never allowed onto itself; otherwise the owner decides (yes when it gives no rule).
template <typename Id>
bool reorderAllowed(const ReorderMove<Id>& move, const std::function<bool(const ReorderMove<Id>&)>& permit) {
  if (move.target && *move.target == move.dragged) return false;
  return !permit || permit(move);
}

// Alt+Up or Alt+Down on an entry: the first permitted place stepping away from it, one at a time.
template <typename Id>
std::optional<ReorderMove<Id>> keyboardMove(const std::vector<Id>& ids, const Id& id, bool down,
                                            const std::function<bool(const ReorderMove<Id>&)>& permit) {
  auto it = std::find(ids.begin(), ids.end(), id);
  if (it == ids.end()) return std::nullopt;
  const long from = long(it - ids.begin());
  for (long i = from + (down ? 1 : -1); i >= 0 && i < long(ids.size()); i += down ? 1 : -1) {
    ReorderMove<Id> move{down, id, ids[size_t(i)]};
    if (reorderAllowed(move, permit)) return move;
  }
  return std::nullopt;
}

// After (true) when the pointer is below the middle of the entry without its gap; an entry with
// no size yet counts as after.
inline bool reorderSideIsAfter(double pointerY, double entryHeight, double gap) {
  if (entryHeight <= 0) return true;
  return pointerY > (entryHeight - gap) / 2;
}

// The insertion line's top edge (2 px high) relative to the entry's top: centred in the previous
// entry's gap before it, in the entry's own gap after it.
inline double reorderLineTop(bool after, double entryHeight, double gap) {
  return after ? entryHeight - (gap - 2) / 2 - 2 : -(gap + 2) / 2;
}

// Pixels per 16 ms tick for a pointer at y in a list h high: within the edge band (a quarter of
// the height, at most 40) up to 14 towards that edge, 0 elsewhere.
inline double autoScrollSpeed(double y, double h) {
  const double e = std::clamp(h / 4, 0.0, 40.0);
  if (e <= 0) return 0;
  if (y < e) return -14 * (1 - std::clamp(y / e, 0.0, 1.0));
  if (y > h - e) return 14 * (1 - std::clamp((h - y) / e, 0.0, 1.0));
  return 0;
}
inline constexpr int kAutoScrollTickMs = 16;

// "{label} movido para a posição {N} de {M}" / "{label} moved to position {N} of {M}", counted in
// the moved id's group when there is a group function; none when the id is not in the list.
template <typename Id>
std::optional<std::string> reorderAnnouncement(const std::vector<Id>& ids, const Id& moved, const std::string& label,
                                               const std::function<std::string(const Id&)>& group, bool pt) {
  std::vector<Id> taken{};
  for (const Id& id : ids)
    if (!group || group(id) == group(moved)) taken.push_back(id);
  auto it = std::find(taken.begin(), taken.end(), moved);
  if (it == taken.end()) return std::nullopt;
  const std::string n = std::to_string(it - taken.begin() + 1), m = std::to_string(taken.size());
  return pt ? label + " movido para a posição " + n + " de " + m : label + " moved to position " + n + " of " + m;
}

}  // namespace tolvek
