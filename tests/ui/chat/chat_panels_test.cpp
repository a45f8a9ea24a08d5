// The chat view's header and side panels on a display, against the fake homeserver signed in as
// the demo account: the conversation menu by power level and room kind, the members panel by
// presence with its remove flow, the pinned messages pop-over and the thread panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "chat/chat_app.h"
#include "core/model/room.h"
#include "shell/nav.h"
#include "ui/chat/chat_header.h"
#include "ui/chat/members_panel.h"
#include "ui/chat/message_row.h"
#include "ui/chat/pinned_panel.h"
#include "ui/chat/thread_panel.h"
#include "ui/components/icon_button.h"
#include "ui/components/pointer_history.h"
#include "ui/components/popover.h"
#include "ui/components/panel_layout.h"
#include "call/call_controller.h"
#include "ui/shell/shell_screen.h"
#include "ui/components/scope.h"
#include "ui/components/providers.h"
#include "ui/components/thread_guide.h"
#include "ui/composer/composer_view.h"
#include "widget_driver.h"

namespace tolvek {
namespace {

using namespace uitest;

// Comes first in each test, before a window is made; the skip leaves the test body right there.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

// The language's part of the screenshot names.
const char* langName(AppLocale lang) { return lang == AppLocale::pt ? "pt" : "en"; }

// Sets my power level in a room on the server and waits for the client to know it.
void setMyLevel(ChatApp& a, const std::string& roomId, int64_t level) {
  const std::string me = a.client.myUserId();
  JsonObject content;
  // Starts from the levels the room already has and replaces my entry alone, so the other members
  // and the room's thresholds stay as they were. Without such an event the content starts empty.
  if (const auto* e = a.hs.room(roomId)->stateEvent("m.room.power_levels"); e && e->content.is_object())
    content = e->content.as_object();
  JsonObject users;
  if (auto* u = content.if_contains("users"); u && u->is_object()) users = u->as_object();
  users[me] = level;
  content["users"] = std::move(users);
  a.hs.setState(roomId, me, "m.room.power_levels", "", content);
  // The level is read back through the client, since the views follow what the client knows and
  // not what the server holds. A failed ASSERT leaves this helper only; the calling test goes on.
  ASSERT_TRUE(waitFor([&] { return a.client.room(roomId)->level(me) == level; }));
}

// The labels of the open conversation menu, or "" when none is open.
std::string openMenuLabels(ChatApp& a) {
  // Searched from the root of the window and not from the chat view. Callers take the empty string
  // as "not open yet" and wait on it.
  auto* menu = findByName(*a.root, "app-menu");
  return menu ? labelsBelow(*menu) : std::string();
}

// Closes whichever of the two is open and waits until both are gone. Without the wait, the next
// check of openMenuLabels could read the menu that is on its way out.
void closePopovers(ChatApp& a) {
  if (auto* menu = findByName(*a.root, "app-menu")) Popover::close(*menu);
  if (auto* pins = findByName(*a.root, "pinned-panel")) Popover::close(*pins);
  ASSERT_TRUE(waitFor([&] {
    settle();
    return !findByName(*a.root, "app-menu") && !findByName(*a.root, "pinned-panel");
  }));
}

// A text channel and its group.
std::pair<std::string, std::string> someChannel(ChatApp& a) {
  // Takes the first channel whose group the client knows as well, because tests change levels in
  // the group. An empty pair means there was none.
  for (const auto& id : a.world.textChannelIds) {
    auto room = a.client.room(id);
    if (room && room->parent && a.client.room(*room->parent)) return {id, *room->parent};
  }
  return {};
}

// Goes through the shell's navigation as a user would, then lays out so the view exists before it
// is read. Returns null when the view shown belongs to another room, so a test cannot go on with
// the wrong one.
ChatView* openRoom(ChatApp& a, const std::string& roomId) {
  a.shell().nav().openRoom(roomId);
  a.relayout();
  ChatView* chat = a.chat();
  return chat && chat->roomId() == roomId ? chat : nullptr;
}

TEST(ChatPanels, ConversationMenuFollowsPowerLevelAndRoomKind) {
  REQUIRE_DISPLAY();
  ChatApp a(AppLocale::en);
  const auto [channelId, groupId] = someChannel(a);
  ASSERT_FALSE(channelId.empty());
  // The level is set in the group, not in the channel: the channel's menu follows the group's
  // level. 49 and 50 are the two sides of the limit.
  setMyLevel(a, groupId, 49);
  ChatView* chat = openRoom(a, channelId);
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chat->header().title(), TolvekClient::channelName(*a.client.room(channelId)));
  EXPECT_NE(chat->header().secondLine().find("member"), std::string::npos) << chat->header().secondLine();

  // At 49 in the group: no channel management.
  IconBtn* more = chat->header().button(HeaderButton::more);
  ASSERT_NE(more, nullptr);
  click(*more);
  ASSERT_TRUE(waitFor([&] { return !openMenuLabels(a).empty(); }));
  std::string labels = openMenuLabels(a);
  // Two entries that need no power are looked for first. They show that the menu has been filled,
  // which gives the missing rename and delete their meaning.
  EXPECT_NE(labels.find("Report a problem"), std::string::npos) << labels;
  EXPECT_NE(labels.find("Copy channel link"), std::string::npos) << labels;
  EXPECT_EQ(labels.find("Rename channel"), std::string::npos) << labels;
  EXPECT_EQ(labels.find("Delete channel"), std::string::npos) << labels;
  closePopovers(a);

  // At 50: rename and delete in a channel.
  setMyLevel(a, groupId, 50);
  a.relayout();
  // The button is asked for again after the layout instead of reusing the earlier pointer, since
  // the header may have built new buttons.
  click(*chat->header().button(HeaderButton::more));
  ASSERT_TRUE(waitFor([&] { return !openMenuLabels(a).empty(); }));
  labels = openMenuLabels(a);
  EXPECT_NE(labels.find("Rename channel"), std::string::npos) << labels;
  EXPECT_NE(labels.find("Delete channel"), std::string::npos) << labels;
  screenshot(a.window, "chat_conversation_menu_en");
  closePopovers(a);

