// The chat view on a display: the lazy list on its own (rows made only near the viewport, kept
// by key, recycled, anchored to the bottom, still when history comes in above), then the view in
// the shell, signed in to the fake homeserver as the demo account.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/task.h"
#include "call/call_controller.h"
#include "call/ringer.h"
#include "chat/timeline_model.h"
#include "core/client/tolvek_client.h"
#include "core/diagnostics/diagnostics.h"
#include "core/diagnostics/telemetry.h"
#include "core/model/room.h"
#include "core/store/secret_store.h"
#include "demo_world.h"
#include "fake_homeserver.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_choice.h"
#include "shell/nav.h"
#include "support/temp_dir.h"
#include "ui/chat/chat_view.h"
#include "ui/chat/message_row.h"
#include "ui/components/lazy_list.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/scope.h"
#include "ui/composer/composer_view.h"
#include "ui/shell/shell_screen.h"
#include "ui/shell/tolvek_app.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme.h"
#include "ui_test_util.h"
#include "update/update_controller.h"
#include "widget_driver.h"
#include "chat/chat_app.h"

namespace tolvek {
namespace {

using namespace uitest;

#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

std::vector<std::string> keysFrom(int from, int to) {
  std::vector<std::string> keys;
  for (int i = from; i < to; ++i) keys.push_back("k" + std::to_string(i));
  return keys;
}

// Rows of 40 px showing their key; counts how often rows are bound.
struct FixedRows {
  int binds = 0;
  LazyList::Rows rows() {
    return {.create = [] {
              auto* label = new Gtk::Label;
              label->set_size_request(-1, 40);
              return static_cast<Gtk::Widget*>(label);
            },
            .bind = [this](Gtk::Widget& w, size_t, const std::string& key) {
              ++binds;
              static_cast<Gtk::Label&>(w).set_text(key);
            }};
  }
};


TEST(LazyList, MakesRowsOnlyNearTheViewportAndFollowsTheBottom) {
  REQUIRE_DISPLAY();
  ThemedWindow w;
  FixedRows rows;
  auto* list = Gtk::manage(new LazyList(rows.rows()));
  w.show(list, 500, 400);
  list->splice(0, 0, keysFrom(0, 1000));
  layout(*list);
  EXPECT_LT(list->liveRows(), 60u) << "400 px of viewport and 600 px of overscan on each side";
  EXPECT_NE(list->rowOf("k999"), nullptr) << "opens at the newest row";
  EXPECT_EQ(list->rowOf("k0"), nullptr);
  EXPECT_NEAR(list->distanceFromBottom(), 0, 1);

  // A new row at the bottom while there: the list follows it.
  list->splice(1000, 0, {"k1000"});
  layout(*list);
  EXPECT_NEAR(list->distanceFromBottom(), 0, 1);
  ASSERT_TRUE(list->screenOffsetOf("k1000"));

  // Scrolled to the top and back, rows are recycled rather than made anew.
  list->get_vadjustment()->set_value(0);
  layout(*list);
  EXPECT_NE(list->rowOf("k0"), nullptr);
  EXPECT_EQ(list->rowOf("k1000"), nullptr);
  EXPECT_LT(list->createdRows(), 120u) << "made " << list->createdRows() << " rows for 1001 keys";
}

TEST(LazyList, KeepsTheVisibleRowStillWhenRowsComeAboveOrBelow) {
  REQUIRE_DISPLAY();
  ThemedWindow w;
  FixedRows rows;
  auto* list = Gtk::manage(new LazyList(rows.rows()));
  w.show(list, 500, 400);
  list->splice(0, 0, keysFrom(100, 200));
  layout(*list);
  list->get_vadjustment()->set_value(40 * 20);
  layout(*list);
  ASSERT_GT(list->distanceFromBottom(), 400);
  const auto* kept = list->rowOf("k125");
  ASSERT_NE(kept, nullptr);
  const auto before = list->screenOffsetOf("k125");
  ASSERT_TRUE(before);
  const int bindsBefore = rows.binds;

  list->splice(0, 0, keysFrom(0, 100));  // a page of older history
  layout(*list);
  EXPECT_EQ(list->rowOf("k125"), kept) << "the row keeps its widget";
  ASSERT_TRUE(list->screenOffsetOf("k125"));
  EXPECT_NEAR(*list->screenOffsetOf("k125"), *before, 1) << "the visible row did not move";
  EXPECT_LE(rows.binds - bindsBefore, 40) << "only rows coming into reach were bound";

  list->splice(list->size(), 0, {"new"});  // a new message while reading history
  layout(*list);
  EXPECT_NEAR(*list->screenOffsetOf("k125"), *before, 1);

  // A row shown again with other content keeps its widget.
  list->rebind("k125");
  layout(*list);
  EXPECT_EQ(list->rowOf("k125"), kept);
  list->splice(25 + 100, 1, {});
  layout(*list);
  EXPECT_EQ(list->rowOf("k125"), nullptr);
}

TEST(MessageRowWidget, RowTextsAndStates) {
  REQUIRE_DISPLAY();
  ThemedWindow w;
  const auto& pt = lookupAppLocalizations("pt");
  Room room("!r:x");
  auto* row = Gtk::manage(new MessageRow());
  w.show(row, 600, 200);
  int retries = 0;

  Message failed("oi", "~t1", MsgKind::text, "@me:x", 1000, "t1", {.failed = true});
  row->bind(pt, {.room = &room, .message = &failed, .me = "@me:x", .myName = "Eu", .header = true,
                 .onRetry = [&] { ++retries; }});
  settle();
  EXPECT_TRUE(row->showsHeader());
  EXPECT_EQ(row->author().get_text(), "Você");
  EXPECT_TRUE(row->failedLine().get_mapped());
  EXPECT_EQ(row->failedLine().get_text(), "Não enviada.");
  EXPECT_EQ(row->retryText(), "Tentar de novo");
  click(row->retry());
  EXPECT_EQ(retries, 1);

  Message edited("texto", "$e", MsgKind::text, "@ana:x", 2000, std::nullopt, {.edited = true});
  row->bind(pt, {.room = &room, .message = &edited, .me = "@me:x", .header = false});
  settle();
  EXPECT_FALSE(row->showsHeader()) << "a continuation row has no avatar or name";
  EXPECT_FALSE(row->failedLine().get_mapped()) << "a recycled row drops the failed line";
  row->bodyView().selectAll();
  EXPECT_EQ(row->bodyView().selectedText(), "texto  (editado)");

  Message emote("acena", "$m", MsgKind::emote, "@ana:x", 3000, std::nullopt);
  row->bind(pt, {.room = &room, .message = &emote, .me = "@me:x", .header = true});
  settle();
  const std::string name = room.memberName("@ana:x");
  row->bodyView().selectAll();
  EXPECT_EQ(row->bodyView().selectedText(), "* " + name + " acena");
  EXPECT_TRUE(row->body().italic);
  EXPECT_EQ(row->author().get_text(), name);

  Message pending("indo", "~t2", MsgKind::text, "@me:x", 4000, "t2", {.pending = true});
  row->bind(pt, {.room = &room, .message = &pending, .me = "@me:x", .header = false});
  EXPECT_TRUE(row->body().muted) << "a pending message is grey";
}

const MessageRow* rowWithText(ChatView& chat, const std::string& text) {
  for (const auto& key : chat.timeline().keys())
    if (auto* row = dynamic_cast<const MessageRow*>(chat.timeline().rowOf(key)))
      if (row->body().text == text) return row;
  return nullptr;
}

TEST(ChatView, OpensFromTheShellSendsAndReceivesAtTheBottom) {
  REQUIRE_DISPLAY();
  ChatApp a(AppLocale::en);
  const auto groups = a.client.orderedGroups();
  ASSERT_FALSE(groups.empty());
  click(*findByName(*a.root, "rail-" + groups[0]->id));
  a.relayout();
  ASSERT_NE(a.chat(), nullptr) << "the group's room opens in a chat view";
  EXPECT_EQ(a.chat()->roomId(), a.shell().nav().room());

  const std::string roomId = a.busiestRoom();
  ASSERT_FALSE(roomId.empty());
  a.shell().nav().openRoom(roomId);
  a.relayout();
  ChatView* chat = a.chat();
  ASSERT_NE(chat, nullptr);
  ASSERT_EQ(chat->roomId(), roomId);
  ASSERT_GT(chat->model().size(), 5u) << "the room's history is shown";
  EXPECT_GT(chat->timeline().liveRows(), 3u);
  EXPECT_NEAR(chat->timeline().distanceFromBottom(), 0, 1);
  // The newest message's row is on screen.
  const auto newest = chat->model().rows().back().key;
  ASSERT_NE(chat->timeline().rowOf(newest), nullptr);

  // I send a message: it appears at the bottom.
  chat->composer().typeText("Hello from the chat view");
  settle();
  click(chat->composer().sendButton());
  ASSERT_TRUE(waitFor([&] {
    a.relayout();
    return rowWithText(*chat, "Hello from the chat view") != nullptr;
  }));
  EXPECT_EQ(chat->model().rows().back().message.body, "Hello from the chat view");
  ASSERT_TRUE(waitFor([&] { return !a.client.room(roomId)->timeline.back().isLocal(); }));
  a.relayout();
  EXPECT_NEAR(chat->timeline().distanceFromBottom(), 0, 1);

  // While I read older messages, another account's message comes in: what I see stays still.
  chat->timeline().get_vadjustment()->set_value(chat->timeline().get_vadjustment()->get_value() - 150);
  a.relayout();
  std::string watched;
  for (const auto& key : chat->timeline().keys()) {
    auto offset = chat->timeline().screenOffsetOf(key);
    if (offset && *offset > 20 && *offset < 200) {
      watched = key;
      break;
    }
  }
  ASSERT_FALSE(watched.empty());
  const double before = *chat->timeline().screenOffsetOf(watched);
  const std::string other = a.otherMember(roomId);
  ASSERT_FALSE(other.empty());
  a.hs.sendText(roomId, other, "A reply from someone else");
  ASSERT_TRUE(waitFor([&] {
    settle();
    return chat->model().rows().back().message.body == "A reply from someone else";
  }));
  a.relayout();
  ASSERT_TRUE(chat->timeline().screenOffsetOf(watched));
  EXPECT_NEAR(*chat->timeline().screenOffsetOf(watched), before, 1) << "no jump of the visible rows";

  // Back at the bottom, the next one is followed.
  chat->timeline().scrollToBottom();
  a.relayout();
  a.hs.sendText(roomId, other, "And one more");
  ASSERT_TRUE(waitFor([&] {
    a.relayout();
    return rowWithText(*chat, "And one more") != nullptr;
  }));
  EXPECT_NEAR(chat->timeline().distanceFromBottom(), 0, 1);
}

TEST(ChatView, PagesInHistoryUntil200PxLieAbove) {
  REQUIRE_DISPLAY();
  ChatApp a(AppLocale::en);
  const std::string other = a.world.friendIds.at(0);
  const std::string roomId = a.hs.createRoom(other, "Long talk");
  a.hs.setMembership(roomId, a.client.myUserId(), "join");
  for (int i = 0; i < 300; ++i) a.hs.sendText(roomId, other, "line " + std::to_string(i));
  ASSERT_TRUE(waitFor([&] {
    auto room = a.client.room(roomId);
    return room && !room->timeline.empty() && room->timeline.back().body == "line 299";
  }));
  ASSERT_TRUE(a.client.room(roomId)->hasMore);
  a.shell().nav().openRoom(roomId);
  a.relayout();
  ChatView* chat = a.chat();
  ASSERT_NE(chat, nullptr);
  ASSERT_TRUE(waitFor([&] {
    a.relayout();
    return !chat->loadingOlder() && chat->timeline().distanceFromTop() >= 200;
  }));
  EXPECT_GE(chat->pagesLoaded(), 1);
  EXPECT_TRUE(a.client.room(roomId)->hasMore) << "it stopped because enough lay above, not because history ran out";
  const int pages = chat->pagesLoaded();
  a.relayout();
  EXPECT_EQ(chat->pagesLoaded(), pages) << "no further page while 200 px lie above";
  EXPECT_NEAR(chat->timeline().distanceFromBottom(), 0, 1) << "paging kept the newest message in view";
}

TEST(ChatView, BusyRoomInBothLanguages) {
  REQUIRE_DISPLAY();
  for (auto lang : {AppLocale::pt, AppLocale::en}) {
    ChatApp a(lang);
    const std::string roomId = a.busiestRoom();
    a.shell().nav().openRoom(roomId);
    a.relayout();
    ChatView* chat = a.chat();
    ASSERT_NE(chat, nullptr);
    a.hs.setTyping(roomId, a.otherMember(roomId), true);
    ASSERT_TRUE(waitFor([&] {
      settle();
      return !chat->typing().names().empty();
    }));
    a.relayout();
    // Some row shows its author line.
    bool header = false;
    for (const auto& key : chat->timeline().keys())
      if (auto* row = dynamic_cast<const MessageRow*>(chat->timeline().rowOf(key))) header |= row->showsHeader();
    EXPECT_TRUE(header);
    const std::string sentence = chat->typing().sentence().get_text();
    EXPECT_NE(sentence.find(lang == AppLocale::pt ? "está digitando…" : "is typing…"), std::string::npos) << sentence;
    screenshot(a.window, std::string("chat_busy_room_") + (lang == AppLocale::pt ? "pt" : "en"));
  }
}

}  // namespace
}  // namespace tolvek
