// The 52 px bar at the top of a conversation: an optional back button, the title block (the
// partner of a direct chat, the channel and its group, or the room's name) and the buttons: the
// room's call button, pinned messages, members or profile, search and "More" with the
// conversation menu. Stateless: the chat view calls update() with what it decides.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <functional>
#include <map>
#include <string>

#include "chat/chat_panels_rules.h"
#include "ui/chat/conversation_menu.h"

namespace tolvek {

class IconBtn;
class Nav;
class Room;
struct Scope;

struct ChatHeaderProps {
  bool compact = false;
  bool sideOpen = false;  // the members or profile panel is shown
  std::function<void()> onToggleSide{};
  std::function<void()> onBack{};
  std::function<void()> onPins{};  // the pinned-messages button
  std::function<void(const std::string& userId)> onProfile{};
  // Opens the search palette for this room; the search button shows only with one.
  std::function<void(Gtk::Widget& from)> onSearch{};
  // The room's call button; the slot stays empty without one.
  std::function<Gtk::Widget*(const Room&)> callButton{};
  ConversationMenuHooks menu{};
};

// A 1 px line of white at alpha 0x12 across (or, vertical, down) its place.
Gtk::Widget* chatHairline(bool vertical = false);

class ChatHeader : public Gtk::Box {
 public:
  ChatHeader(Scope& scope, Nav* nav);
  void update(const Room& room, ChatHeaderProps props);

  // Builds anew on the next update even when nothing it shows changed (the call button's state).
  void invalidate() { key_.clear(); }
  // What the header shows now (tests, assistive technology).
  const std::string& title() const { return title_; }
  const std::string& secondLine() const { return second_; }
  // The button of that role, or nullptr when it is not shown (the call slot is not a button).
  IconBtn* button(HeaderButton which) const;
  Gtk::Widget* backButton() const { return back_; }
  // Opens the conversation menu under the "More" button.
  void openMenu();

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  Gtk::Widget* titleBlock(const Room& room, HeaderTitle kind);
  void clear();

  Scope& scope_;
  Nav* nav_;
  std::string roomId_;
  ChatHeaderProps props_;
  std::string title_, second_, key_;
  std::map<HeaderButton, IconBtn*> buttons_;
  Gtk::Widget* back_ = nullptr;
};

}  // namespace tolvek
