// The shell on a display, signed in to the fake homeserver as the demo account: rail clicks,
// the rail's number keys, Alt+Left, the narrow layout, and screenshots in both languages.
#include <gtest/gtest.h>

#include <string>

#include "app_harness.h"
#include "base/task.h"
#include "call/call_controller.h"
#include "call/call_layout.h"
#include "call/ringer.h"
#include "core/client/deep_links.h"
#include "core/client/tolvek_client.h"
#include "core/diagnostics/diagnostics.h"
#include "core/diagnostics/telemetry.h"
#include "core/model/room.h"
#include "core/store/secret_store.h"
#include "demo_world.h"
#include "fake_homeserver.h"
#include "l10n/l10n_choice.h"
#include "notify/notifications.h"
#include "shell/chrome_attachment.h"
#include "shell/nav.h"
#include "shell/shell_links.h"
#include "support/temp_dir.h"
#include "ui/chat/chat_view.h"
#include "ui/chat/message_row.h"
#include "ui/communities/communities_side.h"
#include "ui/communities/invite_elements.h"
#include "ui/components/button.h"
#include "ui/components/dialog.h"
#include "ui/components/muted_mark.h"
#include "ui/components/lazy_list.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/reorder.h"
#include "ui/components/side_entry.h"
#include "ui/components/text_field.h"
#include "ui/components/scope.h"
#include "ui/shell/global_rail.h"
#include "ui/shell/shell_screen.h"
#include "ui/shell/tolvek_app.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme.h"
#include "ui_test_util.h"
#include "update/update_controller.h"
#include "widget_driver.h"

