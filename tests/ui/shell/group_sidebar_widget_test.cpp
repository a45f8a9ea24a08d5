// A group's channel column in the shell, signed in to the demo world: opening channels by click,
// keyboard reach, collapsing a category, reordering with Alt+Down up to the server's channel tree,
// and a refused reorder coming back with a toast. Screenshots in both languages.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <string>
#include <vector>

#include "app_harness.h"
#include "core/api/api_exception.h"
#include "core/api/error_text.h"
#include "core/client/tolvek_client.h"
#include "core/model/room.h"
#include "demo_world.h"
#include "fake_homeserver.h"
#include "groups/group_sidebar_state.h"
#include "shell/nav.h"
#include "ui/components/hover_tile.h"
#include "ui/components/reorder.h"
#include "ui/groups/group_sidebar.h"
#include "ui_test_util.h"
#include "widget_driver.h"

namespace tolvek {
namespace {

using namespace uitest;

// The braces stand in the group id's place; the refusal test hands the path to the fake server
// with them unfilled.
const std::string kStructurePath = "/_matrix/client/unstable/zentor/groups/{}/structure";

// The demo account in the shell with the studio group open; with power 50 there when asked.
struct GroupApp : DemoApp {
  // Filled in only after DemoApp is built, which is why the hook passed to the base looks the
  // group up itself.
  std::string studio;

  // Static, so the hook can call it before this object's own members exist. Rooms that are unknown
  // or have no name event are skipped, the first match in groupIds order wins, and finding none
  // throws instead of returning an empty id.
  static std::string studioOf(fake::FakeHomeserver& hs, const demo::DemoWorld& world) {
    for (const auto& id : world.groupIds)
      if (const fake::Room* r = hs.room(id); r && r->stateEvent("m.room.name") &&
                                             r->stateEvent("m.room.name")->content.at("name") == Json("Estúdio Aurora"))
        return id;
    throw std::runtime_error("no studio group in the demo world");
  }

  GroupApp(AppLocale lang, bool manager)
      : DemoApp(Options{lang, 1120, 740, true, false, [manager](DemoApp& app) {
                          if (!manager) return;
                          const std::string g = studioOf(app.hs, app.world);
                          const fake::Event* power = app.hs.room(g)->stateEvent("m.room.power_levels");
                          // A copy of the whole content is edited because setState is given the
                          // full event content; sending just the new entry would leave out the
                          // other levels.
                          Json content = power->content;
                          Json& users = content.as_object()["users"];
                          // The users map may be absent, and as_object() below needs an object to
                          // write into.
                          if (!users.is_object()) users = JsonObject{};
                          users.as_object()[app.world.demoUserId] = 50;
                          app.hs.setState(g, power->sender, "m.room.power_levels", "", content);
                        }}) {
    // Collapsed categories are kept outside any one sidebar, so they are forgotten before the
    // group opens and again in the destructor. Otherwise a category collapsed by one test could
    // start collapsed in the next.
    GroupSidebarState::forgetCollapsed();
    studio = studioOf(hs, world);
    shell().nav().openGroup(studio);
    relayout();
  }
  ~GroupApp() { GroupSidebarState::forgetCollapsed(); }

