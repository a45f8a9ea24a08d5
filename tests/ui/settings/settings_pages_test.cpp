// The settings pages on a display, driven with real keys and clicks: the account's name and
// badges, the notification preferences and the test notification on a mock desktop service, the
// language and scale pickers, the updates check and the developer tools.
#include "settings_app.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>

#include "base/clock.h"
#include "base/process.h"
#include "ui/components/button.h"
#include "ui/components/chip.h"
#include "ui/components/text_field.h"
#include "ui/components/slider.h"
#include "ui/components/toast.h"
#include "ui/components/toggle_rows.h"
#include "ui/settings/notifications_settings.h"
#include "ui/settings/system_settings.h"
#include "notify/sound_player.h"
#include "base/files.h"
#include "ui/onboarding/whats_new_dialog.h"
#include "platform/file_picker.h"

namespace tolvek {
namespace {

using namespace uitest;

// Scripted replies and request lookups for the badge endpoint must use the same full path, so both
// build it from this prefix.
const std::string kZ = "/_matrix/client/unstable/zentor";

std::string toastText() {
  Gtk::Widget* t = currentToast();
  return t ? labelsBelow(*t) : "";
}

TEST(AccountPageUi, NameIsSavedOnceAndBadgesRollBackWhenRefused) {
  REQUIRE_DISPLAY();
  SettingsApp app({.lang = AppLocale::en});
  ASSERT_TRUE(app.openSettings());
  ASSERT_TRUE(app.waitShows("Choose up to 3"));
  // The same name sends nothing; a new one is stored.
  Gtk::Widget& field = *dynamic_cast<AppTextField&>(app.named("display-name-field")).entry();
  // Opening the page may already have fetched the profile; clearing here leaves only what the
  // click on save would send.
  app.hs.clearRequests();
  click(app.named("save-name"));
  settle();
  EXPECT_TRUE(app.hs.requestsTo("/_matrix/client/v3/profile/" + app.alice + "/displayname").empty());
  app.focusAndType(field, "Alice S.");
  sendKey(field, GDK_KEY_Return);
  ASSERT_TRUE(waitFor([&] { return toastText().find("Name saved") != std::string::npos; }));
  EXPECT_EQ(app.hs.account(app.alice)->displayName, "Alice S.");

  // Ticking a second badge shows at once; a refusal puts the choice back.
  app.hs.script("PUT", kZ + "/account/badges", fake::Reply::error(403, "M_FORBIDDEN", "Não"));
  auto& beta = dynamic_cast<CheckRow&>(app.named("badge-beta"));
  EXPECT_FALSE(beta.value());
  click(beta);
  ASSERT_TRUE(waitFor([&] { return !app.hs.requestsTo(kZ + "/account/badges", "PUT").empty(); }));
  // The earlier "Name saved" toast may still be up, so the wait is for a toast with some other
  // text, which is the refusal.
  ASSERT_TRUE(waitFor([&] { return !toastText().empty() && toastText().find("Name saved") == std::string::npos; }));
  settle();
  // Fetched by name again instead of through beta, since the page may have rebuilt its rows when
  // the choice was put back.
  EXPECT_FALSE(dynamic_cast<CheckRow&>(app.named("badge-beta")).value());
  EXPECT_EQ(app.hs.account(app.alice)->shownBadges, (std::vector<std::string>{"verified"}));

  // Accepted: three shown, and the last unticked row can no longer be ticked.
  click(app.named("badge-beta"));
  // The server's state is awaited before the next row is clicked, so each save starts from the
  // list the previous one left.
  ASSERT_TRUE(waitFor([&] { return app.hs.account(app.alice)->shownBadges->size() == 2; }));
  settle();
  click(app.named("badge-developer"));
  ASSERT_TRUE(waitFor([&] { return app.hs.account(app.alice)->shownBadges->size() == 3; }));
  settle();
  for (const char* key : {"badge-verified", "badge-developer", "badge-beta"})
    EXPECT_TRUE(dynamic_cast<CheckRow&>(app.named(key)).value()) << key;
  // The harness gives Alice three codes and marks one as used by Bob: 3 - 1 = 2.
  EXPECT_TRUE(app.shows("2 of 3 available. Each code creates one account."));
  EXPECT_TRUE(app.shows("used by @bob"));
  EXPECT_NE(app.find("invite-copy-QWERTYUI"), nullptr);
  EXPECT_EQ(app.find("invite-copy-ASDFGHJK"), nullptr) << "a used code has no copy button";
  app.shot("settings-account-badges");
}

// A notification daemon from python3-dbusmock on the test's own session bus.
struct MockNotificationDaemon {
  // Zero means that no process was started, and the destructor then has nothing to end.
  GPid pid = 0;
  bool started = false;
  MockNotificationDaemon() {
    // Without a session bus the daemon stays unstarted, and the test that needs it skips itself.
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) return;
    // The distribution's own interpreter: python3-dbusmock is installed for it.
    const char* argv[] = {"/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon", nullptr};
    GError* error = nullptr;
    // True says only that the process was launched. It takes its name on the bus some time later,
    // which is why the test then polls onBus(). The cast is there because the GLib call takes a
    // char** for its arguments.
    started = g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &pid, &error);
    if (error) g_error_free(error);
  }
  ~MockNotificationDaemon() {
    // The check matters: kill with pid 0 would send the signal to the test's own process group.
    if (pid) {
      kill(pid, SIGTERM);
      g_spawn_close_pid(pid);
    }
  }
  // The Notify calls the mock recorded: (summary, body) of each.
  static std::vector<std::pair<std::string, std::string>> calls() {
    std::vector<std::pair<std::string, std::string>> out;
    // Each call returns a reference of its own to the shared session connection, so every path
    // that got one gives it back.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return out;
    // Waits at most 2000 ms. A failed call leaves reply null and the result empty, so a caller
    // waiting for a first notification simply asks again.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                  "org.freedesktop.DBus.Mock", "GetMethodCalls", g_variant_new("(s)", "Notify"),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply) {
      // The reply is a tuple whose only member is the array of recorded calls; in each of them,
      // child 1 is the argument list.
      GVariant* list = g_variant_get_child_value(reply, 0);
      for (gsize i = 0; i < g_variant_n_children(list); ++i) {
        GVariant* call = g_variant_get_child_value(list, i);
        GVariant* args = g_variant_get_child_value(call, 1);
        auto text = [&](gsize k) {
          GVariant* boxed = g_variant_get_child_value(args, k);
          // Arguments may come boxed in a variant. Unboxing returns a new reference, so the plain
          // case takes one as well, and both can be released the same way below. An argument that
          // is not a string reads as empty.
          GVariant* inner = g_variant_is_of_type(boxed, G_VARIANT_TYPE_VARIANT) ? g_variant_get_variant(boxed) : g_variant_ref(boxed);
          std::string s = g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING) ? g_variant_get_string(inner, nullptr) : "";
          g_variant_unref(inner);
          g_variant_unref(boxed);
          return s;
        };
        // Notify takes the application name, the id to replace, the icon, the summary and the
        // body, in that order; counted from zero, the last two are 3 and 4.
        out.emplace_back(text(3), text(4));
        g_variant_unref(args);
        g_variant_unref(call);
      }
      g_variant_unref(list);
      g_variant_unref(reply);
    }
    g_object_unref(bus);
    return out;
  }
  static bool onBus() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    // The question goes to the bus itself and not to the notification service, so asking cannot
    // make the bus start some other daemon under that name.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                  "NameHasOwner", g_variant_new("(s)", "org.freedesktop.Notifications"),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    // Stays false when the call fails, so a failed question counts as "not there yet".
    gboolean has = FALSE;
    if (reply) {
      g_variant_get(reply, "(b)", &has);
      g_variant_unref(reply);
    }
    g_object_unref(bus);
    return has;
  }
};

