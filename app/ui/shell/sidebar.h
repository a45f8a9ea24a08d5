// The sidebar: the list column between the global rail and the main pane. In the home section
// it shows the filter field, the friends entry, the "direct messages" heading and the direct
// conversations (reorderable by drag and by Alt+Up / Alt+Down while no filter is typed); the
// groups and communities sections show the sides their owners build.
//
// The rows follow a SidebarModel: a change of one room's row value rebinds that row alone, a
// change of the list moves rows by key; rows are never rebuilt wholesale.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include "base/life_guard.h"
#include "base/notifier.h"
#include "shell/sidebar_rooms.h"

namespace tolvek {

class Badge2;
class HoverTile;
class Icon;
class Nickname;
class Reorder;
class ReorderItem;
class RoomAvatar;
class SearchField;
class SideEntry;
class SidebarModel;
class SidebarNav;
class MutedMark;
class TolvekClient;

// One 54-high row of a room: avatar with presence dot, name, time, then typing or preview, the
// call count and the unread badge.
class SidebarRoomRow : public Gtk::Box {
 public:
  SidebarRoomRow(const SidebarRow& row, std::function<void()> onTap);
  // Shows a new value of the same room.
  void bind(const SidebarRow& row);
  const SidebarRow& value() const { return row_; }
  HoverTile& tile() { return *tile_; }

 private:
  SidebarRow row_;
  HoverTile* tile_ = nullptr;
  RoomAvatar* avatar_ = nullptr;
  Nickname* name_ = nullptr;
  MutedMark* muted_ = nullptr;
  Gtk::Label time_, subtitle_, callCount_;
  Gtk::Box* callBox_ = nullptr;
  Badge2* badge_ = nullptr;
};

struct SidebarOptions {
  // The sides of the groups (section 1) and communities (section 2) sections; none: empty.
  std::function<Gtk::Widget*()> groupsSide{};
  std::function<Gtk::Widget*()> communitiesSide{};
  // The filter text kept by the owner, so it outlives this sidebar; none: the sidebar keeps its own.
  ValueNotifier<std::string>* filter = nullptr;
};

class Sidebar : public Gtk::Box {
 public:
  Sidebar(TolvekClient& client, SidebarNav& nav, SidebarOptions options = {});
  ~Sidebar() override;

  SidebarModel& model() { return *model_; }
  SearchField& filterField() { return *filter_; }
  Reorder* reorder() { return reorder_; }
  SidebarRoomRow* rowFor(const std::string& roomId) const;
  // Row widgets built or rebound since the sidebar was made (each creation and each bind counts).
  int64_t rowsBuilt() const { return rowsBuilt_; }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void showSection();
  Gtk::Widget* buildHome();
  void applyChange(bool listChanged, const std::vector<std::string>& rowsChanged);
  void syncList();
  void refreshFriends();

  TolvekClient& client_;
  SidebarNav& nav_;
  SidebarOptions options_;
  std::unique_ptr<SidebarModel> model_;
  int section_ = -1;
  Gtk::Box* content_ = nullptr;
  SearchField* filter_ = nullptr;
  SideEntry* friends_ = nullptr;
  Gtk::ScrolledWindow* roomsScroller_ = nullptr;
  Gtk::Box* list_ = nullptr;
  Reorder* reorder_ = nullptr;
  Gtk::Widget* emptyHint_ = nullptr;
  std::map<std::string, ReorderItem*> items_;
  std::map<std::string, SidebarRoomRow*> rows_;
  int64_t rowsBuilt_ = 0;
  Subscriptions subs_;
  LifeGuard life_;
};

}  // namespace tolvek
