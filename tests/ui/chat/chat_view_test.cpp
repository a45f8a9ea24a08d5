// The chat view on a display: the lazy list on its own (rows made only near the viewport, kept
// by key, recycled, anchored to the bottom, still when history comes in above, held live out of
// view), then the view in the shell, signed in to the fake homeserver as the demo account.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "chat/row_actions.h"
#include "ui/components/hover_tile.h"
#include "ui/components/lazy_list.h"
#include "ui/components/thread_guide.h"
#include "ui/components/toast.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"
#include <gtkmm/clipboard.h>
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

// GTEST_SKIP returns from the function it stands in, so this works only directly in a test body or
// another function that returns void. It comes first in a test because creating a window needs the
// display it asks for.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

// The range is half open: keysFrom(100, 200) gives k100 to k199, a hundred keys. The number in a
// key is its place in the original order, which lets the tests below work out indexes by hand
// after a splice.
std::vector<std::string> keysFrom(int from, int to) {
  std::vector<std::string> keys;
  for (int i = from; i < to; ++i) keys.push_back("k" + std::to_string(i));
  return keys;
}

// Rows of 40 px showing their key; counts how often rows are bound.
struct FixedRows {
  // Counts new and recycled rows alike, so a test takes the difference between two moments to see
  // how much work one change caused.
  int binds = 0;
  // The bind callback captures this object's address, so a FixedRows has to stay where it is while
  // its list can still bind rows.
  LazyList::Rows rows() {
    return {.create = [] {
              auto* label = new Gtk::Label;
              // The fixed height makes offsets predictable: row n starts about 40 * n px into the
              // content. The -1 leaves the width to the label itself.
              label->set_size_request(-1, 40);
              return static_cast<Gtk::Widget*>(label);
            },
            .bind = [this](Gtk::Widget& w, size_t, const std::string& key) {
              ++binds;
              static_cast<Gtk::Label&>(w).set_text(key);
            }};
  }
};


// A thousand rows of 40 px make 40000 px of content, far more than the window shows. A list that
// made a widget for every key would fail the first bound, and one that did not recycle its rows
// would drift towards the last one.
TEST(LazyList, MakesRowsOnlyNearTheViewportAndFollowsTheBottom) {
  REQUIRE_DISPLAY();
  ThemedWindow w;
  FixedRows rows;
  // A managed widget belongs to the container it is put in, so the window destroys the list and no
  // test deletes it.
  auto* list = Gtk::manage(new LazyList(rows.rows()));
  w.show(list, 500, 400);
  // The arguments are the index, how many keys to remove there, and the keys to insert. Here
  // nothing is removed and a thousand keys go into an empty list.
  list->splice(0, 0, keysFrom(0, 1000));
  layout(*list);
  // In the middle of the history the reach would be 600 + 400 + 600 = 1600 px, or 40 rows of 40
  // px. The bound of 60 leaves slack for rows cut by an edge without letting a much larger reach
  // pass.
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
  // createdRows counts widgets made, not widgets in use. The two places visited, the bottom and
  // the top, share no keys, so the bound of 120 is twice the live bound above, and a list that
  // made its rows anew for every key would go far beyond it.
  EXPECT_LT(list->createdRows(), 120u) << "made " << list->createdRows() << " rows for 1001 keys";
}

// The scroll value has to change when rows come in above, since the same content then lies further
// down. The test therefore compares the offset on screen of one row, k125, and not the value of
// the adjustment.
TEST(LazyList, KeepsTheVisibleRowStillWhenRowsComeAboveOrBelow) {
  REQUIRE_DISPLAY();
  ThemedWindow w;
  FixedRows rows;
  auto* list = Gtk::manage(new LazyList(rows.rows()));
  w.show(list, 500, 400);
  list->splice(0, 0, keysFrom(100, 200));
  layout(*list);
  // Twenty rows are scrolled away. k125 is at index 25, about 1000 px into the content, so it
  // stands some 200 px below the top edge, well inside the 400 px viewport.
  list->get_vadjustment()->set_value(40 * 20);
  layout(*list);
  // The content is about 4000 px, so roughly 4000 - 800 - 400 = 2800 px lie below. This has to be
  // clearly away from the bottom, because at the bottom the list follows new rows and does not
  // hold its place.
  ASSERT_GT(list->distanceFromBottom(), 400);
  // The pointer is kept for comparing identity: the same address later means that the key kept its
  // widget and was not given another one.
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
  // Binding the whole inserted page would add 100. With the viewport held on the same rows, the
  // page lands above it and mostly out of reach.
  EXPECT_LE(rows.binds - bindsBefore, 40) << "only rows coming into reach were bound";

  list->splice(list->size(), 0, {"new"});  // a new message while reading history
  layout(*list);
  // Here the offset is compared after an insertion below. Following the new message, as the list
  // does at the bottom, would move k125 by the whole distance to the end.
  EXPECT_NEAR(*list->screenOffsetOf("k125"), *before, 1);

  // A row shown again with other content keeps its widget.
  list->rebind("k125");
  layout(*list);
  EXPECT_EQ(list->rowOf("k125"), kept);
  // The hundred older keys put in front moved k125 from index 25 to 125. Removing one key there
  // drops its row, so rowOf finds nothing for it after the next layout.
  list->splice(25 + 100, 1, {});
  layout(*list);
  EXPECT_EQ(list->rowOf("k125"), nullptr);
}

// A widget inside a row may hold the row live while it is far out of view (a playing video):
// the row keeps its widget and its key through scrolling and splices above it, and goes back to
// the pool once let go; a row whose key is spliced away is given up whatever holds it.
TEST(LazyList, AHeldRowStaysLiveOutOfViewUntilLetGo) {
  REQUIRE_DISPLAY();
  ThemedWindow w;
  FixedRows rows;
  auto* list = Gtk::manage(new LazyList(rows.rows()));
  w.show(list, 500, 400);
  list->splice(0, 0, keysFrom(0, 200));
  layout(*list);
  // A widget that is no row's descendant gives an empty hold, so a caller can ask from anywhere
  // and test the result.
  EXPECT_FALSE(LazyList::keepAlive(*w.layer)) << "a widget in no list's row holds nothing";
  // With 200 keys, k190 is ten rows from the end. The list opens at the bottom, so the row is
  // already live and can be held without scrolling.
  Gtk::Widget* row = list->rowOf("k190");
  ASSERT_NE(row, nullptr);
  // The row is kept live for as long as this object holds it, and reset() lets go. It has to be a
  // named variable: a temporary would let go at the end of the statement.
  LazyList::KeepAlive hold = LazyList::keepAlive(*row);
  ASSERT_TRUE(hold);
  EXPECT_TRUE(list->heldAlive("k190"));

  // Far away at the top, with history coming in above and rows going below it.
  list->get_vadjustment()->set_value(0);
  layout(*list);
  EXPECT_NE(list->rowOf("k0"), nullptr);
  std::vector<std::string> older;
  for (int i = 0; i < 50; ++i) older.push_back("old" + std::to_string(i));
  // The held key moves from index 190 to 240 here, and the removal in the next line brings it back
  // to 140. A hold that remembered an index and not the key would now point at another row.
  list->splice(0, 0, older);
  list->splice(50 + 10, 100, {});  // k10..k109 leave: the held row's place moves twice
  layout(*list);
  EXPECT_EQ(list->rowOf("k190"), row) << "kept live out of view";
  // The address alone does not prove the row was kept, since a recycled widget has the same
  // address too. The text shows that it still stands for k190.
  EXPECT_EQ(static_cast<Gtk::Label*>(row)->get_text(), "k190") << "never rebound to another key";
  EXPECT_EQ(list->rowOf("k180"), nullptr) << "its neighbours out of reach are not kept";

  // Back at the bottom: the same widget, in its key's place between its neighbours.
  list->scrollToBottom();
  layout(*list);
  ASSERT_EQ(list->rowOf("k190"), row);
  ASSERT_TRUE(list->screenOffsetOf("k189") && list->screenOffsetOf("k190") && list->screenOffsetOf("k191"));
  // The held row must lie exactly between its neighbours, so both steps have to be equal. Asking
  // for more than 1 px rules out three rows stacked on one spot, where the steps would also be
  // equal.
  const double above = *list->screenOffsetOf("k190") - *list->screenOffsetOf("k189");
  EXPECT_GT(above, 1);
  EXPECT_NEAR(*list->screenOffsetOf("k191") - *list->screenOffsetOf("k190"), above, 1);
  int x = 0, y = 0;
  // screenOffsetOf is the list's own reckoning, while translate_coordinates reads where GTK has
  // placed the widget. Comparing them catches a held row that was left at its place out of view.
  row->translate_coordinates(*list, 0, 0, x, y);
  EXPECT_NEAR(y, *list->screenOffsetOf("k190"), 1) << "drawn where the list says it is";

  // Let go while out of view: the row goes back to the pool.
  list->scrollToOffset(0);
  layout(*list);
  // Asserted before letting go, so that the row missing afterwards can be put down to the reset
  // and not to the scrolling.
  ASSERT_EQ(list->rowOf("k190"), row);
  hold.reset();
  layout(*list);
  EXPECT_EQ(list->rowOf("k190"), nullptr);

  // A held row whose key goes away is given up; its hold is then a no-op.
  Gtk::Widget* early = list->rowOf("k5");
  ASSERT_NE(early, nullptr);
  LazyList::KeepAlive gone = LazyList::keepAlive(*early);
  // The index has to be looked up, because fifty older keys now stand in front: k5 is at 50 + 5 =
  // 55 and no longer at 5.
  const auto at = std::find(list->keys().begin(), list->keys().end(), "k5") - list->keys().begin();
  list->splice(size_t(at), 1, {});
  layout(*list);
  EXPECT_EQ(list->rowOf("k5"), nullptr);
  // The row this hold was taken on has already been given up. Letting go must neither bring the
  // key back nor disturb the widget, which may by now serve another key.
  gone.reset();
  layout(*list);

  // A hold that outlives its list lets go of nothing.
  LazyList::KeepAlive late = LazyList::keepAlive(*list->rowOf("k0"));
  ASSERT_TRUE(late);
  // Emptying the layer destroys the managed list, so the list pointer must not be used from here
  // on. The hold notices that its list is gone and tests false.
  w.layer->setBase(nullptr);
  EXPECT_FALSE(late);
  late.reset();
}

