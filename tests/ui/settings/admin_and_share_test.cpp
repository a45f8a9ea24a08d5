// The administration page and the screen-share dialog on a display, driven with real keys and
// clicks against the fake homeserver: the paused user search, badge and bot toggles, invite code
// batches, who used a code, deactivation, bot creation with its one-time token, the narrow form,
// and the share dialog's choices, start and switch.
#include "settings_app.h"

#include "base/app_log.h"
#include "shell/display_rules.h"
#include "ui/components/button.h"
#include "ui/components/chip.h"
#include "ui/components/text_field.h"
#include "ui/components/toast.h"
#include "ui/components/ui_scale.h"
#include "ui/settings/admin_invites.h"
#include "ui/settings/share_dialog.h"

namespace tolvek {
namespace {

using namespace uitest;

// Admin endpoints below are formed by appending to this prefix. Where a scripted path holds {},
// the fake matches one path segment there and reports it in the request's params.
const std::string kZ = "/_matrix/client/unstable/zentor";

// Gives an empty string while no toast is up, so a wait on a certain text just goes on polling
// instead of reading through a null widget.
std::string toastText() {
  Gtk::Widget* t = currentToast();
  return t ? labelsBelow(*t) : "";
}

// The name belongs to the wrapping text field, while keys and text belong to the entry inside it.
// The cast is to a reference, so a widget of another type under that name throws std::bad_cast
// rather than yielding null.
Gtk::Entry& entryOf(SettingsApp& app, const std::string& name) {
  return *dynamic_cast<AppTextField&>(app.named(name)).entry();
}

TEST(AdminPageUi, SearchWaitsForTypingToPauseAndTogglesAreSavedOneAtATime) {
  REQUIRE_DISPLAY();
  SettingsApp app({.lang = AppLocale::pt});
  ASSERT_TRUE(app.openSettings());
  app.show(SettingsCategory::admin);
  // Forgets what opening the page asked for, so the searches looked at below come from the typing
  // alone.
  app.hs.clearRequests();
  app.focusAndType(entryOf(app, "admin-search"), "bo");
  ASSERT_TRUE(waitFor([&] { return app.find("admin-hit-" + app.bob) && app.find("admin-hit-" + app.bot); }));
  // Two quick keys make one search (the pause itself is timed on a virtual clock in the logic
  // tests; here a loaded machine may take longer than the pause between two keys).
  auto searches = app.hs.requestsTo(kZ + "/admin/users");
  ASSERT_FALSE(searches.empty());
  EXPECT_EQ(searches.back().queryValue("q"), "bo");
  app.shot("settings-admin-search");

  // A badge change on its way disables every toggle of every row.
  JsonObject answer{{"user_id", app.bob}, {"displayname", "Bob"}, {"zentor.username", "bob"},
                    {"badges", JsonArray{"verified"}}, {"kind", "user"}};
  // The reply is held back for 1500 ms so that the next click, on the bot's row, surely lands
  // while this request is still out. With a prompt reply the toggles could be enabled again by
  // then, and the click would count.
  app.hs.script("PUT", kZ + "/admin/users/{}/badges", fake::Reply::delayed(1500, fake::Reply::ok(answer)));
  click(app.named("admin-badge-verified-" + app.bob));
  settle();
  click(app.named("admin-bot-" + app.bot));
  settle();
  ASSERT_TRUE(waitFor([&] { return toastText() == "Insígnias de Bob atualizadas"; }));
  // Counted only once the toast has announced the end of the save, and still zero: the click on
  // the bot toggle was dropped, not merely delayed.
  EXPECT_EQ(app.hs.requestsTo(kZ + "/admin/users/" + app.bot + "/kind").size(), 0u) << "taps are ignored while saving";
  auto put = app.hs.requestsTo(kZ + "/admin/users/" + app.bob + "/badges");
  ASSERT_EQ(put.size(), 1u);
  // The body is the resulting list of badges, not an on or off for the one that was clicked.
  EXPECT_EQ(put[0].json(), Json(JsonObject{{"badges", JsonArray{"verified"}}}));
  ASSERT_EQ(put[0].params.size(), 1u);
  EXPECT_EQ(put[0].params[0], app.bob) << "the id travels as one path segment: " << put[0].rawPath;

  // The bot toggle makes the person a bot.
  click(app.named("admin-bot-" + app.bob));
  ASSERT_TRUE(waitFor([&] { return toastText() == "Bob agora é uma conta de bot"; }));
  EXPECT_TRUE(app.hs.account(app.bob)->bot);

  // Nobody found, then an empty field clears the list without asking.
  app.focusAndType(entryOf(app, "admin-search"), "zzz");
  ASSERT_TRUE(app.waitShows("Ninguém encontrado"));
  // Taken after the answer for "zzz" is on screen, so any increase from here on could only come
  // from emptying the field.
  const size_t asked = app.hs.requestsTo(kZ + "/admin/users").size();
  app.focusAndType(entryOf(app, "admin-search"), "");
  // The condition can never hold, so this simply lets 400 ms go by. A search wrongly started by
  // the empty field gets time to go out before the count is compared.
  waitFor([] { return false; }, 400);
  EXPECT_FALSE(app.shows("Ninguém encontrado"));
  EXPECT_EQ(app.hs.requestsTo(kZ + "/admin/users").size(), asked);
}

TEST(AdminPageUi, InviteCodesAreMadeInBatchesExpandedAndDeactivated) {
  REQUIRE_DISPLAY();
  SettingsApp app({.lang = AppLocale::pt});
  ASSERT_TRUE(app.openSettings());
  app.show(SettingsCategory::admin);
  // The harness holds this code as MANYUSED. Labels show it with a hyphen, while widget names such
  // as invite-row-MANYUSED keep the raw form, so text and name lookups need different spellings.
  ASSERT_TRUE(app.waitShows("MANY-USED"));
  // One reference serves the whole form test, which relies on the button staying the same widget
  // while the fields around it change.
  auto& create = dynamic_cast<AppButton&>(app.named("invite-create"));
  EXPECT_FALSE(create.enabled()) << "uses start empty";
  EXPECT_NE(app.find("invite-form-wide"), nullptr);
  app.focusAndType(entryOf(app, "invite-uses"), "10001");
  EXPECT_FALSE(create.enabled());
  app.focusAndType(entryOf(app, "invite-uses"), "5x");
  EXPECT_EQ(entryOf(app, "invite-uses").get_text(), "5") << "digits only";
  // The uses field already holds a valid 5, so a disabled button here can only be due to the count
  // of 101.
  app.focusAndType(entryOf(app, "invite-count"), "101");
  EXPECT_FALSE(create.enabled());
  app.focusAndType(entryOf(app, "invite-count"), "3");
  app.focusAndType(entryOf(app, "invite-label"), "turma");
  ASSERT_TRUE(create.enabled());
  click(create);
  ASSERT_TRUE(waitFor([&] { return toastText() == "3 códigos criados"; }));
  auto made = app.hs.requestsTo(kZ + "/admin/invites", "POST");
  // The three codes come from a single request carrying count 3, not from three requests.
  ASSERT_EQ(made.size(), 1u);
  // Uses and count travel as JSON numbers although they were typed as text. The comparison is
  // exact, so an extra key in the body would fail it too.
  EXPECT_EQ(made[0].json(), Json(JsonObject{{"uses", 5}, {"count", 3}, {"label", "turma"}}));
  EXPECT_EQ(entryOf(app, "invite-label").get_text(), "") << "only the label is cleared";
  EXPECT_EQ(entryOf(app, "invite-uses").get_text(), "5");
  // The new codes come first.
  const std::string first = optString(app.hs.adminInvites[0], "code").value();
  const std::string labels = labelsBelow(app.named("admin-invite-list"));
  // If the new code were not on the page, find would give npos, the largest possible position, and
  // the comparison would fail as it should.
  EXPECT_LT(labels.find(prettyInviteCode(first)), labels.find("MANY-USED"));

  // Who used it: 50 names and the rest counted.
  click(app.named("invite-row-MANYUSED"));
  ASSERT_TRUE(waitFor([&] { return app.find("invite-used-by-MANYUSED") != nullptr; }));
  // The harness gives this code 120 redeemers; 50 are named, and 120 - 50 leaves 70 for the
  // closing label.
  EXPECT_EQ(dynamic_cast<Gtk::Label&>(app.named("invite-more")).get_text(), "e mais 70");
  EXPECT_EQ(app.find("invite-copy-CLOSED12"), nullptr) << "a closed code has no actions";
  app.shot("settings-admin-invites");
  // The names pack their own lines, with no columns lined up across them: any two side by side
  // are the same gap apart, and the count closes the last line.
  const std::vector<Gtk::Widget*> names = dynamic_cast<Gtk::Container&>(app.named("invite-used-by-MANYUSED")).get_children();
  // 50 names plus the label with the remaining count, which is a child of the same container.
  ASSERT_EQ(names.size(), 51u);
  int lines = 1;
  for (size_t i = 1; i < names.size(); ++i) {
    // Each child is compared with the one before it, which is enough to follow the wrapping
    // without knowing how wide any name is.
    const Gtk::Allocation a = names[i - 1]->get_allocation(), b = names[i]->get_allocation();
    // A different y means the line wrapped. The new line must lie lower and begin at the same x as
    // the very first name.
    if (b.get_y() != a.get_y()) {
      EXPECT_GT(b.get_y(), a.get_y()) << i;
      EXPECT_EQ(b.get_x(), names[0]->get_allocation().get_x()) << i;
      ++lines;
      continue;
    }
    // On the same line the gap runs from the right edge of one to the left edge of the next. With
    // a at x 100 and 40 wide, b has to start at 140 + px(8).
    EXPECT_EQ(b.get_x() - (a.get_x() + a.get_width()), px(8)) << i;
  }
  // If everything fitted on one line, the wrap checks above would never have run, so at least two
  // lines are required.
  EXPECT_GT(lines, 1);
  EXPECT_EQ(names.back(), &app.named("invite-more"));

  // Deactivating asks first, then replaces the code in place.
  click(app.named("invite-deactivate-" + first));
  ASSERT_TRUE(app.waitShows("Ninguém mais cria conta com ele."));
  app.activate();
  // Return goes to the root view rather than to a certain button, so it is the open confirmation
  // that has to take it as a yes.
  sendKey(*app.root, GDK_KEY_Return);
  ASSERT_TRUE(waitFor([&] { return toastText() == "Código desativado"; }));
  EXPECT_EQ(app.hs.requestsTo(kZ + "/admin/invites/" + first, "DELETE").size(), 1u);
  // The row now behaves like CLOSED12 above: once inactive, a code offers no deactivate action.
  EXPECT_EQ(app.find("invite-deactivate-" + first), nullptr);
}

TEST(AdminPageUi, ACodeOutsideTheCodeCharactersNeverReachesARequest) {
  REQUIRE_DISPLAY();
  SettingsApp app({.lang = AppLocale::en});
  // Added before the settings open, so the page gets it with its first listing. The code would be
  // a segment of the DELETE path, and its slashes and dots would make several segments out of one.
  app.hs.adminInvites.insert(app.hs.adminInvites.begin(),
                             Json(JsonObject{{"code", "AB/../CD"}, {"uses", 0}, {"max_uses", 1}, {"active", true}}));
  ASSERT_TRUE(app.openSettings());
  app.show(SettingsCategory::admin);
  ASSERT_TRUE(waitFor([&] { return app.find("invite-deactivate-AB/../CD") != nullptr; }));
  app.hs.clearRequests();
  click(app.named("invite-deactivate-AB/../CD"));
  ASSERT_TRUE(waitFor([&] { return toastText() == "Invalid invite code"; }));
  EXPECT_FALSE(app.shows("Nobody else can sign up with it.")) << "no confirmation for a code that cannot be sent";
  // Looks at the method of each request and not at a path, since a code like this one could have
  // changed the very path one would search for.
  for (const auto& r : app.hs.requests()) EXPECT_NE(r.method, "DELETE") << r.rawPath;
}

TEST(AdminPageUi, ANarrowPageStacksTheInviteForm) {
  REQUIRE_DISPLAY();
  // 700 wide instead of the harness's 1120, at which the batch test finds invite-form-wide.
  SettingsApp app({.lang = AppLocale::en, .width = 700, .height = 700});
  ASSERT_TRUE(app.openSettings());
  app.show(SettingsCategory::admin);
  ASSERT_TRUE(waitFor([&] { return app.find("invite-form-narrow") != nullptr; }));
  app.shot("settings-admin-narrow");
}

TEST(AdminPageUi, ABotIsCreatedAndItsTokenShownOnceNeverLogged) {
  REQUIRE_DISPLAY();
  SettingsApp app({.lang = AppLocale::en});
  // Switched on before the bot exists, so that the search for the token at the end runs over the
  // more talkative log. The log is one instance shared by the whole process, hence the reset on
  // the last line.
  AppLog::instance().verbose = true;
  ASSERT_TRUE(app.openSettings());
  app.show(SettingsCategory::admin);
  click(app.named("admin-create-bot"));
  ASSERT_TRUE(waitFor([&] { return app.find("bot-username") != nullptr; }));
  auto& create = dynamic_cast<AppButton&>(app.named("bot-create"));
  // The user-name field has the focus when the dialog opens.
  ASSERT_TRUE(waitFor([&] { return entryOf(app, "bot-username").has_focus(); }, 3000));
  // Typed without clicking the field first: the keys go to whatever has the focus, so the text
  // arriving in the entry confirms the initial focus.
  app.type("ab");
  EXPECT_EQ(entryOf(app, "bot-username").get_text(), "ab");
  EXPECT_FALSE(create.enabled());
  app.type("_");
  // Neither "ab" nor "ab_" is accepted as a user name. "HelperBot" is, capitals included, and the
  // request further down carries it in lower case.
  EXPECT_FALSE(create.enabled());
  app.focusAndType(entryOf(app, "bot-username"), "HelperBot");
  EXPECT_TRUE(create.enabled());
  app.focusAndType(entryOf(app, "bot-name"), "   ");
  app.shot("settings-admin-create-bot");
  // Return in the name field submits the dialog just as a click on the create button would.
  sendKey(entryOf(app, "bot-name"), GDK_KEY_Return);
  ASSERT_TRUE(waitFor([&] { return app.find("bot-token") != nullptr; }));
  auto made = app.hs.requestsTo(kZ + "/admin/bots", "POST");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].json(), Json(JsonObject{{"username", "helperbot"}})) << "a blank name is left out";
  const fake::Account* helper = app.hs.account("@helperbot:tolvek.test");
  ASSERT_NE(helper, nullptr);
  // Exactly one token must exist before the first of the set can be taken as the one the dialog
  // ought to show.
  ASSERT_EQ(helper->tokens.size(), 1u);
  const std::string token = *helper->tokens.begin();
  EXPECT_EQ(dynamic_cast<Gtk::Label&>(app.named("bot-token")).get_text(), token);
  EXPECT_TRUE(app.shows("Token of helperbot"));
  app.shot("settings-admin-bot-token");
  click(app.named("bot-token-copy"));
  ASSERT_TRUE(waitFor([&] { return toastText() == "Token copied"; }));
  click(app.named("bot-token-close"));
  ASSERT_TRUE(waitFor([&] { return app.find("bot-token") == nullptr; }));
  // Flushed before the search, so that a line still waiting to be written cannot be missed.
  AppLog::instance().flush();
  EXPECT_EQ(AppLog::instance().recent().find(token), std::string::npos);
  AppLog::instance().verbose = false;
}

