// The shell: the signed-in home. It owns the navigation state and the communities controller,
// lays out the global rail, the side column (sidebar and footer), the resize handle and the main
// pane that the navigation state picks, wide from 852 logical pixels and narrow below, and puts
// the call's stage and the incoming-call banner over its content. Client notices and new call
// errors become toasts; room and community links open their place.
#pragma once

#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/notifier.h"
#include "shell/app_keys.h"
#include "shell/shell_plan.h"
#include "ui/components/after_frame.h"
#include "ui/shell/call_screens.h"

namespace tolvek {

class CallController;
class Communities;
class GlobalRail;
class Nav;
class PanelLayout;
class ResizeHandle;
class Ringer;
class Room;
class TolvekClient;
struct Scope;

// What a part of the shell built by another screen is given.
struct ShellContext {
  Nav& nav;
  TolvekClient& client;
  CallController& call;
  Communities& communities;
  PanelLayout& layout;
  // The sidebar's filter text: the shell keeps it, so it outlives the sidebars it filters.
  ValueNotifier<std::string>& filter;
  // The call screens' parts that a conversation shows (its header's button, its call panel).
  const CallScreens* callScreens = nullptr;
};

// The parts of the shell that other screens build. A missing part leaves its place empty (the
// column keeps its colour).
struct ShellParts {
  // The home and communities sidebar (a group's channel sidebar is the shell's own).
  std::function<Gtk::Widget*(ShellContext&)> sidebar{};
  // The footer under the rail and the sidebar (the user panel).
  std::function<Gtk::Widget*(ShellContext&)> footer{};
  // A room's conversation in the main pane; keyed by the room id.
  std::function<Gtk::Widget*(ShellContext&, Room& room, bool narrow)> chat{};
  // The group dialog of the rail's new-group button.
  std::function<void(Gtk::Widget& from, Nav& nav)> addGroup{};
  CallScreens call{};
};

class Shell : public Gtk::Overlay {
 public:
  Shell(Scope& scope, ShellParts parts);
  ~Shell() override;

  Nav& nav() { return *nav_; }
  Communities& communities() { return *communities_; }
  const ShellPlan& plan() const { return plan_; }
  GlobalRail& rail() { return *rail_; }
  // How many times the content was laid out again.
  int builds() const { return builds_; }
  // Lays out now instead of at the next idle turn (tests).
  void rebuildNow();

 private:
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void on_realize() override;
  // Ctrl+1…9 and Ctrl+Tab while no dialog or pop-up is open over the shell.
  bool onRailKey(const KeyPress& press);
  bool routeOnTop() const;
  void queueRebuild();
  void rebuild();
  void arrange();
  void showMain();
  void showSidebar();
  void showBanner();
  void callChanged();
  void syncWindowFullscreen();
  ShellCall callState() const;

  Scope& scope_;
  ShellParts parts_;
  std::unique_ptr<PanelLayout> layout_;
  std::unique_ptr<class PanelMembers> members_;
  std::unique_ptr<Nav> nav_;
  std::unique_ptr<Communities> communities_;
  std::unique_ptr<ShellContext> context_;
  RoomLookup lookup_;
  ValueNotifier<std::string> filter_;

  Gtk::Box content_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Box sideColumn_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box sideRow_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Box sidebarHost_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box footerHost_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box mainHost_{Gtk::ORIENTATION_VERTICAL};
  std::unique_ptr<GlobalRail> rail_;
  std::unique_ptr<ResizeHandle> handle_;
  Gtk::Widget* banner_ = nullptr;
  std::string mainKey_, sidebarKey_, bannerKey_;
  std::optional<ShellArrangement> arranged_;
  double logicalWidth_ = 0;
  ShellPlan plan_;
  CallErrorToasts errorToasts_;
  FullscreenFollower fullscreen_;
  Subscriptions subs_;
  Subscription railKeys_;
  guint idle_ = 0;
  int builds_ = 0;
  // Panes taken off the main pane and the side column, destroyed once the frame that shows their
  // successors is drawn.
  std::vector<Gtk::Widget*> retired_;
  AfterFrame retireWait_;
  void retire(Gtk::Box& host);
  void retire(Gtk::Widget* removed);
  void destroyRetired();
};

// The parts the signed-in program shows: the sidebar, the footer with the user panel, a room's
// chat view, and the group dialog of the rail's new-group button.
ShellParts defaultShellParts(Scope& scope);
// A managed Shell named "shell" with the default parts.
Gtk::Widget* makeShell(Scope& scope);
Gtk::Widget* makeShellWith(Scope& scope, ShellParts parts);

}  // namespace tolvek