// One row alone in a themed window, 600 by 200, for messages of one room.
struct LoneRow {
  // The members are made in this order, and the constructor body then puts the row into the
  // finished window. The row is managed, so the window destroys it and LoneRow does not.
  ThemedWindow w;
  Room room{"!r:x"};
  MessageRow* row = Gtk::manage(new MessageRow());
  LoneRow() { w.show(row, 600, 200); }
};

// One widget is bound to a failed, an edited, an emote and a pending message in turn. Each bind
// has to show the new state and also clear what the one before left behind, as happens when the
// list recycles a row.
TEST(MessageRowWidget, RowTextsAndStates) {
  REQUIRE_DISPLAY();
  LoneRow lone;
  MessageRow* row = lone.row;
  Room& room = lone.room;
  const auto& pt = lookupAppLocalizations("pt");
  int retries = 0;

  // The last argument before the flags is the transaction id, which the messages not yet settled
  // carry here. The props take the message's address, so these messages are named locals and not
  // temporaries.
  Message failed("oi", "~t1", MsgKind::text, "@me:x", 1000, "t1", {.failed = true});
  row->bind(pt, {.room = &room, .message = &failed, .me = "@me:x", .myName = "Eu", .header = true,
                 .actions = {.onRetry = [&] { ++retries; }}});
  settle();
  EXPECT_TRUE(row->showsHeader());
  ASSERT_NE(row->author(), nullptr);
  // The sender is the same as .me, so the row shows the localised word for "you" and not the name
  // passed in myName.
  EXPECT_EQ(row->author()->get_text(), "Você");
  ASSERT_NE(row->failedLine(), nullptr);
  EXPECT_TRUE(row->failedLine()->get_mapped());
  EXPECT_EQ(row->failedLine()->get_text(), "Não enviada.");
  EXPECT_EQ(row->retryText(), "Tentar de novo");
  ASSERT_NE(row->retry(), nullptr);
  click(*row->retry());
  EXPECT_EQ(retries, 1);

  Message edited("texto", "$e", MsgKind::text, "@ana:x", 2000, std::nullopt, {.edited = true});
  row->bind(pt, {.room = &room, .message = &edited, .me = "@me:x", .header = false});
  settle();
  EXPECT_FALSE(row->showsHeader()) << "a continuation row has no avatar or name";
  EXPECT_EQ(row->failedLine(), nullptr) << "a recycled row drops the failed line";
  row->bodyView().selectAll();
  // Selecting the whole body includes the edited mark, with two spaces before it, so this checks
  // the text as it is drawn and not the stored body.
  EXPECT_EQ(row->bodyView().selectedText(), "texto  (editado)");

  Message emote("acena", "$m", MsgKind::emote, "@ana:x", 3000, std::nullopt);
  row->bind(pt, {.room = &room, .message = &emote, .me = "@me:x", .header = true});
  settle();
  // The expected name is asked of the room, so the test does not depend on how a room names
  // someone it has no member entry for.
  const std::string name = room.memberName("@ana:x");
  row->bodyView().selectAll();
  EXPECT_EQ(row->bodyView().selectedText(), "* " + name + " acena");
  EXPECT_TRUE(row->body().italic);
  ASSERT_NE(row->author(), nullptr);
  EXPECT_EQ(row->author()->get_text(), name);

  Message pending("indo", "~t2", MsgKind::text, "@me:x", 4000, "t2", {.pending = true});
  row->bind(pt, {.room = &room, .message = &pending, .me = "@me:x", .header = false});
  // This is read without settling first: bind itself sets the body's state, and no layout pass is
  // needed for it.
  EXPECT_TRUE(row->body().muted) << "a pending message is grey";
}

TEST(MessageRowWidget, TheAvatarAndTheNameTapThePersonWithTheHandOverThem) {
  REQUIRE_DISPLAY();
  LoneRow lone;
  MessageRow* row = lone.row;
  const auto& en = lookupAppLocalizations("en");
  int taps = 0;
  Message m("oi", "$a", MsgKind::text, "@ana:x", 1000, std::nullopt);
  row->bind(en, {.room = &lone.room, .message = &m, .me = "@me:x", .header = true,
                 .actions = {.onPersonTap = [&] { ++taps; }}});
  settle();
  ASSERT_NE(row->author(), nullptr);
  ASSERT_NE(row->time(), nullptr);
  // The pointer is over the row's own window there (these parts have no window of their own).
  const ThreadGuideLines& guide = row->threadGuide();
  ASSERT_NE(guide.origin(), nullptr) << "the avatar starts the connector";
  // Gives the centre of a part in the coordinates of the guide's host, where the events below are
  // sent. The const_cast is there because translate_coordinates is not a const method; the widget
  // is not changed.
  auto at = [&](const Gtk::Widget& shown) {
    auto& part = const_cast<Gtk::Widget&>(shown);
    int x = 0, y = 0;
    part.translate_coordinates(guide.host(), part.get_allocated_width() / 2, part.get_allocated_height() / 2, x, y);
    return std::pair<double, double>(x, y);
  };
  // Feeds GTK a pointer motion and reports whether the window under that point then has a cursor
  // set. The row shows its hand through that cursor, so the result stands for "the hand is over
  // it".
  auto move = [&](std::pair<double, double> p) {
    GdkWindow* window = inputWindowOf(guide.host(), p.first, p.second);
    GdkEvent* e = gdk_event_new(GDK_MOTION_NOTIFY);
    // The event owns a reference to its window and gdk_event_free drops it. Without the extra
    // reference here, freeing the event would release one that the window's real owner still
    // counts on.
    e->motion.window = GDK_WINDOW(g_object_ref(window));
    e->motion.send_event = TRUE;
    e->motion.x = p.first;
    e->motion.y = p.second;
    // An event made by hand carries no device, and the seat's pointer is filled in so that GTK can
    // handle it as a real pointer motion.
    gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window))));
    gtk_main_do_event(e);
    gdk_event_free(e);
    return gdk_window_get_cursor(window) != nullptr;
  };

  // Taken once, as plain numbers, because the same points are used again after the row is bound as
  // a continuation, when the avatar and the name are no longer shown to be measured.
  const auto avatar = at(*guide.origin()), name = at(*row->author()), time = at(*row->time());
  struct Place {
    const char* what;
    std::pair<double, double> p;
    bool taps;
  };
  for (const Place& place : {Place{"the avatar", avatar, true}, Place{"the name", name, true},
                             Place{"the time", time, false}}) {
    SCOPED_TRACE(place.what);
    // Counted afresh at every place, so the expectation does not depend on how many taps the
    // earlier places caused.
    const int before = taps;
    EXPECT_EQ(move(place.p), place.taps) << "the hand shows over the person only";
    click(guide.host(), 3, place.p.first, place.p.second);
    EXPECT_EQ(taps, before) << "only the primary button taps";
    click(guide.host(), 1, place.p.first, place.p.second);
    EXPECT_EQ(taps, before + (place.taps ? 1 : 0));
  }

  // A continuation row shows neither: the same places tap nothing.
  Message next("e aí", "$b", MsgKind::text, "@ana:x", 2000, std::nullopt);
  row->bind(en, {.room = &lone.room, .message = &next, .me = "@me:x", .header = false,
                 .actions = {.onPersonTap = [&] { ++taps; }}});
  settle();
  const int before = taps;
  // The new bind passes onPersonTap as well, so a tap left unanswered here is due to the row
  // showing no person and not to a missing callback.
  for (const auto& p : {avatar, name}) {
    EXPECT_FALSE(move(p));
    click(guide.host(), 1, p.first, p.second);
  }
  EXPECT_EQ(taps, before);
}

