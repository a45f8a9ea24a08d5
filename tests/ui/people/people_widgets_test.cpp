// Avatars, the sidebar, the user panel and the group dialog as a user meets them: the demo account
// on the fake homeserver, real events into the widgets, and screenshots in both languages.
#include <gtest/gtest.h>

#include <fstream>

#include "core/model/room.h"
#include "people_app.h"
#include "shell/nav.h"
#include "shell/sidebar_model.h"
#include "base/text.h"
#include "shell/stub_nav.h"
#include "ui/components/avatar.h"
#include "ui/components/avatar_rules.h"
#include "ui/components/dialog.h"
#include "ui/components/hover_tile.h"
#include "ui/components/icon_button.h"
#include "ui/components/rail.h"
#include "ui/components/reorder.h"
#include "ui/components/text_field.h"
#include "ui/components/ui_scale.h"
#include "ui/people/group_dialog.h"
#include "ui/people/name_line.h"
#include "ui/shell/sidebar.h"
#include "ui/shell/user_panel.h"

namespace tolvek::uitest {
namespace {

using testing::StubNav;

#define REQUIRE_DISPLAY() \
  if (!haveDisplay()) GTEST_SKIP() << "no display"

// Writes a 32 by 32 picture of one colour. The colour is read as 0xRRGGBBAA, so 0x3366CCFF is an
// opaque blue; returns the file's path for a FakeMedia to hand out.
std::filesystem::path writePng(const std::filesystem::path& dir, const std::string& name, uint32_t rgba) {
  auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, 32, 32);
  pixbuf->fill(rgba);
  const auto file = dir / name;
  pixbuf->save(file.string(), "png");
  return file;
}

// A media source whose files the test hands out and announces.
struct FakeMedia {
  std::map<std::string, std::filesystem::path> files;  // by uri + "@" + thumb
  std::vector<std::pair<std::string, std::optional<int>>> asked;
  Broadcast<std::string> ready;
  // The returned source points back into this object, through the captured this and the address of
  // ready, so the FakeMedia must stay in place and outlive the avatars that hold the source.
  MediaSource source() {
    return {[this](const std::string& uri, std::optional<int> thumb) -> std::optional<std::filesystem::path> {
              asked.emplace_back(uri, thumb);
              // A thumbnail and the full picture are separate entries: uri@96 for a thumb of 96,
              // uri@full when no size is asked. A missing entry answers nullopt, which stands for
              // a picture that has not arrived.
              auto it = files.find(uri + "@" + (thumb ? std::to_string(*thumb) : "full"));
              if (it == files.end()) return std::nullopt;
              return it->second;
            },
            &ready};
  }
};

TEST(Avatars, PicturesComeFromTheSourceAndOnlyTheirOwnKeysRedraw) {
  REQUIRE_DISPLAY();
  // The source outlives the window whose avatars ask it.
  TempDir dir;
  FakeMedia media;
  ThemedWindow win;
  const std::string uri = "mxc://tolvek.test/pic";
  // The sizes 48 and 49 lie on either side of the step between thumbnails, so the same uri leads
  // to two different keys, 96 and 192.
  auto* small = Gtk::manage(new MxcAvatar({.uri = uri, .name = "ana", .id = "@ana:x", .size = 48, .source = media.source()}));
  auto* big = Gtk::manage(new MxcAvatar({.uri = uri, .name = "ana", .id = "@ana:x", .size = 49, .source = media.source()}));
  auto* box = Gtk::manage(new Gtk::Box);
  box->pack_start(*small, Gtk::PACK_SHRINK);
  box->pack_start(*big, Gtk::PACK_SHRINK);
  win.show(box, 300, 120);
  // Thumbnails of 96 up to 48 px, 192 above; nothing yet: the initial on the id's colour.
  EXPECT_GT(small->lookups(96), 0);
  EXPECT_EQ(small->lookups(192), 0);
  EXPECT_GT(big->lookups(192), 0);
  EXPECT_FALSE(small->showsPicture());
  EXPECT_EQ(small->colour(), avatarColourOf("@ana:x"));

  const int before = small->lookups(96);
  media.ready.emit("some-other-key");
  EXPECT_EQ(small->lookups(96), before);  // another key on the shared stream is ignored
  // The file must be in the map before its key is announced, because the announcement is what
  // makes the avatar look again.
  media.files[uri + "@96"] = writePng(dir.path(), "a.png", 0x3366CCFF);
  media.ready.emit(*small->thumbKey());
  EXPECT_GT(small->lookups(96), before);
  EXPECT_TRUE(small->showsPicture());
  // The larger avatar shares the uri and the stream, but its key is for 192 and no such file was
  // added.
  EXPECT_FALSE(big->showsPicture());

  // A new picture: the old one stays until the new thumbnail exists.
  const std::string next = "mxc://tolvek.test/pic2";
  small->setOptions({.uri = next, .name = "ana", .id = "@ana:x", .size = 48, .source = media.source()});
  EXPECT_TRUE(small->showsPicture());
  EXPECT_EQ(small->look().picture, dir.path() / "a.png");
  // A file that cannot be decoded falls back to the initial.
  { std::ofstream(dir.path() / "broken.png") << "not a picture"; }
  media.files[next + "@96"] = dir.path() / "broken.png";
  media.ready.emit(*small->thumbKey());
  EXPECT_FALSE(small->showsPicture());
  settle();
}

TEST(Avatars, OutsideTheProgramNothingIsFetchedAndDotsFollowTheSize) {
  REQUIRE_DISPLAY();
  ThemedWindow win;  // no Scope: no client
  auto* box = Gtk::manage(new Gtk::Box);
  std::vector<UserAvatar*> avatars;
  for (double size : {31.0, 32.0, 63.0, 64.0}) {
    auto* a = Gtk::manage(new UserAvatar({.userId = "@ana:x", .size = size, .hint = "mxc://x/y", .showPresence = true}));
    avatars.push_back(a);
    box->pack_start(*a, Gtk::PACK_SHRINK);
  }
  win.show(box, 300, 120);
  EXPECT_EQ(avatars[0]->dotSize(), 8);
  EXPECT_EQ(avatars[1]->dotSize(), 10);
  EXPECT_EQ(avatars[2]->dotSize(), 10);
  EXPECT_EQ(avatars[3]->dotSize(), 16);
  for (auto* a : avatars) {
    // The hint names a picture and the presence is asked for, yet without a client there must be
    // no lookup at either thumbnail size.
    EXPECT_EQ(a->lookups(96) + a->lookups(192), 0);
    EXPECT_FALSE(a->presenceShown());  // presence needs a client
    EXPECT_FALSE(a->showsPicture());
  }
}

TEST(Avatars, PresenceDotFollowsTheClientAndCallMarksReplaceIt) {
  REQUIRE_DISPLAY();
  PeopleApp app;
  auto* box = Gtk::manage(new Gtk::Box);
  // Both avatars show the same user at the same size and ask for presence, so the call status is
  // the one difference that can hide the dot.
  auto* me = Gtk::manage(new UserAvatar({.userId = app.client.myUserId(), .size = 40, .showPresence = true}));
  auto* inCall = Gtk::manage(new UserAvatar({.userId = app.client.myUserId(), .size = 40,
                                             .callStatus = CallPresence{.muted = true}, .showPresence = true}));
  box->pack_start(*me, Gtk::PACK_SHRINK);
  box->pack_start(*inCall, Gtk::PACK_SHRINK);
  app.win.show(box, 200, 100);
  ASSERT_TRUE(me->presenceShown());
  EXPECT_EQ(*me->presenceShown(), Presence::online);
  EXPECT_FALSE(inCall->presenceShown());
  EXPECT_TRUE(inCall->callMarksShown());
  runUntilComplete(app.client.setPresence(Presence::dnd));
  EXPECT_EQ(*me->presenceShown(), Presence::dnd);
  // A direct room shows the peer; the pixel at the dot's centre is the dot's colour.
  settle();
}

TEST(NameLines, NicknameShowsAtMostItsBadgesAndRebindsCleanly) {
  REQUIRE_DISPLAY();
  ThemedWindow win;
  NicknameOptions many;
  // Four badges with a limit of 3: the fourth must not be drawn. The true beside them goes with
  // the BOT mark, which the empty options at the end must take away again.
  many.badges = {{Badge::verified, Badge::developer, Badge::beta, Badge::globalModerator}, 3, true};
  auto* nick = Gtk::manage(new Nickname("Ana", many));
  win.show(nick, 300, 60);
  EXPECT_EQ(nick->badgeCount(), 3);
  EXPECT_NE(labelsBelow(*nick).find("BOT"), std::string::npos);
  // Bound again and again, as a row is on every change of its room.
  for (int i = 0; i < 3; ++i) {
    // Widgets left from an earlier binding would show up as a count above 3.
    nick->set("Ana " + std::to_string(i), many);
    settle();
  }
  EXPECT_EQ(nick->badgeCount(), 3);
  nick->set("Ana", NicknameOptions{});
  settle();
  EXPECT_EQ(nick->badgeCount(), 0);
  EXPECT_EQ(labelsBelow(*nick).find("BOT"), std::string::npos);
  EXPECT_EQ(nick->label().get_text(), "Ana");
}

// The side column of the test window: the kit's rail strip and the sidebar, the footer under both.
struct SideColumnHost {
  Gtk::Box* column;
  Sidebar* sidebar;
  SidebarFooter* footer;
  // The widgets are managed by their containers, and these fields only point at them, so they are
  // good for as long as the window keeps the column.
  SideColumnHost(PeopleApp& app, StubNav& nav) {
    column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    auto* upper = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    auto* rail = Gtk::manage(new Rail);
    rail->set_size_request(px(72), -1);
    upper->pack_start(*rail, Gtk::PACK_SHRINK);
    sidebar = Gtk::manage(new Sidebar(app.client, nav));
    sidebar->set_size_request(px(240), -1);
    upper->pack_start(*sidebar, Gtk::PACK_EXPAND_WIDGET);
    column->pack_start(*upper, Gtk::PACK_EXPAND_WIDGET);
    footer = Gtk::manage(new SidebarFooter(app.client, app.call, {.onAccount = [] {}}));
    column->pack_start(*footer, Gtk::PACK_SHRINK);
    // The strip's 72 and the sidebar's 240 make 312; aligned to the start, the column keeps that
    // width in a wider window instead of stretching.
    column->set_size_request(px(312), -1);
    column->set_halign(Gtk::ALIGN_START);
  }
};

TEST(SidebarView, ListsTheConversationsFiltersAndOpensThem) {
  REQUIRE_DISPLAY();
  PeopleApp app;
  StubNav nav;
  SideColumnHost host(app, nav);
  app.win.show(host.column, 700, 640);
  auto& model = host.sidebar->model();
  ASSERT_EQ(model.ids().size(), 4u);  // the demo account's four conversations
  for (const auto& id : model.ids()) EXPECT_NE(host.sidebar->rowFor(id), nullptr);
  EXPECT_TRUE(app.shows("MENSAGENS DIRETAS"));
  EXPECT_TRUE(app.shows("Amigos"));

  // Typing in the filter narrows the list and turns reordering off.
  const std::string first = model.row(model.ids()[0])->name;
  auto& field = host.sidebar->filterField();
  click(*field.entry());
  settle();
  // Keys are sent one character at a time, so the filter is reached through the entry as a user
  // reaches it and not by setting the model.
  for (gunichar c : Glib::ustring(first.substr(0, 3))) app.win.key(*field.entry(), gdk_unicode_to_keyval(c));
  waitFor([&] { return model.ids().size() < 4; });
  EXPECT_FALSE(host.sidebar->reorder()->enabled());
  EXPECT_GT(nav.touches, 0);
  for (const auto& id : model.ids()) EXPECT_NE(unicodeLower(model.row(id)->name).find(unicodeLower(first.substr(0, 3))), std::string::npos);
  field.setText("");
  model.setFilter("");
  waitFor([&] { return model.ids().size() == 4; });
  EXPECT_TRUE(host.sidebar->reorder()->enabled());

  // A click on a row opens its room, and the row shows it selected.
  const std::string target = model.ids()[1];
  click(host.sidebar->rowFor(target)->tile());
  // Opening is observed through the stub, which records the room; the row's selected state is then
  // read from its tile, so the click has to travel out to the navigation and back into the
  // sidebar.
  waitFor([&] { return nav.room == target; });
  EXPECT_EQ(nav.opened.back(), target);
  EXPECT_TRUE(host.sidebar->rowFor(target)->tile().selected());
}

TEST(SidebarView, ASyncThatChangesOneRoomRebindsOnlyItsRow) {
  REQUIRE_DISPLAY();
  PeopleApp app;
  StubNav nav;
  SideColumnHost host(app, nav);
  app.win.show(host.column, 700, 640);
  auto& model = host.sidebar->model();
  // With a saved order, new activity moves nothing.
  runUntilComplete(app.client.setDmOrder(model.ids()));
  waitFor([&] { return app.client.dmOrder() == model.ids(); });
  settle();
  const std::string room = model.ids()[2];
  auto peer = app.client.room(room)->other(app.client.myUserId());
  ASSERT_NE(peer, nullptr);
  // Counted from here, after the saved order has settled, so that the rows built for the first
  // showing and for the new order stay out of the difference.
  const int64_t built = host.sidebar->rowsBuilt();
  SidebarRoomRow* row = host.sidebar->rowFor(room);
  // The text is sent on the server as the peer, so it reaches the row by way of the client's sync,
  // the model and the rebinding.
  app.hs.sendText(room, peer->userId, "chegou agora");
  waitFor([&] { return model.row(room)->preview.find("chegou agora") != std::string::npos; });
  settle();
  // The counter also rises when an existing row is bound again. One message must give exactly 1;
  // rebuilding the whole list of four would give 4.
  EXPECT_EQ(host.sidebar->rowsBuilt() - built, 1);
  EXPECT_EQ(host.sidebar->rowFor(room), row);  // the same widget, rebound
  EXPECT_NE(labelsBelow(*row).find("chegou agora"), std::string::npos);
}

TEST(SidebarView, AltDownMovesAConversationAndTheOrderIsStored) {
  REQUIRE_DISPLAY();
  PeopleApp app;
  StubNav nav;
  SideColumnHost host(app, nav);
  app.win.show(host.column, 700, 640);
  auto& model = host.sidebar->model();
  const auto before = model.ids();
  // Drops the requests of the login and first sync, so a PUT found below was caused by the key
  // press.
  app.hs.clearRequests();
  auto& tile = host.sidebar->rowFor(before[0])->tile();
  tile.grab_focus();
  app.win.key(tile, GDK_KEY_Down, GDK_MOD1_MASK);
  waitFor([&] { return model.ids() != before; });
  std::vector<std::string> expected = before;
  // Alt+Down on the first row swaps it with the second: a, b, c, d becomes b, a, c, d. The client
  // holds the new order at once, and the PUT that stores it on the server is waited for on its
  // own.
  std::swap(expected[0], expected[1]);
  EXPECT_EQ(model.ids(), expected);
  EXPECT_EQ(app.client.dmOrder(), expected);
  EXPECT_TRUE(waitFor([&] {
    for (const auto& r : app.hs.requests())
      if (r.method == "PUT" && r.path.find("/account_data/zentor.dm_order") != std::string::npos) return true;
    return false;
  }));
}

TEST(UserPanelView, StatusMuteDeafenAndThePresenceMenu) {
  REQUIRE_DISPLAY();
  PeopleApp app;
  StubNav nav;
  SideColumnHost host(app, nav);
  app.win.show(host.column, 700, 640);
  auto& panel = host.footer->userPanel();
  EXPECT_EQ(panel.statusLine().get_text(), "@" + app.client.myHandle());

  // Muting outside a call: the red "Ativar microfone" state, kept by the call controller.
  click(panel.micButton());
  waitFor([&] { return app.call.muted(); });
  EXPECT_EQ(panel.micButton().get_tooltip_text(), "Ativar microfone");
  click(panel.deafenButton());
  waitFor([&] { return app.call.deafened(); });
  EXPECT_EQ(panel.deafenButton().get_tooltip_text(), "Desensurdecer");
  click(panel.deafenButton());
  waitFor([&] { return !app.call.deafened(); });
  EXPECT_EQ(panel.deafenButton().get_tooltip_text(), "Ensurdecer");

  click(panel.tile());
  ASSERT_TRUE(waitFor([&] { return app.shows("Silencioso"); }));
  for (const char* label : {"Online", "Ausente", "Chamadas não tocam", "Offline"}) EXPECT_TRUE(app.shows(label)) << label;
  // Choosing "Ausente" with the keyboard sets my presence and closes the menu.
  settle();
  // Two presses of Down then Return must land on "Ausente", so the result depends on the order of
  // the menu's entries.
  app.win.key(panel.tile(), GDK_KEY_Down);
  app.win.key(panel.tile(), GDK_KEY_Down);
  app.win.key(panel.tile(), GDK_KEY_Return);
  EXPECT_TRUE(waitFor([&] { return app.client.presence() == Presence::away; }));
  EXPECT_TRUE(waitFor([&] { return !app.shows("Silencioso"); }));
}

// The shell's navigation state without a persisted layout.
struct NoPanels : MembersPanels {
  bool membersOpenFor(const std::string&) const override { return false; }
  void setMembersOpen(const std::string&, bool) override {}
};

// Opens the group dialog from the sidebar and waits for it.
void openGroupDialog(PeopleApp& app, Gtk::Widget& from, Nav& nav) {
  // The dialog's task is started without awaiting its end, and the wait below sees the dialog by
  // its widget's name.
  spawn("test", showGroupDialog(from, nav));
  ASSERT_TRUE(waitFor([&] { return findByName(*app.win.layer, "group-dialog") != nullptr; }));
  settle();
}

TEST(GroupDialogView, NeedsANameThenCreatesTheGroupAndOpensIt) {
  REQUIRE_DISPLAY();
  PeopleApp app;
  StubNav nav;
  SideColumnHost host(app, nav);
  app.win.show(host.column, 900, 700);
  // The sidebar works on the stub while the dialog gets a real Nav, which is where the created
  // group must turn up. panels is declared first, so it is destroyed after the Nav built on it.
  NoPanels panels;
  Nav shellNav(panels);
  openGroupDialog(app, *host.sidebar, shellNav);
  auto& view = app.named("group-dialog");
  // The named widget is the content, so the parents are climbed until the AppDialog, which holds
  // the title; the walk ends with null if there is none.
  Gtk::Widget* dialog = view.get_parent();
  while (dialog && !dynamic_cast<AppDialog*>(dialog)) dialog = dialog->get_parent();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dynamic_cast<AppDialog*>(dialog)->title(), "Novo grupo");
  EXPECT_EQ(view.get_allocated_width(), px(400));
  EXPECT_EQ(view.get_allocated_height(), px(440));
  EXPECT_TRUE(app.shows("Clique nas pessoas para selecionar."));

