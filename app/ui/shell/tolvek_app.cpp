#include "ui/shell/tolvek_app.h"

#include <vector>

#include "base/task.h"
#include "core/client/tolvek_client.h"
#include "shell/chrome_attachment.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/pointer_history.h"
#include "ui/components/providers.h"
#include "ui/components/ui_scale.h"
#include "ui/components/ui_scale_shortcut.h"
#include "ui/onboarding/gates.h"
#include "ui/settings/settings_window.h"
#include "ui/search/search_palette.h"
#include "ui/shell/shell_screen.h"
#include "ui/shell/window_chrome.h"
#include "ui/signin/login_screen.h"
#include "ui/signin/verify_email_screen.h"

namespace tolvek {

HomeScreens HomeScreens::standard() {
  return {makeLoginScreen, makeVerifyEmailScreen, makeShell, makeOnboardingGate, makeWhatsNewGate};
}

TolvekApp::TolvekApp(Scope scope, Gtk::Window& window, OverlayLayer& root, HomeScreens screens)
    : scope_(scope), window_(window), root_(root), screens_(std::move(screens)) {
  PointerHistory::install(window_);
  provide(root_, scope_);
  UiScale::scaleTree(root_);
  TolvekClient& client = scope_.client;
  UiScale::current().apply(client.uiScale().value());
  subs_ += client.uiScale().listen([this] { UiScale::current().apply(scope_.client.uiScale().value()); });
  subs_ += installUiScaleShortcut(
      window_, [this] { return scope_.client.uiScale().value(); },
      [this](double factor) { spawn("ui_scale", scope_.client.setUiScale(factor)); });
  chrome_ = installWindowChrome(window_);
  subs_ += installSettingsShortcut(window_, root_);
  // Ctrl+K: the search palette over the signed-in shell, once the e-mail is verified.
  subs_ += installSearchShortcut(
      window_,
      [this] {
        const auto& session = scope_.client.session();
        return session && session->emailVerified && !searchPaletteOpen(root_);
      },
      [this] {
        if (Nav* nav = ChromeAttachment::instance().nav())
          openSearch(window_.get_focus() ? *window_.get_focus() : static_cast<Gtk::Widget&>(root_), scope_.client, *nav);
      });
  subs_ += client.locale().listen([this] { rebuild(); });
  subs_ += client.listen([this] { chooseHome(); });
  home_ = homeFor(client.session());
  rebuild();
}

// The screens, and the pop-ups opened from them, hold this view's scope_: they go with it, or a
// callback of theirs that the main loop runs later (a queued shell rebuild) reads it freed. A
// screen takes layers of its own with it (a message row's hover bar), so every child is held
// until all have gone.
TolvekApp::~TolvekApp() {
  std::vector<GtkWidget*> children;
  for (Gtk::Widget* child : root_.get_children()) children.push_back(GTK_WIDGET(g_object_ref(child->gobj())));
  for (GtkWidget* child : children) {
    gtk_widget_destroy(child);
    g_object_unref(child);
  }
  withdraw<Scope>(root_);
}

void TolvekApp::chooseHome() {
  const HomeScreen next = homeFor(scope_.client.session());
  if (next == home_) return;
  home_ = next;
  rebuild();
}

void TolvekApp::rebuild() {
  Gtk::Widget* screen = nullptr;
  switch (home_) {
    case HomeScreen::login: screen = screens_.login(scope_); break;
    case HomeScreen::verifyEmail: screen = screens_.verifyEmail(scope_); break;
    case HomeScreen::shell: screen = screens_.onboardingGate(screens_.whatsNewGate(screens_.shell(scope_))); break;
  }
  ++builds_;
  root_.setBase(screen);
}

}  // namespace tolvek