// A file chooser that answers with the paths it holds.
struct PathsPicker : FilePickerFallback {
  // An empty list stands for a cancelled choice. It is read when the chooser is asked, so a test
  // can change it between two clicks.
  std::vector<std::string> paths;
  // Lets a test see that the chooser was asked even when its answer leaves no trace on the page.
  int asked = 0;
  Task<std::vector<std::string>> pickPaths(bool, const std::vector<PortalFilter>&) override {
    ++asked;
    co_return paths;
  }
  Task<std::optional<std::string>> pickDirectory(const std::string&, const std::optional<std::string>&) override {
    co_return std::nullopt;
  }
};

TEST(AccountPageUi, ThePictureIsPickedCroppedUploadedAndRemovedAfterAsking) {
  REQUIRE_DISPLAY();
  TempDir files;
  const std::string png = (files.path() / "me.png").string();
  {
    // 300 by 200, deliberately not square, so the picture does not already have equal sides when
    // it reaches the crop step.
    auto image = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 300, 200);
    image->fill(0x3FA7D6FF);
    image->save(png, "png");
  }
  auto picker = std::make_unique<PathsPicker>();
  // The picker is about to be moved into the shared instance, so its address is kept for steering
  // it. The pointer is good until setInstance(nullptr) at the end of the test.
  PathsPicker* chooser = picker.get();
  chooser->paths = {png};
  TolvekFilePickerLinux::setInstance(std::make_unique<TolvekFilePickerLinux>(
      []() -> Task<GDBusConnection*> {
        // Reporting the portal as unavailable makes the picker turn to the fallback, which is the
        // fake above, so no real file dialog opens.
        throw PortalUnavailable("no portal in tests");
        // Never reached, but a co_return in the body is what makes the lambda a coroutine, so the
        // exception travels through the task.
        co_return nullptr;
      },
      std::move(picker)));
  for (AppLocale lang : {AppLocale::pt, AppLocale::en}) {
    const bool pt = lang == AppLocale::pt;
    SettingsApp app({.lang = lang});
    ASSERT_TRUE(app.openSettings());
    ASSERT_TRUE(waitFor([&] { return app.find("avatar-edit-change") != nullptr; }));
    EXPECT_EQ(app.find("avatar-edit-remove"), nullptr) << "no picture, nothing to remove";
    EXPECT_TRUE(app.shows("@alice"));
    EXPECT_TRUE(app.shows(pt ? "Trocar foto" : "Change photo"));

    // Change: the chooser, the crop, the upload; then the remove link.
    click(app.named("avatar-edit-change"));
    ASSERT_TRUE(waitFor([&] { return app.find("crop-save") != nullptr; }));
    settle();
    click(app.named("crop-save"));
    ASSERT_TRUE(waitFor([&] { return toastText() == (pt ? "Foto atualizada" : "Photo updated"); }));
    ASSERT_TRUE(app.hs.account(app.alice)->avatarUrl.has_value());
    EXPECT_EQ(app.hs.account(app.alice)->avatarUrl->rfind("mxc://", 0), 0u);
    ASSERT_TRUE(waitFor([&] { return app.find("avatar-edit-remove") != nullptr; }));
    app.shot("settings-account-avatar");

    // Remove: asked first; cancelling keeps it, confirming removes it.
    click(app.named("avatar-edit-remove"));
    ASSERT_TRUE(waitFor([&] { return app.find("confirm-yes") != nullptr; }));
    EXPECT_TRUE(app.shows(pt ? "A foto atual sai e entra a foto padrão, com uma cor nova."
                             : "The current photo is replaced by the default photo, in a new color."));
    app.shot("settings-account-avatar-remove");
    click(app.named("confirm-cancel"));
    ASSERT_TRUE(waitFor([&] { return app.find("confirm-yes") == nullptr; }));
    // The question has already closed at this point, so the picture still being there shows that
    // cancelling sent no removal.
    EXPECT_TRUE(app.hs.account(app.alice)->avatarUrl.has_value());
    click(app.named("avatar-edit-remove"));
    ASSERT_TRUE(waitFor([&] { return app.find("confirm-yes") != nullptr; }));
    settle();
    click(app.named("confirm-yes"));
    // Waits on the server's account first and on the page afterwards, so a failure tells which of
    // the two did not follow; the toast is printed as a hint.
    ASSERT_TRUE(waitFor([&] { return !app.hs.account(app.alice)->avatarUrl.has_value(); })) << toastText();
    ASSERT_TRUE(waitFor([&] { return app.find("avatar-edit-remove") == nullptr; }));
    EXPECT_EQ(toastText(), pt ? "Foto atualizada" : "Photo updated");

    // A cancelled choice changes nothing and tells nothing.
    chooser->paths = {};
    // A cancelled choice shows nothing one could wait for, so the chooser's own counter tells when
    // it has been asked.
    const int asked = chooser->asked;
    click(app.named("avatar-edit-change"));
    ASSERT_TRUE(waitFor([&] { return chooser->asked == asked + 1; }));
    settle();
    EXPECT_EQ(app.find("crop-save"), nullptr);
    EXPECT_FALSE(app.hs.account(app.alice)->avatarUrl.has_value());
    // The second language round uses the same chooser and needs a picture to pick again.
    chooser->paths = {png};
  }
  // Destroys the shared picker and the fake chooser inside it, so later tests do not get its
  // paths.
  TolvekFilePickerLinux::setInstance(nullptr);
}