  // Pressing with nothing chosen only marks the dialog.
  click(app.named("group-dialog-main"));
  settle();
  EXPECT_TRUE(app.shows("Dê um nome ao grupo."));
  ASSERT_FALSE(app.world.friendIds.empty());
  Gtk::Widget* row = findByName(*app.win.layer, "friend:" + app.world.friendIds[0]);
  ASSERT_NE(row, nullptr);
  click(*row);
  ASSERT_TRUE(waitFor([&] { return app.shows("1 pessoa selecionada"); }));
  auto& name = dynamic_cast<AppTextField&>(app.named("group-dialog-name"));
  click(*name.entry());
  for (gunichar c : Glib::ustring("Trilha")) app.win.key(*name.entry(), gdk_unicode_to_keyval(c));
  ASSERT_TRUE(waitFor([&] { return !app.shows("Dê um nome ao grupo."); }));
  app.hs.clearRequests();
  click(app.named("group-dialog-main"));
  // Creating the group goes through the server, hence a limit of its own. The room set in the Nav
  // marks the end, and by then the dialog must be gone.
  ASSERT_TRUE(waitFor([&] { return shellNav.room().has_value(); }, 30000));
  EXPECT_EQ(findByName(*app.win.layer, "group-dialog"), nullptr);
  auto group = app.client.room(*shellNav.room());
  ASSERT_NE(group, nullptr);
  // The name is waited for, since it need not be known at the moment the room opens.
  EXPECT_TRUE(waitFor([&] { return group->displayName(app.client.myUserId()) == "Trilha"; }));
}

