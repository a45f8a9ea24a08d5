// The settings window: one modal window over the shell with the categories on the left (ending
// with the sign-out row) and the chosen category's page on the right. At most one is open; it
// always opens on "Minha conta" / "My account". The settings key (Ctrl+,) opens it from anywhere
// once the account is signed in with a verified e-mail.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>

#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"
#include "settings/settings_rules.h"
#include "ui/settings/settings_parts.h"

namespace tolvek {

struct Scope;
class CallController;

// What other parts of the program put into the window: the call screens' voice and video page,
// and the what's-new and guide dialogs of the onboarding (the what's-new dialog by default).
// Unset, the voice page shows only its title and the updates page's button for it is disabled.
struct SettingsHooks {
  static std::function<Gtk::Widget*(CallController&)>& voicePage();
  static std::function<void(Gtk::Widget&)>& whatsNew();
  static std::function<void(Gtk::Widget&)>& tourGuide();
};

class SettingsWindow : public Gtk::Box {
 public:
  SettingsWindow(Scope& scope, SettingsCategory start, std::function<void()> close);
  ~SettingsWindow() override;

  SettingsCategory category() const { return cat_; }
  void select(SettingsCategory category);
  // The page shown now (named "settings-page-<key>").
  Gtk::Widget* page() const { return page_; }
  Gtk::ScrolledWindow& scroller() { return scroll_; }

 private:
  void on_realize() override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  SettingsSize size() const;
  void buildColumn();
  void buildPage();
  Gtk::Widget* makePage(SettingsCategory category);
  Task<void> signOut();

  Scope& scope_;
  SettingsCategory cat_;
  std::function<void()> close_;
  SettingsWindowCount::Held held_;
  Gtk::Box* column_ = nullptr;
  Gtk::Box* list_ = nullptr;
  Gtk::ScrolledWindow scroll_;
  Gtk::Box* content_ = nullptr;
  Gtk::Widget* page_ = nullptr;
  Subscriptions subs_;
  std::unique_ptr<QueuedRebuild> later_;
  sigc::connection windowSize_;
  SettingsSize shownSize_;
  LifeGuard life_;
};

// Opens the window on the account page unless one is open; completes when it closes.
Task<void> showSettingsDialog(Gtk::Widget& from);

// The settings key on a window: opens the window over root (where Scope is provided) for a
// signed-in account with a verified e-mail; otherwise the key is not handled.
[[nodiscard]] Subscription installSettingsShortcut(Gtk::Window& window, Gtk::Widget& root);

}  // namespace tolvek