// A call engine with two screens and a window, recording what the dialog asks of it.
struct FakeCatalog final : ScreenSourceCatalog {
  bool opened = false, stopped = false, windowsListed = false;
  // Empty until open() runs, which keeps "nothing listed yet" distinct from a list with no
  // entries.
  std::optional<std::vector<ScreenSource>> list;
  std::optional<std::string> chosen;
  // Points at the engine's counter and is not owned. The dialog owns the catalog and may destroy
  // it on closing, while the count has to remain readable; the engine must therefore outlive its
  // catalogs.
  int* stops;
  ScreenCaptureAccess accessNow;
  FakeCatalog(int* stopCount, ScreenCaptureAccess access) : stops(stopCount), accessNow(access) {}
  void open() override {
    opened = true;
    list = std::vector<ScreenSource>{{"screen-1", "Monitor 1", false}, {"screen-2", "Monitor 2", false}};
    // The list is set before the listeners are told, because they read it back through sources().
    notifyListeners();
  }
  void stop() override {
    // Repeated calls on one catalog count once, so the engine's number tells how many catalogs
    // were stopped and not how often stop() was called.
    if (!stopped) ++*stops;
    stopped = true;
  }
  const std::optional<std::vector<ScreenSource>>& sources() const override { return list; }
  // No picture ever arrives, so the tiles have to be usable without one.
  const ScreenThumbnail* thumbnail(const std::string&) const override { return nullptr; }
  void select(const std::string& id) override {
    chosen = id;
    notifyListeners();
  }
  void showWindows(bool windows) override {
    windowsListed = windows;
    // An id from the old list means nothing in the new one, so the choice is dropped together with
    // the list it came from.
    chosen.reset();
    list = windows ? std::vector<ScreenSource>{{"win-1", "Editor", true}}
                   : std::vector<ScreenSource>{{"screen-1", "Monitor 1", false}, {"screen-2", "Monitor 2", false}};
    notifyListeners();
  }
  ScreenCaptureAccess access() const override { return accessNow; }
  bool systemPicker() const override { return false; }
  bool windows() const override { return windowsListed; }
  const std::optional<std::string>& selected() const override { return chosen; }
};