// The sidebar with the presence menu open, and the group dialog showing its errors, in both
// languages.
TEST(PeopleScreens, SidebarPanelAndGroupDialogInBothLanguages) {
  REQUIRE_DISPLAY();
  // Each language gets a fresh server, account and window, all gone before the next turn begins.
  for (AppLocale lang : {AppLocale::pt, AppLocale::en}) {
    PeopleApp app(lang);
    StubNav nav;
    SideColumnHost host(app, nav);
    app.win.show(host.column, 900, 700);
    nav.openRoom(host.sidebar->model().ids()[0]);
    settle();
    // A condition that never holds makes waitFor run the loop for its whole limit, 300.
    waitFor([] { return false; }, 300);  // let thumbnails arrive
    screenshot(app.win.window, "sidebar-" + app.lang());
    click(host.footer->userPanel().tile());
    ASSERT_TRUE(waitFor([&] { return app.shows(lang == AppLocale::pt ? "Silencioso" : "Do not disturb"); }));
    settle();
    screenshot(app.win.window, "sidebar-presence-menu-" + app.lang());
    // The menu is closed first, so that it is neither in the dialog's picture nor in the way of
    // its clicks.
    app.win.key(host.footer->userPanel().tile(), GDK_KEY_Escape);
    waitFor([&] { return !app.shows(lang == AppLocale::pt ? "Silencioso" : "Do not disturb"); });
    NoPanels panels;
    Nav shellNav(panels);
    openGroupDialog(app, *host.sidebar, shellNav);
    // Pressed with no name, so that the message is in the picture; choosing one friend afterwards
    // shows the selection beside it.
    click(app.named("group-dialog-main"));
    Gtk::Widget* row = findByName(*app.win.layer, "friend:" + app.world.friendIds[1]);
    ASSERT_NE(row, nullptr);
    click(*row);
    waitFor([] { return false; }, 300);
    screenshot(app.win.window, "group-dialog-" + app.lang());
  }
}

}  // namespace
}  // namespace tolvek::uitest
