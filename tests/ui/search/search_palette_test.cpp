// The search palette in the signed-in program, on the demo world of the fake homeserver: Ctrl+K
// opens it (not before the e-mail is verified), typing searches once the typing pauses, the
// keyboard moves through the results and opens one, which shows its room at the message with the
// flash, or the conversation around it in a dialog when it lies too far back.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "app_harness.h"
#include "base/task.h"
#include "chat/timeline_model.h"
#include "ui/components/hover_tile.h"
#include "call/call_controller.h"
#include "call/ringer.h"
#include "core/client/tolvek_client.h"
#include "core/diagnostics/diagnostics.h"
#include "core/diagnostics/telemetry.h"
#include "core/model/room.h"
#include "core/store/secret_store.h"
#include "demo_world.h"
#include "fake_homeserver.h"
#include "l10n/l10n_choice.h"
#include "shell/nav.h"
#include "shell/shell_links.h"
#include "support/temp_dir.h"
#include "ui/chat/chat_view.h"
#include "ui/components/lazy_list.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/scope.h"
#include "ui/components/text_field.h"
#include "ui/search/message_context_dialog.h"
#include "ui/search/search_jump_view.h"
#include "ui/search/search_palette.h"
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

#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

constexpr const char* kSearchPath = "/_matrix/client/unstable/zentor/search";

// The demo account signed in, the root view showing the shell (or, unverified, the e-mail screen).
struct SearchApp : DemoApp {
  // beforeLogin changes the server's world before the account signs in.
  explicit SearchApp(AppLocale lang, bool verified = true, const std::function<void(DemoApp&)>& beforeLogin = {})
      : DemoApp(Options{lang, 1120, 740, verified, false, beforeLogin}) {
    // The display's pointer rests in a corner, away from where the palette's rows appear
    // (hovering a row selects it).
    GdkDisplay* display = gdk_display_get_default();
    gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), gdk_display_get_default_screen(display),
                    1, 1);
    settle();
  }
  SearchPalette* palette() { return dynamic_cast<SearchPalette*>(findByName(*root, "search-panel")); }
  void activate() {
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window.gobj()));
    GdkEvent* e = gdk_event_new(GDK_FOCUS_CHANGE);
    e->focus_change.window = GDK_WINDOW(g_object_ref(w));
    e->focus_change.send_event = TRUE;
    e->focus_change.in = TRUE;
    gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_window_get_display(w))));
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
  // A key to whatever has the keyboard focus, as the display server would deliver it.
  void key(guint keyval, GdkModifierType modifiers = GdkModifierType(0)) {
    activate();
    Gtk::Widget* focus = window.get_focus();
    sendKey(focus ? *focus : static_cast<Gtk::Widget&>(*root), keyval, modifiers);
    settle();
  }
  void openRoom(const std::string& roomId) {
    shell().nav().openRoom(roomId);
    settle();
    shell().rebuildNow();
    waitFor([&] { return chat() && chat()->roomId() == roomId; });
    settle();
  }
  void type(const std::string& text) {
    palette()->field().entry()->set_text(text);
    waitFor([&] {
      return palette()->controller().status() != SearchStatus::searching && !palette()->controller().debouncing();
    });
    palette()->refreshNow();
    settle();
  }
};

// The word of at least five letters that most messages of the room hold, lower case. Words are
// cut as the server cuts them (letters, digits, "_" and any non-ASCII character), and only words
// of plain ASCII letters are taken, so that the keyboard can type them.
std::string wordIn(const Room& room) {
  auto wordChar = [](unsigned char c) { return c >= 0x80 || std::isalnum(c) || c == '_'; };
  std::map<std::string, int> messagesWith;
  for (const auto& m : room.timeline) {
    std::set<std::string> words;
    std::string word;
    for (char c : m.body + " ") {
      if (wordChar(static_cast<unsigned char>(c))) {
        word += char(g_ascii_tolower(c));
        continue;
      }
      const bool letters = std::all_of(word.begin(), word.end(), [](char w) { return w >= 'a' && w <= 'z'; });
      if (word.size() >= 5 && letters) words.insert(word);
      word.clear();
    }
    for (const auto& w : words) ++messagesWith[w];
  }
  std::string best;
  for (const auto& [w, n] : messagesWith)
    if (best.empty() || n > messagesWith[best]) best = w;
  return best;
}