// A player that writes down what the preview asks of it.
struct CueLog {
  // Held through a shared pointer by the test and by each player the factory makes, so the lines
  // can still be read after a player is gone.
  std::vector<std::string> lines;
};
class LoggingPlayer final : public AudioPlayer {
 public:
  explicit LoggingPlayer(std::shared_ptr<CueLog> log) : log_(std::move(log)) {}
  Task<void> release() override { co_return; }
  Task<void> setSource(std::string path) override {
    // Only the file name is kept, which makes the log lines independent of where the sound assets
    // lie.
    file_ = std::filesystem::path(path).filename().string();
    co_return;
  }
  Task<void> resume() override {
    // Playing is written at resume and the level at setVolume, so the order of the lines tells
    // that the volume was set before the sound began.
    log_->lines.push_back(file_ + " play");
    co_return;
  }
  Task<void> pause() override { co_return; }
  Task<void> stop() override { co_return; }
  Task<void> seek(int64_t) override { co_return; }
  Task<void> setVolume(double v) override {
    // A rounded percentage: 0.4 becomes 40 + 0.5, cut to 40, and the line reads "ringtone.ogg at
    // 40".
    log_->lines.push_back(file_ + " at " + std::to_string(int(v * 100 + 0.5)));
    co_return;
  }

