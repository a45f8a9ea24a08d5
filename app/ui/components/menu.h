// The kit's pop-up menu: showAppMenu opens a list of entries (menu_entries.h) in a popover beside
// an anchor. Each panel (the top level and every open submenu) is a MenuPanel driven by its
// MenuPanelState; submenus open beside their row in the root overlay. A menu built from a builder
// and a listenable rebuilds while open whenever the source changes.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <memory>
#include <optional>

#include "base/notifier.h"
#include "base/task.h"
#include "ui/components/menu_entries.h"
#include "ui/components/menu_panel_state.h"
#include "ui/components/popover.h"

namespace tolvek {

// A change source for a live menu: called with the refresh, gives the subscription.
using MenuListenable = std::function<Subscription(std::function<void()>)>;
template <typename Notifier>
MenuListenable listenTo(const Notifier& n) {
  return [&n](std::function<void()> fn) { return n.listen(std::move(fn)); };
}

struct AppMenuOptions {
  std::optional<MenuEntries> items{};
  MenuEntriesBuilder builder{};  // wins over items when it gives a list
  MenuListenable listenable{};
  PopoverSide side = PopoverSide::below;
  PopoverAlign align = PopoverAlign::start;
  std::optional<Rect> anchorRect{};  // global; none anchors to the calling widget
  double gap = 4;
  double width = 260;
};

class MenuPanel;

// The menu element inside the popover: keeps the sources and rebuilds the top panel from them.
class AppMenu : public Gtk::EventBox {
 public:
  explicit AppMenu(AppMenuOptions options);
  ~AppMenu() override;
  // Closes the popover that holds context; false outside one.
  static bool close(const Gtk::Widget& context) { return Popover::close(context); }
  static AppMenu* maybeOf(const Gtk::Widget& widget);
  // Builds the entries again (builders are called again) and redraws every open panel.
  void refresh();
  MenuPanel& topPanel() { return *top_; }

 private:
  MenuEntries currentEntries() const;
  AppMenuOptions options_;
  MenuPanel* top_;
  Subscription sub_;
};

Completion<void> showAppMenu(Gtk::Widget& context, AppMenuOptions options);

// One panel of a menu.
class MenuPanel : public Gtk::EventBox {
 public:
  struct Links {
    bool root = true;
    bool autofocus = true;
    std::function<void()> onClose{};
    std::function<void(bool)> onHover{};
  };
  MenuPanel(AppMenu& menu, MenuEntries entries, double width, Links links);
  ~MenuPanel() override;

  MenuPanelState& state() { return *state_; }
  // The open submenu's panel, or nullptr.
  MenuPanel* child() { return child_; }
  // The row widget of an entry (for placing submenus and for tests).
  Gtk::Widget* row(int index) { return index >= 0 && index < int(rows_.size()) ? rows_[size_t(index)] : nullptr; }
  void rebuild(MenuEntries entries);
  bool containsFocus() const;

 private:
  void buildRows();
  void restyleRows();
  void syncChild();
  void dropChild();
  std::optional<int> rowAt(double x, double y);
  void hoverRow(std::optional<int> index);
  bool on_motion_notify_event(GdkEventMotion* e) override;
  bool on_enter_notify_event(GdkEventCrossing* e) override;
  bool on_leave_notify_event(GdkEventCrossing* e) override;
  bool on_button_release_event(GdkEventButton* e) override;
  bool on_scroll_event(GdkEventScroll* e) override;
  bool on_key_press_event(GdkEventKey* e) override;

  AppMenu& menu_;
  double width_;
  Links links_;
  std::unique_ptr<MenuPanelState> state_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box frame_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box* list_ = nullptr;
  std::vector<Gtk::Widget*> rows_;
  std::optional<int> hovered_;
  MenuPanel* child_ = nullptr;
  int childGeneration_ = -1;
  guint focusIdle_ = 0;
};

// The key-combination hint at the right of an action row: one muted 12 px text.
class ShortcutKeys : public Gtk::Label {
 public:
  explicit ShortcutKeys(const KeyCombo& combo);
};

}  // namespace tolvek