  // The timeline's right click opens the same menu at the pointer.
  chat->showConversationMenuAt(chat->timeline(), 500, 300);
  ASSERT_TRUE(waitFor([&] { return !openMenuLabels(a).empty(); }));
  EXPECT_NE(openMenuLabels(a).find("Delete channel"), std::string::npos);
  closePopovers(a);

  // The group's own room at 50: rename, never delete.
  chat = openRoom(a, groupId);
  // The power level is still 50 here, so the missing delete comes from the kind of room and not
  // from the level.
  ASSERT_NE(chat, nullptr);
  click(*chat->header().button(HeaderButton::more));
  ASSERT_TRUE(waitFor([&] { return !openMenuLabels(a).empty(); }));
  labels = openMenuLabels(a);
  EXPECT_NE(labels.find("Rename channel"), std::string::npos) << labels;
  EXPECT_EQ(labels.find("Delete channel"), std::string::npos) << labels;
  closePopovers(a);
}

// Runs the presence sections in both languages, and the remove flow in English alone. Presence and
// levels are set on the server, and the panel is read after the client has caught up.
TEST(ChatPanels, MembersPanelByPresenceAndRemoveWithConfirmation) {
  REQUIRE_DISPLAY();
  for (auto lang : {AppLocale::pt, AppLocale::en}) {
    ChatApp a(lang);
    const auto [channelId, groupId] = someChannel(a);
    ASSERT_FALSE(channelId.empty());
    ChatView* chat = openRoom(a, channelId);
    ASSERT_NE(chat, nullptr);
    // The button toggles, so it is pressed only when the panel is closed; pressing it on an open
    // panel would close it.
    if (!chat->membersPanel()) click(*chat->header().button(HeaderButton::members));
    a.relayout();
    ASSERT_NE(chat->membersPanel(), nullptr) << "the members button opens the panel";
    EXPECT_TRUE(chat->header().button(HeaderButton::members) != nullptr);

    // Two others come online; everyone else stays offline.
    auto room = a.client.room(channelId);
    const std::string me = a.client.myUserId();
    std::vector<std::string> others;
    // Invited or departed members are left out, as the panel's counts are about joined ones. Three
    // are needed: two go online and the third is removed later on.
    for (const auto& [id, m] : room->members)
      if (id != me && m.membership == Membership::join) others.push_back(id);
    ASSERT_GE(others.size(), 3u);
    a.hs.setPresence(others[0], "online");
    a.hs.setPresence(others[1], "online");
    // Both changes must have reached the client before the panel is read, or a section could still
    // be one short.
    ASSERT_TRUE(waitFor([&] {
      settle();
      return a.client.presenceOf(others[0]) == Presence::online && a.client.presenceOf(others[1]) == Presence::online;
    }));
    a.relayout();
    MembersPanel* panel = chat->membersPanel();
    ASSERT_NE(panel, nullptr);
    const size_t joined = size_t(room->joinedCount());
    // My own presence is read and not assumed, and it shifts the numbers below. With 8 joined and
    // me online the headings say 3 and 5; with me invisible they say 2 and 6.
    const bool meOnline = a.client.presenceOf(me) != Presence::invisible;
    const size_t online = 2 + (meOnline ? 1 : 0);
    ASSERT_EQ(panel->headings().size(), 2u);
    EXPECT_EQ(panel->headings()[0], "ONLINE · " + std::to_string(online));
    EXPECT_EQ(panel->headings()[1], "OFFLINE · " + std::to_string(joined - online));
    ASSERT_EQ(panel->userIds().size(), joined);
    if (meOnline) {
      EXPECT_EQ(panel->userIds()[0], me) << "my row first";
    }
    // The online section holds exactly the two, the rest follow.
    std::vector<std::string> firstTwo(panel->userIds().begin() + (meOnline ? 1 : 0),
                                      panel->userIds().begin() + (meOnline ? 3 : 2));
    std::sort(firstTwo.begin(), firstTwo.end());
    std::vector<std::string> expected{others[0], others[1]};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(firstTwo, expected);
    screenshot(a.window, std::string("chat_members_panel_") + langName(lang));

    // The rest looks for English wording, so the Portuguese round ends here.
    if (lang == AppLocale::pt) continue;
    // Remove: shown while hovered, asks first, then the server is asked to kick.
    setMyLevel(a, channelId, 100);
    a.relayout();
    panel = chat->membersPanel();
    const std::string target = others[2];
    // The button exists on the row before it can be seen, so its presence and its visibility are
    // checked apart. On my own row there is none at all.
    ASSERT_NE(panel->removeButtonOf(target), nullptr);
    EXPECT_EQ(panel->removeButtonOf(me), nullptr) << "never on my own row";
    EXPECT_FALSE(panel->removeButtonOf(target)->get_visible()) << "only while hovered";
    hover(*panel->rowOf(target));
    settle();
    ASSERT_TRUE(panel->removeButtonOf(target)->get_visible());
    click(*panel->removeButtonOf(target));
    ASSERT_TRUE(waitFor([&] { return labelsBelow(*a.root).find("Remove from group") != std::string::npos; }));
    EXPECT_TRUE(a.hs.requestsTo("/_matrix/client/v3/rooms/" + channelId + "/kick").empty()) << "nothing before confirming";
    // Return goes to whatever has the focus. It has to be the confirmation by now, which is why
    // its text is waited for first.
    sendKey(*a.window.get_focus(), GDK_KEY_Return);
    ASSERT_TRUE(waitFor([&] { return !a.hs.requestsTo("/_matrix/client/v3/rooms/" + channelId + "/kick").empty(); }));
    EXPECT_EQ(a.hs.requestsTo("/_matrix/client/v3/rooms/" + channelId + "/kick").back().json().at("user_id").as_string(),
              target);
    // The panel is fetched on each try, since the list changes under the wait and an earlier
    // pointer may be stale.
    ASSERT_TRUE(waitFor([&] {
      a.relayout();
      auto* p = chat->membersPanel();
      return p && std::find(p->userIds().begin(), p->userIds().end(), target) == p->userIds().end();
    })) << "the member leaves the list with the next sync";
  }
}

TEST(ChatPanels, MembersPanelRingsWhoSpeaksInMyCallAndOpensTheCardBesideIt) {
  REQUIRE_DISPLAY();
  ChatApp a(AppLocale::en);
  const auto [channelId, groupId] = someChannel(a);
  ChatView* chat = openRoom(a, channelId);
  ASSERT_NE(chat, nullptr);
  if (!chat->membersPanel()) click(*chat->header().button(HeaderButton::members));
  a.relayout();
  MembersPanel* panel = chat->membersPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_GE(panel->userIds().size(), 3u);
  const std::string ana = panel->userIds()[1], bo = panel->userIds()[2];

  // Someone speaking in a call of another room rings nobody here.
  a.call.setStatus(CallStatus::connected, groupId == channelId ? std::string("!elsewhere:x") : groupId);
  a.call.setSpeaking({ana});
  settle();
  panel = chat->membersPanel();
  EXPECT_FALSE(panel->showsSpeaking(ana));

  // In my call here the ring follows the speaker, without building the rows again.
  a.call.setStatus(CallStatus::connected, channelId);
  settle();
  panel = chat->membersPanel();
  EXPECT_TRUE(panel->showsSpeaking(ana));
  EXPECT_FALSE(panel->showsSpeaking(bo));
  // Kept to compare later: if the rows had been built again, ana's row would be another widget.
  Gtk::Widget* anaRow = panel->rowOf(ana);
  screenshot(a.window, "chat_members_speaking_en");
  a.call.setSpeaking({bo});
  settle();
  EXPECT_FALSE(panel->showsSpeaking(ana));
  EXPECT_TRUE(panel->showsSpeaking(bo));
  EXPECT_EQ(panel->rowOf(ana), anaRow) << "only the rings changed";
  a.call.setStatus(CallStatus::idle, std::nullopt);
  settle();
  panel = chat->membersPanel();
  EXPECT_FALSE(panel->showsSpeaking(bo)) << "no rings once the call ended";

  // A click on a member opens the card at the panel's left edge, at the height of the click.
  std::vector<std::pair<std::string, std::optional<Point>>> opened;
  // Takes the place of the view's own handler, so the test sees who was asked for and at which
  // point, and no card opens.
  chat->onOpenProfile = [&](const std::string& id, std::optional<Point> at) { opened.emplace_back(id, at); };
  int px = 0, py = 0;
  Gtk::Widget* boRow = panel->rowOf(bo);
  // Gives the middle of bo's row in window coordinates, the space the press is recorded in.
  ASSERT_TRUE(boRow->translate_coordinates(a.window, 10, boRow->get_allocated_height() / 2, px, py));
  // The card takes its height from the last recorded press, so one has to be recorded before the
  // row is clicked.
  PointerHistory::record({double(px), double(py)});
  click(*boRow);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, bo);
  ASSERT_TRUE(opened[0].second);
  const auto rect = globalRectOf(*panel);
  ASSERT_TRUE(rect);
  EXPECT_DOUBLE_EQ(opened[0].second->x, rect->left);
  const auto down = PointerHistory::lastDown();
  ASSERT_TRUE(down);
  EXPECT_DOUBLE_EQ(opened[0].second->y, down->y);
  // py is the row's middle, so half the row's height as tolerance accepts a press anywhere on the
  // row and none outside it.
  EXPECT_NEAR(down->y, py, boRow->get_allocated_height() / 2.0) << "the height of the click on the row";
  // A sender's avatar in the timeline opens the card with no anchor: it opens at the press itself.
  chat->actionsFor(a.client.room(channelId)->timeline.back()).onPersonTap();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_FALSE(opened[1].second);
}

