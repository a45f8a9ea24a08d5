// The user panel at the bottom of the side column: my avatar with its presence dot, my name and
// the connection's state; a click opens the presence menu. Beside it the microphone and deafen
// toggles of the call controller (in or out of a call) and the way into my account's settings.
//
// SidebarFooter: the card under the rail and the sidebar that holds the user panel, over a
// background split like the column above it (the rail's colour under its 72 px, the sidebar's
// under the rest).
#pragma once

#include <functional>

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "base/notifier.h"

namespace tolvek {

class CallController;
class HoverTile;
class IconBtn;
class TolvekClient;
class UserAvatar;
class UserName;

struct UserPanelOptions {
  // Opens the settings window on the account page.
  std::function<void()> onAccount{};
};

class UserPanel : public Gtk::Box {
 public:
  UserPanel(TolvekClient& client, CallController& call, UserPanelOptions options = {});

  HoverTile& tile() { return *tile_; }
  IconBtn& micButton() { return *mic_; }
  IconBtn& deafenButton() { return *deafen_; }
  IconBtn& accountButton() { return *account_; }
  const Gtk::Label& statusLine() const { return status_; }
  // Opens the presence menu above the tile.
  void showPresenceMenu();

 private:
  void refresh();
  void refreshCall();

  TolvekClient& client_;
  CallController& call_;
  UserPanelOptions options_;
  HoverTile* tile_ = nullptr;
  UserAvatar* avatar_ = nullptr;
  Gtk::Box* nameBox_ = nullptr;
  UserName* name_ = nullptr;
  Gtk::Label status_;
  IconBtn* mic_ = nullptr;
  IconBtn* deafen_ = nullptr;
  IconBtn* account_ = nullptr;
  Subscriptions subs_;
};

class SidebarFooter : public Gtk::Box {
 public:
  SidebarFooter(TolvekClient& client, CallController& call, UserPanelOptions options = {});
  UserPanel& userPanel() { return *panel_; }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  UserPanel* panel_ = nullptr;
};

}  // namespace tolvek