 private:
  std::shared_ptr<CueLog> log_;
  std::string file_;
};

TEST(NotificationsPageUi, ATapOnAVolumePlaysItsCueAtTheNewLevelAndZeroPlaysNothing) {
  REQUIRE_DISPLAY();
  SettingsApp app({.lang = AppLocale::en});
  auto log = std::make_shared<CueLog>();
  SoundPlayer sounds([log] { return std::make_unique<LoggingPlayer>(log); }, soundAssetRoot());
  // Reads the stored preference each time it is called, so a preview uses the level the tap has
  // just saved and not the one from when the player was made.
  sounds.volume = [](SoundCategory c) { return Notifications::instance()->prefs().volume(c); };
  // Kept for the last line of the test. The replacement lives on this test's stack, so the
  // notifications service must have its former player back before that goes away.
  SoundPreview* shipped = Notifications::instance()->sounds();
  Notifications::instance()->setSounds(&sounds);
  ASSERT_TRUE(app.openSettings());
  app.show(SettingsCategory::notifications);
  settle();
  auto& ring = dynamic_cast<SliderRow&>(app.named("notif-volume-ring"));
  // A tap in the middle of the track: the volume is stored and the ringtone plays at 0.8 × 0.5.
  click(ring.slider());
  settle();
  // The tap may land a pixel off the middle, so the stored value only has to be near 0.5, and the
  // expectations below are computed from what was really stored.
  const double volume = Notifications::instance()->prefs().volume(SoundCategory::ring);
  EXPECT_NEAR(volume, 0.5, 0.05);
  ASSERT_TRUE(waitFor([&] { return !log->lines.empty(); }));
  // With a volume of exactly 0.5 the cue plays at 0.8 × 0.5 = 0.4, logged as 40, while the row
  // itself shows 50%.
  EXPECT_EQ(log->lines, (std::vector<std::string>{"ringtone.ogg at " + std::to_string(int(0.8 * volume * 100 + 0.5)),
                                                  "ringtone.ogg play"}));
  EXPECT_EQ(ring.valueText(), std::to_string(int(volume * 100 + 0.5)) + "%");
  // The app sounds play the join cue; a tap at the very start sets 0 and plays nothing.
  log->lines.clear();
  auto& appSounds = dynamic_cast<SliderRow&>(app.named("notif-volume-app"));
  // x = 0 at half the slider's height is the far left end of the track, where the value is exactly
  // 0.
  click(appSounds.slider(), 1, 0, appSounds.slider().get_allocated_height() / 2.0);
  settle();
  EXPECT_DOUBLE_EQ(Notifications::instance()->prefs().volume(SoundCategory::app), 0.0);
  // The message is evaluated only when the check fails, that is when there is a line, so front()
  // is never called on an empty log.
  EXPECT_TRUE(log->lines.empty()) << log->lines.front();
  app.shot("settings-notifications-volumes");
  Notifications::instance()->setSounds(shipped);
}

