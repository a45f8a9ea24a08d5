// The notifications page: the test notification, which events notify, the sound volumes, the
// message preview and the muted rooms. It keeps nothing of its own: it is drawn from the
// notification preferences and redrawn whenever they change.
#pragma once

#include <gtkmm/box.h>

#include <memory>
#include <string>

#include "base/notifier.h"
#include "ui/settings/settings_parts.h"
#include "ui/components/menu_entries.h"

namespace tolvek {

class TolvekClient;
class Notifications;

// The entries of a room's or community's menu that mute or unmute it: a submenu of durations
// while it is not muted, else one action that unmutes with the end of the mute as its detail.
// Empty without the notifications service.
MenuEntries muteMenuEntries(const std::string& id);

class NotificationsSettings : public Gtk::Box {
 public:
  NotificationsSettings(TolvekClient& client, Notifications& service);

 private:
  void rebuild();
  void sendTest();
  TolvekClient& client_;
  Notifications& service_;
  Gtk::Box* volumes_ = nullptr;
  Gtk::Box* muted_ = nullptr;
  Subscription sub_;
  std::unique_ptr<QueuedRebuild> later_;
};

}  // namespace tolvek
