/*
 * Keeps the sidebar's row values in step with the client and the navigation, and emits only real
 * differences. A full or list refresh reads the selection, lets syncIds settle the ids, drop stale
 * rows and recount, runs updateRow where needed and emits one SidebarChange at the end. A single
 * room's announcement goes straight to updateRow. Two string keys, built from inputs of the list
 * and of the pending count, let a notification skip the costlier work while they stay equal.
 */
#include "shell/sidebar_model.h"

#include <algorithm>
#include <set>

#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "l10n/l10n_choice.h"
#include "shell/sidebar_nav.h"

namespace tolvek {

SidebarModel::SidebarModel(TolvekClient& client, SidebarNav& nav) : client_(client), nav_(nav) {
  selected_ = nav_.selectedRoom();
  // The first fill runs before subscribing; no listener can be attached to changed_ yet, so its
  // report reaches nobody.
  refresh();
  // A room's own announcement recomputes that row; the client's general notification and the
  // navigation's recompute the list and compare every row's value.
  subs_ += client_.roomChanged().listen([this](const std::string& id) { refreshRoom(id); });
  subs_ += client_.listen([this] { refreshList(); });
  // This notification names no room, so every row is recomputed and compared.
  subs_ += client_.profileRev().listen([this] { refresh(); });
  subs_ += nav_.listen([this] { refreshList(); });
}

// The pointer leads into rows_ and holds until that row is erased; adding other rows does not move
// it.
const SidebarRow* SidebarModel::row(const std::string& id) const {
  auto it = rows_.find(id);
  return it == rows_.end() ? nullptr : &it->second;
}

void SidebarModel::setFilter(const std::string& text) {
  std::string next = sidebarFilterOf(text);
  // Compared after trimming and lower-casing, so going from "ana" to "Ana " causes no refresh.
  if (next == filter_) return;
  filter_ = std::move(next);
  refresh();
}

Task<void> SidebarModel::storeOrder(std::vector<std::string> ids) { co_await client_.setDmOrder(std::move(ids)); }

std::string SidebarModel::listKey(const RoomRefs& candidates) const {
  std::string key = filter_;
  key += '\n';
  const std::string me = client_.myUserId();
  for (const auto& room : candidates) {
    key += room->id + ' ';
    // Under a filter a new name can take a room in or out.
    if (!filter_.empty()) key += room->displayName(me) + '\t';
  }
  key += '\n';
  for (const auto& id : client_.dmOrder()) key += id + ' ';
  return key;
}

std::string SidebarModel::pendingKey() const {
  std::string key;
  // An entry is the id, one character for the membership, d or g, and for a direct room its joined
  // count; a change in any of them makes syncIds count again.
  for (const auto& [id, room] : client_.rooms()) {
    if (room->membership == Membership::leave) continue;
    key += id;
    key += char('0' + int(room->membership));
    key += room->isDirect ? 'd' : 'g';
    if (room->isDirect) key += std::to_string(room->joinedCount());
    key += ' ';
  }
  return key;
}

std::vector<std::string> SidebarModel::computeIds() {
  const std::string me = client_.myUserId();
  RoomRefs candidates = homeDirectRooms(client_, nav_.selectedRoom());
  std::string key = listKey(candidates);
  // With equal inputs the current ids go back, so syncIds sees no difference and filtering and
  // ordering are skipped.
  if (key == listKey_) return ids_;
  listKey_ = std::move(key);
  RoomRefs rooms = client_.orderedDirect(filterRooms(candidates, filter_, me));
  std::vector<std::string> ids;
  ids.reserve(rooms.size());
  for (const auto& room : rooms) ids.push_back(room->id);
  return ids;
}

// True when the row was added or got a new value. Only a changed existing row goes into
// rowsChanged. A room the client does not hold leaves the stored row as it was.
bool SidebarModel::updateRow(const std::string& id, SidebarChange& change) {
  auto room = client_.room(id);
  if (!room) return false;
  ++computed_;
  SidebarRow next = sidebarRowOf(client_, L10n::current(), *room, selected_ && *selected_ == id);
  auto it = rows_.find(id);
  if (it == rows_.end()) {
    rows_.emplace(id, std::move(next));
    return true;
  }
  if (it->second == next) return false;
  it->second = std::move(next);
  change.rowsChanged.push_back(id);
  return true;
}

void SidebarModel::syncIds(SidebarChange& change) {
  std::vector<std::string> ids = computeIds();
  if (ids != ids_) {
    change.listChanged = true;
    ids_ = std::move(ids);
  }
  // Rows that left the list are dropped.
  std::set<std::string> listed(ids_.begin(), ids_.end());
  for (auto it = rows_.begin(); it != rows_.end();) {
    if (!listed.count(it->first))
      it = rows_.erase(it);
    else
      ++it;
  }
  std::string key = pendingKey();
  // This return leaves syncIds altogether, so a step that must run each time belongs above it.
  if (key == pendingKey_) return;
  pendingKey_ = std::move(key);
  const int pending = homePendingCount(client_);
  if (pending != pending_) {
    pending_ = pending;
    change.countsChanged = true;
  }
}

void SidebarModel::refresh() {
  SidebarChange change;
  selected_ = nav_.selectedRoom();
  syncIds(change);
  for (const auto& id : ids_) updateRow(id, change);
  emit(std::move(change));
}

void SidebarModel::refreshList() {
  SidebarChange change;
  const std::optional<std::string> before = selected_;
  // Set before any updateRow call, which reads selected_ for the row's selected flag.
  selected_ = nav_.selectedRoom();
  syncIds(change);
  for (const auto& id : ids_)
    if (!rows_.count(id)) updateRow(id, change);
  // Moving from room A to room B recomputes just these two: A loses the flag, B gains it. The
  // rows_ check matters because updateRow would add back a room that has just left the list, such
  // as a hidden one that was listed only while open.
  if (before != selected_) {
    if (before && rows_.count(*before)) updateRow(*before, change);
    if (selected_ && rows_.count(*selected_)) updateRow(*selected_, change);
  }
  emit(std::move(change));
}

void SidebarModel::refreshRoom(const std::string& roomId) {
  // Only the row: the client's general notification that follows a room's announcement brings
  // any change of the list (a new room, a left one, a new order).
  if (!rows_.count(roomId)) return;
  SidebarChange change;
  updateRow(roomId, change);
  emit(std::move(change));
}

// Called last, once ids_, rows_ and pending_ are settled, so a listener can read the model at
// once.
void SidebarModel::emit(SidebarChange change) {
  if (!change.listChanged && change.rowsChanged.empty() && !change.countsChanged) return;
  changed_.emit(change);
}

}  // namespace tolvek
