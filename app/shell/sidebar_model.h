// SidebarModel: the home side's direct conversations as the sidebar shows them, kept up to date
// from the client's and the navigation's notifications. It holds the ordered room ids (saved
// conversation order, filtered by the field's text) and one SidebarRow per id, and tells its
// listener which changed: whether the list of ids changed, and which rows got a new value. A
// notification that leaves a row's value equal reports nothing for that row, so the widget never
// rebuilds rows that did not change.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/notifier.h"
#include "base/task.h"
#include "shell/sidebar_rooms.h"

namespace tolvek {

class SidebarNav;
class TolvekClient;

struct SidebarChange {
  bool listChanged = false;
  std::vector<std::string> rowsChanged;  // ids whose row value changed (not new ones)
  bool countsChanged = false;            // the pending count
};

class SidebarModel {
 public:
  SidebarModel(TolvekClient& client, SidebarNav& nav);
  SidebarModel(const SidebarModel&) = delete;
  SidebarModel& operator=(const SidebarModel&) = delete;

  // The field's raw text; the model keeps it trimmed and lower-cased.
  void setFilter(const std::string& text);
  const std::string& filter() const { return filter_; }
  const std::vector<std::string>& ids() const { return ids_; }
  const SidebarRow* row(const std::string& id) const;
  int pendingCount() const { return pending_; }
  // Dragging is on only without a filter and with at least 2 rooms.
  bool reorderEnabled() const { return filter_.empty() && ids_.size() >= 2; }
  // Stores the order after a completed move (also when it equals the old one).
  Task<void> storeOrder(std::vector<std::string> ids);

  const Broadcast<SidebarChange>& changed() const { return changed_; }
  // How many row values were computed since the start (to show what a notification costs).
  int64_t rowsComputed() const { return computed_; }

  // Recomputes everything now and reports what differs.
  void refresh();

 private:
  // The list, the rows of rooms new to it, the selected rows and the counts: what a general
  // notification can change. A room's own content comes with its own announcement.
  void refreshList();
  void refreshRoom(const std::string& roomId);
  void syncIds(SidebarChange& change);
  std::vector<std::string> computeIds();
  // What the list and the pending count are computed from, cheap to take: when it has not
  // changed, neither have they.
  std::string listKey(const RoomRefs& candidates) const;
  std::string pendingKey() const;
  bool updateRow(const std::string& id, SidebarChange& change);
  void emit(SidebarChange change);

  TolvekClient& client_;
  SidebarNav& nav_;
  std::string filter_;
  std::vector<std::string> ids_;
  std::map<std::string, SidebarRow> rows_;
  int pending_ = 0;
  std::optional<std::string> selected_;
  std::string listKey_, pendingKey_;
  int64_t computed_ = 0;
  Broadcast<SidebarChange> changed_;
  Subscriptions subs_;
};

}  // namespace tolvek
