// What the sidebar, the user panel and the group dialog need of the shell's navigation state:
// the selected room and section, the moves they make, and its change notifications. The shell's
// navigation state answers it; tests give a small stand-in.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/notifier.h"
#include "shell/nav.h"

namespace tolvek {

class SidebarNav {
 public:
  virtual ~SidebarNav() = default;
  virtual std::optional<std::string> selectedRoom() const = 0;
  // 0 home, 1 groups, 2 communities.
  virtual int section() const = 0;
  virtual void openRoom(const std::string& roomId) = 0;
  virtual void openFriends(int tab) = 0;
  // A notification that changes no place (a keystroke in the filter): listeners rebuild.
  virtual void touch() = 0;
  [[nodiscard]] virtual Subscription listen(std::function<void()> fn) const = 0;
};

// The shell's navigation state as the sidebar sees it.
class NavSidebar final : public SidebarNav {
 public:
  explicit NavSidebar(Nav& nav) : nav_(nav) {}
  std::optional<std::string> selectedRoom() const override { return nav_.room(); }
  int section() const override { return nav_.section(); }
  void openRoom(const std::string& roomId) override { nav_.openRoom(roomId); }
  void openFriends(int tab) override { nav_.openFriends(tab); }
  void touch() override { nav_.notifyListeners(); }
  Subscription listen(std::function<void()> fn) const override { return nav_.listen(std::move(fn)); }
  Nav& nav() { return nav_; }

 private:
  Nav& nav_;
};

}  // namespace tolvek