TEST(SearchPalette, CtrlKOpensItAndTheKeyboardFindsAndOpensAMessage) {
  REQUIRE_DISPLAY();
  for (AppLocale lang : {AppLocale::en, AppLocale::pt}) {
    const std::string suffix = lang == AppLocale::pt ? "pt" : "en";
    SearchApp a(lang);
    ASSERT_NE(a.find("shell"), nullptr);
    const std::string roomId = a.busiestRoom();
    a.openRoom(roomId);
    const std::string word = wordIn(*a.client.room(roomId));
    ASSERT_GE(word.size(), 4u);

    a.key(GDK_KEY_k, GDK_CONTROL_MASK);
    ASSERT_TRUE(waitFor([&] { return a.palette() != nullptr; }));
    SearchPalette& p = *a.palette();
    EXPECT_TRUE(p.field().entry()->has_focus()) << "the query field takes the keyboard";
    // In a channel: its group, the channel, then the direct conversations; the group first.
    ASSERT_TRUE(p.controller().scope());
    EXPECT_EQ(p.controller().scope()->kind, SearchScopeKind::group);
    const std::string chips = labelsBelow(p);
    EXPECT_NE(chips.find(lang == AppLocale::pt ? "Conversas diretas" : "Direct messages"), std::string::npos);
    EXPECT_NE(chips.find(lang == AppLocale::pt ? "Relevantes" : "Relevant"), std::string::npos);
    EXPECT_EQ(p.bodyText(), lang == AppLocale::pt ? "Digite para buscar. Setas movem, Enter abre, Esc fecha."
                                                  : "Type to search. Arrows move, Enter opens, Esc closes.");
    // Ctrl+K again while it shows opens no second palette.
    a.key(GDK_KEY_k, GDK_CONTROL_MASK);
    EXPECT_EQ(a.palette(), &p);

    // Typed key by key. Keys delivered one after another without a turn of the main loop are one
    // burst however slow the machine is: nothing goes out while it lasts, and the pause after it
    // sends exactly one search for the whole text. A second burst after that pause sends exactly
    // one more.
    auto settled = [&] {
      return p.controller().status() != SearchStatus::searching && !p.controller().debouncing();
    };
    auto burst = [&](const std::string& keys) {
      a.activate();
      for (char c : keys) sendKey(*a.window.get_focus(), gdk_unicode_to_keyval(gunichar(c)));
    };
    const std::string head = word.substr(0, word.size() - 2), tail = word.substr(word.size() - 2);
    const size_t before = a.hs.requestsTo(kSearchPath).size();
    burst(head);
    EXPECT_EQ(p.field().text(), head);
    EXPECT_TRUE(p.controller().debouncing()) << "the search waits for the typing to pause";
    EXPECT_EQ(p.controller().status(), SearchStatus::searching);
    ASSERT_TRUE(waitFor(settled));
    ASSERT_EQ(a.hs.requestsTo(kSearchPath).size(), before + 1) << "one search for one burst";
    EXPECT_EQ(a.hs.requestsTo(kSearchPath).back().queryValue("q"), head);
    burst(tail);
    EXPECT_EQ(p.field().text(), word);
    EXPECT_TRUE(p.controller().debouncing());
    ASSERT_TRUE(waitFor(settled));
    EXPECT_EQ(p.controller().status(), SearchStatus::results) << p.bodyText() << " for " << word;
    ASSERT_EQ(a.hs.requestsTo(kSearchPath).size(), before + 2) << "the pause sent the next search, once";
    EXPECT_EQ(a.hs.requestsTo(kSearchPath).back().queryValue("q"), word);
    p.refreshNow();
    settle();
    ASSERT_FALSE(p.rows().empty());
    EXPECT_TRUE(p.rows()[0]->selected());
    screenshot(a.window, "search_palette_results_" + suffix);

    // Arrows move the selection and stop at the ends.
    a.key(GDK_KEY_Up);
    EXPECT_EQ(p.controller().selected(), 0u);
    const size_t count = p.rows().size();
    ASSERT_GE(count, 2u) << word;
    for (size_t i = 0; i < count + 2; ++i) a.key(GDK_KEY_Down);
    EXPECT_EQ(p.controller().selected(), count - 1);
    EXPECT_TRUE(p.rows().back()->selected());
    EXPECT_FALSE(p.rows()[0]->selected());
    a.key(GDK_KEY_Up);
    const SearchHit chosen = *p.controller().current();
    ASSERT_TRUE(chosen.roomId && chosen.eventId);

    // Enter opens it: the palette closes, the room shows, and its chat view takes the jump.
    a.key(GDK_KEY_Return);
    ASSERT_TRUE(waitFor([&] { return a.palette() == nullptr; }));
    EXPECT_EQ(a.shell().nav().room(), chosen.roomId);
    ASSERT_TRUE(waitFor([&] { return a.chat() && a.chat()->roomId() == *chosen.roomId; }));
    a.shell().rebuildNow();
    settle();
    EXPECT_FALSE(SearchJump::pendingRoom()) << "the chat view took the jump";
    ChatView& chat = *a.chat();
    const auto position = chat.model().find(*chosen.eventId);
    if (position) {
      const std::string key = chat.model().at(*position).key;
      ASSERT_TRUE(waitFor([&] { return chat.flashId() == *chosen.eventId; }));
      const auto offset = chat.timeline().screenOffsetOf(key);
      ASSERT_TRUE(offset);
      const double page = chat.timeline().get_vadjustment()->get_page_size();
      EXPECT_GE(*offset, -1.0);
      EXPECT_LE(*offset, page) << "the row is in sight";
    } else {
      EXPECT_TRUE(waitFor([&] { return findByName(*a.root, "message-context-dialog") != nullptr; }));
    }
  }
}