// Every tooltip below a widget, in order (the hover bar's buttons are named by them).
void tooltipsBelow(Gtk::Widget& w, std::vector<std::string>& out) {
  // A widget's own tooltip is added before those of its children, which gives the order of the
  // widget tree. That order is what lets the hover bar's buttons be compared as a list.
  if (w.get_has_tooltip() && !w.get_tooltip_text().empty()) out.push_back(w.get_tooltip_text());
  if (auto* c = dynamic_cast<Gtk::Container*>(&w))
    for (auto* child : c->get_children()) tooltipsBelow(*child, out);
}
std::vector<std::string> tooltipsBelow(Gtk::Widget& w) {
  std::vector<std::string> out;
  tooltipsBelow(w, out);
  return out;
}
// Searches depth first and gives the first exact match, or null when there is none. Callers that
// dereference the result directly rely on the tooltip being there in the language the row was
// bound with.
Gtk::Widget* withTooltip(Gtk::Widget& root, const std::string& tip) {
  if (root.get_has_tooltip() && root.get_tooltip_text() == tip) return &root;
  if (auto* c = dynamic_cast<Gtk::Container*>(&root))
    for (auto* child : c->get_children())
      if (auto* found = withTooltip(*child, tip)) return found;
  return nullptr;
}
// The whole text has to match. "Reply" does not find "Reply in thread", which matters when a menu
// holds both entries.
Gtk::Label* labelWithText(Gtk::Widget& root, const std::string& text) {
  if (auto* l = dynamic_cast<Gtk::Label*>(&root); l && l->get_text() == text) return l;
  if (auto* c = dynamic_cast<Gtk::Container*>(&root))
    for (auto* child : c->get_children())
      if (auto* found = labelWithText(*child, text)) return found;
  return nullptr;
}
// Reads the body through its selection, so it returns what a user could copy, the edited mark
// included. It leaves everything selected in the row.
std::string bodyText(MessageRow& row) {
  row.bodyView().selectAll();
  return row.bodyView().selectedText();
}

// A single row goes through all the cases, so each also runs against what the one before left
// behind. Several checks follow bind at once, without settling, because body colours and the
// presence of a part are fixed during bind.
TEST(MessageRowWidget, DeletedRepliesThreadsAndNewLine) {
  REQUIRE_DISPLAY();
  ThemedWindow w;
  Room room("!r:x");
  // The levels choose the wording for a deletion by someone else: 50 counts as a moderator and 100
  // as an administrator. A deletion by the sender, or by nobody named, reads as a plain "Message
  // deleted".
  room.powerUsers.put("@mod:x", 50);
  room.powerUsers.put("@admin:x", 100);
  auto* row = Gtk::manage(new MessageRow());
  w.show(row, 600, 200);

  struct Deleted {
    std::optional<std::string> by;
    const char* en;
    const char* pt;
  };
  for (const auto& c : std::vector<Deleted>{
           {std::nullopt, "Message deleted", "Mensagem apagada"},
           {"@ana:x", "Message deleted", "Mensagem apagada"},
           {"@mod:x", "Message deleted by a moderator", "Mensagem apagada por um moderador"},
           {"@admin:x", "Message deleted by an administrator", "Mensagem apagada por um administrador"}}) {
    Message m("", "$d", MsgKind::text, "@ana:x", 1000, std::nullopt, {.redacted = true, .redactedBy = c.by});
    for (const char* lang : {"en", "pt"}) {
      row->bind(lookupAppLocalizations(lang), {.room = &room, .message = &m, .me = "@me:x", .header = true});
      settle();
      EXPECT_EQ(bodyText(*row), std::string(lang) == "en" ? c.en : c.pt) << c.by.value_or("the sender");
      EXPECT_TRUE(row->body().italic);
      EXPECT_EQ(row->body().colour, palette::kMuted);
    }
  }

  // Text colours: failed red, pending grey, settled normal.
  const auto& en = lookupAppLocalizations("en");
  Message failed("a", "~t", MsgKind::text, "@me:x", 1, "t", {.failed = true});
  row->bind(en, {.room = &room, .message = &failed, .me = "@me:x"});
  EXPECT_EQ(row->body().colour, palette::kDanger);
  ASSERT_NE(row->failedLine(), nullptr);
  EXPECT_EQ(row->failedLine()->get_text(), "Not sent.");
  ASSERT_NE(row->retry(), nullptr);
  // Without an onRetry callback the link is still made but cannot be used, so a maintainer has to
  // check for the callback and not for the widget to know whether retrying is possible.
  EXPECT_FALSE(row->retry()->is_sensitive()) << "no retry offered: an inert link";
  Message pending("a", "~p", MsgKind::text, "@me:x", 1, "p", {.pending = true});
  row->bind(en, {.room = &room, .message = &pending, .me = "@me:x"});
  EXPECT_EQ(row->body().colour, palette::kMuted);
  Message settled("a", "$s", MsgKind::text, "@me:x", 1, std::nullopt, {.edited = true});
  row->bind(en, {.room = &room, .message = &settled, .me = "@me:x"});
  EXPECT_EQ(row->body().colour, 0u);
  EXPECT_EQ(bodyText(*row), "a  (edited)");

  // A reply to a message that is not loaded shows the stored excerpt; to a loaded image, "Image".
  int jumps = 0;
  // "$gone" is in no timeline here, so the row has to fall back on the sender and excerpt stored
  // with the reply.
  Message reply("sim", "$r", MsgKind::text, "@ana:x", 2, std::nullopt,
                {.replyTo = ReplyRef{.eventId = "$gone", .sender = "@bo:x", .body = "the excerpt"}});
  row->bind(en, {.room = &room, .message = &reply, .me = "@me:x", .header = true,
                 .actions = {.onJumpToReply = [&] { ++jumps; }}});
  settle();
  ASSERT_TRUE(row->quoteShown());
  EXPECT_NE(row->quote()->get_text().find("the excerpt"), std::string::npos) << row->quote()->get_text();
  // Indexing the label's text gives a whole character and not a byte, so it can be compared with
  // the glyph's code point. If the icon has no glyph, value_or(0) makes the comparison fail and
  // not crash.
  EXPECT_EQ(char32_t(row->quote()->get_text()[0]), materialGlyph(icon::kReply).value_or(0))
      << "the reply icon drawn by its glyph in the icon family";
  EXPECT_EQ(row->quoteArea()->get_tooltip_text(), "Jump to the original message");
  click(*row->quoteArea());
  EXPECT_EQ(jumps, 1);
  // Once the answered message is in the timeline, the quote describes that message and no longer
  // uses the stored excerpt, which is why the text below changes to "Imagem".
  room.timeline.push_back(Message("p.png", "$img", MsgKind::image, "@me:x", 1, std::nullopt,
                                  {.media = MediaRef{.url = "mxc://x/p"}}));
  reply.replyTo->eventId = "$img";
  row->bind(lookupAppLocalizations("pt"), {.room = &room, .message = &reply, .me = "@me:x", .header = true});
  settle();
  ASSERT_TRUE(row->quoteShown());
  EXPECT_NE(row->quote()->get_text().find("Você"), std::string::npos) << "the answered sender is me";
  EXPECT_NE(row->quote()->get_text().find("Imagem"), std::string::npos) << row->quote()->get_text();
  click(*row->quoteArea());
  // The count stays at 1 because the last bind passed no onJumpToReply. It also shows that the
  // callback of the earlier bind is no longer connected to the quote.
  EXPECT_EQ(jumps, 1) << "without a jump the quote is inert";
  // Inside a thread the fall-back relation is no quote.
  reply.threadFallback = true;
  // Replies in a thread can carry a relation meant for clients that do not know threads. With
  // threadFallback set and inThread true, the row does not draw it as a quote.
  row->bind(en, {.room = &room, .message = &reply, .me = "@me:x", .inThread = true});
  EXPECT_FALSE(row->quoteShown());

  // The thread line under a root.
  const int64_t now = 1797861600000;
  int opened = 0;
  Message root("root", "$root", MsgKind::text, "@ana:x", now - 3600000, std::nullopt);
  struct ThreadCase {
    ThreadInfo info;
    const char* lang;
    const char* text;
  };
  // The ages come from the fixed now, so they do not depend on the clock: 5 * 60000 ms is five
  // minutes. With lastTs 0 and no last sender, the line leaves the "last" part out.
  for (const auto& c : std::vector<ThreadCase>{
           {{.count = 3, .lastSender = "@bo:x", .lastTs = now - 5 * 60000, .unread = 2}, "en", "3 replies last 5 min ago"},
           {{.count = 3, .lastSender = "@bo:x", .lastTs = now - 5 * 60000, .unread = 0}, "pt", "3 respostas última há 5 min"},
           {{.count = 1, .lastSender = std::nullopt, .lastTs = 0, .unread = 0}, "pt", "1 resposta"},
           {{.count = 0, .lastSender = std::nullopt, .lastTs = 0, .unread = 0}, "en", "No replies"}}) {
    row->bind(lookupAppLocalizations(c.lang), {.room = &room, .message = &root, .me = "@me:x", .header = true,
                                               .actions = {.onOpenThread = [&] { ++opened; }}, .thread = c.info,
                                               .now = now});
    settle();
    ASSERT_NE(row->threadLine(), nullptr);
    EXPECT_EQ(row->threadText(), c.text);
    const auto tips = tooltipsBelow(*row->threadLine());
    EXPECT_EQ(tips.size(), c.info.unread > 0 ? 1u : 0u) << "a badge only for unread replies";
    if (c.info.unread > 0) {
      // Written in English without looking at the language because the one case with unread
      // replies is bound in English.
      EXPECT_EQ(tips.front(), "2 new replies");
    }
  }
  // The row is still bound to the last case, a thread with no replies, so this also shows that an
  // empty thread can be opened from its line.
  click(*row->threadLine());
  EXPECT_EQ(opened, 1);

  row->bind(en, {.room = &room, .message = &settled, .me = "@me:x", .header = true, .newLine = true});
  settle();
  EXPECT_TRUE(row->showsNewLine());
  EXPECT_NE(labelWithText(*row, "NEW"), nullptr);
  row->bind(en, {.room = &room, .message = &settled, .me = "@me:x", .header = true});
  EXPECT_FALSE(row->showsNewLine()) << "a recycled row drops the line";
}

