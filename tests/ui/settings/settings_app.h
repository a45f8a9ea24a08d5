// The settings window's world for widget tests: Alice (an administrator and developer with badges
// and invite codes) on the fake homeserver, Bob and a bot beside her, the root view on a display
// and the notifications service started.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app_harness.h"
#include "settings/settings_rules.h"
#include "ui/components/dialog.h"
#include "ui/settings/settings_window.h"
#include "widget_driver.h"

namespace tolvek {

// Building one brings up the whole world in order: accounts and invite codes, the environment, the
// services, sign-in, then the window. Tests may still change hs afterwards, but must do so before
// opening the page that reads it.
struct SettingsApp : AppHarness {
  std::string alice, bob, bot;

  struct Options {
    AppLocale lang = AppLocale::pt;
    int width = 1120, height = 740;
    bool signIn = true;
    bool admin = true;
  };

  explicit SettingsApp(Options o) {
    alice = hs.addAccount("alice", "secret", "Alice Souza");
    bob = hs.addAccount("bob", "secret", "Bob");
    bot = hs.addAccount("botanic", "secret", "Botanic");
    hs.account(bot)->bot = true;
    fake::Account& a = *hs.account(alice);
    a.admin = o.admin;
    a.badges = {"verified", "developer", "beta"};
    // One of three badges is shown at first, which leaves two for the badge test to tick.
    a.shownBadges = std::vector<std::string>{"verified"};
    // One code of the three is used, hence "2 of 3 available" on the account page.
    a.inviteCodes = {Json(JsonObject{{"code", "QWERTYUI"}}),
                     Json(JsonObject{{"code", "ASDFGHJK"}, {"used_by", bob}, {"used_by_username", "bob"}}),
                     Json(JsonObject{{"code", "ZXCVBNMP"}})};
    JsonArray many;
    // More than the 50 names a code's row spells out, so the remainder label has 70 to count.
    for (int i = 0; i < 120; ++i) many.push_back(JsonObject{{"user_id", "@p" + std::to_string(i) + ":tolvek.test"}, {"username", "p" + std::to_string(i)}});
    hs.adminInvites = {Json(JsonObject{{"code", "MANYUSED"}, {"uses", 120}, {"max_uses", 200}, {"active", true},
                                       {"created_by_username", "alice"}, {"label", "evento"}, {"redeemed_by", many}}),
                       Json(JsonObject{{"code", "CLOSED12"}, {"uses", 1}, {"max_uses", 1}, {"active", false}})};
    const std::string lobby = hs.createRoom(alice, "Lobby");
    hs.setMembership(lobby, bob, "join");

    // Set before prepare() so that the app is pointed at the fake from the start; the destructor
    // removes it again for the next test.
    setenv("TOLVEK_HOMESERVER", hs.baseUrl().c_str(), 1);
    prepare(o.lang);
    runNotifications();
    if (o.signIn) signIn();
    showRoot(o.width, o.height);
    activate();
    uitest::settle();
  }
  ~SettingsApp() {
    // The window is closed here, while the harness members it works with still exist; the base
    // destructor runs only after this body.
    closeSettings();
    unsetenv("TOLVEK_HOMESERVER");
  }

  void signIn() {
    runUntilComplete(client.login(hs.baseUrl(), "alice", "secret"));
    // The administrator flag may arrive later than the login itself, so wait until the client
    // agrees with the server's account.
    uitest::waitFor([&] { return client.isAdmin().value() == hs.account(alice)->admin; }, 5000);
  }
  SettingsWindow* settings() { return dynamic_cast<SettingsWindow*>(find("settings-window")); }
  // Ctrl+, as the keyboard gives it, on whatever the window shows.
  void pressSettingsKey() {
    activate();
    uitest::sendKey(*root, GDK_KEY_comma, GDK_CONTROL_MASK);
    uitest::settle();
  }
  bool openSettings() {
    pressSettingsKey();
    // Existing is not enough: the window must also be mapped before clicks can land on it. False
    // after five seconds.
    return uitest::waitFor([&] { return settings() && settings()->get_mapped(); }, 5000);
  }
  void closeSettings() {
    if (!settings()) return;
    activate();
    uitest::sendKey(*settings(), GDK_KEY_Escape);
    uitest::waitFor([&] { return settings() == nullptr; }, 5000);
  }
  // Clicks the category's row in the left column and waits for its page.
  Gtk::Widget& show(SettingsCategory c) {
    const std::string key(settingsCategoryKey(c));
    uitest::click(named("settings-row-" + key));
    uitest::waitFor([&] { return find("settings-page-" + key) != nullptr; }, 5000);
    uitest::settle();
    return named("settings-page-" + key);
  }
  std::string labels() { return uitest::labelsBelow(*root); }
  // A substring search over all label text below the root, so a short text also matches inside a
  // longer one.
  bool shows(const std::string& text) { return labels().find(text) != std::string::npos; }
  bool waitShows(const std::string& text, int ms = 10000) {
    return uitest::waitFor([&] { return shows(text); }, ms);
  }
  static std::string lang() { return l10nIsPt() ? "pt" : "en"; }
  void shot(const std::string& name) {
    uitest::settle();
    uitest::screenshot(window, name + "-" + lang());
  }
  // Types with real key events into the focused control.
  void type(const std::string& text) {
    activate();
    // Steps through Unicode characters and not bytes, so an accented letter is one key event.
    for (gunichar c : Glib::ustring(text)) uitest::sendKey(*root, gdk_unicode_to_keyval(c));
  }
  void focusAndType(Gtk::Widget& field, const std::string& text) {
    uitest::click(field);
    uitest::settle();
    activate();
    // Everything is selected and deleted first, so the text replaces what was there, and an empty
    // text just clears the field.
    uitest::sendKey(field, GDK_KEY_a, GDK_CONTROL_MASK);
    uitest::sendKey(field, GDK_KEY_BackSpace);
    type(text);
    uitest::settle();
  }
};

}  // namespace tolvek