TEST(SearchPalette, NothingFoundFailuresAndRetryInBothLanguages) {
  REQUIRE_DISPLAY();
  for (AppLocale lang : {AppLocale::en, AppLocale::pt}) {
    const std::string suffix = lang == AppLocale::pt ? "pt" : "en";
    SearchApp a(lang);
    a.key(GDK_KEY_k, GDK_CONTROL_MASK);
    ASSERT_TRUE(waitFor([&] { return a.palette() != nullptr; }));
    SearchPalette& p = *a.palette();
    // Nothing open: the direct conversations are the only scope.
    EXPECT_EQ(p.controller().scope()->kind, SearchScopeKind::dms);

    a.type("zzqxv");
    EXPECT_EQ(p.controller().status(), SearchStatus::empty);
    EXPECT_EQ(p.bodyText(), lang == AppLocale::pt ? "Nada encontrado" : "Nothing found");
    ASSERT_NE(findByName(p, "search-empty"), nullptr);
    screenshot(a.window, "search_palette_empty_" + suffix);
    // Watches that empty when the widgets are finalised: a state's widgets go with the state.
    GObject* emptyState = G_OBJECT(findByName(p, "search-empty")->gobj());
    g_object_add_weak_pointer(emptyState, reinterpret_cast<gpointer*>(&emptyState));

    // A server failure shows its text with a retry that searches again.
    a.hs.script("GET", kSearchPath, fake::Reply::error(500, "M_UNKNOWN", "search index offline"));
    a.type("zzqxvw");
    EXPECT_EQ(p.controller().status(), SearchStatus::error);
    EXPECT_NE(p.bodyText().find("search index offline"), std::string::npos) << p.bodyText();
    EXPECT_TRUE(waitFor([&] { return emptyState == nullptr; }, 3000)) << "the empty state outlived its state";
    if (emptyState) g_object_remove_weak_pointer(emptyState, reinterpret_cast<gpointer*>(&emptyState));
    auto* retry = findByName(p, "search-retry");
    ASSERT_NE(retry, nullptr);
    GObject* retryWatch = G_OBJECT(retry->gobj());
    g_object_add_weak_pointer(retryWatch, reinterpret_cast<gpointer*>(&retryWatch));
    const size_t sent = a.hs.requestsTo(kSearchPath).size();
    click(*retry);
    ASSERT_TRUE(waitFor([&] { return p.controller().status() == SearchStatus::empty; }));
    EXPECT_EQ(a.hs.requestsTo(kSearchPath).size(), sent + 1);
    // The retry button is destroyed after its own click changed the state, not during it.
    EXPECT_TRUE(waitFor([&] { return retryWatch == nullptr; }, 3000)) << "the retry button outlived its state";
    if (retryWatch) g_object_remove_weak_pointer(retryWatch, reinterpret_cast<gpointer*>(&retryWatch));

    // An answer with a result field of the wrong type fails the whole page, in the user's words.
    a.hs.script("GET", kSearchPath,
                fake::Reply::ok(JsonObject{{"results", JsonArray{JsonObject{{"event_id", "$x"}, {"ts", "soon"}}}}}));
    a.type("zzqxvwy");
    EXPECT_EQ(p.controller().status(), SearchStatus::error);
    EXPECT_EQ(p.bodyText(), lang == AppLocale::pt ? "O servidor respondeu num formato inesperado."
                                                  : "The server answered in an unexpected format.");
    EXPECT_TRUE(p.rows().empty());
    EXPECT_NE(findByName(p, "search-retry"), nullptr);
    EXPECT_TRUE(p.field().entry()->has_focus()) << "the keyboard stays in the palette after the retry went";
    screenshot(a.window, "search_palette_unreadable_" + suffix);

    // Esc closes it.
    a.key(GDK_KEY_Escape);
    EXPECT_TRUE(waitFor([&] { return a.palette() == nullptr; }));
  }
}