namespace tolvek {
namespace {

using namespace uitest;

// Puts a signed-in shell window on the display and moves it by clicks, keys, links and direct
// changes to Nav, the client, the call or the fake homeserver, then reads back widgets, Nav and
// the layout plan. Input and state changes are followed by relayout() or waitFor() before the
// checks, because the widgets catch up in the main loop. Widgets are looked up by name, and many
// names are built from a room id, such as "rail-" plus a group's id. The macro stands first in
// every test body: GTEST_SKIP returns from the function it expands in, so without a display no
// window is built.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

// The demo account signed in, with the root view showing the shell.
struct ShellApp : DemoApp {
  // With notifications, the notification service runs as it does in the program.
  ShellApp(AppLocale lang, int width, int height = 740, bool notifications = false)
      : DemoApp(Options{lang, width, height, true, notifications, {}}) {}
  Nav& nav() { return shell().nav(); }
  // Sends the key through the widget named "shell", not through a field, so whatever holds the
  // focus can matter to the result. The window is activated first, and relayout() runs afterwards
  // so that callers can check Nav, the plan or the widgets on the next line. Tests that type into
  // an entry call sendKey() on that entry instead.
  void key(guint keyval, GdkModifierType mods) {
    activate();
    sendKey(named("shell"), keyval, mods);
    relayout();
  }
  // Copies the ids in the client's present order. A list taken before a reorder therefore keeps
  // the old order, which the Alt+Down test relies on when it compares old with new.
  std::vector<std::string> groups() {
    std::vector<std::string> ids;
    for (const auto& g : client.orderedGroups()) ids.push_back(g->id);
    return ids;
  }
};

// One history runs through the whole test: first group, second group, back, forward, then the
// explore, communities and home buttons. The key checks depend on the places visited before them,
// so a step added in between changes what Alt+Left reaches.
TEST(ShellWidget, RailClicksNumberKeysAndAltLeftMoveThroughThePlaces) {
  REQUIRE_DISPLAY();
  ShellApp a(AppLocale::pt, 1120);
  ASSERT_EQ(a.root->base()->get_name(), "shell");
  EXPECT_EQ(ChromeAttachment::instance().nav(), &a.nav()) << "the chrome reaches the shell's navigation state";
  const auto groups = a.groups();
  // The key checks below need exactly two groups: Ctrl+3 has to land on the second, and Ctrl+4 has
  // to be one past the last slot.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_TRUE(a.visible("friends-view")) << "home opens on the friends page";
  EXPECT_TRUE(a.visible("rail-home"));

  click(a.named("rail-" + groups[0]));
  a.relayout();
  EXPECT_EQ(a.nav().group(), groups[0]);
  // A group's id is also the id of its own room, so one click on the rail makes group() and room()
  // return the same value.
  EXPECT_EQ(a.nav().room(), groups[0]) << "wide: the group's own room fills the main pane";
  EXPECT_TRUE(a.visible("room-pane"));
  EXPECT_TRUE(a.visible("group-sidebar"));

  // The pointer over a message shows its hover bar in the window's layer; the keys still work.
  auto* chat = dynamic_cast<ChatView*>(&a.named("room-pane"));
  // The widget named "room-pane" is itself the ChatView; the cast gives null if some other widget
  // carries that name.
  ASSERT_NE(chat, nullptr);
  MessageRow* hovered = nullptr;
  // The loop has no break, so the last message row found is kept. A key whose row is missing or of
  // another type gives null in the cast and is passed over, as are system lines.
  for (const auto& key : chat->timeline().keys())
    if (auto* row = dynamic_cast<MessageRow*>(chat->timeline().rowOf(key)); row && !row->isSystemLine()) hovered = row;
  ASSERT_NE(hovered, nullptr);
  // Hover is set by a call instead of by moving the pointer, so the bar does not depend on where
  // the display's pointer happens to be. It is still up when the number keys are pressed below.
  hovered->setHover(true, std::nullopt);
  ASSERT_NE(hovered->hoverBar(), nullptr);

  a.key(GDK_KEY_3, GDK_CONTROL_MASK);
  EXPECT_EQ(a.nav().group(), groups[1]) << "Ctrl+3: the second group";
  // Remembers the room reached by Ctrl+3, so the next check tells "nothing happened" from "moved
  // somewhere else".
  const auto before = a.nav().room();
  a.key(GDK_KEY_4, GDK_CONTROL_MASK);
  EXPECT_EQ(a.nav().room(), before) << "Ctrl+4 names no slot";

  // This also shows that Ctrl+4 left no history entry: the history is groups[0], groups[1], and
  // one step back gives groups[0]. An entry made by Ctrl+4 would have left this step on groups[1].
  a.key(GDK_KEY_Left, GDK_MOD1_MASK);
  EXPECT_EQ(a.nav().group(), groups[0]) << "Alt+Left: back to the first group";
  // Going back keeps the place that was left, so one step forward reaches groups[1] again.
  a.key(GDK_KEY_Right, GDK_MOD1_MASK);
  EXPECT_EQ(a.nav().group(), groups[1]);

  click(a.named("rail-explore"));
  a.relayout();
  EXPECT_TRUE(a.visible("groups-view"));
  click(a.named("rail-communities"));
  a.relayout();
  EXPECT_TRUE(a.visible("communities-view"));
  EXPECT_EQ(a.nav().title().value().text, "Comunidades");
  click(a.named("rail-home"));
  a.relayout();
  EXPECT_TRUE(a.visible("friends-view"));
  screenshot(a.window, "shell-wide-pt");
}

// Checks lifetimes by watching the GObjects, since a widget that has merely left the screen looks
// the same as a destroyed one from the outside. The conversation is replaced by another room, and
// the side column by going to the friends page.
TEST(ShellWidget, AConversationAndASideColumnThatAreReplacedAreDestroyed) {
  REQUIRE_DISPLAY();
  ShellApp a(AppLocale::en, 1120);
  // Two different channels are needed, because the switch from one to the other is what replaces
  // the conversation.
  ASSERT_GE(a.world.textChannelIds.size(), 2u);
  const std::string first = a.world.textChannelIds[0], second = a.world.textChannelIds[1];
  a.nav().openRoom(first);
  a.relayout();
  ASSERT_TRUE(a.chat() && a.chat()->roomId() == first);
  // Watches that empty when the widgets are finalised.
  GObject* oldChat = G_OBJECT(a.chat()->gobj());
  GObject* oldSide = G_OBJECT(a.named("group-sidebar").gobj());
  // GLib keeps the address of the local variable and writes null into it when the object goes
  // away. The variables must therefore stay in scope as long as the watch is registered.
  g_object_add_weak_pointer(oldChat, reinterpret_cast<gpointer*>(&oldChat));
  g_object_add_weak_pointer(oldSide, reinterpret_cast<gpointer*>(&oldSide));

  // The conversation left goes off screen with the switch itself; its teardown waits for the
  // new one's first frame.
  Gtk::Widget* leaving = a.chat();
  a.nav().openRoom(second);
  // Does the switch at once, without the relayout() used elsewhere, so the test can look at the
  // moment between the switch and the new conversation's first frame.
  a.shell().rebuildNow();
  // Must come before leaving is used: that is a plain pointer to the same widget, and it is valid
  // only while oldChat is still set.
  ASSERT_NE(oldChat, nullptr);
  EXPECT_FALSE(leaving->get_mapped());
  a.relayout();
  ASSERT_TRUE(a.chat() && a.chat()->roomId() == second);
  // The teardown is put off past the switch, so its end is waited for, up to 3 seconds, instead of
  // being checked right after relayout().
  EXPECT_TRUE(waitFor([&] { return oldChat == nullptr; }, 3000))
      << "the replaced conversation is still alive, listening to the client";
  screenshot(a.window, "shell-room-after-switch-en");
  // The friends page belongs to no group, so going there takes the group's side column away.
  a.nav().openFriends(0);
  a.relayout();
  EXPECT_TRUE(waitFor([&] { return oldSide == nullptr; }, 3000)) << "the group's side column is still alive";
  // A pointer that is still set means its watch is still registered. EXPECT does not end the test,
  // so after a failure the object could outlive these locals, and GLib would later write null into
  // a stack frame that is gone.
  if (oldChat) g_object_remove_weak_pointer(oldChat, reinterpret_cast<gpointer*>(&oldChat));
  if (oldSide) g_object_remove_weak_pointer(oldSide, reinterpret_cast<gpointer*>(&oldSide));
}

// The friends page follows the rooms as they change after it was built: on a first start it is
// built before the first sync has brought any room.
TEST(ShellWidget, TheFriendsPageFollowsFriendsAndRequestsThatArriveLater) {
  REQUIRE_DISPLAY();
  ShellApp a(AppLocale::pt, 1120);
  ASSERT_FALSE(a.world.directRoomIds.empty());
  ASSERT_TRUE(a.visible("friends-view"));
  // Finds the page anew on every call, so a rebuilt page does no harm. The waits below test
  // visible() first, so named() is not asked for a page that is absent at that moment.
  auto shown = [&] { return labelsBelow(a.named("friends-view")); };
  // Taken while the friend is still a member, because the same user has to be put back into the
  // same room after everyone has left.
  const std::string friendOf0 = a.client.room(a.world.directRoomIds[0])->other(a.client.myUserId())->userId;
  // The empty-state text must be absent at the start; otherwise finding it later would not show
  // that the page had followed the leaves.
  EXPECT_EQ(shown().find("Ninguém por aqui ainda."), std::string::npos) << shown();

  // Every friend leaves: the page says that no one is here.
  for (const auto& roomId : a.world.directRoomIds) {
    const std::string other = a.client.room(roomId)->other(a.client.myUserId())->userId;
    a.hs.setMembership(roomId, other, "leave");
  }
  // The change is made on the server and reaches the page through the client, so it is polled for,
  // not expected at once.
  EXPECT_TRUE(waitFor([&] { return a.visible("friends-view") && shown().find("Ninguém por aqui ainda.") != std::string::npos; }))
      << shown();

  // One comes back, and a stranger asks to be a friend: the empty state goes, Pending counts two.
  a.hs.setMembership(a.world.directRoomIds[0], friendOf0, "join");
  EXPECT_TRUE(waitFor([&] { return a.visible("friends-view") && shown().find("Ninguém por aqui ainda.") == std::string::npos; }))
      << shown();
  // Taken after the friend's return has been shown, so the next difference in the text comes from
  // the request made below.
  const std::string pendingBefore = shown();
  // Gil is a new account that shares no room with the demo account, which makes the invitation a
  // stranger's request.
  const std::string gil = a.hs.addAccount("gil", "gil-password", std::string("Gil Prado"));
  const std::string dm = a.hs.createRoom(gil);
  JsonObject invite;
  invite["membership"] = "invite";
  invite["is_direct"] = true;
  // In Matrix a membership is a state event whose state key is the user it is about. Gil sends it,
  // the demo account is the one invited, and is_direct marks the room as a direct conversation
  // instead of a group.
  a.hs.setState(dm, gil, "m.room.member", a.client.myUserId(), invite);
  // Waits for the client to know the room before looking at the page, so a failure shows whether
  // the sync or the page stopped short.
  EXPECT_TRUE(waitFor([&] { return a.client.room(dm) != nullptr; }));
  EXPECT_TRUE(waitFor([&] { return a.visible("friends-view") && shown() != pendingBefore; })) << shown();
  // labelsBelow() joins the label texts with line breaks, so this finds the number 2 directly
  // after the Pending label, not just anywhere on the page.
  EXPECT_NE(shown().find("Pendentes\n2"), std::string::npos) << shown();
}

TEST(ShellWidget, ADialogOverTheShellKeepsTheRailKeys) {
  REQUIRE_DISPLAY();
  ShellApp a(AppLocale::en, 1120);
  const auto groups = a.groups();
  // The closer handed to the builder is ignored, so nothing inside this dialog can finish it.
  // Gtk::manage leaves the widgets to the container they are put in.
  std::function<Gtk::Widget*(DialogCloser<int>)> build = [](DialogCloser<int>) -> Gtk::Widget* {
    return Gtk::manage(new AppDialog("Test", Gtk::manage(new Gtk::Label("x")), {}));
  };
  // The task stays pending for the whole test. It is declared after the app and so is destroyed
  // before it.
  Task<std::optional<int>> open = showDialog<int>(a.shell(), std::move(build));
  a.relayout();
  ASSERT_TRUE(a.visible("modal-dialog"));
  // The press goes to the shell underneath the dialog, the same way as in the tests where number
  // keys do switch places.
  a.key(GDK_KEY_2, GDK_CONTROL_MASK);
  EXPECT_EQ(a.nav().section(), Nav::kHome) << "Ctrl+2 does nothing while a dialog is open";
  // The dialog has given no result, so the key neither moved the shell nor closed the dialog.
  EXPECT_FALSE(open.done());
  (void)groups;
}

// In the narrow layout one of the two panes is shown at a time, and an open room decides which:
// with a room the plan is narrowMain, without one it is narrowSide. The test passes through home,
// a group's room, the group without a room, a direct conversation, and back.
TEST(ShellWidget, TheNarrowLayoutShowsTheSideColumnOrTheMainPane) {
  REQUIRE_DISPLAY();
  ShellApp a(AppLocale::en, 800);
  a.relayout();
  EXPECT_EQ(a.shell().plan().arrangement, ShellArrangement::narrowSide);
  EXPECT_TRUE(a.visible("side-column"));
  EXPECT_FALSE(a.visible("main-pane")) << "home, nothing selected: rail and sidebar only";
  screenshot(a.window, "shell-narrow-side-en");

  const auto groups = a.groups();
  click(a.named("rail-" + groups[0]));
  a.relayout();
  EXPECT_EQ(a.nav().room(), groups[0]) << "the group's own room";
  EXPECT_EQ(a.shell().plan().arrangement, ShellArrangement::narrowMain);
  // Clears the room but stays in the group, which is how the narrow layout gets from a group's
  // room to its sidebar.
  a.nav().openRoom(std::nullopt);
  a.relayout();
  EXPECT_EQ(a.nav().room(), std::nullopt) << "narrow: a group without a room shows its sidebar";
  EXPECT_TRUE(a.visible("group-sidebar"));
  EXPECT_FALSE(a.visible("main-pane"));

  // The place left here is the group without a room, so the Alt+Left further down has a narrowSide
  // place to return to.
  a.nav().openRoom(a.world.directRoomIds[0]);
  a.relayout();
  EXPECT_EQ(a.shell().plan().arrangement, ShellArrangement::narrowMain);
  EXPECT_TRUE(a.visible("main-pane"));
  EXPECT_FALSE(a.visible("side-column"));
  screenshot(a.window, "shell-narrow-room-en");

  a.key(GDK_KEY_Left, GDK_MOD1_MASK);
  EXPECT_EQ(a.shell().plan().arrangement, ShellArrangement::narrowSide) << "Alt+Left back to the group's sidebar";
}

// The window keeps its 1000 pixels and just the scale changes. The width compared with the
// breakpoint is therefore the logical one, and the breakpoint lies above 800 and no higher than
// 1000.
TEST(ShellWidget, TheBreakpointFollowsTheUiScale) {
  REQUIRE_DISPLAY();
  ShellApp a(AppLocale::pt, 1000);
  a.relayout();
  EXPECT_FALSE(a.shell().plan().narrow) << "1000 px at scale 1";
  // Runs the main loop until the setting has been applied; settle() and relayout() then let the
  // window take up the new scale before the plan is read.
  runUntilComplete(a.client.setUiScale(1.25));
  settle();
  a.relayout();
  EXPECT_TRUE(a.shell().plan().narrow) << "1000 / 1.25 = 800 logical pixels";
  screenshot(a.window, "shell-narrow-side-pt");
  runUntilComplete(a.client.setUiScale(1.0));
}

TEST(ShellWidget, RoomLinksJumpThenOpenAndUnknownRoomsDoNothing) {
  REQUIRE_DISPLAY();
  ShellApp a(AppLocale::pt, 1120);
  const std::string dm = a.world.directRoomIds[0];
  std::vector<std::string> parked;
  // The listener notes the room at the moment the jump is announced, because the chat view takes
  // the jump soon after and pendingRoom() is then empty. The subscription is declared after
  // parked, so it ends before the vector it writes to.
  Subscription parking = SearchJump::listen([&] {
    if (auto room = SearchJump::pendingRoom()) parked.push_back(*room);
  });
  DeepLinks::stream().emit("tolvek://room/" + dm + "/$evento");
  a.relayout();
  EXPECT_EQ(a.nav().room(), dm);
  // Comparing the whole list also shows that the jump was parked once and for no other room.
  EXPECT_EQ(parked, std::vector<std::string>{dm}) << "the jump is parked for the room";
  EXPECT_FALSE(SearchJump::pendingRoom()) << "and the room's chat view took it";
  EXPECT_TRUE(a.visible("room-pane"));
  // The history depth is compared as well as the room: a link to an unknown room must not leave an
  // entry that Alt+Left would then step through.
  const size_t depth = a.nav().backDepth();
  DeepLinks::stream().emit("tolvek://room/!nao-existe:tolvek.demo/$x");
  a.relayout();
  EXPECT_EQ(a.nav().room(), dm);
  EXPECT_EQ(a.nav().backDepth(), depth);
  DeepLinks::stream().emit("tolvek://c/Pixel_Art");
  a.relayout();
  // The link says "Pixel_Art" and the slug comes out in lower case, so links that differ in case
  // lead to one community.
  EXPECT_EQ(a.nav().slug(), "pixel_art");
  EXPECT_TRUE(a.visible("communities-view"));
}

TEST(ShellWidget, AltDownOnARailGroupStoresTheNewOrder) {
  REQUIRE_DISPLAY();
  ShellApp a(AppLocale::pt, 1120);
  const auto groups = a.groups();
  ASSERT_EQ(groups.size(), 2u);
  // Starts at the named rail widget and climbs through its parents to the ReorderItem around it,
  // which is the widget that has to hold the focus. Without such a parent the loop ends at null.
  Gtk::Widget* item = &a.named("rail-" + groups[0]);
  while (item && !dynamic_cast<ReorderItem*>(item)) item = item->get_parent();
  ASSERT_NE(item, nullptr);
  // The window is made active first: without a window manager another window may hold the
  // display's focus.
  a.activate();
  item->grab_focus();
  ASSERT_TRUE(item->has_focus());
  // The key is sent through the shell and does not name the group, so the focus set above is what
  // ties the press to this item. Moving [A, B] down at A gives [B, A].
  a.key(GDK_KEY_Down, GDK_MOD1_MASK);
  ASSERT_TRUE(waitFor([&] { return a.client.groupOrder() == std::vector<std::string>{groups[1], groups[0]}; }));
  // The client having the new order does not show that it was stored, so the requests seen by the
  // fake server are searched for the account-data write too.
  ASSERT_TRUE(waitFor([&] {
    for (const auto& r : a.hs.requests())
      if (r.method == "PUT" && r.path.find("/account_data/zentor.group_order") != std::string::npos) return true;
    return false;
  }));
  a.relayout();
  // groups still holds the order from before the key, so its second id is now expected first in
  // the rail.
  EXPECT_EQ(a.shell().rail().model().groups[0].roomId, groups[1]) << "the rail shows the new order";
}

TEST(ShellWidget, TheCallStageFillsTheWindowAndHidesRailAndSidebar) {
  REQUIRE_DISPLAY();
  ShellApp a(AppLocale::pt, 1120);
  const std::string voice = a.world.voiceChannelIds[0];
  // The status is set directly on the call object, so the layout can be tested without a server
  // side or media for the call.
  a.call.setStatus(CallStatus::connected, voice);
  CallLayout::of(a.call).setFullscreen(true);
  a.relayout();
  EXPECT_EQ(a.shell().plan().arrangement, ShellArrangement::stage);
  EXPECT_TRUE(a.visible(kStageKey));
  EXPECT_FALSE(a.visible("global-rail"));
  EXPECT_FALSE(a.visible("side-column"));
  // The call stays connected here. The rail coming back shows that it was full screen, and not the
  // call alone, that chose the stage arrangement.
  CallLayout::of(a.call).setFullscreen(false);
  a.relayout();
  EXPECT_TRUE(a.visible("global-rail"));
  EXPECT_FALSE(a.visible(kStageKey));
  // Ends the call before the app goes out of scope, so the window is torn down without a connected
  // call.
  a.call.setStatus(CallStatus::idle, std::nullopt);
}

// Toasts follow the error count and not the notification: setError() raises the count, while a
// bare notifyListeners() repeats the old one.
TEST(ShellWidget, EachCallErrorCountMakesOneToast) {
  REQUIRE_DISPLAY();
  ShellApp a(AppLocale::pt, 1120);
  a.call.setError("Chamada caiu");
  a.relayout();
  Gtk::Widget* first = findByName(*a.root, "toast");
  ASSERT_NE(first, nullptr);
  EXPECT_NE(labelsBelow(*first).find("Chamada caiu"), std::string::npos);
  a.call.notifyListeners();  // the same error count again
  a.relayout();
  // Compares widget pointers, so a toast rebuilt with the same words would fail here too.
  EXPECT_EQ(findByName(*a.root, "toast"), first) << "no second toast for the same count";
  a.call.setError("De novo");
  a.relayout();
  Gtk::Widget* second = findByName(*a.root, "toast");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(labelsBelow(*second).find("De novo"), std::string::npos);
}

TEST(ShellWidget, TheRailRedrawsOnlyWhenWhatItShowsChanges) {
  REQUIRE_DISPLAY();
  ShellApp a(AppLocale::pt, 1120);
  a.relayout();
  // Read after the first layout, so the builds needed to show the rail at all are part of the
  // starting value.
  const int builds = a.shell().rail().builds();
  // Listeners are told of a change although nothing changed, which stands for the many client
  // updates that do not touch the rail.
  a.client.notifyListeners();
  a.relayout();
  EXPECT_EQ(a.shell().rail().builds(), builds) << "nothing the rail shows changed";
  // A friend writes in a conversation that had nothing unread: it joins the rail.
  std::string quiet;
  // Looks for a conversation with nothing unread, so its arrival in the rail can come from the new
  // message alone.
  for (const auto& id : a.world.directRoomIds)
    if (a.client.room(id)->unread == 0) quiet = id;
  ASSERT_FALSE(quiet.empty());
  std::string peer;
  // The sender has to be the other member, since the message must count as unread for the
  // signed-in account.
  for (const auto& [id, m] : a.client.room(quiet)->members)
    if (id != a.client.myUserId()) peer = id;
  a.hs.sendText(quiet, peer, "oi!");
  // Lays out again on every try, because the rail's model is brought up to date on the way and not
  // at the moment the message arrives.
  ASSERT_TRUE(waitFor([&] {
    a.relayout();
    for (const auto& c : a.shell().rail().model().conversations)
      if (c.roomId == quiet) return true;
    return false;
  }));
  // Checks for more builds, not for exactly one more: the message may reach the rail in several
  // updates.
  EXPECT_GT(a.shell().rail().builds(), builds);
  EXPECT_TRUE(a.visible("rail-conversation-" + quiet));
}

TEST(ShellWidget, AMutedRoomShowsTheBellInItsSidebarRow) {
  REQUIRE_DISPLAY();
  // The last argument turns the notification service on; the mute settings used below are reached
  // through its instance.
  ShellApp a(AppLocale::en, 1120, 740, true);
  click(a.named("rail-home"));
  a.relayout();
  ASSERT_FALSE(a.world.directRoomIds.empty());
  const std::string room = a.world.directRoomIds.front();
  // Looks the row up again on every call, so no pointer is kept across an update that might
  // replace it. The mark exists in unmuted rows too and is merely hidden there.
  auto markOf = [&] { return dynamic_cast<MutedMark*>(findByName(a.named("room-row:" + room), "muted-mark")); };
  ASSERT_TRUE(markOf());
  EXPECT_FALSE(markOf()->get_visible());

  Notifications::instance()->prefs().mute(room, MuteFor::hour);
  a.relayout();
  // Mapped asks for more than visible: the mark and the widgets around it must really be on
  // screen.
  ASSERT_TRUE(markOf()->get_mapped());
  EXPECT_EQ(markOf()->get_tooltip_text(), "Muted");
  screenshot(a.window, "sidebar-muted-en");
  Notifications::instance()->prefs().unmute(room);
  a.relayout();
  EXPECT_FALSE(markOf()->get_visible());
}

// The communities section's side: the entries, then invitations (tagged) before the joined
// communities by name, a filter that also matches slugs, and rows that open their community.
TEST(ShellWidget, TheCommunitiesSideListsInvitationsFirstFiltersAndOpensACommunity) {
  REQUIRE_DISPLAY();
  // A new app is built for each language and destroyed at the end of the pass, so the lists and
  // the place reached in one language do not carry over to the next.
  for (AppLocale lang : {AppLocale::pt, AppLocale::en}) {
    const bool pt = lang == AppLocale::pt;
    ShellApp a(lang, 1120);
    click(a.named("rail-communities"));
    a.relayout();
    auto* side = dynamic_cast<CommunitiesSide*>(a.find("communities-side"));
    ASSERT_NE(side, nullptr);
    EXPECT_TRUE(a.visible("communities-side"));
    EXPECT_TRUE(a.visible("sidebar-communities-none"));
    EXPECT_NE(labelsBelow(*side).find(pt ? "MINHAS COMUNIDADES" : "MY COMMUNITIES"), std::string::npos);
    EXPECT_TRUE(side->communitiesEntry().selected()) << "the communities home with no room open";
    EXPECT_FALSE(side->repliesEntry().selected());
    screenshot(a.window, "shell-communities-none-" + std::string(pt ? "pt" : "en"));

    // The first list holds the joined communities and the second the invitations, each as a slug
    // and a name. They are handed straight to the shell's communities, so no server reply is
    // waited for.
    a.shell().communities().setLists({{"zine", "zine do Bairro"}, {"px", "Arte Pixel"}}, {{"foto", "Fotografia"}});
    a.relayout();
    std::vector<std::string> slugs;
    for (auto* row : side->rows()) slugs.push_back(row->community().slug);
    // "foto" leads because it is an invitation, although "Fotografia" would sort after "Arte
    // Pixel". The joined ones follow by name: "arte pixel" before "zine do bairro".
    EXPECT_EQ(slugs, (std::vector<std::string>{"foto", "px", "zine"})) << "invited first, then joined by lower-cased name";
    EXPECT_NE(labelsBelow(*side->rows()[0]).find(pt ? "Convite" : "Invite"), std::string::npos);
    EXPECT_NE(labelsBelow(*side->rows()[1]).find("c/px"), std::string::npos);
    // The entry counts invitations, so it shows 1 and not 3.
    EXPECT_EQ(side->communitiesEntry().count(), 1);
    EXPECT_FALSE(a.visible("sidebar-communities-none"));
    screenshot(a.window, "shell-communities-" + std::string(pt ? "pt" : "en"));

    // "px" is in no name, only in a slug.
    Gtk::Entry& field = *side->filterField().entry();
    click(field);
    for (guint key : {GDK_KEY_p, GDK_KEY_x}) sendKey(field, key);
    ASSERT_TRUE(waitFor([&] { return side->rows().size() == 1; }));
    EXPECT_EQ(side->rows()[0]->community().slug, "px");
    // Two presses remove the two letters typed; with the filter empty the three rows come back.
    for (int i = 0; i < 2; ++i) sendKey(field, GDK_KEY_BackSpace);
    ASSERT_TRUE(waitFor([&] { return side->rows().size() == 3; }));

    // The filter has changed the rows in between, so the row is asked for again; index 2 is "zine"
    // in the order checked above.
    click(side->rows()[2]->tile());
    a.relayout();
    EXPECT_EQ(a.nav().slug(), std::optional<std::string>("zine"));
    EXPECT_EQ(a.nav().view(), CommunityView::community);
    ASSERT_EQ(side->rows().size(), 3u);
    EXPECT_TRUE(side->rows()[2]->tile().selected());
    EXPECT_FALSE(side->communitiesEntry().selected());

    click(side->communitiesEntry());
    a.relayout();
    EXPECT_EQ(a.nav().view(), CommunityView::home);
    EXPECT_EQ(a.nav().communitiesTab(), 1) << "with an invitation the entry opens the pending tab";

    click(a.named("rail-explore"));
    a.relayout();
    EXPECT_TRUE(a.visible("explore-side"));
  }
}

// Exploring: a pasted link shows what its code leads to, and joining opens the group and empties
// the field. An invite link from outside opens the invite dialog; for a group already joined its
// Open goes there.
TEST(ShellWidget, InviteCodesPreviewAndJoinFromTheExploreSideAndLinksOpenTheDialog) {
  REQUIRE_DISPLAY();
  ShellApp a(AppLocale::pt, 1120);
  // The room is made by a friend and not by the demo account, which is why the preview can offer
  // to join it.
  const std::string owner = a.world.friendIds[0];
  const std::string room = a.hs.createRoom(owner, "Praça da Sé");
  // Registers a code on the fake server for a room. Its record also carries the use counter that
  // the checks below read to tell a join from a mere opening.
  auto link = [&](const std::string& code, const std::string& to) {
    fake::InviteLinkRecord l;
    l.code = code;
    l.roomId = to;
    l.creator = owner;
    a.hs.inviteLinks[code] = l;
  };
  link("praca2026", room);
  // The second code leads to a group the account already belongs to, for the dialog part of the
  // test.
  link("grupo2026", a.world.groupIds[0]);

  click(a.named("rail-explore"));
  a.relayout();
  auto* paste = dynamic_cast<InvitePasteField*>(a.find("invite-paste"));
  ASSERT_NE(paste, nullptr);
  EXPECT_FALSE(paste->viewButton().enabled()) << "nothing to look up yet";
  Gtk::Entry& entry = *paste->field().entry();
  click(entry);
  for (guint key : {GDK_KEY_x, GDK_KEY_exclam}) sendKey(entry, key);
  // Any attempt at input is enough for the button: "x!" is no valid code, but that is judged when
  // it is looked up, with a toast and no card.
  EXPECT_TRUE(paste->viewButton().enabled());
  sendKey(entry, GDK_KEY_Return);
  a.relayout();
  Gtk::Widget* toast = findByName(*a.root, "toast");
  ASSERT_NE(toast, nullptr);
  EXPECT_NE(labelsBelow(*toast).find("Código de convite inválido"), std::string::npos);
  EXPECT_EQ(paste->card(), nullptr);

  paste->field().setText("https://tolvek.test/i/praca2026");
  click(paste->viewButton());
  ASSERT_TRUE(waitFor([&] { return paste->card() != nullptr; }));
  const std::string card = labelsBelow(*paste->card());
  EXPECT_NE(card.find("Praça da Sé"), std::string::npos) << card;
  // The one member is the owner, as looking at the preview has not joined the demo account to the
  // room.
  EXPECT_NE(card.find("Grupo · 1 membro"), std::string::npos) << card;
  EXPECT_EQ(paste->card()->action().label(), "Entrar");
  a.relayout();
  screenshot(a.window, "shell-explore-invite-pt");

  click(paste->card()->action());
  // Checked directly after the click, before the wait below lets the join run to its end and the
  // card can go.
  ASSERT_NE(paste->card(), nullptr);
  EXPECT_FALSE(paste->card()->action().enabled()) << "Join waits while the join runs";
  ASSERT_TRUE(waitFor([&] { return a.nav().room() == room; }));
  EXPECT_EQ(a.hs.inviteLinks["praca2026"].uses, 1);
  a.relayout();

  // A link from outside, to a group the account is in already.
  click(a.named("rail-home"));
  a.relayout();
  DeepLinks::_receive("https://tolvek.test/i/grupo2026");
  ASSERT_TRUE(waitFor([&] { return a.find("invite-dialog") != nullptr; }));
  a.relayout();
  auto* action = dynamic_cast<AppButton*>(a.find("invite-preview-action"));
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->label(), "Abrir");
  screenshot(a.window, "shell-invite-dialog-pt");
  click(*action);
  // The dialog closes as part of opening the group, so its disappearance is waited for before the
  // place is read.
  ASSERT_TRUE(waitFor([&] { return a.find("invite-dialog") == nullptr; }));
  a.relayout();
  EXPECT_EQ(a.nav().room(), a.world.groupIds[0]);
  EXPECT_EQ(a.hs.inviteLinks["grupo2026"].uses, 0) << "opening joins nothing";
}

// A new account with no conversations: the hint stands right under the heading, not at the foot
// of an empty list.
TEST(ShellWidget, WithoutConversationsTheHintStandsUnderTheHeading) {
  REQUIRE_DISPLAY();
  // Uses the bare harness, since the demo account comes with conversations. The order matters: the
  // account is added and signed in before showRoot(), so the root is first shown for a signed-in
  // client.
  AppHarness a;
  a.hs.addAccount("nova", "secret", "Nova");
  a.prepare(AppLocale::pt);
  runUntilComplete(a.client.login(a.hs.baseUrl(), "nova", "secret"));
  a.showRoot(1120, 740);
  ASSERT_TRUE(waitFor([&] { return a.visible("sidebar-empty"); }));
  a.relayout();
  Gtk::Widget& hint = a.named("sidebar-empty");
  Gtk::Widget& sidebar = a.named("sidebar");
  int x = 0, y = 0;
  // Turns the hint's top left corner into the sidebar's coordinates; it returns false if the two
  // widgets are not in the same window. In a window 740 high, a y below 200 rules out a hint at
  // the foot of the list.
  ASSERT_TRUE(hint.translate_coordinates(sidebar, 0, 0, x, y));
  EXPECT_LT(y, 200) << "the hint sits under the heading";
  // The list itself is hidden, so it takes no room between the heading and the hint.
  EXPECT_FALSE(a.visible("sidebar-rooms"));
  EXPECT_NE(labelsBelow(hint).find("Nenhuma conversa ainda."), std::string::npos);
}

// Makes two pictures and checks no text itself, but named() still needs the group's and the home
// rail buttons to be there.
TEST(ShellWidget, WideScreenshotsInEnglishWithARoomOpen) {
  REQUIRE_DISPLAY();
  ShellApp a(AppLocale::en, 1120);
  const auto groups = a.groups();
  click(a.named("rail-" + groups[0]));
  a.relayout();
  screenshot(a.window, "shell-wide-group-en");
  click(a.named("rail-home"));
  a.relayout();
  screenshot(a.window, "shell-wide-en");
}

}  // namespace
}  // namespace tolvek
