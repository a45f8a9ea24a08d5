// GlobalRail: the shell's leftmost column. Home, communities, the direct conversations with
// unread messages, the groups in the user's order (dragged, or moved with Alt+Up/Down, to
// reorder them), and the new-group and explore actions. It redraws only when what it shows
// changes.
#pragma once

#include <gtkmm/box.h>

#include <functional>

#include "base/notifier.h"
#include "shell/global_rail_model.h"

namespace tolvek {

class Communities;
class Nav;
class Rail;
class Reorder;
class TolvekClient;

class GlobalRail : public Gtk::Box {
 public:
  // addGroup opens the group dialog; none leaves the button without an action.
  GlobalRail(Nav& nav, TolvekClient& client, const Communities* communities,
             std::function<void(Gtk::Widget&)> addGroup);
  // Recomputes what the rail shows; rebuilds the buttons only when it changed.
  void refresh();
  const GlobalRailModel& model() const { return model_; }
  int builds() const { return builds_; }

 private:
  void rebuild();
  Nav& nav_;
  TolvekClient& client_;
  const Communities* communities_;
  std::function<void(Gtk::Widget&)> addGroup_;
  GlobalRailModel model_;
  bool built_ = false;
  int builds_ = 0;
  Rail* rail_ = nullptr;
  Reorder* reorder_ = nullptr;
};

}  // namespace tolvek