// Hands a new catalog to each dialog but keeps the selections and the stop count itself, so they
// add up over the dialogs opened in one language round.
struct FakeEngine final : ScreenShareEngine {
  int thumbnailSize = 0;
  int stops = 0;
  ScreenCaptureAccess access = ScreenCaptureAccess::granted;
  std::vector<ScreenSelection> started, switched;
  std::unique_ptr<ScreenSourceCatalog> catalog(int size) override {
    thumbnailSize = size;
    return std::make_unique<FakeCatalog>(&stops, access);
  }
  void start(const ScreenSelection& s) override { started.push_back(s); }
  void switchTo(const ScreenSelection& s) override { switched.push_back(s); }
};

TEST(ShareDialogUi, ChoicesStartAShareOrSwitchTheRunningOne) {
  REQUIRE_DISPLAY();
  for (AppLocale lang : {AppLocale::pt, AppLocale::en}) {
    SettingsApp app({.lang = lang});
    FakeEngine engine;
    app.call.setScreenShareEngine(&engine);
    // The dialog runs as a task of its own and control returns here at once; from then on the test
    // follows it through waits.
    spawn("share", showShareDialog(*app.root));
    ASSERT_TRUE(waitFor([&] { return app.find("share-source-screen-1") != nullptr; }));
    settle();
    // The size is asked for in device pixels: 200 at scale factor 1, 400 at factor 2.
    EXPECT_EQ(engine.thumbnailSize, 200 * app.root->get_scale_factor());
    const bool pt = lang == AppLocale::pt;
    EXPECT_TRUE(app.shows(pt ? "Compartilhar tela" : "Share your screen"));
    // Looked up by name on each use, because the dialog is closed and reopened within the round
    // and a kept pointer would outlive its button.
    auto main = [&] { return &dynamic_cast<AppButton&>(app.named("share-main")); };
    EXPECT_FALSE(main()->enabled()) << "no source chosen yet";
    // Defaults: 1080p, 30 frames, audio on.
    EXPECT_TRUE(dynamic_cast<Chip2&>(app.named("share-resolution-1")).selected());
    EXPECT_TRUE(dynamic_cast<Chip2&>(app.named("share-fps-1")).selected());
    click(app.named("share-source-screen-2"));
    settle();
    EXPECT_TRUE(main()->enabled());
    app.shot("share-dialog");
    // Windows clear the choice until a tile is picked again.
    click(app.named("share-kind-windows"));
    settle();
    settle();
    EXPECT_FALSE(main()->enabled());
    ASSERT_NE(app.find("share-source-win-1"), nullptr);
    click(app.named("share-source-win-1"));
    click(app.named("share-resolution-2"));
    click(app.named("share-fps-2"));
    settle();
    app.shot("share-dialog-windows");
    click(*main());
    ASSERT_TRUE(waitFor([&] { return app.find("share-dialog") == nullptr; }));
    ASSERT_EQ(engine.started.size(), 1u);
    // The third resolution chip gives 0 and the third frame rate chip 60. Audio was not touched
    // and so stays on.
    EXPECT_EQ(engine.started[0], (ScreenSelection{"win-1", 0, 60, true}));
    EXPECT_EQ(engine.stops, 1);

    // While sharing: "Switch screen", and the running share is switched, not started again.
    app.call.setScreenOn(true);
    spawn("share", showShareDialog(*app.root));
    ASSERT_TRUE(waitFor([&] { return app.find("share-source-screen-1") != nullptr; }));
    settle();
    EXPECT_EQ(main()->label(), pt ? "Trocar tela" : "Switch screen");
    click(app.named("share-source-screen-1"));
    click(app.named("share-audio"));
    settle();
    click(*main());
    ASSERT_TRUE(waitFor([&] { return app.find("share-dialog") == nullptr; }));
    // Still the one start from the first dialog; the second must add to switched only.
    EXPECT_EQ(engine.started.size(), 1u);
    ASSERT_EQ(engine.switched.size(), 1u);
    // A reopened dialog begins from the defaults, not from the 0 and 60 picked before: 1080 and 30
    // are untouched, and the single click on audio turned it off.
    EXPECT_EQ(engine.switched[0], (ScreenSelection{"screen-1", 1080, 30, false}));

    // Escape stops the listing just as Cancel does.
    spawn("share", showShareDialog(*app.root));
    ASSERT_TRUE(waitFor([&] { return app.find("share-source-screen-1") != nullptr; }));
    app.activate();
    sendKey(*app.root, GDK_KEY_Escape);
    ASSERT_TRUE(waitFor([&] { return app.find("share-dialog") == nullptr; }));
    // Three dialogs, each stopping its own catalog once: the start, the switch and the Escape.
    EXPECT_EQ(engine.stops, 3);
    app.call.setScreenOn(false);
    // The engine is declared after the app and so is destroyed before it. The call has to let go
    // of the pointer while it is still valid.
    app.call.setScreenShareEngine(nullptr);
  }
}