// A row takes the NEW line and system lines into a stack of parts the first time it shows one:
// afterwards its other messages lie exactly where a row that never showed one puts them, and a
// focused part of the row keeps the focus while the NEW line joins it.
TEST(MessageRowWidget, LaysOutAlikeOnceItHasShownTheNewLineAndKeepsTheFocusMeanwhile) {
  REQUIRE_DISPLAY();
  // "used" is taken through the NEW line and a system line, while "fresh" sees nothing but
  // ordinary messages. Any trace of the stack of parts would show as a difference between the two.
  LoneRow fresh, used;
  const auto& en = lookupAppLocalizations("en");
  int retries = 0;
  Message failed("oi", "~t1", MsgKind::text, "@me:x", 1000, "t1", {.failed = true});
  used.row->bind(en, {.room = &used.room, .message = &failed, .me = "@me:x", .header = true,
                      .actions = {.onRetry = [&] { ++retries; }}});
  settle();
  ASSERT_NE(used.row->retry(), nullptr);
  // Moving a widget to another parent makes it lose the focus in GTK. The retry link has the focus
  // here, so the row has to keep or restore it when the next bind adds the NEW line.
  used.row->retry()->grab_focus();
  ASSERT_TRUE(used.row->retry()->has_focus());
  used.row->bind(en, {.room = &used.room, .message = &failed, .me = "@me:x", .header = true, .newLine = true,
                      .actions = {.onRetry = [&] { ++retries; }}});
  settle();
  ASSERT_TRUE(used.row->showsNewLine());
  ASSERT_NE(used.row->retry(), nullptr);
  EXPECT_TRUE(used.row->retry()->has_focus()) << "the focus stays on the retry link";
  Message joined("", "$j", MsgKind::member, "@bo:x", 1500, std::nullopt);
  used.row->bind(en, {.room = &used.room, .message = &joined, .me = "@me:x", .systemLine = true});
  settle();

  struct Case {
    const char* what;
    bool header, tightAbove;
  };
  Message m("a line of text", "$a", MsgKind::text, "@ana:x", 2000, std::nullopt);
  for (const Case& c : {Case{"a header", true, false}, Case{"a header under a system line", true, true},
                        Case{"a continuation", false, false}}) {
    SCOPED_TRACE(c.what);
    // Both rows get the same message and flags. Each uses its own room, but the rooms are alike,
    // so the history of the widget is the one thing that differs.
    for (LoneRow* lone : {&fresh, &used})
      lone->row->bind(en, {.room = &lone->room, .message = &m, .me = "@me:x", .header = c.header,
                           .tightAbove = c.tightAbove});
    settle();
    // The position is measured within the row, which makes the two rows comparable although they
    // are in different windows.
    auto top = [](MessageRow& row) {
      int x = 0, y = 0;
      row.bodyView().translate_coordinates(row, 0, 0, x, y);
      return std::pair<int, int>(x, y);
    };
    EXPECT_EQ(top(*used.row), top(*fresh.row)) << "the body lies in the same place";
    int freshMin = 0, freshNat = 0, usedMin = 0, usedNat = 0;
    // The heights are asked for at the same width, since the text wraps by width. Natural heights
    // are compared because they tell how tall the row wants to be.
    fresh.row->get_preferred_height_for_width(600, freshMin, freshNat);
    used.row->get_preferred_height_for_width(600, usedMin, usedNat);
    EXPECT_EQ(usedNat, freshNat) << "the row is as tall";
  }
}

// Depth first, the first anchor that counts as a branch, or null. Anchors for which branch() is
// false are passed over but their children are still searched.
ThreadGuideAnchor* branchAnchorBelow(Gtk::Widget& root) {
  if (auto* a = dynamic_cast<ThreadGuideAnchor*>(&root); a && a->branch()) return a;
  if (auto* c = dynamic_cast<Gtk::Container*>(&root))
    for (auto* child : c->get_children())
      if (auto* found = branchAnchorBelow(*child)) return found;
  return nullptr;
}

// A message row alone at the top of a themed window.
MessageRow* showTopRow(ThemedWindow& w, int width, int height) {
  auto* row = Gtk::manage(new MessageRow());
  // Aligned to the start, the row takes its natural height. By default it would be stretched to
  // fill the window, and positions inside it would depend on the window and not on the message.
  row->set_valign(Gtk::ALIGN_START);
  w.show(row, width, height);
  return row;
}

// The connector is checked twice: first the numbers it computes, against the allocated avatar and
// mark, and then the pixels it draws. After that the row is rebound to see the connector go and
// come back.
TEST(MessageRowWidget, ThreadConnectorRunsFromTheRootsAvatarToItsThreadLine) {
  REQUIRE_DISPLAY();
  ThemedWindow w;
  Room room("!r:x");
  MessageRow* row = showTopRow(w, 600, 200);
  const auto& en = lookupAppLocalizations("en");
  const int64_t now = 1797861600000;
  Message root("a root with replies", "$root", MsgKind::text, "@ana:x", now - 3600000, std::nullopt);
  const ThreadInfo info{.count = 2, .lastSender = "@bo:x", .lastTs = now - 60000};
  row->bind(en, {.room = &room, .message = &root, .me = "@me:x", .header = true, .thread = info, .now = now});
  settle();

  // From 4 px under the avatar's bottom, down its middle, then right into the thread line's mark.
  const ThreadGuideLines& guide = row->threadGuide();
  ASSERT_NE(guide.origin(), nullptr);
  auto* mark = branchAnchorBelow(*row->threadLine());
  ASSERT_NE(mark, nullptr);
  int ox = 0, oy = 0, bx = 0, by = 0;
  // Both points are turned into the host's coordinates because geometry() answers in those. The
  // assertions also fail if either widget is not under the same top level.
  ASSERT_TRUE(guide.origin()->translate_coordinates(guide.host(), 0, 0, ox, oy));
  ASSERT_TRUE(mark->translate_coordinates(guide.host(), 0, 0, bx, by));
  const auto g = guide.geometry();
  ASSERT_TRUE(g);
  // The line runs down the avatar's middle, so x is its left edge plus half its width. An avatar
  // at 16 that is 40 wide, for example, would give 36. The division is by 2.0 to keep the half
  // pixel of an odd width.
  EXPECT_DOUBLE_EQ(g->x, ox + guide.origin()->get_allocated_width() / 2.0);
  EXPECT_DOUBLE_EQ(g->top, oy + guide.origin()->get_allocated_height() + 4);
  ASSERT_EQ(g->elbows.size(), 1u);
  EXPECT_DOUBLE_EQ(g->elbows[0].x, bx);
  EXPECT_DOUBLE_EQ(g->elbows[0].y, by + mark->get_allocated_height() / 2.0);
  EXPECT_DOUBLE_EQ(g->elbows[0].corner, 12) << "the mark lies further right and lower than the radius";

  // The line is white at 7 % over what is beside it, and one even tone where the segments meet.
  screenshot(w.window, "chat_row_thread_guide");
  // The straight part ends 12 px above the elbow, where the rounded corner begins. Halfway between
  // the top and that point, the sample is clear of both the corner and the line's end.
  const int midY = int((g->top + g->elbows[0].y - 12) / 2);
  // A pixel 6 px to the right gives the background that the line is blended over. The expected
  // tone follows from it, so the test holds whatever colour the theme puts there.
  const uint32_t beside = pixelOf(w.window, guide.host(), int(g->x) + 6, midY);
  // The colour has its alpha first: 0x12 is 18 of 255, about 7 %. Drawing the segments separately
  // with this alpha would make a brighter spot where they overlap.
  EXPECT_TRUE(sameColour(pixelOf(w.window, guide.host(), int(g->x), midY), over(0x12FFFFFF, beside)));
  // The middle of the level run: it starts 12 px right of the vertical line, after the corner, and
  // ends at the mark.
  const int runX = int((g->x + 12 + g->elbows[0].x) / 2);
  EXPECT_TRUE(sameColour(pixelOf(w.window, guide.host(), runX, int(g->elbows[0].y)),
                         over(0x12FFFFFF, beside)));

  // A continuation row keeps its thread line but starts no connector; a recycled row without a
  // thread has none either.
  row->bind(en, {.room = &room, .message = &root, .me = "@me:x", .header = false, .thread = info, .now = now});
  settle();
  ASSERT_NE(row->threadLine(), nullptr);
  // The guide is a reference to the row's own one, so it shows the current state after every bind.
  // The thread line and its mark are still there, but without an avatar there is no origin to draw
  // from.
  EXPECT_FALSE(guide.geometry());
  Message plain("no thread", "$p", MsgKind::text, "@ana:x", now, std::nullopt);
  row->bind(en, {.room = &room, .message = &plain, .me = "@me:x", .header = true});
  settle();
  EXPECT_EQ(row->threadLine(), nullptr);
  // A mark that stayed registered after its thread line was destroyed would leave the guide with a
  // branch to a dead widget, so the count is checked as well as the missing geometry.
  EXPECT_EQ(guide.branchCount(), 0u);
  EXPECT_FALSE(guide.geometry());
  // Bound as a root again, the connector comes back.
  row->bind(en, {.room = &room, .message = &root, .me = "@me:x", .header = true, .thread = info, .now = now});
  settle();
  EXPECT_TRUE(guide.geometry());
}