TEST(ChatPanels, CallButtonAndCallPanelComeFromTheCallScreens) {
  REQUIRE_DISPLAY();
  ChatApp a(AppLocale::en);
  const auto [channelId, groupId] = someChannel(a);
  ASSERT_FALSE(channelId.empty());
  Scope scope{a.client, a.call, a.ringer, a.updater, a.diagnostics};

  // The shell hands the call screens' button to the header of the room it opens.
  std::vector<std::string> buttonsFor;
  std::function<void(const std::string&)> panelProfile;
  int panels = 0;
  // Starts from the regular parts, so that everything but the two call widgets is what the shell
  // normally shows.
  ShellParts parts = defaultShellParts(scope);
  parts.call.targetButton = [&](const Room& room, Nav&) -> Gtk::Widget* {
    buttonsFor.push_back(room.id);
    auto* b = Gtk::manage(new Gtk::Button("call"));
    b->set_name("test-call-button");
    return b;
  };
  parts.call.roomPanel = [&](CallController&, Nav&, std::function<void(const std::string&)> onProfile) -> Gtk::Widget* {
    ++panels;
    // Keeps the callback the view hands to its call panel; the test calls it later in place of a
    // click inside the panel.
    panelProfile = std::move(onProfile);
    auto* l = Gtk::manage(new Gtk::Label("the call"));
    l->set_name("test-call-panel");
    return l;
  };
  ThemedWindow w;
  provide(*w.layer, scope);
  // The parts are moved into the shell and not used after this. The cast gives access to the
  // shell's own methods and fails as null if another widget came back.
  auto* shell = dynamic_cast<Shell*>(makeShellWith(scope, std::move(parts)));
  ASSERT_NE(shell, nullptr);
  w.show(shell, 1120, 700);
  shell->nav().openRoom(channelId);
  settle();
  // Rebuilds at once, so the pane looked up next belongs to the room just opened.
  shell->rebuildNow();
  settle();
  auto* view = dynamic_cast<ChatView*>(findByName(*shell, "room-pane"));
  ASSERT_NE(view, nullptr);
  EXPECT_NE(findByName(view->header(), "test-call-button"), nullptr);
  ASSERT_FALSE(buttonsFor.empty());
  EXPECT_EQ(buttonsFor.back(), channelId);
  EXPECT_EQ(findByName(*view, "test-call-panel"), nullptr) << "no call in this room";

  // My call here: the panel shows above the conversation, and the button is built again.
  const size_t built = buttonsFor.size();
  // The count of buttons was taken just before, so any growth comes from this change of status.
  // The panel, in contrast, must have been built exactly once.
  a.call.setStatus(CallStatus::connected, channelId);
  settle();
  EXPECT_NE(findByName(*view, "test-call-panel"), nullptr);
  EXPECT_EQ(panels, 1);
  EXPECT_GT(buttonsFor.size(), built);
  std::vector<std::string> profiles;
  view->onOpenProfile = [&](const std::string& id, std::optional<Point> at) {
    profiles.push_back(id);
    EXPECT_FALSE(at) << "the call panel's card opens at the press";
  };
  ASSERT_TRUE(panelProfile);
  // Plays a click on a person in the panel. It has to arrive at the view's onOpenProfile with the
  // same id and without a point.
  panelProfile("@someone:x");
  EXPECT_EQ(profiles, std::vector<std::string>{"@someone:x"});
  a.call.setStatus(CallStatus::idle, std::nullopt);
  settle();
  EXPECT_EQ(findByName(*view, "test-call-panel"), nullptr) << "gone with the call";
}