TEST(ShareDialogUi, RefusedCaptureExplainsItAndOpensTheSystemSettings) {
  REQUIRE_DISPLAY();
  for (AppLocale lang : {AppLocale::pt, AppLocale::en}) {
    SettingsApp app({.lang = lang});
    FakeEngine engine;
    engine.access = ScreenCaptureAccess::denied;
    app.call.setScreenShareEngine(&engine);
    int opened = 0;
    // A copy, since the next line overwrites the process-wide function it came from. The
    // replacement only counts, so no real settings window opens during the test, and the copy goes
    // back at the end of the round.
    auto saved = ScreenCapturePermission::opener();
    ScreenCapturePermission::opener() = [&] { ++opened; };
    spawn("share", showShareDialog(*app.root));
    ASSERT_TRUE(waitFor([&] { return app.find("share-open-settings") != nullptr; }));
    settle();
    const bool pt = lang == AppLocale::pt;
    EXPECT_TRUE(app.shows(pt ? "Permita a gravação de tela do Tolvek nos Ajustes do Sistema e reabra o app."
                             : "Allow Tolvek to record the screen in System Settings, then reopen the app."));
    // The fake catalog lists its screens even when access is denied, so the missing tile shows
    // that the dialog goes by access() and not by an empty list.
    EXPECT_EQ(app.find("share-source-screen-1"), nullptr);
    EXPECT_FALSE(dynamic_cast<AppButton&>(app.named("share-main")).enabled());
    app.shot("share-dialog-denied");
    click(app.named("share-open-settings"));
    EXPECT_EQ(opened, 1);
    EXPECT_NE(app.find("share-dialog"), nullptr) << "the dialog stays";
    app.activate();
    sendKey(*app.root, GDK_KEY_Escape);
    ASSERT_TRUE(waitFor([&] { return app.find("share-dialog") == nullptr; }));
    ScreenCapturePermission::opener() = saved;
    app.call.setScreenShareEngine(nullptr);
  }
}

TEST(ShareDialogUi, ThePortalPickerNeedsNoChoiceOfSource) {
  REQUIRE_DISPLAY();
  SettingsApp app({.lang = AppLocale::en});
  spawn("share", showShareDialog(*app.root));
  ASSERT_TRUE(waitFor([&] { return app.find("share-system-picker") != nullptr; }));
  EXPECT_EQ(app.find("share-kind-windows"), nullptr);
  // Enabled with nothing selected, because the system's own picker asks for the source after this
  // dialog. No fake engine is set in this test.
  EXPECT_TRUE(dynamic_cast<AppButton&>(app.named("share-main")).enabled());
  app.shot("share-dialog-portal");
  app.activate();
  sendKey(*app.root, GDK_KEY_Escape);
  waitFor([&] { return app.find("share-dialog") == nullptr; });
}

}  // namespace
}  // namespace tolvek