TEST(MessageRowWidget, ChipsAndThreadLineOfAnEarlierMessageAreDestroyedOnRebind) {
  REQUIRE_DISPLAY();
  ThemedWindow w;
  Room room("!r:x");
  MessageRow* row = showTopRow(w, 600, 200);
  const auto& en = lookupAppLocalizations("en");
  // A message with every part a row makes only when a message needs it.
  Message reacted("olá", "~a", MsgKind::text, "@me:x", 1000, "a",
                  {.failed = true,
                   .replyTo = ReplyRef{.eventId = "$gone", .sender = "@bo:x", .body = "earlier"},
                   .reactions = {Reaction("👍", {{"@ana:x", "$r1"}}), Reaction("🎉", {{"@bo:x", "$r2"}})}});
  const ThreadInfo info{.count = 1, .lastSender = "@bo:x", .lastTs = 900};
  RowActions actions;
  actions.plan.pinned = true;
  // Everything a row can show at once. The same props are bound again before each case, so each
  // starts from a full row and not from what the previous case left.
  const MessageRowProps full{.room = &room, .message = &reacted, .me = "@me:x", .header = true, .newLine = true,
                             .actions = actions, .thread = info};
  Message plain("tchau", "$b", MsgKind::text, "@bo:x", 2000, std::nullopt);
  Message joined("", "$j", MsgKind::member, "@bo:x", 3000, std::nullopt, {.system = SystemEvent::joined});
  struct Case {
    const char* then;
    MessageRowProps next;
  };
  for (const auto& c : std::vector<Case>{
           {"a plain message", {.room = &room, .message = &plain, .me = "@me:x", .header = true}},
           {"a continuation", {.room = &room, .message = &plain, .me = "@me:x", .header = false}},
           {"a system line", {.room = &room, .message = &joined, .me = "@me:x", .systemLine = true}}}) {
    row->bind(en, full);
    settle();
    // These checks have to come before the watches: they make sure that the parts exist, so that
    // finding them gone later means something and the pointers taken below are not null.
    ASSERT_EQ(row->chips().size(), 2u);
    ASSERT_NE(row->threadLine(), nullptr);
    ASSERT_TRUE(row->quoteShown());
    ASSERT_NE(row->failedLine(), nullptr);
    ASSERT_TRUE(row->showsNewLine());
    ASSERT_TRUE(row->showsPin());
    // Watches that empty when the widgets are finalised.
    std::vector<std::pair<std::string, GObject*>> watched = {
        {"a chip", G_OBJECT(row->chips()[0]->gobj())},
        {"the thread line", G_OBJECT(row->threadLine()->gobj())},
        {"the reply quote", G_OBJECT(row->quoteArea()->gobj())},
        {"the not-sent line", G_OBJECT(const_cast<Gtk::Label*>(row->failedLine())->gobj())},
        {"the retry link", G_OBJECT(row->retry()->gobj())},
        {"the NEW pill", G_OBJECT(labelWithText(*row, "NEW")->gobj())}};
    // GObject writes null into the given slot when the object goes away. It keeps the address of
    // the slot inside the vector, so the loop takes references and the vector must not grow while
    // the watches stand.
    for (auto& [what, object] : watched) g_object_add_weak_pointer(object, reinterpret_cast<gpointer*>(&object));

    // A recycled row shows a message without those parts: they go with their callbacks.
    row->bind(en, c.next);
    settle();
    EXPECT_TRUE(row->chips().empty()) << c.then;
    EXPECT_EQ(row->threadLine(), nullptr) << c.then;
    EXPECT_FALSE(row->quoteShown()) << c.then;
    EXPECT_EQ(row->failedLine(), nullptr) << c.then;
    EXPECT_FALSE(row->showsNewLine()) << c.then;
    EXPECT_FALSE(row->showsPin()) << c.then;
    EXPECT_EQ(row->showsHeader(), c.next.header) << c.then;
    for (auto& [what, object] : watched) {
      EXPECT_EQ(object, nullptr) << what << " of the earlier message is still alive after " << c.then;
      // An object that is still alive would later write to a slot that is gone together with the
      // vector. Its watch is therefore removed before the case ends.
      if (object) g_object_remove_weak_pointer(object, reinterpret_cast<gpointer*>(&object));
    }
  }
}

// Many reactions wrap onto lines of their own: chips side by side sit 4 px apart whatever their
// widths, and every line starts under the first chip.
TEST(MessageRowWidget, ManyReactionsWrapIntoLinesThatPackTheirOwnChips) {
  REQUIRE_DISPLAY();
  ThemedWindow w;
  Room room("!r:x");
  MessageRow* row = showTopRow(w, 360, 300);
  std::vector<Reaction> reactions;
  // Short and long keys are mixed on purpose. With chips of equal width, a layout in fixed columns
  // would also pass the test for 4 px gaps.
  const char* keys[] = {"👍", "obrigado!", "🎉", "😂", "muito bom", "❤️", "ok", "🔥", "parabéns a todos", "👀", "✅", "🙏"};
  for (const char* key : keys) {
    // The count before the push is the index of the new reaction, so every one gets a sender and
    // an event of its own, from @u0:x with $r0 to @u11:x with $r11.
    const std::string n = std::to_string(reactions.size());
    reactions.push_back(Reaction(key, {{"@u" + n + ":x", "$r" + n}}));
  }
  Message msg("olá", "$m", MsgKind::text, "@ana:x", 1000, std::nullopt, {.reactions = reactions});
  row->bind(lookupAppLocalizations("pt"), {.room = &room, .message = &msg, .me = "@me:x", .header = true});
  settle();
  ASSERT_EQ(row->chips().size(), std::size(keys));
  int lines = 1;
  const int left = row->chips()[0]->get_allocation().get_x();
  for (size_t i = 1; i < row->chips().size(); ++i) {
    const Gtk::Allocation a = row->chips()[i - 1]->get_allocation(), b = row->chips()[i]->get_allocation();
    EXPECT_LE(b.get_x() + b.get_width(), row->get_allocation().get_x() + row->get_allocation().get_width()) << i;
    // A different y than the chip before means a new line. It has to start 4 px below the previous
    // chip and under the first one; otherwise the two chips are neighbours and the gap between
    // them is checked.
    if (b.get_y() != a.get_y()) {
      EXPECT_EQ(b.get_y(), a.get_y() + a.get_height() + 4) << i;
      EXPECT_EQ(b.get_x(), left) << i;
      ++lines;
    } else {
      EXPECT_EQ(b.get_x() - (a.get_x() + a.get_width()), 4) << i;
    }
  }
  // If all the chips fitted on one line, the checks for a new line would not have run and the test
  // would prove little.
  EXPECT_GE(lines, 2);
  screenshot(w.window, "message-row-many-reactions");
}