// Follows one banner slot through three states: none, a first call replaced by a second, and
// silence. Besides being out of the tree, each banner that goes must also be destroyed.
TEST(ChatPanels, TheIncomingCallBannerComesFromTheCallScreensAndGoesWhenTheRingingStops) {
  REQUIRE_DISPLAY();
  ChatApp a(AppLocale::en);
  Scope scope{a.client, a.call, a.ringer, a.updater, a.diagnostics};
  std::vector<std::string> bannersFor;
  ShellParts parts = defaultShellParts(scope);
  parts.call.incomingBanner = [&](const std::string& callId, Nav&) -> Gtk::Widget* {
    bannersFor.push_back(callId);
    auto* b = Gtk::manage(new Gtk::Button("answer"));
    // The checks look for "incoming-call-banner", a name that comes from the shell's side and not
    // from this factory.
    b->set_name("test-banner");
    return b;
  };
  ThemedWindow w;
  provide(*w.layer, scope);
  auto* shell = dynamic_cast<Shell*>(makeShellWith(scope, std::move(parts)));
  ASSERT_NE(shell, nullptr);
  w.show(shell, 1120, 700);
  settle();
  EXPECT_EQ(findByName(*shell, "incoming-call-banner"), nullptr);

  a.ringer.ring("call-1");
  settle();
  Gtk::Widget* first = findByName(*shell, "incoming-call-banner");
  ASSERT_NE(first, nullptr);
  GObject* watch = G_OBJECT(first->gobj());
  // GLib sets watch to null when the widget is destroyed. The raw pointer could not tell, since
  // reading through it after that would be invalid.
  g_object_add_weak_pointer(watch, reinterpret_cast<gpointer*>(&watch));

  // Another call replaces the banner; the one it replaces is destroyed, not only taken out.
  a.ringer.ring("call-2");
  settle();
  // One build for each call, in the order of ringing.
  EXPECT_EQ(bannersFor, (std::vector<std::string>{"call-1", "call-2"}));
  EXPECT_TRUE(waitFor([&] { return watch == nullptr; }, 3000)) << "the replaced banner is still alive";
  // If the widget is still alive, GLib must forget the address of watch. It would otherwise write
  // there later, after the variable has been reused or has left the stack.
  if (watch) g_object_remove_weak_pointer(watch, reinterpret_cast<gpointer*>(&watch));

  Gtk::Widget* second = findByName(*shell, "incoming-call-banner");
  ASSERT_NE(second, nullptr);
  // The same variable now watches the second banner; by this point it is either null or unhooked
  // from the first.
  watch = G_OBJECT(second->gobj());
  g_object_add_weak_pointer(watch, reinterpret_cast<gpointer*>(&watch));
  a.ringer.stop();
  settle();
  EXPECT_EQ(findByName(*shell, "incoming-call-banner"), nullptr);
  EXPECT_TRUE(waitFor([&] { return watch == nullptr; }, 3000)) << "the banner outlived the ringing";
  if (watch) g_object_remove_weak_pointer(watch, reinterpret_cast<gpointer*>(&watch));
}

