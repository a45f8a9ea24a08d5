// The group and friends pages the shell puts in its main pane and side column: the friends
// page, the explore page, a voice channel's page and a group's channel sidebar. Each shows its
// header; the lists below them come with the groups and friends screens.
#pragma once

#include <gtkmm/box.h>

#include <memory>
#include <string>

#include "ui/groups/group_sidebar.h"

namespace tolvek {

class Nav;
class Room;
class TolvekClient;

// The friends page (tab from the navigation state).
class FriendsView : public Gtk::Box {
 public:
  FriendsView(Nav& nav, const TolvekClient& client);
};
// What the friends page shows of the client (the pending count, whether there are friends) as a
// key: the page is built again when it changes, as the rooms arrive or a request comes in.
std::string friendsViewKey(const TolvekClient& client);

// Exploring public groups.
class GroupsView : public Gtk::Box {
 public:
  explicit GroupsView(Nav& nav);
};

// The sidebar's side while exploring public groups: its heading over a divider, then what the
// owner puts below (the invite field), 12 px in.
class ExploreSide : public Gtk::Box {
 public:
  explicit ExploreSide(Gtk::Widget* below = nullptr);
};

// A voice channel: its name over its group's.
class VoiceChannelView : public Gtk::Box {
 public:
  VoiceChannelView(const Room& room, const Room* group, Nav& nav, bool narrow, const TolvekClient& client);
};

}  // namespace tolvek
