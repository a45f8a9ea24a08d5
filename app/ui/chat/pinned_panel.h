// The pinned messages of a room in a pop-over under the header's pin button: newest pin first,
// each with its author, time and a one-line preview. A click closes the pop-over and jumps to
// the message; users who may edit the room's state unpin from here. Pins outside the loaded
// timeline are fetched one by one, at most once per id while the pop-over is open.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/notifier.h"
#include "base/task.h"
#include "chat/chat_panels_rules.h"

namespace tolvek {

class IconBtn;
struct Scope;

using JumpTo = std::function<void(const std::string& eventId)>;

class PinnedPanel : public Gtk::Box {
 public:
  PinnedPanel(Scope& scope, std::string roomId, JumpTo onJump);
  ~PinnedPanel() override;

  void refresh();
  // What the panel shows now (tests, assistive technology): the pinned ids in order, and per id
  // the entry, its unpin button (nullptr when I may not unpin) and whether it still loads.
  const std::vector<std::string>& order() const { return order_; }
  Gtk::Widget* entryOf(const std::string& eventId) const;
  IconBtn* unpinButtonOf(const std::string& eventId) const;
  bool loading(const std::string& eventId) const;
  bool failed(const std::string& eventId) const;
  bool empty() const { return order_.empty(); }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  Gtk::Widget* entry(const std::string& eventId);
  Task<void> fetch(std::string eventId);

  Scope& scope_;
  std::string roomId_;
  JumpTo onJump_;
  PinnedFetches fetches_;
  Gtk::ScrolledWindow scroll_;
  std::vector<std::string> order_, toFetch_;
  std::map<std::string, Gtk::Widget*> entries_;
  std::map<std::string, IconBtn*> unpin_;
  std::shared_ptr<const char> alive_ = std::make_shared<const char>(0);
  Subscription roomSub_;
};

// Opens the pinned panel of a room under context (the pin button), aligned to its end.
void showPinnedPopover(Gtk::Widget& context, Scope& scope, std::string roomId, JumpTo onJump);

}  // namespace tolvek