TEST(NotificationsPageUi, TestNotificationReachesTheDesktopServiceAndPreferencesPersist) {
  REQUIRE_DISPLAY();
  MockNotificationDaemon daemon;
  if (!daemon.started) GTEST_SKIP() << "no session bus or python3-dbusmock";
  ASSERT_TRUE(waitFor([] { return MockNotificationDaemon::onBus(); }, 10000)) << "the mock daemon did not start";
  SettingsApp app({.lang = AppLocale::pt});
  // The service connects to the desktop on its own time. Clicking the test button before its sink
  // is ready could lose the notification.
  ASSERT_TRUE(waitFor([] { return Notifications::instance()->sink().initialised(); }, 5000));
  ASSERT_TRUE(app.openSettings());
  app.show(SettingsCategory::notifications);
  // A fresh installation: every kind ticked, every volume at 100 %, the preview ticked.
  for (const char* kind : {"dm", "mention", "reply", "invite", "call"})
    EXPECT_TRUE(dynamic_cast<CheckRow&>(app.named(std::string("notif-kind-") + kind)).value()) << kind;
  EXPECT_EQ(dynamic_cast<SliderRow&>(app.named("notif-volume-ring")).valueText(), "100%") ;
  EXPECT_TRUE(dynamic_cast<CheckRow&>(app.named("notif-preview")).value());

  click(app.named("notif-test"));
  // The mock runs in another process, so its record is polled until the first call turns up.
  ASSERT_TRUE(waitFor([] { return !MockNotificationDaemon::calls().empty(); }, 10000));
  const auto calls = MockNotificationDaemon::calls();
  EXPECT_EQ(calls[0].first, "Tolvek");
  EXPECT_EQ(calls[0].second, "As notificações estão funcionando.");

  // Unticking a kind is stored at once and the row follows.
  click(app.named("notif-kind-reply"));
  settle();
  EXPECT_FALSE(Notifications::instance()->prefs().enabled(NotifKind::reply));
  EXPECT_FALSE(dynamic_cast<CheckRow&>(app.named("notif-kind-reply")).value());
  // Looks into the stored text itself, since the checks above would also pass if the change lived
  // in memory only.
  EXPECT_NE(app.client.store.getString("notifications")->find("\"reply\":false"), std::string::npos);
  app.shot("settings-notifications-test");
}

TEST(NotificationsPageUi, MutedListShowsJoinedRoomsAndUnmutesAtOnce) {
  REQUIRE_DISPLAY();
  SettingsApp app({.lang = AppLocale::en});
  // The room list fills from the first sync. It has to be there before the room id can be taken,
  // and the page lists only rooms the client knows as joined.
  ASSERT_TRUE(waitFor([&] { return !app.client.rooms().empty(); }, 10000));
  const std::string lobby = app.client.rooms().begin()->first;
  NotificationPrefs& prefs = Notifications::instance()->prefs();
  prefs.mute(lobby, MuteFor::forever);
  // This id is muted although no such room was joined, so it must be left out of the list while
  // staying muted in the preferences.
  prefs.mute("!community:tolvek.test", MuteFor::day);
  ASSERT_TRUE(app.openSettings());
  app.show(SettingsCategory::notifications);
  ASSERT_NE(app.find("muted-" + lobby), nullptr);
  EXPECT_EQ(app.find("muted-!community:tolvek.test"), nullptr) << "only joined rooms are listed";
  EXPECT_TRUE(app.shows("Muted until you turn it back on"));
  app.shot("settings-notifications-muted");
  Gtk::Widget& row = app.named("muted-" + lobby);
  // The row has one button to find, and it carries no name of its own here, so it is looked up by
  // its style class inside the row.
  Gtk::Widget* unmute = findByClass(row, "app-button");
  ASSERT_NE(unmute, nullptr);
  click(*unmute);
  settle();
  EXPECT_EQ(app.find("muted-" + lobby), nullptr);
  EXPECT_TRUE(app.shows("No muted groups or conversations."));
  // The page offered no row for this one, so its mute is taken back directly.
  prefs.unmute("!community:tolvek.test");
}