TEST(MessageRowWidget, HoverBarMenuAndReactionChips) {
  REQUIRE_DISPLAY();
  for (const char* lang : {"en", "pt"}) {
    const auto& texts = lookupAppLocalizations(lang);
    const bool en = std::string(lang) == "en";
    ThemedWindow w;
    Room room("!r:x");
    // Set before planRowActions reads the room below. The message is someone else's, and the
    // expected bar and menu offer deleting and pinning it.
    room.powerUsers.put("@me:x", 100);
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    auto* row = Gtk::manage(new MessageRow());
    // Leaves space above the row, so that the bar can float there. barInside() is expected to be
    // false further down for this reason.
    row->set_margin_top(80);
    box->pack_start(*row, Gtk::PACK_SHRINK);
    w.show(box, 700, 460);

    Message msg("olá a todos", "$m", MsgKind::text, "@ana:x", 1000, std::nullopt,
                {.reactions = {Reaction("👍", {{"@ana:x", "$r1"}, {"@me:x", "$r2"}}), Reaction("🎉", {{"@bo:x", "$r3"}})}});
    std::vector<std::string> reacted, calls;
    // Builds a callback that writes its name into calls. The list is captured by reference but the
    // name by value, because the parameter is gone by the time the callback runs.
    auto note = [&](const char* what) { return [&calls, what] { calls.push_back(what); }; };
    RowActions actions{.plan = planRowActions(msg, room, "@me:x"),
                       .onReply = note("reply"),
                       .onReact = [&](const std::string& k) { reacted.push_back(k); },
                       .onAddReaction = [&](Rect) { calls.push_back("add"); },
                       .onDelete = note("delete"),
                       .onOpenThread = note("thread"),
                       .onTogglePin = note("pin")};
    // The actions come by value, so each bind gets a copy it can move from. The message comes by
    // reference and its address goes into the props, so callers pass a variable that lives on and
    // not a temporary.
    auto bindAs = [&](const Message& m, RowActions a) {
      row->bind(texts, {.room = &room, .message = &m, .me = "@me:x", .header = true,
                        .quickEmojis = {"👍", "❤️", "😂"}, .actions = std::move(a)});
      settle();
    };
    bindAs(msg, actions);

    // The bar: quick reactions, add reaction, reply, thread, delete (not mine: no edit), more.
    hover(*row);
    settle();
    ASSERT_NE(row->hoverBar(), nullptr);
    EXPECT_FALSE(row->barInside()) << "the row stands 80 px below the top";
    screenshot(w.window, std::string("chat_row_hover_bar_") + lang);
    const auto tips = tooltipsBelow(*row->hoverBar());
    const std::vector<std::string> expected =
        en ? std::vector<std::string>{"React with 👍", "React with ❤️", "React with 😂", "Add reaction", "Reply",
                                      "Reply in thread", "Delete", "More"}
           : std::vector<std::string>{"Reagir com 👍", "Reagir com ❤️", "Reagir com 😂", "Adicionar reação",
                                      "Responder", "Responder em thread", "Apagar", "Mais"};
    EXPECT_EQ(tips, expected);
    // Indexes into the expected list serve both languages: 4 is the reply button and 1 the quick
    // reaction with the heart. The two clicks must end up in different lists, calls and reacted.
    click(*withTooltip(*row->hoverBar(), expected[4]));
    click(*withTooltip(*row->hoverBar(), expected[1]));
    EXPECT_EQ(calls, std::vector<std::string>{"reply"});
    EXPECT_EQ(reacted, std::vector<std::string>{"❤️"});
    // Moving onto the bar keeps it; leaving both hides it.
    unhover(*row);
    hover(*row->hoverBar());
    settle();
    // The condition is never true, so this simply lets the main loop run for 120 ms. A hide that
    // was started when the pointer left the row would have time to take effect if hovering the bar
    // did not stop it.
    waitFor([] { return false; }, 120);
    EXPECT_NE(row->hoverBar(), nullptr);
    unhover(*row->hoverBar());
    waitFor([&] { return row->hoverBar() == nullptr; }, 2000);
    EXPECT_EQ(row->hoverBar(), nullptr);

    // The chips: mine lit, the tooltip names the reactors, a tap toggles through onReact.
    ASSERT_EQ(row->chips().size(), 2u);
    EXPECT_TRUE(row->chips()[0]->selected());
    EXPECT_FALSE(row->chips()[1]->selected());
    EXPECT_EQ(row->chips()[0]->get_tooltip_text(), room.memberName("@ana:x") + (en ? " and you" : " e você"));
    click(*row->chips()[1]);
    EXPECT_EQ(reacted.back(), "🎉");

    // The menu at a right click: reactions header, then the entries in order.
    click(*row, 3);
    // The menu is looked for in the window's layer and not in the row, because it is an overlay on
    // top of the content.
    ASSERT_TRUE(waitFor([&] { return labelWithText(*w.layer, en ? "Copy message link" : "Copiar link da mensagem"); }));
    settle();
    const std::vector<std::string> entries =
        en ? std::vector<std::string>{"Add reaction", "Reply", "Reply in thread", "Pin", "Copy text", "Copy message link", "Delete"}
           : std::vector<std::string>{"Adicionar reação", "Responder", "Responder em thread", "Fixar", "Copiar texto",
                                      "Copiar link da mensagem", "Apagar"};
    for (const auto& entry : entries) EXPECT_NE(labelWithText(*w.layer, entry), nullptr) << entry;
    EXPECT_EQ(labelWithText(*w.layer, en ? "Edit" : "Editar"), nullptr) << "not my message";
    screenshot(w.window, std::string("chat_row_menu_") + lang);
    click(*labelWithText(*w.layer, en ? "Copy message link" : "Copiar link da mensagem"));
    settle();
    std::string copied;
    // The clipboard is asked repeatedly, since the copy may take a moment to arrive. The link is
    // made of the room's id and the message's event id.
    EXPECT_TRUE(waitFor([&] {
      copied = Gtk::Clipboard::get()->wait_for_text().raw();
      return copied == "tolvek://room/!r:x/$m";
    })) << copied;
    ASSERT_TRUE(waitFor([&] { return currentToast() != nullptr; }));
    EXPECT_NE(labelWithText(*currentToast(), en ? "Link copied" : "Link copiado"), nullptr);

    // A pending message: no bar, no menu, inert chips.
    Message pending("indo", "~t", MsgKind::text, "@me:x", 2000, "t",
                    {.pending = true, .reactions = {Reaction("👍", {{"@ana:x", "$r9"}})}});
    bindAs(pending, {.plan = planRowActions(pending, room, "@me:x"),
                     .onReact = [&](const std::string& k) { reacted.push_back(k); }});
    // The list already holds the reactions from the steps above, so the check is that it does not
    // grow. onReact is passed in, which means the chip is inert because the message is pending and
    // not for want of a callback.
    const size_t before = reacted.size();
    hover(*row);
    settle();
    EXPECT_EQ(row->hoverBar(), nullptr);
    click(*row->chips()[0]);
    EXPECT_EQ(reacted.size(), before);
    click(*row, 3);
    settle();
    EXPECT_EQ(labelWithText(*w.layer, en ? "Reply" : "Responder"), nullptr) << "no menu for a pending message";
    unhover(*row);
  }
}

// The window as active (the keyboard's) or not, as a window manager would tell it.
void setActive(Gtk::Window& window, bool active) {
  // The window must already be realised, because before that it has no GdkWindow to send the event
  // to.
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window.gobj()));
  GdkEvent* e = gdk_event_new(GDK_FOCUS_CHANGE);
  // As with the pointer motion above, freeing the event drops a reference to the window, so it is
  // given one of its own.
  e->focus_change.window = GDK_WINDOW(g_object_ref(w));
  e->focus_change.send_event = TRUE;
  e->focus_change.in = active;
  // Focus belongs to the keyboard, so the event names the seat's keyboard as its device and not
  // the pointer.
  gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_window_get_display(w))));
  gtk_main_do_event(e);
  gdk_event_free(e);
  settle();
}

// Counts over the server's whole log, so a test either clears the log first or compares with an
// earlier count. The method has to match exactly, while the path need only contain the part.
size_t requestsContaining(const fake::FakeHomeserver& hs, const std::string& method, const std::string& part) {
  size_t n = 0;
  for (const auto& r : hs.requests())
    if (r.method == method && r.path.find(part) != std::string::npos) ++n;
  return n;
}

