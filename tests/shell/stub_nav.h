// A navigation state for the sidebar's tests: the selected room and section, the moves asked
// of it, and its notifications.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/notifier.h"
#include "shell/sidebar_nav.h"

namespace tolvek::testing {

class StubNav : public SidebarNav {
 public:
  std::optional<std::string> room;
  int sectionNow = 0;
  std::vector<std::string> opened;
  std::vector<int> friendsTabs;
  int touches = 0;

  std::optional<std::string> selectedRoom() const override { return room; }
  int section() const override { return sectionNow; }
  void openRoom(const std::string& roomId) override {
    room = roomId;
    opened.push_back(roomId);
    notifier_.notifyListeners();
  }
  void openFriends(int tab) override {
    room.reset();
    sectionNow = 0;
    friendsTabs.push_back(tab);
    notifier_.notifyListeners();
  }
  void touch() override {
    ++touches;
    notifier_.notifyListeners();
  }
  Subscription listen(std::function<void()> fn) const override { return notifier_.listen(std::move(fn)); }

 private:
  ChangeNotifier notifier_;
};

}  // namespace tolvek::testing
