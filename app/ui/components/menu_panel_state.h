// What one panel of a pop-up menu decides, without a display: the highlight, the keyboard table,
// hover with the delayed submenu switch (one 250 ms close timer on the app clock), opening and
// closing submenus, and choosing entries with their dismiss modes. The widget reports pointer
// and key events here and redraws when told.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "shell/app_keys.h"
#include "ui/components/menu_entries.h"

namespace tolvek {

inline constexpr int64_t kSubmenuSwitchMs = 250;

class MenuPanelState {
 public:
  struct Hooks {
    std::function<void()> closeMenu{};              // the whole menu
    std::function<void()> onClose{};                // submenu panels: the parent closes this level
    std::function<void()> refreshMenu{};            // rebuild the whole menu from its sources
    std::function<void(bool)> onHover{};            // submenu panels: pointer over this panel or below
    std::function<void()> changed{};                // highlight, open submenu or generation moved
    std::function<void(int, bool)> scrollTo{};      // index, forward
    std::function<bool()> focusInChild{};           // the focus is inside the child panels
    std::function<void()> takeFocus{};              // give this panel the focus
  };

  MenuPanelState(bool root, bool autofocus, Hooks hooks);
  MenuPanelState(const MenuPanelState&) = delete;
  MenuPanelState& operator=(const MenuPanelState&) = delete;

  // A build with these entries: effective submenu entries and enabled flags recomputed, indices
  // that became invalid dropped, the first enabled row highlighted once for keyboard-opened
  // submenus.
  void build(MenuEntries entries);

  const MenuEntries& entries() const { return entries_; }
  const MenuEntries& submenuEntries(int index) const { return effective_.at(size_t(index)); }
  bool enabledAt(int index) const;
  std::optional<int> highlight() const { return highlight_; }
  std::optional<int> openSubmenu() const { return open_; }
  std::optional<int> pending() const { return pending_; }
  int generation() const { return generation_; }
  bool openedByKeyboard() const { return openedByKeyboard_; }
  bool closeTimerRunning() const { return closeTimer_.active(); }
  bool root() const { return root_; }
  // Whether the row is drawn highlighted (enabled and the highlight or the open submenu).
  bool rowHighlighted(int index) const;

  // Key-down and key-repeat events; true when handled.
  bool onKey(const KeyPress& key);
  void onItemEnter(int index);
  void onItemExit(int index);
  void onChildHover(bool hovering);
  void setSelfHover(bool hovering);
  // A scroll of the panel closes its open submenu.
  void onScroll();
  void activate(int index, bool fromKeyboard);
  void openSubmenu(int index, bool focus = false);
  void closeSubmenu(bool refocus = false);

 private:
  void move(int step);
  void setHighlight(std::optional<int> index, bool forward);
  void startCloseTimer();
  void reportHover();
  void changed();
  bool isSubmenuAt(int index) const;

  bool root_;
  Hooks hooks_;
  MenuEntries entries_;
  std::vector<MenuEntries> effective_;
  std::vector<bool> enabled_;
  std::optional<int> highlight_, open_, pending_;
  int generation_ = 0;
  bool openedByKeyboard_ = false;
  bool highlightFirst_ = false;
  bool selfHover_ = false, childHover_ = false;
  bool reportedHover_ = false;
  Timer closeTimer_;
};

}  // namespace tolvek