TEST(SearchPalette, CtrlKDoesNothingBeforeTheEmailIsVerified) {
  REQUIRE_DISPLAY();
  SearchApp a(AppLocale::en, /*verified=*/false);
  ASSERT_EQ(a.app->home(), HomeScreen::verifyEmail);
  a.key(GDK_KEY_k, GDK_CONTROL_MASK);
  settle();
  EXPECT_EQ(findByName(*a.root, "search-palette"), nullptr);

  // On its own: a disabled shortcut lets Ctrl+K reach the focused field; an enabled one takes it.
  Gtk::Window w;
  Gtk::Entry entry;
  w.add(entry);
  showAndWait(w, 300, 80);
  entry.grab_focus();
  int fieldSaw = 0, opened = 0;
  entry.signal_key_press_event().connect(
      [&](GdkEventKey* e) {
        if (e->keyval == GDK_KEY_k) ++fieldSaw;
        return false;
      },
      false);
  bool enabled = false;
  Subscription sub = installSearchShortcut(w, [&] { return enabled; }, [&] { ++opened; });
  sendKey(entry, GDK_KEY_k, GDK_CONTROL_MASK);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(fieldSaw, 1);
  enabled = true;
  sendKey(entry, GDK_KEY_k, GDK_CONTROL_MASK);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(fieldSaw, 1);
  sendKey(entry, GDK_KEY_k);  // without Control it is a letter
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(fieldSaw, 2);
}

TEST(SearchPalette, HoveringSelectsAndAClickOpens) {
  REQUIRE_DISPLAY();
  SearchApp a(AppLocale::en);
  const std::string roomId = a.busiestRoom();
  a.openRoom(roomId);
  a.key(GDK_KEY_k, GDK_CONTROL_MASK);
  ASSERT_TRUE(waitFor([&] { return a.palette() != nullptr; }));
  SearchPalette& p = *a.palette();
  a.type(wordIn(*a.client.room(roomId)));
  ASSERT_GE(p.rows().size(), 1u);
  SearchResultRow& last = *p.rows().back();
  hover(last.tile());
  EXPECT_EQ(p.controller().selected(), p.rows().size() - 1);
  EXPECT_TRUE(last.selected());
  const SearchHit hit = last.hit();
  click(last.tile());
  ASSERT_TRUE(waitFor([&] { return a.palette() == nullptr; }));
  EXPECT_EQ(a.shell().nav().room(), hit.roomId);
}

