// The group and friends pages the shell puts in its main pane and side column: the friends
// page, the explore page, a voice channel's page and a group's channel sidebar. Each shows its
// header; the lists below them come with the groups and friends screens.
#pragma once

#include <gtkmm/box.h>

#include <memory>

namespace tolvek {

class CallController;
class GroupsApi;
class Nav;
class Room;
class TolvekClient;

// The friends page (tab from the navigation state).
class FriendsView : public Gtk::Box {
 public:
  FriendsView(Nav& nav, const TolvekClient& client);
};

// Exploring public groups.
class GroupsView : public Gtk::Box {
 public:
  explicit GroupsView(Nav& nav);
};

// A voice channel: its name over its group's.
class VoiceChannelView : public Gtk::Box {
 public:
  VoiceChannelView(const Room& room, const Room* group, Nav& nav, bool narrow, const TolvekClient& client);
};

// The side column of an open group: its name on top.
class GroupSidebar : public Gtk::Box {
 public:
  GroupSidebar(const Room& group, Nav& nav, const TolvekClient& client, std::shared_ptr<GroupsApi> api,
               CallController& call);

 private:
  std::shared_ptr<GroupsApi> api_;
};

}  // namespace tolvek