// Builds a ChatView directly, without a shell, so that the panel layout and the profile widget are
// the test's own. Width and the header's button then decide whether the profile shows.
TEST(ChatPanels, DirectChatShowsThePartnersProfileBesideItWhenWideEnough) {
  REQUIRE_DISPLAY();
  ChatApp a(AppLocale::en);
  ASSERT_FALSE(a.world.directRoomIds.empty());
  const std::string roomId = a.world.directRoomIds.front();
  const auto room = a.client.room(roomId);
  ASSERT_TRUE(room && room->other(a.client.myUserId()));
  const std::string partner = room->other(a.client.myUserId())->userId;
  Scope scope{a.client, a.call, a.ringer, a.updater, a.diagnostics};
  // The reader finds nothing stored and the writer drops what it gets, so no choice from elsewhere
  // decides whether the profile is open.
  PanelLayout layout([](const std::string&) { return std::nullopt; }, [](const std::string&, const std::string&) {});
  std::vector<std::string> cards;
  // The context holds plain pointers. The layout is declared ahead of the window and so outlives
  // the view inside it.
  ChatViewContext context{.nav = &a.shell().nav(), .layout = &layout};
  context.profilePanel = [&](const Room& r, const std::string& userId) -> Gtk::Widget* {
    // Records the room together with the person, so one comparison checks both.
    cards.push_back(r.id + " " + userId);
    auto* l = Gtk::manage(new Gtk::Label("profile of " + userId));
    l->set_name("test-profile-card");
    return l;
  };
  ThemedWindow w;
  provide(*w.layer, scope);
  auto* view = Gtk::manage(new ChatView(scope, room, context));
  w.show(view, 1000, 600);
  ASSERT_TRUE(waitFor([&] {
    settle();
    return view->profilePanel() != nullptr;
  })) << "1000 px leaves room for the profile";
  EXPECT_EQ(cards.back(), roomId + " " + partner);
  // 300 of the 1000 px go to the profile, which leaves the conversation at most 700.
  EXPECT_EQ(view->profilePanel()->get_allocated_width(), 300);
  EXPECT_EQ(view->membersPanel(), nullptr) << "a direct chat never shows the members panel";
  IconBtn* toggle = view->header().button(HeaderButton::profile);
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->get_tooltip_text(), "Hide profile");
  screenshot(w.window, "chat_direct_profile_en");

  // The header's button hides it and shows it again.
  click(*toggle);
  settle();
  EXPECT_EQ(view->profilePanel(), nullptr);
  // Asked for again after the click: the tooltip is part of the button's state, and the button may
  // have been built anew.
  toggle = view->header().button(HeaderButton::profile);
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->get_tooltip_text(), "Show profile");
  click(*toggle);
  settle();
  EXPECT_NE(view->profilePanel(), nullptr);

  // The partner's tile in the header opens the card where the pointer was pressed.
  std::vector<std::string> opened;
  view->onOpenProfile = [&](const std::string& id, std::optional<Point> at) {
    opened.push_back(id);
    EXPECT_FALSE(at);
  };
  auto* tile = findByName(view->header(), "header-partner");
  ASSERT_NE(tile, nullptr);
  click(*tile);
  EXPECT_EQ(opened, std::vector<std::string>{partner});

  // Narrow, the profile gives way to the conversation.
  layout.setProfileOpen(std::nullopt);
  w.window.resize(700, 600);
  ASSERT_TRUE(waitFor([&] {
    settle();
    // The resize takes effect some time later, so width and panel are waited for together. 720
    // leaves a little room above the 700 asked for.
    return view->get_allocated_width() <= 720 && view->profilePanel() == nullptr;
  }));
}

// Pins three messages, one for each case: loaded in the view, present on the server only, and
// unknown to the server. Requests are counted to show what each opening of the panel costs.
TEST(ChatPanels, PinnedPanelNewestFirstAndOneFetchPerIdPerOpening) {
  REQUIRE_DISPLAY();
  for (auto lang : {AppLocale::pt, AppLocale::en}) {
    ChatApp a(lang);
    // A long talk: its oldest messages stay on the server while the view shows the newest.
    const std::string other = a.world.friendIds.at(0);
    const std::string roomId = a.hs.createRoom(other, "Pins");
    a.hs.setMembership(roomId, a.client.myUserId(), "join");
    const std::string old = a.hs.sendText(roomId, other, "the very first line");
    // Pushes the first line out of what the client loads; the check below confirms that it really
    // is absent.
    for (int i = 0; i < 120; ++i) a.hs.sendText(roomId, other, "line " + std::to_string(i));
    ASSERT_TRUE(waitFor([&] {
      auto room = a.client.room(roomId);
      return room && !room->timeline.empty() && room->timeline.back().body == "line 119";
    }));
    ChatView* chat = openRoom(a, roomId);
    ASSERT_NE(chat, nullptr);
    auto room = a.client.room(roomId);
    ASSERT_EQ(room->findMessage(old), nullptr) << "the first line is not loaded";
    const std::string loaded = room->timeline.back().eventId;
    // An id that no message of the server has, so its fetch fails and the entry shows the error
    // text.
    const std::string missing = "$nowhere:" + std::string(demo::kDemoServerName);
    const std::string me = a.client.myUserId();
    // The pins are stored oldest first: old, missing, loaded. The panel is expected to turn them
    // round.
    a.hs.setState(roomId, me, "m.room.pinned_events", "", JsonObject{{"pinned", JsonArray{Json(old), Json(missing), Json(loaded)}}});
    ASSERT_TRUE(waitFor([&] { return a.client.room(roomId)->pinned.size() == 3; }));
    a.relayout();
    ASSERT_NE(chat->header().button(HeaderButton::pinned), nullptr) << "a room with pins has the pin button";
    // Drops the requests made so far, so the counts below start at zero with the first opening.
    a.hs.clearRequests();
    // A pin that is not loaded is fetched through the context endpoint; counting that path for one
    // id gives its number of fetches.
    auto fetchesOf = [&](const std::string& id) { return a.hs.requestsTo("/_matrix/client/v3/rooms/" + roomId + "/context/" + id).size(); };

    click(*chat->header().button(HeaderButton::pinned));
    PinnedPanel* panel = nullptr;
    ASSERT_TRUE(waitFor([&] {
      settle();
      panel = dynamic_cast<PinnedPanel*>(findByName(*a.root, "pinned-panel"));
      // Both fetches must have ended, one in success and one in failure. The loaded pin has
      // nothing to wait for.
      return panel && !panel->loading(old) && !panel->loading(missing);
    }));
    EXPECT_EQ(panel->order(), (std::vector<std::string>{loaded, missing, old})) << "newest pin first";
    EXPECT_EQ(fetchesOf(loaded), 0u) << "a loaded pin is not fetched";
    EXPECT_EQ(fetchesOf(old), 1u);
    EXPECT_EQ(fetchesOf(missing), 1u);
    EXPECT_TRUE(panel->failed(missing));
    EXPECT_FALSE(panel->failed(old));
    EXPECT_NE(labelsBelow(*panel).find(lang == AppLocale::pt ? "Não deu para carregar esta mensagem"
                                                             : "Couldn't load this message"),
              std::string::npos);
    // Rebuilds while open fetch nothing again.
    a.hs.sendText(roomId, a.otherMember(roomId), "while the pins are open");
    ASSERT_TRUE(waitFor([&] {
      settle();
      return a.client.room(roomId)->timeline.back().body == "while the pins are open";
    }));
    settle();
    EXPECT_EQ(fetchesOf(old), 1u);
    EXPECT_EQ(fetchesOf(missing), 1u);
    screenshot(a.window, std::string("chat_pinned_panel_") + langName(lang));

    // A click jumps to the pin and closes the pop-over.
    std::string jumped;
    // Records the id instead of moving the timeline, so the jump can be checked without loading
    // old messages.
    chat->onJumpToMessage = [&](const std::string& id) { jumped = id; };
    click(*panel->entryOf(old));
    ASSERT_TRUE(waitFor([&] {
      settle();
      return !findByName(*a.root, "pinned-panel");
    }));
    EXPECT_EQ(jumped, old);

    // The next opening fetches again, once.
    click(*chat->header().button(HeaderButton::pinned));
    ASSERT_TRUE(waitFor([&] {
      settle();
      // The first panel is gone with its pop-over, so the pointer has to be set to the new one
      // before it is used.
      panel = dynamic_cast<PinnedPanel*>(findByName(*a.root, "pinned-panel"));
      return panel && !panel->loading(old) && !panel->loading(missing);
    }));
    // One fetch from the first opening and one from the second: results are kept for as long as
    // the panel is open and no longer.
    EXPECT_EQ(fetchesOf(old), 2u);
    EXPECT_EQ(fetchesOf(missing), 2u);
    closePopovers(a);
  }
}

