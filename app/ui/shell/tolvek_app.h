// TolvekApp: the root view. It provides Scope with the five services at the root of the window,
// applies the theme at the client's UI scale, installs the zoom keys and the pointer history,
// and shows the home screen the session calls for, replacing it whenever that changes (or the
// language does, so that every text follows it).
#pragma once

#include <gtkmm/window.h>

#include <functional>
#include <memory>

#include "base/notifier.h"
#include "shell/home_choice.h"
#include "ui/components/scope.h"

namespace tolvek {

class OverlayLayer;

// The screens the root view chooses from; each later screen replaces its factory here.
struct HomeScreens {
  std::function<Gtk::Widget*(Scope&)> login;
  std::function<Gtk::Widget*(Scope&)> verifyEmail;
  std::function<Gtk::Widget*(Scope&)> shell;
  std::function<Gtk::Widget*(Gtk::Widget*)> onboardingGate;
  std::function<Gtk::Widget*(Gtk::Widget*)> whatsNewGate;
  static HomeScreens standard();
};

class TolvekApp {
 public:
  TolvekApp(Scope scope, Gtk::Window& window, OverlayLayer& root, HomeScreens screens = HomeScreens::standard());
  ~TolvekApp();
  TolvekApp(const TolvekApp&) = delete;
  TolvekApp& operator=(const TolvekApp&) = delete;

  Scope& scope() { return scope_; }
  HomeScreen home() const { return home_; }
  // How many times the home screen was built (a change of home or of language builds it anew).
  int builds() const { return builds_; }

 private:
  void rebuild();
  void chooseHome();

  Scope scope_;
  Gtk::Window& window_;
  OverlayLayer& root_;
  HomeScreens screens_;
  HomeScreen home_ = HomeScreen::login;
  int builds_ = 0;
  Subscriptions subs_;
  std::shared_ptr<void> chrome_;
};

}  // namespace tolvek