// Looks through live rows only: a message that is loaded but out of reach has no widget and gives
// null. Rows that are not message rows are passed over by the cast.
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
  // Laying out inside the condition is needed, because the list makes the row for a new message
  // during layout. Waiting without it could miss a row that is due.
  ASSERT_TRUE(waitFor([&] {
    a.relayout();
    return rowWithText(*chat, "Hello from the chat view") != nullptr;
  }));
  EXPECT_EQ(chat->model().rows().back().message.body, "Hello from the chat view");
  // The message first shows as a local echo, and this waits until the server's event has taken its
  // place. The distance is checked again afterwards because that exchange must not shift the list.
  ASSERT_TRUE(waitFor([&] { return !a.client.room(roomId)->timeline.back().isLocal(); }));
  a.relayout();
  EXPECT_NEAR(chat->timeline().distanceFromBottom(), 0, 1);

  // While I read older messages, another account's message comes in: what I see stays still.
  chat->timeline().get_vadjustment()->set_value(chat->timeline().get_vadjustment()->get_value() - 150);
  a.relayout();
  std::string watched;
  for (const auto& key : chat->timeline().keys()) {
    auto offset = chat->timeline().screenOffsetOf(key);
    // The row must start at least 20 px below the top edge and within the first 200 px, so it is
    // plainly visible and has room to move either way if the list jumped.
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
  // Waits on the model and not on a row, because the new message lies below the visible part and
  // its row need not exist.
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
  ChatApp a(AppLocale::en, 1120, 990);  // the first 30 rows do not fill it with 200 px to spare
  const std::string other = a.world.friendIds.at(0);
  const std::string roomId = a.hs.createRoom(other, "Long talk");
  a.hs.setMembership(roomId, a.client.myUserId(), "join");
  for (int i = 0; i < 300; ++i) a.hs.sendText(roomId, other, "line " + std::to_string(i));
  ASSERT_TRUE(waitFor([&] {
    auto room = a.client.room(roomId);
    return room && !room->timeline.empty() && room->timeline.back().body == "line 299";
  }));
  // Makes sure that the first sync left part of the 300 messages on the server. Otherwise there
  // would be nothing to page in.
  ASSERT_TRUE(a.client.room(roomId)->hasMore);
  a.shell().nav().openRoom(roomId);
  a.relayout();
  ChatView* chat = a.chat();
  ASSERT_NE(chat, nullptr);
  // Both conditions are needed: enough height above could be reached while a page is still
  // loading, and loading also pauses between one page and the next.
  ASSERT_TRUE(waitFor([&] {
    a.relayout();
    return !chat->loadingOlder() && chat->timeline().distanceFromTop() >= 200;
  }));
  EXPECT_GE(chat->pagesLoaded(), 1);
  EXPECT_TRUE(a.client.room(roomId)->hasMore) << "it stopped because enough lay above, not because history ran out";
  const int pages = chat->pagesLoaded();
  a.relayout();
  // Another layout asks the view again whether it needs a page. Without the limit, every layout
  // would fetch more until the history ran out.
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
    // Two messages come while the window is inactive: the NEW line shows above them; before
    // them, four pictures in a row make one grid.
    chat->timeline().scrollToBottom();
    // The window is made active and the room read to the end, so the unread count starts from 0.
    // Going inactive after that keeps the new messages unread.
    setActive(a.window, true);
    chat->markAllRead();
    ASSERT_TRUE(waitFor([&] { return a.client.room(roomId)->unread == 0; }));
    setActive(a.window, false);
    std::optional<MediaRef> picture;
    for (const auto& id : a.world.textChannelIds)
      if (auto room = a.client.room(id))
        for (const auto& m : room->timeline)
          if (!picture && m.kind == MsgKind::image && m.media) picture = *m.media;
    ASSERT_TRUE(picture) << "the demo world shows pictures";
    for (int i = 0; i < 4; ++i)
      a.hs.sendEvent(roomId, a.otherMember(roomId), "m.room.message",
                     JsonObject{{"msgtype", "m.image"}, {"body", "foto-" + std::to_string(i) + ".png"},
                                {"url", picture->url},
                                {"info", JsonObject{{"mimetype", "image/png"}, {"w", picture->width.value_or(400)},
                                                    {"h", picture->height.value_or(300)}}}});
    a.hs.sendText(roomId, a.otherMember(roomId), lang == AppLocale::pt ? "Alguém viu o mapa novo?" : "Has anyone seen the new map?");
    a.hs.sendText(roomId, a.otherMember(roomId), lang == AppLocale::pt ? "Está no canal de arquivos" : "It is in the files channel");
    ASSERT_TRUE(waitFor([&] {
      settle();
      // Four pictures and two texts make six. Waiting for all of them keeps the positions counted
      // from the end below correct.
      return a.client.room(roomId)->unread >= 6;
    }));
    setActive(a.window, true);
    ASSERT_TRUE(waitFor([&] {
      a.relayout();
      return chat->marker().id().has_value() && chat->rowFor(*chat->marker().id()) != nullptr;
    }));
    EXPECT_TRUE(chat->rowFor(*chat->marker().id())->showsNewLine());
    // The two texts are the last two items, so the pictures are third from the end. Items are not
    // messages: four rows of the model share this one.
    const auto& grid = chat->items().at(chat->items().size() - 3);
    EXPECT_EQ(grid.rows.size(), 4u) << "the four pictures are one item";
    a.hs.setTyping(roomId, a.otherMember(roomId), true);
    ASSERT_TRUE(waitFor([&] {
      settle();
      return !chat->typing().names().empty();
    }));
    a.relayout();
    // Some row shows its author line.
    bool header = false;
    // Any live row with a header is enough. Which one it is depends on the demo data and on where
    // the list stands.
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

namespace tolvek {
namespace {

// A room with count messages from a friend, joined by the demo account; their event ids.
std::vector<std::string> talkRoom(ChatApp& a, std::string& roomId, int count, const std::string& name) {
  // The friend both creates the room and writes in it, so the messages count as unread for the
  // demo account. roomId is an output: it is set before the first message is sent.
  const std::string other = a.world.friendIds.at(0);
  roomId = a.hs.createRoom(other, name);
  a.hs.setMembership(roomId, a.client.myUserId(), "join");
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) ids.push_back(a.hs.sendText(roomId, other, "line " + std::to_string(i)));
  // The last text tells when everything has been synced. count must be at least 1, since with 0
  // this would wait for a "line -1" that nobody sends.
  const std::string last = "line " + std::to_string(count - 1);
  // The EXPECT form is used because the ASSERT form returns without a value and does not compile
  // in a function that returns the ids.
  EXPECT_TRUE(waitFor([&] {
    auto room = a.client.room(roomId);
    return room && !room->timeline.empty() && room->timeline.back().body == last;
  }));
  return ids;
}

ChatView* openRoom(ChatApp& a, const std::string& roomId) {
  a.shell().nav().openRoom(roomId);
  a.relayout();
  ChatView* chat = a.chat();
  // Null tells the caller that the room did not open. After that, the wait lets the paging that
  // fills the view come to rest, so a test starts from a steady list.
  if (!chat || chat->roomId() != roomId) return nullptr;
  waitFor([&] {
    a.relayout();
    return !chat->loadingOlder();
  });
  return chat;
}

TEST(ChatView, ReadMarkersAndTheUnreadBar) {
  REQUIRE_DISPLAY();
  ChatApp a(AppLocale::pt);
  std::string roomId;
  talkRoom(a, roomId, 120, "Unread talk");
  ASSERT_TRUE(waitFor([&] { return a.client.room(roomId)->unread >= 120; }));
  // Made inactive before the room opens. An active window at the bottom would mark the messages
  // read at once, and there would be no NEW line to test.
  setActive(a.window, false);
  // The read marker requests are compared as totals from here on: 0 now, 1 after "Mark as read", 2
  // after the message seen live and 3 after coming back to the bottom.
  a.hs.clearRequests();
  ChatView* chat = openRoom(a, roomId);
  ASSERT_NE(chat, nullptr);
  ASSERT_TRUE(waitFor([&] {
    a.relayout();
    return chat->marker().id().has_value();
  }));
  EXPECT_EQ(requestsContaining(a.hs, "POST", "/read_markers"), 0u) << "an inactive window marks nothing read";

  // The NEW line lies far above: the bar counts what the server said was unread.
  ASSERT_TRUE(waitFor([&] {
    a.relayout();
    return chat->unreadBarShown();
  }));
  // rfind with position 0 asks whether the text starts with this. What follows is the time of the
  // oldest unread message, which differs from run to run.
  EXPECT_EQ(chat->unreadBar().text().rfind("120 novas mensagens desde ", 0), 0u) << chat->unreadBar().text();
  screenshot(a.window, "chat_unread_bar_pt");

  // A tap on the bar scrolls until the line is in view; the bar goes.
  click(chat->unreadBar().jumpTile());
  // The item that carries the line is looked up afresh in every round, since the items may change
  // while the list scrolls and pages.
  ASSERT_TRUE(waitFor([&] {
    a.relayout();
    std::string key;
    for (const auto& item : chat->items())
      if (item.marker) key = item.key;
    const auto top = chat->timeline().screenOffsetOf(key);
    return top && *top > 0 && *top < chat->timeline().get_vadjustment()->get_page_size() &&
           !chat->unreadBarShown();
  })) << "the line came into view";
  const auto* lineRow = chat->rowFor(*chat->marker().id());
  std::string lineKey;
  for (const auto& item : chat->items())
    if (item.marker) lineKey = item.key;
  const auto offset = chat->timeline().screenOffsetOf(lineKey);
  ASSERT_TRUE(offset);
  const double page = chat->timeline().get_vadjustment()->get_page_size();
  EXPECT_GT(*offset, 0);
  EXPECT_LT(*offset, page) << "the line is inside the viewport";
  EXPECT_NE(lineRow, nullptr);
  screenshot(a.window, "chat_new_line_pt");

  // Back at the bottom the bar shows again; "Mark as read" takes line and bar away at once.
  chat->timeline().scrollToBottom();
  ASSERT_TRUE(waitFor([&] {
    a.relayout();
    return chat->unreadBarShown();
  }));
  click(chat->unreadBar().markReadTile());
  a.relayout();
  EXPECT_FALSE(chat->unreadBarShown());
  EXPECT_FALSE(chat->marker().id());
  ASSERT_TRUE(waitFor([&] { return requestsContaining(a.hs, "POST", "/read_markers") == 1; }));

  // Active and at the bottom: a new message is read at once; scrolled up it is not, until the
  // list comes back to the bottom.
  setActive(a.window, true);
  a.hs.sendText(roomId, a.world.friendIds.at(0), "while watching");
  ASSERT_TRUE(waitFor([&] { return requestsContaining(a.hs, "POST", "/read_markers") == 2; }));
  auto adj = chat->timeline().get_vadjustment();
  chat->timeline().scrollToOffset(adj->get_value() - 300);
  a.relayout();
  ASSERT_GT(chat->timeline().distanceFromBottom(), 48);
  a.hs.sendText(roomId, a.world.friendIds.at(0), "while reading history");
  // The new message is below the visible part, so the model tells of its arrival. The count below
  // must then still be 2, because the end of the list is out of view.
  ASSERT_TRUE(waitFor([&] {
    settle();
    return chat->model().rows().back().message.body == "while reading history";
  }));
  a.relayout();
  EXPECT_EQ(requestsContaining(a.hs, "POST", "/read_markers"), 2u);
  chat->timeline().scrollToBottom();
  ASSERT_TRUE(waitFor([&] {
    a.relayout();
    return requestsContaining(a.hs, "POST", "/read_markers") == 3;
  }));

  // A room already read sends nothing more when it changes.
  a.hs.setTyping(roomId, a.world.friendIds.at(0), true);
  // Somebody typing changes the room without adding a message. The view updates, but as its newest
  // message is already marked read, the count has to stay at 3.
  ASSERT_TRUE(waitFor([&] {
    settle();
    return !chat->typing().names().empty();
  }));
  a.relayout();
  EXPECT_EQ(requestsContaining(a.hs, "POST", "/read_markers"), 3u);
}

TEST(ChatView, JumpsToAMessageFlashesItAndGivesUpOnTooOldOnes) {
  REQUIRE_DISPLAY();
  ChatApp a(AppLocale::en);
  std::string roomId;
  const auto ids = talkRoom(a, roomId, 1000, "Long history");
  ChatView* chat = openRoom(a, roomId);
  ASSERT_NE(chat, nullptr);

  // A page or two back: paged in, flashed and centred.
  const std::string target = ids.at(950);
  chat->jumpToMessage(target);
  ASSERT_TRUE(waitFor([&] {
    a.relayout();
    return chat->flashId() == target && !chat->jumping();
  }));
  const auto started = std::chrono::steady_clock::now();
  a.relayout();
  MessageRow* row = chat->rowFor(target);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->highlighted());
  std::string key;
  for (const auto& item : chat->items())
    if (item.highlight) key = item.key;
  ASSERT_TRUE(chat->timeline().screenOffsetOf(key));
  const double page = chat->timeline().get_vadjustment()->get_page_size();
  // Compares the middle of the row with the middle of the viewport. The tolerance of 60 px allows
  // for the parts of an item that are not the message itself.
  EXPECT_NEAR(*chat->timeline().screenOffsetOf(key) + row->get_allocated_height() / 2.0, page / 2, 60)
      << "centred in the viewport";
  screenshot(a.window, "chat_jump_flash_en");

  // Asked again during the flash, the flash starts anew; it ends 2500 ms after its start.
  waitFor([] { return false; }, 1000);
  chat->jumpToMessage(target);
  const auto restarted = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitFor([&] { return !chat->jumping(); }));
  EXPECT_EQ(chat->flashId(), target);
  ASSERT_TRUE(waitFor([&] { return !chat->flashId(); }, 6000));
  const auto lasted = std::chrono::steady_clock::now() - restarted;
  // The flash lasts 2500 ms, and 100 ms are allowed for the time between the jump call and the
  // clock being read.
  EXPECT_GE(lasted, std::chrono::milliseconds(2400));
  // The pause of 1000 ms plus at least 2400 ms gives 3400. Had the second jump not restarted it,
  // the flash would have ended about 2500 ms after the first start.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3400)) << "it was restarted";
  a.relayout();
  EXPECT_FALSE(chat->rowFor(target)->highlighted());

  // Out of reach of 15 pages (600 messages; under 200 are loaded): the toast, then the context.
  std::string context;
  chat->onOldMessage = [&](const std::string& id) { context = id; };
  // Opening the room and the first jump have already fetched pages, so the limit is checked on the
  // difference.
  const size_t pagesBefore = requestsContaining(a.hs, "GET", "/messages");
  chat->jumpToMessage(ids.at(0));
  chat->jumpToMessage(ids.at(1));  // dropped while the first one runs
  ASSERT_TRUE(waitFor([&] {
    settle();
    return !context.empty();
  }, 60000));
  EXPECT_EQ(context, ids.at(0));
  // Exactly 15 requests also shows that the second jump was dropped: had it run too, it would have
  // fetched pages of its own.
  EXPECT_EQ(requestsContaining(a.hs, "GET", "/messages") - pagesBefore, 15u);
  ASSERT_NE(currentToast(), nullptr);
  EXPECT_NE(labelWithText(*currentToast(), "Old message: showing the conversation around it."), nullptr);
  // Giving up leaves the room's own timeline without the old message. Its id goes to onOldMessage,
  // where the conversation around it can be shown separately.
  EXPECT_EQ(a.client.room(roomId)->findMessage(ids.at(0)), nullptr);
}