// A thread root among the room's loaded messages, with replies.
const Message* threadRoot(const Room& room) {
  // A root has a summary with at least one reply and is not itself a reply. The result points into
  // the room's timeline, so callers copy the id and do not keep the pointer.
  for (const auto& m : room.timeline)
    if (m.thread && m.thread->count > 0 && !m.threadRoot) return &m;
  return nullptr;
}

// Opens a thread, answers in it, then switches to an unknown root and back while its fetch is
// held. The same panel serves both roots, so an answer for the earlier one could land in the wrong
// thread.
TEST(ChatPanels, ThreadPanelShowsRepliesComposesAndDropsASupersededFetch) {
  REQUIRE_DISPLAY();
  for (auto lang : {AppLocale::pt, AppLocale::en}) {
    ChatApp a(lang);
    std::string roomId, rootId;
    for (const auto& id : a.world.textChannelIds)
      if (auto room = a.client.room(id))
        if (const Message* root = threadRoot(*room)) {
          roomId = id;
          rootId = root->eventId;
          break;
        }
    ASSERT_FALSE(rootId.empty()) << "the demo world has a thread in a loaded timeline";
    ChatView* chat = openRoom(a, roomId);
    ASSERT_NE(chat, nullptr);
    const auto threadPath = "/_matrix/client/v1/rooms/" + roomId + "/relations/" + rootId + "/m.thread";
    a.hs.clearRequests();
    chat->openThread(rootId);
    a.relayout();
    ThreadPanel* panel = chat->threadPanel();
    ASSERT_NE(panel, nullptr);
    // The spinner and the loading row are separate signs of a fetch. The ids are complete once
    // both are gone.
    ASSERT_TRUE(waitFor([&] {
      settle();
      return !panel->showsSpinner() && !panel->loadingRow();
    }));
    ASSERT_FALSE(panel->shownIds().empty());
    EXPECT_EQ(panel->shownIds().front(), rootId);
    const auto room = a.client.room(roomId);
    // The root comes first in the list, so the replies are one fewer than the ids shown.
    const size_t replies = panel->shownIds().size() - 1;
    EXPECT_EQ(replies, size_t(room->findMessage(rootId)->thread->count)) << "local and fetched replies together";
    // One reply takes the singular, in both languages.
    EXPECT_EQ(panel->dividerText(), replies == 1 ? (lang == AppLocale::pt ? "1 resposta" : "1 reply")
                                                 : std::to_string(replies) + (lang == AppLocale::pt ? " respostas" : " replies"));
    EXPECT_EQ(panel->subtitle(), "#" + TolvekClient::channelName(*room));
    ASSERT_NE(panel->composer(), nullptr);
    screenshot(a.window, std::string("chat_thread_panel_") + langName(lang));

    // A reply from the thread composer goes to the server as a thread reply and shows at once.
    panel->composer()->typeText("answer in the thread");
    settle();
    click(panel->composer()->sendButton());
    ASSERT_TRUE(waitFor([&] {
      a.relayout();
      // The root, the replies from before and the new one: with 3 replies the list grows from 4
      // ids to 5.
      return chat->threadPanel() && chat->threadPanel()->shownIds().size() == replies + 2;
    }));
    // The row can show before the request has arrived, so the request is waited for by itself. It
    // must name both the relation type and this root, or the server would take it for a plain
    // message.
    ASSERT_TRUE(waitFor([&] {
      settle();
      for (const auto& r : a.hs.requests())
        if (r.method == "PUT" && r.rawPath.find("/send/m.room.message/") != std::string::npos) {
          const Json body = r.json();
          auto rel = body.as_object().if_contains("m.relates_to");
          if (rel && rel->as_object().at("rel_type") == "m.thread" && rel->as_object().at("event_id") == Json(rootId))
            return true;
        }
      return false;
    }));

    if (lang == AppLocale::pt) continue;
    // A root that is not loaded: its fetch is held and then fails; switching back first means the
    // failure must not reach the thread shown by then.
    const std::string unknown = "$not-loaded:" + std::string(demo::kDemoServerName);
    // The braces match any room and event, and the script is in place before the thread opens, so
    // it catches that fetch. The answer is held for 400 ms to leave time to switch back.
    a.hs.script("GET", "/_matrix/client/v3/rooms/{}/context/{}",
                fake::Reply::delayed(400, fake::Reply::error(404, "M_NOT_FOUND", "no")));
    chat->openThread(unknown);
    settle();
    ASSERT_EQ(chat->threadPanel(), panel) << "re-targeted in place";
    EXPECT_TRUE(panel->showsSpinner());
    chat->openThread(rootId);
    settle();
    EXPECT_FALSE(panel->showsSpinner()) << "the loaded thread shows at once";
    // Lets the fetch for the shown thread finish first, so that a later change of the ids could
    // only come from the held answer.
    ASSERT_TRUE(waitFor([&] {
      settle();
      return !panel->loadingRow();
    }));
    const auto shown = panel->shownIds();
    // Wait past the held answer: it must not touch the thread shown now.
    a.hs.clearRequests();
    // The condition never holds, so the wait lasts its full 700 ms and ends well after the 400 ms
    // of the held answer.
    waitFor([] { return false; }, 700);
    EXPECT_FALSE(panel->showsError());
    EXPECT_EQ(panel->shownIds(), shown);
    EXPECT_EQ(panel->rootId(), rootId);

    // Close through the panel's own button; the panel is destroyed, not only taken out of the side.
    GObject* closed = G_OBJECT(panel->gobj());
    // As closing may free the panel at any time, its end is seen through a weak pointer that GLib
    // clears.
    g_object_add_weak_pointer(closed, reinterpret_cast<gpointer*>(&closed));
    click(panel->closeButton());
    a.relayout();
    EXPECT_EQ(chat->threadPanel(), nullptr);
    EXPECT_FALSE(chat->openThreadRoot());
    EXPECT_TRUE(waitFor([&] { return closed == nullptr; }, 3000)) << "the closed thread panel is still alive";
    if (closed) g_object_remove_weak_pointer(closed, reinterpret_cast<gpointer*>(&closed));
  }
}

