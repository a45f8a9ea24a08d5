// What the shell asks of the call screens: the full-window stage's switch to full screen, and
// the widgets it puts over or in place of its content (the call panel, the floating call window
// and the incoming-call banner). The shell takes the widgets from factories; without one it
// shows nothing there.
#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <string>

namespace tolvek {

class CallController;
class Nav;
class Room;

struct CallStage {
  // Puts the window into full screen or back.
  static void setWindowFullscreen(bool on);
};

struct CallScreens {
  // The call panel, expanded, filling the window while the stage is on.
  std::function<Gtk::Widget*(CallController& call, Nav& nav)> panel{};
  // The banner of a ringing call (its id).
  std::function<Gtk::Widget*(const std::string& incoming, Nav& nav)> incomingBanner{};
  // A conversation header's call button for its room; it shows itself only where a call applies.
  std::function<Gtk::Widget*(const Room& room, Nav& nav)> targetButton{};
  // The call panel above a conversation whose room holds my ongoing call (not the full stage);
  // onProfile opens a participant's profile card.
  std::function<Gtk::Widget*(CallController& call, Nav& nav, std::function<void(const std::string& userId)> onProfile)>
      roomPanel{};
};

}  // namespace tolvek