TEST(AppearancePageUi, LanguageSwitchReRendersTheOpenWindowAndScaleChipsFollow) {
  REQUIRE_DISPLAY();
  SettingsApp app({.lang = AppLocale::pt});
  runUntilComplete(app.client.setUiScale(1.2));
  ASSERT_TRUE(app.openSettings());
  app.show(SettingsCategory::appearance);
  // 1.2 lies between the presets: the chip of 1.25 is selected.
  EXPECT_TRUE(dynamic_cast<Chip2&>(app.named("scale-125")).selected());
  // Portuguese writes a space before the percent sign and English does not; the same chip is read
  // again after the switch.
  EXPECT_EQ(dynamic_cast<Chip2&>(app.named("scale-80")).label().get_text(), "80 %");
  app.shot("settings-appearance-scale120");
  click(app.named("locale-en"));
  // Widgets are looked up by name inside the wait, since the language switch may replace them
  // while the window stays open.
  ASSERT_TRUE(waitFor([&] { return dynamic_cast<Gtk::Label&>(app.named("settings-title")).get_text() == "Appearance and language"; }));
  EXPECT_TRUE(app.shows("My account"));
  EXPECT_EQ(dynamic_cast<Chip2&>(app.named("scale-80")).label().get_text(), "80%");
  // A language is named in its own language, so this label stays Portuguese in the English window.
  EXPECT_EQ(dynamic_cast<Chip2&>(app.named("locale-pt")).label().get_text(), "Português (Brasil)");
  EXPECT_EQ(app.client.store.getString("locale"), "en");
  click(app.named("locale-pt"));
  ASSERT_TRUE(waitFor([&] { return dynamic_cast<Chip2&>(app.named("locale-system")).label().get_text() == "Automático (sistema)"; }));
  click(app.named("scale-100"));
  ASSERT_TRUE(waitFor([&] { return app.client.uiScale().value() == 1.0; }));
  EXPECT_TRUE(waitFor([&] { return dynamic_cast<Chip2&>(app.named("scale-100")).selected(); }));
}

TEST(UpdatesAndReportsUi, WhatsNewShowsTheShippedNotesAndClosesWithGotIt) {
  REQUIRE_DISPLAY();
  for (AppLocale lang : {AppLocale::pt, AppLocale::en}) {
    const bool pt = lang == AppLocale::pt;
    SettingsApp app({.lang = lang});
    ASSERT_TRUE(app.openSettings());
    app.show(SettingsCategory::updates);
    EXPECT_FALSE(dynamic_cast<AppButton&>(app.named("updates-guide")).enabled()) << "no guide to review yet";
    click(app.named("updates-whats-new"));
    ASSERT_TRUE(waitFor([&] { return app.find("whats-new-done") != nullptr && app.find("whats-new-version-0.1.0"); }));
    settle();
    // The separator at the end of the expected text shows that something follows the version,
    // without tying the test to a date format.
    EXPECT_TRUE(app.shows(pt ? "Versão 0.1.0 · " : "Version 0.1.0 · "));
    EXPECT_TRUE(app.shows(pt ? "Busca de mensagens" : "Message search"));
    EXPECT_TRUE(app.shows(pt ? "MELHORIAS" : "IMPROVEMENTS"));
    EXPECT_EQ(app.find("whats-new-section-fixes"), nullptr) << "an empty section has no header";
    EXPECT_EQ(app.find("whats-new-all"), nullptr) << "one version: no history to offer";
    app.shot("whats-new");
    click(app.named("whats-new-done"));
    ASSERT_TRUE(waitFor([&] { return app.find("whats-new-dialog") == nullptr; }));
    // The notes were opened on top of the settings window, and closing them must close that one
    // dialog only.
    EXPECT_NE(app.settings(), nullptr) << "the settings stay open under it";
  }
}