TEST(ChatPanels, ThreadPanelScrollsToTheNewestEndOverAMomentAfterSending) {
  REQUIRE_DISPLAY();
  // A low window, so that fewer replies are needed to make the thread scroll.
  ChatApp a(AppLocale::en, 1120, 520);
  std::string roomId, rootId;
  for (const auto& id : a.world.textChannelIds)
    if (auto room = a.client.room(id))
      if (const Message* root = threadRoot(*room)) {
        roomId = id;
        rootId = root->eventId;
        break;
      }
  ASSERT_FALSE(rootId.empty());
  ChatView* chat = openRoom(a, roomId);
  ASSERT_NE(chat, nullptr);
  // Enough replies that the thread scrolls.
  std::string other;
  // Ends with the last joined member other than me; which one it is makes no difference.
  for (const auto& [id, m] : a.client.room(roomId)->members)
    if (id != a.client.myUserId() && m.membership == Membership::join) other = id;
  JsonObject rel{{"rel_type", "m.thread"}, {"event_id", rootId}};
  // These 14 replies and the root make at least 15 ids, whatever the thread held before, and that
  // is the number waited for below.
  for (int i = 0; i < 14; ++i)
    a.hs.sendEvent(roomId, other, "m.room.message",
                   JsonObject{{"msgtype", "m.text"}, {"body", "reply " + std::to_string(i)}, {"m.relates_to", rel}});
  chat->openThread(rootId);
  ThreadPanel* panel = nullptr;
  ASSERT_TRUE(waitFor([&] {
    a.relayout();
    panel = chat->threadPanel();
    return panel && !panel->showsSpinner() && !panel->loadingRow() && panel->shownIds().size() >= 15;
  }));
  auto adj = panel->scroller().get_vadjustment();
  ASSERT_TRUE(waitFor([&] {
    settle();
    // An adjustment's highest value is its upper end less the page. More than 200 px of range
    // leaves the animation a distance to cover.
    return adj->get_upper() - adj->get_page_size() > 200 && adj->get_value() == adj->get_upper() - adj->get_page_size();
  })) << "opens at the newest end";

  // Scrolled up to the root, a new reply elsewhere keeps the view where it is.
  adj->set_value(0);
  a.hs.sendEvent(roomId, other, "m.room.message",
                 JsonObject{{"msgtype", "m.text"}, {"body", "one more"}, {"m.relates_to", rel}});
  const size_t before = panel->shownIds().size();
  ASSERT_TRUE(waitFor([&] {
    settle();
    return panel->shownIds().size() == before + 1;
  }));
  settle();
  EXPECT_EQ(adj->get_value(), 0) << "reading the root, the view stays";

  // Sending moves to the newest end over 150 ms: the end is reached no sooner, whatever the
  // frame rate, and the rows in between pass by.
  std::vector<std::pair<gint64, double>> seen;
  // Notes the time of each change of position. The scroller lives in the app, which outlasts this
  // list, so the handler has to be disconnected before the test ends.
  auto watch = adj->signal_value_changed().connect([&] { seen.emplace_back(g_get_monotonic_time(), adj->get_value()); });
  panel->composer()->typeText("my answer");
  settle();
  // Taken before the click, so the measured time includes the whole way from the press and cannot
  // come out shorter than the animation.
  const gint64 sent = g_get_monotonic_time();
  click(panel->composer()->sendButton());
  // The start is waited for before the end. Waiting only for "not scrolling" would be true at
  // once, before anything has moved.
  ASSERT_TRUE(waitFor([&] { return panel->scrolling(); }, 5000)) << "an animation, not a jump";
  ASSERT_TRUE(waitFor([&] { return !panel->scrolling(); }, 5000));
  watch.disconnect();
  settle();
  // Read after the animation, because the sent reply makes the content taller and moves the end.
  const double end = adj->get_upper() - adj->get_page_size();
  EXPECT_NEAR(adj->get_value(), end, 1);
  // The first position within 1 px of the end marks the arrival; later samples do not matter.
  const auto reached = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.second >= end - 1; });
  ASSERT_NE(reached, seen.end());
  // The clock counts microseconds: 163000 gives 163 ms and passes, while 149999 is cut to 149 and
  // fails.
  EXPECT_GE((reached->first - sent) / 1000, 150) << "not at the end before the animation's 150 ms";
}