  GroupSidebar& sidebar() { return dynamic_cast<GroupSidebar&>(named("group-sidebar")); }
  // Turns a visible name into the id that row names and the navigation use. A name missing from
  // the demo world throws with that name, not with a later failed lookup.
  std::string channelNamed(const std::string& name) {
    for (const auto& c : client.channelsOf(studio))
      if (TolvekClient::channelName(*c) == name) return c->id;
    throw std::runtime_error("no channel " + name);
  }
  // The top-level order of the studio's tree on the server.
  std::vector<std::string> serverRoot() {
    // Built afresh from the stored event on each call, so a result kept by a test is a snapshot
    // that later moves don't alter.
    std::vector<std::string> out;
    for (const auto& id : hs.room(studio)->stateEvent("zentor.channels")->content.at("root").as_array())
      out.push_back(std::string(id.as_string()));
    return out;
  }
  // The order the sidebar holds, as against serverRoot(); comparing the two tells a move that was
  // saved from one that was only displayed.
  std::vector<std::string> shownRoot() { return sidebar().state().structure().root; }
  Gtk::Widget* focused() { return window.get_focus(); }
  // The key is sent to the window, so it acts on whatever has the focus; callers place the focus
  // first.
  void press(guint keyval, GdkModifierType mods = GdkModifierType(0)) {
    activate();
    sendKey(window, keyval, mods);
    settle();
  }
};

TEST(GroupSidebarWidget, ClickingAChannelOpensItAndTabWalksTheRows) {
  REQUIRE_DISPLAY();
  GroupApp a(AppLocale::pt, false);
  ASSERT_TRUE(a.visible("group-sidebar"));
  const std::string design = a.channelNamed("design"), code = a.channelNamed("código");
  // The general channel's row carries the group's own id, not a separate channel id.
  EXPECT_TRUE(a.visible("group-channel:" + a.studio)) << "the general channel is a row";
  EXPECT_TRUE(a.visible("group-category:projetos"));
  EXPECT_FALSE(a.sidebar().reorder().enabled()) << "below power 50 nothing can be dragged";

  click(a.named("group-channel:" + design));
  a.relayout();
  EXPECT_EQ(a.shell().nav().room(), design);
  EXPECT_TRUE(a.visible("room-pane"));
  EXPECT_TRUE(dynamic_cast<HoverTile*>(a.find("group-channel:" + design))->selected());
  screenshot(a.window, "group-sidebar-pt");

  // The keyboard: from the first channel, Tab reaches the next row, Enter opens it.
  a.activate();
  a.named("group-channel:" + a.studio).grab_focus();
  a.press(GDK_KEY_Tab);
  ASSERT_NE(a.focused(), nullptr);
  // The room open at this point is design, from the click, so ending on código can only come from
  // the keys.
  EXPECT_EQ(a.focused()->get_name(), "group-channel:" + code);
  a.press(GDK_KEY_Return);
  a.relayout();
  EXPECT_EQ(a.shell().nav().room(), code);
}

TEST(GroupSidebarWidget, ACollapsedCategoryKeepsOnlyTheOpenChannel) {
  REQUIRE_DISPLAY();
  GroupApp a(AppLocale::en, false);
  const std::string desktop = a.channelNamed("app-desktop"), focus = a.channelNamed("Foco");
  ASSERT_TRUE(a.visible("group-channel:" + desktop));
  ASSERT_TRUE(a.visible("group-channel:" + focus));
  // Opened before the collapse, because being the open channel is what keeps this row. Foco, in
  // the same category but not open, is the one that has to vanish.
  click(a.named("group-channel:" + desktop));
  a.relayout();

  click(a.named("group-category:projetos"));
  a.relayout();
  EXPECT_TRUE(a.visible("group-channel:" + desktop)) << "the open channel stays";
  EXPECT_FALSE(a.visible("group-channel:" + focus));
  screenshot(a.window, "group-sidebar-collapsed-en");

  // The same header click now expands the category, and the hidden row comes back.
  click(a.named("group-category:projetos"));
  a.relayout();
  EXPECT_TRUE(a.visible("group-channel:" + focus));
  screenshot(a.window, "group-sidebar-en");
}

// Runs with power 50, which turns reordering on. The second half builds on the first: it needs the
// moved order on the server and the focus still on the moved row.
TEST(GroupSidebarWidget, AltDownMovesAChannelOnTheServerAndARefusalPutsItBack) {
  REQUIRE_DISPLAY();
  GroupApp a(AppLocale::pt, true);
  ASSERT_TRUE(a.sidebar().reorder().enabled());
  const std::string code = a.channelNamed("código"), design = a.channelNamed("design");
  const auto before = a.serverRoot();
  // Positions 1 and 2 are read next, so the list needs at least three entries.
  ASSERT_GE(before.size(), 3u);
  ASSERT_EQ(before[1], code);
  ASSERT_EQ(before[2], design);

  a.activate();
  a.named("group-channel:" + code).grab_focus();
  a.press(GDK_KEY_Down, GDK_MOD1_MASK);
  // Alt+Down swaps the neighbours: código goes from position 1 to 2 and design from 2 to 1. The
  // server's tree is polled because the change reaches it through a request.
  ASSERT_TRUE(waitFor([&] { return a.serverRoot()[1] == design; }, 10000));
  EXPECT_EQ(a.serverRoot()[2], code);
  EXPECT_EQ(a.shownRoot()[2], code);
  ASSERT_NE(a.focused(), nullptr);
  EXPECT_EQ(a.focused()->get_name(), "group-channel:" + code) << "the moved row keeps the focus";

  // The server refuses the next one: the order comes back and a toast says why.
  a.hs.script("PUT", kStructurePath, fake::Reply::error(403, "M_FORBIDDEN", "Sem permissão"));
  // Taken after the first move, so it holds design before código. Alt+Up would swap them back, and
  // the refusal has to leave this order in place.
  const auto stored = a.serverRoot();
  a.press(GDK_KEY_Up, GDK_MOD1_MASK);
  // The toast marks that the refusal has been handled; comparing the orders sooner could catch the
  // sidebar before it has put the row back.
  ASSERT_TRUE(waitFor([&] { return a.visible("toast"); }, 10000));
  a.relayout();
  EXPECT_EQ(a.shownRoot(), stored);
  EXPECT_EQ(a.serverRoot(), stored);
  auto* message = dynamic_cast<Gtk::Label*>(a.find("toast-message"));
  ASSERT_NE(message, nullptr);
  // The expected text is built from the same status, code and message as the scripted reply, so
  // the check follows errorText() instead of fixing a wording.
  EXPECT_EQ(message->get_text(), errorText(ApiException(403, "M_FORBIDDEN", "Sem permissão"), AppLocale::pt));
  screenshot(a.window, "group-sidebar-refused-pt");
}

}  // namespace
}  // namespace tolvek