TEST(ChatView, AReactionClickReachesTheServerAndTheChipUpdates) {
  REQUIRE_DISPLAY();
  ChatApp a(AppLocale::en);
  std::string roomId;
  const auto ids = talkRoom(a, roomId, 3, "Reactions");
  // The friend's reaction makes the chip before the demo account has reacted, so it starts
  // unselected with a count of 1. The click then has to add a reaction and not take one away.
  a.hs.sendEvent(roomId, a.world.friendIds.at(0), "m.reaction",
                 JsonObject{{"m.relates_to", JsonObject{{"rel_type", "m.annotation"}, {"event_id", ids.at(2)},
                                                        {"key", "🎉"}}}});
  ASSERT_TRUE(waitFor([&] { return !a.client.room(roomId)->findMessage(ids.at(2))->reactions.empty(); }));
  setActive(a.window, true);
  ChatView* chat = openRoom(a, roomId);
  ASSERT_NE(chat, nullptr);
  MessageRow* row = chat->rowFor(ids.at(2));
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->chips().size(), 1u);
  EXPECT_FALSE(row->chips()[0]->selected());
  a.hs.clearRequests();
  click(*row->chips()[0]);
  ASSERT_TRUE(waitFor([&] { return requestsContaining(a.hs, "PUT", "/send/m.reaction/") == 1; }));
  for (const auto& r : a.hs.requests())
    if (r.method == "PUT" && r.path.find("/send/m.reaction/") != std::string::npos) {
      EXPECT_EQ(std::string(r.json().at("m.relates_to").at("key").as_string()), "🎉");
    }
  // The row is fetched anew in every round, because an update may bind the message to another
  // widget. Pointers to rows and chips from before the click must not be relied on here.
  ASSERT_TRUE(waitFor([&] {
    a.relayout();
    MessageRow* now = chat->rowFor(ids.at(2));
    return now && now->chips().size() == 1 && now->chips()[0]->selected();
  }));
  row = chat->rowFor(ids.at(2));
  EXPECT_NE(row->chips()[0]->get_tooltip_text().find("you"), std::string::npos);
  // The label has to read exactly "2": the friend's reaction and mine, counted once each. Counting
  // the local echo as well as the server's event would give 3.
  EXPECT_NE(labelWithText(*row->chips()[0], "2"), nullptr) << "the count went up";
}

}  // namespace
}  // namespace tolvek