TEST(SearchJumpView, AMessageTooFarBackShowsItsContextInADialog) {
  REQUIRE_DISPLAY();
  for (AppLocale lang : {AppLocale::en, AppLocale::pt}) {
    const std::string suffix = lang == AppLocale::pt ? "pt" : "en";
    // The first text message of a channel, with enough newer ones after it that the client's
    // first sync does not bring it.
    std::string roomId, oldest;
    SearchApp a(lang, true, [&](DemoApp& app) {
      roomId = app.world.textChannelIds.front();
      std::string sender;
      for (const auto& e : app.hs.room(roomId)->timeline) {
        if (e.type == "m.room.message" && optString(e.content, "body")) {
          oldest = e.eventId;
          sender = e.sender;
          break;
        }
      }
      for (int i = 0; i < 60; ++i) app.hs.sendText(roomId, sender, "later message " + std::to_string(i));
    });
    ASSERT_FALSE(oldest.empty());
    a.openRoom(roomId);
    ASSERT_FALSE(a.chat()->model().find(oldest)) << "the demo room's first message is already loaded";
    // The history the view pages back through ends before the message.
    a.hs.script("GET", "/_matrix/client/v3/rooms/{}/messages", fake::Reply::ok(JsonObject{{"chunk", JsonArray{}}}));

    // The open chat view takes the jump as soon as it is parked.
    SearchJump::request(roomId, oldest);
    ASSERT_TRUE(waitFor([&] { return findByName(*a.root, "message-context-dialog") != nullptr; }))
        << "pending " << SearchJump::pendingRoom().value_or("none");
    EXPECT_FALSE(SearchJump::pendingRoom());
    auto* dialog = dynamic_cast<MessageContextDialog*>(findByName(*a.root, "message-context"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitFor([&] { return !dialog->loading(); }));
    EXPECT_EQ(dialog->errorShown(), "");
    ASSERT_FALSE(dialog->lines().empty());
    EXPECT_EQ(std::count_if(dialog->lines().begin(), dialog->lines().end(), [](const ContextLine& l) { return l.target; }),
              1);
    EXPECT_EQ(std::string(dialog->title().get_text()).rfind(lang == AppLocale::pt ? "Trecho de " : "Excerpt from ", 0), 0u);
    EXPECT_NE(findByName(*dialog, "context-target"), nullptr);
    settle();
    screenshot(a.window, "search_message_context_" + suffix);

    // A jump for another room waits until that room's chat view takes it.
    const std::string other = a.world.textChannelIds.front() == roomId ? a.world.textChannelIds.back()
                                                                        : a.world.textChannelIds.front();
    a.key(GDK_KEY_Escape);
    ASSERT_TRUE(waitFor([&] { return findByName(*a.root, "message-context-dialog") == nullptr; }));
    auto otherRoom = a.client.room(other);
    ASSERT_TRUE(otherRoom && !otherRoom->timeline.empty());
    const std::string loaded = otherRoom->timeline.front().eventId;
    SearchJump::request(other, loaded);
    settle();
    EXPECT_EQ(SearchJump::pendingRoom(), other);
    a.openRoom(other);
    ASSERT_TRUE(waitFor([&] { return !SearchJump::pendingRoom(); }));
    ChatView& chat = *a.chat();
    const auto position = chat.model().find(loaded);
    ASSERT_TRUE(position);
    EXPECT_TRUE(waitFor([&] { return chat.flashId() == loaded; }));
  }
}

}  // namespace
}  // namespace tolvek
