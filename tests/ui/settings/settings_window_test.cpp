// The settings window on a display, driven with real keys and clicks: the settings key, the one
// window, its size, the categories and the administrator's row, the sign-out row, and a
// screenshot of every page in both languages.
#include "settings_app.h"

#include "core/api/api.h"
#include "ui/components/toggle_rows.h"

namespace tolvek {
namespace {

using namespace uitest;

// One app is carried through three states in order: signed out, signed in with the e-mail
// unverified, then verified. Each check leans on the state left by the steps before it, so they
// can't be reordered.
TEST(SettingsWindowUi, TheKeyOpensOneWindowOnlyAfterAVerifiedSignIn) {
  REQUIRE_DISPLAY();
  SettingsApp app({.width = 800, .height = 600, .signIn = false});
  // The sign-in screen: the key opens nothing.
  app.pressSettingsKey();
  EXPECT_EQ(app.settings(), nullptr);
  // Signed in but the e-mail not verified: still nothing.
  app.hs.account(app.alice)->emailVerified = false;
  app.signIn();
  // Without this pause the key could arrive while sign-in is still under way, and the null check
  // below would pass for the wrong reason.
  settle();
  app.pressSettingsKey();
  EXPECT_EQ(app.settings(), nullptr);
  // Verified: the window opens on the account page.
  app.hs.account(app.alice)->emailVerified = true;
  // The fake server's record was changed just above; the client holds its own view of the account
  // and is told separately.
  app.client.markEmailVerified();
  waitFor([&] { return app.find("shell") != nullptr; }, 10000);
  ASSERT_TRUE(app.openSettings());
  EXPECT_EQ(app.settings()->category(), SettingsCategory::account);
  EXPECT_EQ(SettingsWindowCount::open(), 1);
  // min(900, 800 − 48) by min(620, 600 − 48).
  EXPECT_EQ(app.settings()->get_allocated_width(), 752);
  EXPECT_EQ(app.settings()->get_allocated_height(), 552);
  // A second press while it is open opens no second window.
  app.pressSettingsKey();
  EXPECT_EQ(SettingsWindowCount::open(), 1);
  // Windows and modal routes are counted separately, so a second press that stacked a route
  // without a second window would still be caught.
  EXPECT_EQ(ModalRoute::openOn(*app.root).size(), 1u);
  // Escape closes it; the next opening starts on the account page again.
  app.show(SettingsCategory::files);
  app.closeSettings();
  EXPECT_EQ(SettingsWindowCount::open(), 0);
  EXPECT_TRUE(waitFor([&] { return ModalRoute::openOn(*app.root).empty(); }, 5000));
  const bool again = app.openSettings();
  // The message tells two failures apart: "unmapped" means a settings window exists although
  // opening reported failure, "none" means there is no window at all.
  ASSERT_TRUE(again) << "routes " << ModalRoute::openOn(*app.root).size() << " windows " << SettingsWindowCount::open()
                     << (app.settings() ? " unmapped" : " none");
  // The files page was showing when the window closed, so landing on the account page shows that
  // the last category isn't remembered.
  EXPECT_EQ(app.settings()->category(), SettingsCategory::account);
}

// The two sizes take opposite sides of the minimum on both axes. At 1400 × 900 the caps win, since
// 1352 and 852 exceed 900 and 620; at 900 × 640 the margins win, giving 852 × 592.
TEST(SettingsWindowUi, TheSizeFollowsTheWindow) {
  REQUIRE_DISPLAY();
  SettingsApp app({.width = 1400, .height = 900});
  ASSERT_TRUE(app.openSettings());
  EXPECT_EQ(app.settings()->get_allocated_width(), 900);
  EXPECT_EQ(app.settings()->get_allocated_height(), 620);
  app.window.resize(900, 640);
  // The result is ignored on purpose: if the resize never arrives, the checks below fail with the
  // actual width and height.
  waitFor([&] { return app.settings()->get_allocated_width() == 852; }, 5000);
  EXPECT_EQ(app.settings()->get_allocated_width(), 852);
  EXPECT_EQ(app.settings()->get_allocated_height(), 592);
}

TEST(SettingsWindowUi, TheAdministratorRowFollowsTheFlagButTheShownPageStays) {
  REQUIRE_DISPLAY();
  SettingsApp app({});
  ASSERT_TRUE(app.openSettings());
  // The default options have to sign in an administrator; without the row here, its later
  // disappearance would prove nothing.
  ASSERT_NE(app.find("settings-row-admin"), nullptr);
  app.show(SettingsCategory::admin);
  app.hs.account(app.alice)->admin = false;
  // The flag was changed only on the fake server, so the client has to fetch the account again
  // before the row can follow it.
  runUntilComplete(app.client.refreshAccount());
  settle();
  EXPECT_EQ(app.find("settings-row-admin"), nullptr);
  EXPECT_NE(app.find("settings-page-admin"), nullptr) << "the page stays until another category is chosen";
  // Choosing another category is what finally drops the administrator's page, since its row is
  // already gone.
  app.show(SettingsCategory::updates);
  EXPECT_EQ(app.find("settings-page-admin"), nullptr);
  app.hs.account(app.alice)->admin = true;
  runUntilComplete(app.client.refreshAccount());
  settle();
  EXPECT_NE(app.find("settings-row-admin"), nullptr);
}

TEST(SettingsWindowUi, ChoosingTheAccountAgainAsksTheServerAgain) {
  REQUIRE_DISPLAY();
  SettingsApp app({});
  ASSERT_TRUE(app.openSettings());
  // Opening the window already asks for the badges. That request has to arrive before the log is
  // cleared, or it could be counted as the one made by the return.
  waitFor([&] { return !app.hs.requestsTo("/_matrix/client/unstable/zentor/account/badges").empty(); });
  // The account page is already showing, so the test leaves it first to make the next choice a
  // real change of category.
  app.show(SettingsCategory::appearance);
  app.hs.clearRequests();
  app.show(SettingsCategory::account);
  EXPECT_TRUE(waitFor([&] { return app.hs.requestsTo("/_matrix/client/unstable/zentor/account/badges").size() == 1; }));
  EXPECT_TRUE(waitFor([&] { return app.hs.requestsTo("/_matrix/client/unstable/zentor/invites").size() == 1; }));
}

TEST(SettingsWindowUi, SignOutAsksFirstThenClosesAndSignsOut) {
  REQUIRE_DISPLAY();
  // English is fixed because the confirmation text is matched against literals.
  SettingsApp app({.lang = AppLocale::en});
  ASSERT_TRUE(app.openSettings());
  click(app.named("settings-logout"));
  ASSERT_TRUE(app.waitShows("You'll need to sign in again to see your conversations on this device."));
  app.shot("settings-signout-confirm");
  // Cancel keeps everything.
  app.activate();
  // Escape also closes the settings window, so this press has to end at the confirmation. If it
  // went through both, the null check below would fail.
  sendKey(*app.root, GDK_KEY_Escape);
  settle();
  ASSERT_NE(app.settings(), nullptr);
  EXPECT_TRUE(app.client.session().has_value());
  click(app.named("settings-logout"));
  ASSERT_TRUE(app.waitShows("You'll need to sign in again"));
  app.activate();
  // Return takes the confirming choice where Escape took the cancelling one. The session and the
  // window are then waited for separately, as neither has to be gone when the key returns.
  sendKey(*app.root, GDK_KEY_Return);
  EXPECT_TRUE(waitFor([&] { return !app.client.session().has_value(); }));
  EXPECT_TRUE(waitFor([&] { return app.settings() == nullptr; }));
}

TEST(SettingsWindowUi, EveryPageInBothLanguages) {
  REQUIRE_DISPLAY();
  for (AppLocale lang : {AppLocale::pt, AppLocale::en}) {
    SettingsApp app({.lang = lang, .width = 1200, .height = 860});
    ASSERT_TRUE(app.openSettings());
    const bool pt = lang == AppLocale::pt;
    // Both texts have to be on screen before the account page is captured, otherwise the
    // screenshot could show it half filled.
    ASSERT_TRUE(app.waitShows(pt ? "2 de 3 disponíveis" : "2 of 3 available"));
    ASSERT_TRUE(app.waitShows(pt ? "Escolha até 3" : "Choose up to 3"));
    app.shot("settings-account");
    for (SettingsCategory c : settingsCategories(true, true)) {
      // The window opens on this page and its screenshot is already taken.
      if (c == SettingsCategory::account) continue;
      app.show(c);
      EXPECT_EQ(app.settings()->category(), c);
      Gtk::Widget& title = app.named("settings-title");
      // The label function takes no language, so this only checks that title and category agree;
      // the literals chosen by pt are what tie the pages to a language.
      EXPECT_EQ(dynamic_cast<Gtk::Label&>(title).get_text(), settingsCategoryLabel(c));
      if (c == SettingsCategory::admin) {
        EXPECT_TRUE(app.waitShows("MANY-USED"));
      }
      if (c == SettingsCategory::diagnostics) {
        EXPECT_TRUE(app.shows(pt ? "MODO DESENVOLVEDOR" : "DEVELOPER MODE"));
      }
      app.shot("settings-" + std::string(settingsCategoryKey(c)));
    }
  }
}

}  // namespace
}  // namespace tolvek