TEST(UpdatesAndReportsUi, WhatsNewOffersEveryOtherVersionOnRequest) {
  REQUIRE_DISPLAY();
  TempDir root;
  const auto dir = root.path() / "assets" / "changelog";
  // Three versions are written to a temporary folder laid out like the shipped assets, because the
  // real notes hold a single version and never offer a history.
  writeFileAtomicNow(dir / "index.json", R"({"versions":["1.0.0","1.1.0","1.2.0"]})");
  for (const char* v : {"1.0.0", "1.1.0", "1.2.0"}) {
    // The middle digit of the version also ends the day, so each version gets a day of its own: 10
    // for 1.0.0, 11 for 1.1.0 and 12 for 1.2.0. The titles end in a question mark for the
    // punctuation check below.
    writeFileAtomicNow(dir / (std::string(v) + ".json"),
                       std::string(R"({"version":")") + v + R"(","build":1,"date":"2026-11-1)" + v[2] +
                           R"(","sections":{"fixes":[{"title_pt":"Correção )" + v +
                           R"(?","body_pt":"Texto.","title_en":"Fix )" + v + R"(?","body_en":"Text."}]}})");
  }
  SettingsApp app({.lang = AppLocale::en});
  // The lambda captures nothing and takes the folder by value, so the path lives in the coroutine
  // itself for as long as the dialog is open.
  auto open = [](Gtk::Widget& from, std::filesystem::path notes) -> Task<void> {
    std::function<Gtk::Widget*(DialogCloser<bool>)> build = [notes](DialogCloser<bool> closer) -> Gtk::Widget* {
      // Two of the three versions are passed as the ones to show. The third, 1.0.0, is what the
      // button for all versions has left to reveal.
      std::vector<std::string> versions{"1.2.0", "1.1.0"};
      // Managed widgets belong to the container they are put in, so nothing here deletes them. The
      // closer is copied into the callback because it is needed after this builder has returned.
      auto* dialog = Gtk::manage(new WhatsNewDialog(Changelog(notes), versions, [closer] { closer.dismiss(); }));
      return Gtk::manage(new DialogFrame(dialog, {}));
    };
    ModalOptions options{.name = "whats-new-dialog"};
    co_await showDialog<bool>(from, std::move(build), std::move(options));
  };
  spawn("test", open(*app.root, root.path()));
  ASSERT_TRUE(waitFor([&] { return app.find("whats-new-all") != nullptr; }));
  EXPECT_NE(app.find("whats-new-version-1.2.0"), nullptr);
  EXPECT_NE(app.find("whats-new-version-1.1.0"), nullptr);
  EXPECT_TRUE(app.shows("Fix 1.2.0? Text.")) << "a title ending in ? is followed by a space";
  EXPECT_EQ(app.find("whats-new-history-1.0.0"), nullptr);
  // Shows only the headings of the remaining versions; each one's notes open and close with a
  // click on its own heading, as the next steps do with 1.0.0.
  click(app.named("whats-new-all"));
  ASSERT_TRUE(waitFor([&] { return app.find("whats-new-history-1.0.0") != nullptr; }));
  EXPECT_EQ(app.find("whats-new-all"), nullptr) << "the button goes once the history shows";
  EXPECT_EQ(app.find("whats-new-version-1.0.0"), nullptr) << "closed until asked";
  click(app.named("whats-new-history-1.0.0"));
  ASSERT_TRUE(waitFor([&] { return app.find("whats-new-version-1.0.0") != nullptr; }));
  app.shot("whats-new-history");
  click(app.named("whats-new-history-1.0.0"));
  ASSERT_TRUE(waitFor([&] { return app.find("whats-new-version-1.0.0") == nullptr; }));
  app.activate();
  sendKey(*app.root, GDK_KEY_Escape);
  ASSERT_TRUE(waitFor([&] { return app.find("whats-new-dialog") == nullptr; }));
}