TEST(ChatPanels, TogglingTheSidePanelClosesAThreadFirst) {
  REQUIRE_DISPLAY();
  ChatApp a(AppLocale::en);
  const auto [channelId, groupId] = someChannel(a);
  ChatView* chat = openRoom(a, channelId);
  ASSERT_NE(chat, nullptr);
  // Brings the side to a known state, since the panel may be open from the start.
  if (chat->membersPanel()) chat->toggleSide();
  a.relayout();
  ASSERT_EQ(chat->membersPanel(), nullptr);
  const std::string anyMessage = a.client.room(channelId)->timeline.back().eventId;
  // The thread need not have replies; the newest loaded message serves as its root.
  chat->openThread(anyMessage);
  a.relayout();
  ASSERT_NE(chat->threadPanel(), nullptr);
  // With a thread open, the members button brings the members panel in its place.
  click(*chat->header().button(HeaderButton::members));
  a.relayout();
  EXPECT_EQ(chat->threadPanel(), nullptr);
  ASSERT_NE(chat->membersPanel(), nullptr);
  // The navigation keeps the open state for each room, and it has to agree with what the view
  // shows.
  EXPECT_TRUE(a.shell().nav().membersOpen(channelId));
  // Pressed again it closes the members panel.
  click(*chat->header().button(HeaderButton::members));
  a.relayout();
  EXPECT_EQ(chat->membersPanel(), nullptr);
  EXPECT_FALSE(a.shell().nav().membersOpen(channelId));
}

TEST(ChatPanels, InvitedGroupShowsTheBannerAndJoinsOnAccept) {
  REQUIRE_DISPLAY();
  ChatApp a(AppLocale::en);
  const std::string other = a.world.friendIds.at(0);
  const std::string roomId = a.hs.createRoom(other, "Invitation");
  a.hs.setMembership(roomId, a.client.myUserId(), "invite");
  ASSERT_TRUE(waitFor([&] {
    auto room = a.client.room(roomId);
    return room && room->membership == Membership::invite;
  }));
  ChatView* chat = openRoom(a, roomId);
  ASSERT_NE(chat, nullptr);
  ASSERT_NE(chat->inviteBanner(), nullptr);
  // The view gives the banner out as const while labelsBelow takes a plain widget, hence the cast.
  EXPECT_NE(labelsBelow(*const_cast<Gtk::Widget*>(chat->inviteBanner())).find("You've been invited to this group."),
            std::string::npos);
  EXPECT_FALSE(chat->composer().get_visible()) << "no composer before joining";
  EXPECT_EQ(chat->header().button(HeaderButton::members), nullptr);
  EXPECT_EQ(chat->header().button(HeaderButton::pinned), nullptr);
  ASSERT_NE(chat->header().button(HeaderButton::more), nullptr);
  chat->openThread("$anything");
  EXPECT_EQ(chat->threadPanel(), nullptr) << "an invited room shows no thread";
  chat->showConversationMenuAt(chat->timeline(), 500, 300);
  // Gives a menu the time to appear; without it, the check that none is there would prove nothing.
  settle();
  EXPECT_EQ(findByName(*a.root, "app-menu"), nullptr) << "no right-click menu while invited";

  click(*findByName(*chat, "invite-accept"));
  ASSERT_TRUE(waitFor([&] { return !a.hs.requestsTo("/_matrix/client/v3/join/" + roomId, "POST").empty(); }));
  // The view is asked for anew on each try, as joining may replace it, and the check after the
  // wait does the same.
  ASSERT_TRUE(waitFor([&] {
    a.relayout();
    return a.chat() && a.chat()->inviteBanner() == nullptr;
  })) << "the sync turns it into a joined room";
  EXPECT_TRUE(a.chat()->composer().get_visible());
}

// Places anchors at fixed positions so that the guide's lines can be worked out by hand. The flag
// of an anchor tells a branch (true) from an origin (false).
TEST(ThreadGuideWidget, DrawsFromTheOriginToEachBranchAndTapsOnlyWithACallback) {
  REQUIRE_DISPLAY();
  ThemedWindow w;
  int taps = 0;
  auto* guide = Gtk::manage(new ThreadGuide({.onTap = [&] { ++taps; }}));
  auto* fixed = Gtk::manage(new Gtk::Fixed);
  guide->add(*fixed);
  auto* origin = Gtk::manage(new ThreadGuideAnchor(false));
  origin->set_size_request(32, 32);
  fixed->put(*origin, 10, 0);
  auto* branch = Gtk::manage(new ThreadGuideAnchor(true));
  branch->set_size_request(20, 20);
  fixed->put(*branch, 60, 100);
  auto* tooClose = Gtk::manage(new ThreadGuideAnchor(true));
  tooClose->set_size_request(20, 20);
  fixed->put(*tooClose, 31, 160);
  w.show(guide, 300, 300);
  settle();
  auto g = guide->geometry();
  ASSERT_TRUE(g);
  // The trunk runs through the origin's middle, 10 + 32 / 2 = 26, and starts 4 px below its lower
  // edge, 32 + 4 = 36.
  EXPECT_DOUBLE_EQ(g->x, 26);
  EXPECT_DOUBLE_EQ(g->top, 36);
  ASSERT_EQ(g->elbows.size(), 2u);
  // The first branch begins at 60, which is 34 px from the trunk, and its corner has the full 12.
  // The second begins at 31, only 5 px away, and its corner shrinks to fit.
  EXPECT_DOUBLE_EQ(g->elbows[0].corner, 12);
  EXPECT_DOUBLE_EQ(g->elbows[1].corner, 5) << "5 px from the trunk: the corner is 5";

  // An anchor that goes away leaves the lines.
  tooClose->hide();
  settle();
  ASSERT_TRUE(guide->geometry());
  // Hiding is enough: the anchor is still a child of the container, yet its branch is no longer
  // drawn.
  EXPECT_EQ(guide->geometry()->elbows.size(), 1u);

  // A click on the trunk calls the callback; beside it, nothing.
  click(*guide, 1, 26, 70);
  EXPECT_EQ(taps, 1);
  click(*guide, 1, 200, 70);
  EXPECT_EQ(taps, 1);

  // A later origin wins; the earlier one leaving does not clear it.
  auto* second = Gtk::manage(new ThreadGuideAnchor(false));
  second->set_size_request(32, 32);
  fixed->put(*second, 0, 20);
  second->show();
  settle();
  EXPECT_EQ(guide->origin(), second);
  origin->hide();
  settle();
  EXPECT_EQ(guide->origin(), second);
}

}  // namespace
}  // namespace tolvek
