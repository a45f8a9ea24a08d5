// The root view with real services: Scope for every screen, the home screen that follows the
// session and the language, the zoom keys on the client's scale, and the start-up error view.
#include <gtest/gtest.h>

#include "app_harness.h"
#include "base/task.h"
#include "base/text.h"
#include "call/call_controller.h"
#include "call/ringer.h"
#include "core/client/tolvek_client.h"
#include "core/diagnostics/diagnostics.h"
#include "core/diagnostics/telemetry.h"
#include "core/store/secret_store.h"
#include "support/temp_dir.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/route_scopes.h"
#include "ui/components/scope.h"
#include "ui/components/toast.h"
#include "ui/components/ui_scale.h"
#include "ui/shell/startup_error_view.h"
#include "ui/shell/tolvek_app.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme.h"
#include "ui_test_util.h"
#include "update/update_controller.h"
#include "l10n/l10n_choice.h"
#include "support/client_test_access.h"

namespace tolvek {
namespace {

#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

// The signed-out program: no account on the server, the root view shown by start().
struct RootFixture : AppHarness {
  RootFixture() { runUntilComplete(client.open()); }
  void start() { showRoot(1120, 740); }
  std::string home() {
    Gtk::Widget* base = root->base();
    return base ? base->get_name() : "";
  }
  void setSession(bool verified) {
    Session s;
    s.homeserver = "http://127.0.0.1:9";
    s.userId = "@alice:localhost";
    s.accessToken = "token";
    s.emailVerified = verified;
    testing::ClientTestAccess::setSession(client, s);
    client.notifyListeners();
  }
};

TEST(TolvekApp, ScreensFindTheServicesThroughScopeAndNothingOutsideIt) {
  REQUIRE_DISPLAY();
  RootFixture f;
  f.start();
  Gtk::Widget* screen = f.root->base();
  ASSERT_NE(screen, nullptr);
  Scope& scope = Scope::of(*uitest::findByName(*screen, "screen-title"));
  EXPECT_EQ(&scope.client, &f.client);
  EXPECT_EQ(&scope.updater, &f.updater);
  EXPECT_EQ(&Scope::read(*screen).diagnostics, &f.diagnostics);
  Gtk::Label outside("elsewhere");
  EXPECT_EQ(Scope::maybeOf(outside), nullptr);
  EXPECT_THROW(Scope::of(outside), std::logic_error);
  EXPECT_THROW(Scope::read(outside), std::logic_error);
  Scope same{f.client, f.call, f.ringer, f.updater, f.diagnostics};
  UpdateController other;
  EXPECT_FALSE(same.updateShouldNotify(scope));
  EXPECT_TRUE((Scope{f.client, f.call, f.ringer, other, f.diagnostics}).updateShouldNotify(scope));
}

TEST(TolvekApp, TheHomeScreenFollowsTheSessionLive) {
  REQUIRE_DISPLAY();
  RootFixture f;
  f.start();
  EXPECT_EQ(f.home(), "login-screen");
  f.setSession(false);
  EXPECT_EQ(f.home(), "verify-email-screen");
  const int builds = f.app->builds();
  f.client.notifyListeners();
  EXPECT_EQ(f.app->builds(), builds) << "a notification that changes nothing keeps the screen";
  Session verified = *f.client.session();
  verified.emailVerified = true;
  testing::ClientTestAccess::setSession(f.client, verified);
  f.client.notifyListeners();
  EXPECT_EQ(f.home(), "shell") << "the verified flag flipped: the shell, without a restart";
  testing::ClientTestAccess::setSession(f.client, std::nullopt);
  f.client.notifyListeners();
  EXPECT_EQ(f.home(), "login-screen");
  uitest::screenshot(f.window, "signed-out-root-view");
}

// The screens hold the root view's services by reference: when the view goes, its screens and the
// pop-ups opened from them go too, so that nothing the main loop still runs reads the gone view.
TEST(TolvekApp, ItsScreensAndPopupsGoWithIt) {
  REQUIRE_DISPLAY();
  RootFixture f;
  f.start();
  f.setSession(true);
  ASSERT_EQ(f.home(), "shell");
  showToast(*f.root->base(), "Salvo");
  // A layer the screen owns and takes away when it goes, as a message row does with its hover bar;
  // it is added after the toast, so that the view meets it already gone.
  auto* owned = Gtk::manage(new Gtk::Label("owned"));
  f.root->addLayer(owned, [](const PlacementInput&) { return Placed{0, 0, 10, 10}; });
  OverlayLayer* root = f.root;
  whenDestroyed(*f.root->base(), [root, owned] { root->removeLayer(owned); });
  ASSERT_EQ(f.root->layerCount(), 2u);
  f.app.reset();
  EXPECT_EQ(f.root->base(), nullptr);
  EXPECT_EQ(f.root->layerCount(), 0u);
  // What the shell listened to changes after the view is gone: its rebuild would run on the loop.
  f.client.notifyListeners();
  uitest::settle();
  EXPECT_EQ(f.root->base(), nullptr);
}

TEST(TolvekApp, ChoosingALanguageRebuildsTheScreenInIt) {
  REQUIRE_DISPLAY();
  RootFixture f;
  runUntilComplete(f.client.setLocale(AppLocale::pt));
  f.start();
  // The texts on show, the empty fields' hints among them (fields keep empty labels for their
  // error and help lines).
  auto shown = [&] {
    std::string out;
    for (const auto& line : split(uitest::labelsBelow(*f.root), "\n")) {
      if (!line.empty()) out += (out.empty() ? "" : "\n") + line;
    }
    return out;
  };
  EXPECT_EQ(shown(), "Tolvek\nEntrar\nUsuário\nSenha\nEntrar\nCriar uma conta");
  runUntilComplete(f.client.setLocale(AppLocale::en));
  EXPECT_EQ(shown(), "Tolvek\nSign in\nUsername\nPassword\nSign in\nCreate an account");
}

TEST(TolvekApp, ZoomKeysChangeTheClientsScaleAndTheWholeInterface) {
  REQUIRE_DISPLAY();
  loadFontConfig(TOLVEK_FONTS_CONF);
  RootFixture f;
  runUntilComplete(f.client.setUiScale(1.3));
  f.start();
  EXPECT_EQ(UiScale::current().factor(), 1.3) << "the stored factor applies from the start";
  Gtk::Widget* title = uitest::findByName(*f.root, "screen-title");
  const double before = title->get_style_context()->get_font().get_size();

  uitest::sendKey(*f.root, GDK_KEY_equal, GDK_CONTROL_MASK);
  EXPECT_EQ(f.client.uiScale().value(), 1.5);
  EXPECT_EQ(UiScale::current().factor(), 1.5);
  uitest::settle();
  EXPECT_NEAR(title->get_style_context()->get_font().get_size() / before, 1.5 / 1.3, 1e-4);  // Pango units
  EXPECT_TRUE(uitest::waitFor([&] { return f.client.store.getString("ui_scale") == "1.5"; }));
  uitest::sendKey(*f.root, GDK_KEY_minus, GDK_CONTROL_MASK);
  uitest::sendKey(*f.root, GDK_KEY_minus, GDK_CONTROL_MASK);
  EXPECT_EQ(f.client.uiScale().value(), 1.1);
  EXPECT_DOUBLE_EQ(UiScale::logicalWidth(*f.root), 1120 / 1.1);
  uitest::sendKey(*f.root, GDK_KEY_0, GDK_CONTROL_MASK);
  EXPECT_EQ(f.client.uiScale().value(), 1.0);
  EXPECT_TRUE(uitest::waitFor([&] { return f.client.store.getString("ui_scale") == "1.0"; }));
}

class ErrorViewAtScale : public ::testing::TestWithParam<double> {};

TEST_P(ErrorViewAtScale, SaysWhatFailedAndQuitsFromTheKeyboard) {
  REQUIRE_DISPLAY();
  loadFontConfig(TOLVEK_FONTS_CONF);
  Theme::instance();
  UiScale::current().apply(GetParam());
  Gtk::Window window;
  auto* root = Gtk::manage(new OverlayLayer);
  window.add(*root);
  UiScale::scaleTree(*root);
  int quits = 0;
  root->setBase(makeStartupErrorView(
      "filesystem error: cannot create directories: File exists [/home/ana/.local/share/tolvek/rooms]",
      [&] { ++quits; }));
  uitest::showAndWait(window, 1120, 740);
  EXPECT_EQ(uitest::labelsBelow(*root),
            "Não deu para abrir o Tolvek\n"
            "filesystem error: cannot create directories: File exists [/home/ana/.local/share/tolvek/rooms]\nSair");
  Gtk::Widget* quit = uitest::findByName(*root, "startup-error-quit");
  ASSERT_NE(quit, nullptr);
  EXPECT_TRUE(quit->is_focus()) << "Enter reaches Quit first";
  uitest::screenshot(window, GetParam() == 1.0 ? "startup-error-view-1.0" : "startup-error-view-1.5");
  // What Enter does to the focused button. (A synthesized Return would need the display's
  // keyboard grab, which tests running beside this one may hold.)
  quit->activate();
  EXPECT_TRUE(uitest::waitFor([&] { return quits == 1; }));
  UiScale::current().apply(1.0);
}

INSTANTIATE_TEST_SUITE_P(Scales, ErrorViewAtScale, ::testing::Values(1.0, 1.5));

}  // namespace
}  // namespace tolvek