TEST(UpdatesAndReportsUi, ManualCheckThatIsBusyShowsNoToastAndDeveloperToolsFollowTheFlag) {
  REQUIRE_DISPLAY();
  SettingsApp app({.lang = AppLocale::en});
  // Replaced before the page is opened, so the version line is built from it: version 1.4.0 and
  // build 77 are joined with a plus sign.
  app.diagnostics.packageInfo = [] { return PackageInfo{"1.4.0", "77"}; };
  ASSERT_TRUE(app.openSettings());
  app.show(SettingsCategory::updates);
  EXPECT_EQ(dynamic_cast<Gtk::Label&>(app.named("installed-version")).get_text(), "Installed version: 1.4.0+77");
  // An updater without a platform key answers busy: no toast, the button comes back.
  click(app.named("update-check"));
  settle();
  // The button counts as back only when it is enabled again, and its label must have returned to
  // the idle text as well.
  EXPECT_TRUE(waitFor([&] { return dynamic_cast<AppButton&>(app.named("update-check")).enabled(); }));
  EXPECT_EQ(dynamic_cast<AppButton&>(app.named("update-check")).label(), "Check now");
  EXPECT_EQ(toastText(), "");

  app.show(SettingsCategory::diagnostics);
  ASSERT_NE(app.find("dev-mode"), nullptr) << "Alice is a developer";
  // The developer badge withdrawn: the tools go without reopening the page; back again, they return.
  app.hs.account(app.alice)->badges = {"verified"};
  // Changing the fake's account does not reach the client by itself; this fetches the account
  // again, and the open page has to follow.
  runUntilComplete(app.client.refreshAccount());
  settle();
  EXPECT_EQ(app.find("dev-mode"), nullptr);
  app.hs.account(app.alice)->badges = {"developer"};
  runUntilComplete(app.client.refreshAccount());
  settle();
  ASSERT_NE(app.find("dev-mode"), nullptr);
  // Reports off is stored by the diagnostics and shown so when the page is made again.
  click(app.named("diag-send-reports"));
  ASSERT_TRUE(waitFor([&] { return !app.diagnostics.sendReports; }));
  // Going to another category and back makes the diagnostics page anew, so the row has to take its
  // state from what was stored.
  app.show(SettingsCategory::updates);
  app.show(SettingsCategory::diagnostics);
  EXPECT_FALSE(dynamic_cast<CheckRow&>(app.named("diag-send-reports")).value());
}

}  // namespace
}  // namespace tolvek

namespace tolvek {
namespace {

TEST(MuteMenuEntries, MuteForADurationThenUnmuteFromTheSameMenu) {
  REQUIRE_DISPLAY();
  // Needed although no window is driven here: it starts the notifications service whose
  // preferences the menu entries read and change.
  SettingsApp app({.lang = AppLocale::en});
  const std::string id = "!room:tolvek.test";
  MenuEntries entries = muteMenuEntries(id);
  ASSERT_EQ(entries.size(), 1u);
  const auto* sub = std::get_if<MenuSubmenu>(&entries[0]);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->label, "Mute");
  ASSERT_TRUE(sub->entries);
  std::vector<std::string> labels;
  // std::get throws if an entry is not a plain action, so this also checks that the submenu holds
  // nothing else.
  for (const MenuEntry& e : *sub->entries) labels.push_back(std::get<MenuAction>(e).label);
  EXPECT_EQ(labels, (std::vector<std::string>{"For 1 hour", "For 8 hours", "For 24 hours", "Until I turn it back on"}));
  // The mute reads the clock somewhere between this moment and the checks below, so its end is
  // bracketed from both sides instead of compared with one value.
  const int64_t before = nowMs();
  std::get<MenuAction>((*sub->entries)[1]).onTap();
  NotificationPrefs& prefs = Notifications::instance()->prefs();
  ASSERT_TRUE(prefs.mutedUntil(id));
  // Entry 1 is "For 8 hours": 8 × 60 × 60 × 1000 = 28800000 ms.
  EXPECT_GE(*prefs.mutedUntil(id), before + 28800000);
  EXPECT_LE(*prefs.mutedUntil(id), nowMs() + 28800000);

  // The menu is built for the state at the time of asking, so it has to be asked for again after
  // muting. Assigning the result replaces the old entries, and sub must not be used from here on.
  entries = muteMenuEntries(id);
  ASSERT_EQ(entries.size(), 1u);
  const auto* unmute = std::get_if<MenuAction>(&entries[0]);
  ASSERT_NE(unmute, nullptr);
  EXPECT_EQ(unmute->label, "Unmute");
  ASSERT_TRUE(unmute->detail);
  // Only the beginning is compared, because the rest depends on the time at which the test runs.
  EXPECT_EQ(unmute->detail->rfind("Muted until ", 0), 0u) << *unmute->detail;
  unmute->onTap();
  EXPECT_FALSE(prefs.isMuted(id));
}

}  // namespace
}  // namespace tolvek