namespace tolvek {
namespace {

// The focus starts on the updates row, and a single Tab has to land on diagnostics, so the test
// depends on those two rows being neighbours in the focus order.
TEST(SettingsWindowUi, CategoriesAreReachedAndChosenWithTheKeyboard) {
  REQUIRE_DISPLAY();
  SettingsApp app({.lang = AppLocale::en});
  ASSERT_TRUE(app.openSettings());
  app.named("settings-row-updates").grab_focus();
  app.activate();
  uitest::sendKey(app.named("settings-row-updates"), GDK_KEY_Tab);
  uitest::settle();
  Gtk::Widget* focus = app.window.get_focus();
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(focus->get_name(), "settings-row-diagnostics");
  // The key goes to the widget that really holds the focus, not to a row looked up by name, so the
  // choice is made by way of the Tab above.
  uitest::sendKey(*focus, GDK_KEY_space);
  EXPECT_TRUE(uitest::waitFor([&] { return app.find("settings-page-diagnostics") != nullptr; }, 5000));
  EXPECT_EQ(app.settings()->category(), SettingsCategory::diagnostics);
  // Escape, with the focus anywhere in the window, closes it.
  app.closeSettings();
  EXPECT_EQ(app.settings(), nullptr);
}

}  // namespace
}  // namespace tolvek
