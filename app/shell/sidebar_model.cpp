#include "shell/sidebar_model.h"

#include <algorithm>

#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "l10n/l10n_choice.h"
#include "shell/sidebar_nav.h"

namespace tolvek {

SidebarModel::SidebarModel(TolvekClient& client, SidebarNav& nav) : client_(client), nav_(nav) {
  selected_ = nav_.selectedRoom();
  refresh();
  // A room's own announcement recomputes that row; the client's general notification and the
  // navigation's recompute the list and compare every row's value.
  subs_ += client_.roomChanged().listen([this](const std::string& id) { refreshRoom(id); });
  subs_ += client_.listen([this] { refresh(); });
  subs_ += client_.profileRev().listen([this] { refresh(); });
  subs_ += nav_.listen([this] { refresh(); });
}

const SidebarRow* SidebarModel::row(const std::string& id) const {
  auto it = rows_.find(id);
  return it == rows_.end() ? nullptr : &it->second;
}

void SidebarModel::setFilter(const std::string& text) {
  std::string next = sidebarFilterOf(text);
  if (next == filter_) return;
  filter_ = std::move(next);
  refresh();
}

Task<void> SidebarModel::storeOrder(std::vector<std::string> ids) { co_await client_.setDmOrder(std::move(ids)); }

std::vector<std::string> SidebarModel::computeIds() const {
  const std::string me = client_.myUserId();
  RoomRefs rooms = filterRooms(homeDirectRooms(client_, nav_.selectedRoom()), filter_, me);
  rooms = client_.orderedDirect(rooms);
  std::vector<std::string> ids;
  ids.reserve(rooms.size());
  for (const auto& room : rooms) ids.push_back(room->id);
  return ids;
}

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

void SidebarModel::refresh() {
  SidebarChange change;
  selected_ = nav_.selectedRoom();
  std::vector<std::string> ids = computeIds();
  if (ids != ids_) {
    change.listChanged = true;
    ids_ = std::move(ids);
  }
  // Rows that left the list are dropped; the others are compared by value.
  for (auto it = rows_.begin(); it != rows_.end();) {
    if (std::find(ids_.begin(), ids_.end(), it->first) == ids_.end())
      it = rows_.erase(it);
    else
      ++it;
  }
  for (const auto& id : ids_) updateRow(id, change);
  const int pending = homePendingCount(client_);
  if (pending != pending_) {
    pending_ = pending;
    change.countsChanged = true;
  }
  emit(std::move(change));
}

void SidebarModel::refreshRoom(const std::string& roomId) {
  SidebarChange change;
  std::vector<std::string> ids = computeIds();
  if (ids != ids_) {
    // A room came, went or moved: the list is recomputed as a whole.
    refresh();
    return;
  }
  if (rows_.count(roomId)) updateRow(roomId, change);
  emit(std::move(change));
}

void SidebarModel::emit(SidebarChange change) {
  if (!change.listChanged && change.rowsChanged.empty() && !change.countsChanged) return;
  changed_.emit(change);
}

}  // namespace tolvek
