// The members panel beside a group or channel conversation: the joined members in an ONLINE and
// an OFFLINE section (offline rows at half opacity), my own row first in its section. While my
// call runs in this room the rows show each member's call marks; a member in the room's call gets
// the green call icon. Members I may remove get a remove button while the pointer is over their
// row. Collapsed, the panel is a 56 px strip of avatars whose names are in tooltips.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/notifier.h"
#include "base/task.h"

namespace tolvek {

class IconBtn;
class UserAvatar;
class Room;
struct Member;
struct Scope;

class MembersPanel : public Gtk::Box {
 public:
  using OnTap = std::function<void(const std::string& userId, Gtk::Widget& panel)>;
  MembersPanel(Scope& scope, std::string roomId, bool collapsed, OnTap onTap);
  ~MembersPanel() override;

  // Builds the list again from the room, presence and call state.
  void refresh();

  // What the panel shows now (tests, assistive technology).
  const std::vector<std::string>& headings() const { return headings_; }
  const std::vector<std::string>& userIds() const { return order_; }
  Gtk::Widget* rowOf(const std::string& userId) const;
  // The row's remove button, or nullptr when the member cannot be removed by me.
  IconBtn* removeButtonOf(const std::string& userId) const;
  bool showsCallIcon(const std::string& userId) const { return callIcons_.count(userId) > 0; }
  // Whether the member's avatar draws the speaking ring now.
  bool showsSpeaking(const std::string& userId) const;
  bool collapsed() const { return collapsed_; }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void addHeading(Gtk::Box& list, const std::string& text, bool first);
  void addRow(Gtk::Box& list, const Room& room, const Member& member, bool offline);
  Task<void> removeMember(std::string userId);
  // The call changed: only the speaking rings when nothing else the rows show did.
  void callChanged();
  std::string callMarksKey() const;

  Scope& scope_;
  std::string roomId_;
  bool collapsed_;
  OnTap onTap_;
  Gtk::ScrolledWindow scroll_;
  std::vector<std::string> headings_, order_;
  std::map<std::string, Gtk::Widget*> rows_;
  std::map<std::string, IconBtn*> removeButtons_;
  std::map<std::string, bool> callIcons_;
  std::map<std::string, UserAvatar*> avatars_;
  std::string callKey_;  // the call marks the rows show
  std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
  Subscriptions subs_;
};

}  // namespace tolvek
