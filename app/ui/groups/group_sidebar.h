// GroupSidebar: the side column of an open group. A header with the group's picture, name and
// mute mark, then the group's channels and categories in the order of its channel tree, which
// members with power 50 reorder by dragging or with Alt+Up / Alt+Down. What the column shows and
// what a move does is GroupSidebarState's; the widgets here only draw it and forward the input.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/notifier.h"
#include "groups/group_sidebar_state.h"

namespace tolvek {

class Badge2;
class CallController;
class GroupsApi;
class HoverTile;
class Icon;
class Nav;
class Reorder;
class ReorderItem;
class Room;
class RoomAvatar;
class TolvekClient;

class GroupSidebarEntry;

class GroupSidebar : public Gtk::Box {
 public:
  GroupSidebar(const Room& group, Nav& nav, TolvekClient& client, std::shared_ptr<GroupsApi> api, CallController& call);
  ~GroupSidebar() override;

  GroupSidebarState& state() { return *state_; }
  Reorder& reorder() { return *reorder_; }

 private:
  void refresh();
  void refreshHeader();

  TolvekClient& client_;
  CallController& call_;
  std::shared_ptr<GroupsApi> api_;
  std::unique_ptr<GroupSidebarState> state_;
  std::vector<GroupSidebarRow> rows_;
  Gtk::Label* title_ = nullptr;
  Gtk::Box* list_ = nullptr;
  Reorder* reorder_ = nullptr;
  std::map<std::string, ReorderItem*> items_;
  std::map<std::string, GroupSidebarEntry*> entries_;
  Subscription sub_;
};

}  // namespace tolvek
