// The composer in a window against the fake homeserver, driven with real key and pointer events:
// mentions picked by keyboard and pointer, sending, editing with Up, cancelling with Escape,
// drafts across rooms, the emoji picker, and screenshots of its states in both languages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>
#include <string>

#include "base/text.h"
#include "call/call_controller.h"
#include "call/ringer.h"
#include "core/client/tolvek_client.h"
#include "core/diagnostics/diagnostics.h"
#include "core/diagnostics/telemetry.h"
#include "l10n/l10n_choice.h"
#include "support/signed_in_fixture.h"
#include "ui/components/avatar.h"
#include "ui/components/growing_scroller.h"
#include "ui/components/scope.h"
#include "ui/composer/composer_view.h"
#include "update/update_controller.h"
#include "ui_test_util.h"
#include "widget_driver.h"

namespace tolvek {
namespace {

using testing::pumpUntil;
using testing::SignedInFixture;

#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

struct ComposerWindow {
  SignedInFixture& f;
  CallController call;
  Ringer ringer;
  UpdateController updater;
  Telemetry telemetry;
  Diagnostics diagnostics;
  Scope scope;
  uitest::ThemedWindow win;
  Gtk::Box* page = nullptr;
  ComposerView* view = nullptr;

  explicit ComposerWindow(SignedInFixture& fixture)
      : f(fixture),
        call(*f.client),
        ringer(*f.client, call),
        diagnostics(f.h.data.path(), nullptr, &telemetry),
        scope{*f.client, call, ringer, updater, diagnostics} {
    page = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    page->get_style_context()->add_class("chat-page");
    auto* filler = Gtk::manage(new Gtk::Label);
    page->pack_start(*filler, Gtk::PACK_EXPAND_WIDGET);
    open(f.lobby);
    win.show(page, 760, 420);
    focus();
  }
  ~ComposerWindow() { close(); }
  // A composer for another room, as the chat view builds one per room.
  void open(const std::string& roomId, ComposerHost host = {}) {
    close();
    view = Gtk::manage(new ComposerView(f.client->room(roomId), *f.client, scope, std::move(host)));
    page->pack_end(*view, Gtk::PACK_SHRINK);
    view->show();
    uitest::settle();
  }
  void close() {
    if (!view) return;
    page->remove(*view);
    delete view;
    view = nullptr;
  }
  void focus() {
    win.activate();
    view->field().grab_focus();
    uitest::settle();
  }
  void type(const std::string& text) {
    for (char32_t cp : codePoints(text)) {
      const guint keyval = cp == U' ' ? GDK_KEY_space : gdk_unicode_to_keyval(cp);
      ASSERT_TRUE(win.key(view->field(), keyval)) << "no key for " << static_cast<uint32_t>(cp);
      uitest::settle(); 
    }
  }
  void key(guint keyval, GdkModifierType mods = GdkModifierType(0)) {
    ASSERT_TRUE(win.key(view->field(), keyval, mods));
    uitest::settle();
  }
  std::string bufferText() {
    auto b = view->field().get_buffer();
    return b->get_slice(b->begin(), b->end(), true);
  }
  int pillsShown() {
    int n = 0;
    auto b = view->field().get_buffer();
    for (auto it = b->begin(); !it.is_end(); it.forward_char())
      if (auto anchor = it.get_child_anchor())
        for (Gtk::Widget* w : anchor->get_widgets())
          if (w->get_mapped()) ++n;
    return n;
  }
  void shot(const std::string& name) {
    uitest::settle();
    uitest::screenshot(win.window, name);
  }
};

const UserAvatar* avatarIn(Gtk::Widget& widget) {
  if (auto* avatar = dynamic_cast<UserAvatar*>(&widget)) return avatar;
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (Gtk::Widget* child : container->get_children())
      if (const UserAvatar* found = avatarIn(*child)) return found;
  }
  return nullptr;
}

struct ComposerViewTest : ::testing::Test {
  std::unique_ptr<SignedInFixture> f;
  void SetUp() override {
    L10n::choice = AppLocale::en;
    f = std::make_unique<SignedInFixture>([](SignedInFixture& s) {
      s.h.hs.addAccount("carol", "pw", "Carol Reis");
      s.h.hs.setMembership(s.lobby, "@carol:tolvek.test", "join");
    });
    f->caughtUp();
  }
  void TearDown() override { L10n::choice = AppLocale::system; }
};

TEST_F(ComposerViewTest, TypedMentionPickedByKeyboardGoesOutWithMentionsAndFormattedBody) {
  REQUIRE_DISPLAY();
  ComposerWindow w(*f);
  w.type("hi @");
  ASSERT_TRUE(uitest::waitFor([&] { return !w.view->suggestionRows().empty(); }));
  ASSERT_GE(w.view->state().mentionCandidates().size(), 2u);
  w.type("c");
  ASSERT_TRUE(uitest::waitFor([&] { return w.view->suggestionRows().size() == 1; }));
  w.key(GDK_KEY_Down);  // wraps around a list of one
  EXPECT_EQ(w.view->state().mentionIndex(), 0u);
  w.key(GDK_KEY_Return);
  ASSERT_TRUE(uitest::waitFor([&] { return w.pillsShown() == 1; }));
  EXPECT_TRUE(w.view->suggestionRows().empty());
  w.type("look: **bold**");
  EXPECT_EQ(w.view->state().input().literalText(), "hi @carol look: **bold**");
  EXPECT_EQ(w.bufferText(), std::string("hi ") + std::string(kMentionMarker) + " look: **bold**");

  w.key(GDK_KEY_Return);
  pumpUntil([&] { return f->sends().size() == 1; });
  ASSERT_EQ(f->sends().size(), 1u);
  const Json body = parseJson(f->sends()[0].body);
  const JsonObject& o = body.as_object();
  EXPECT_EQ(std::string(o.at("body").as_string()), "hi @carol look: **bold**");
  EXPECT_NE(std::string(o.at("formatted_body").as_string()).find("<strong>bold</strong>"), std::string::npos);
  const auto& ids = o.at("m.mentions").as_object().at("user_ids").as_array();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(std::string(ids[0].as_string()), "@carol:tolvek.test");
  EXPECT_EQ(w.bufferText(), "");
  EXPECT_EQ(w.pillsShown(), 0);
}

TEST_F(ComposerViewTest, MentionPickedWithThePointer) {
  REQUIRE_DISPLAY();
  ComposerWindow w(*f);
  w.type("@");
  ASSERT_TRUE(uitest::waitFor([&] { return w.view->suggestionRows().size() >= 2; }));
  const auto candidates = w.view->state().mentionCandidates();
  // A member's row leads with that member's avatar; "@all" and "@here" with a glyph.
  for (size_t i = 0; i < candidates.size(); ++i) {
    const UserAvatar* avatar = avatarIn(*w.view->suggestionRows()[i]);
    if (candidates[i].kind == MentionKind::user) {
      ASSERT_TRUE(avatar) << candidates[i].ref().text;
      EXPECT_EQ(avatar->userOptions().userId, candidates[i].ref().userId);
      EXPECT_EQ(avatar->userOptions().size, 24);
    } else {
      EXPECT_FALSE(avatar) << candidates[i].ref().text;
    }
  }
  Gtk::Widget* second = w.view->suggestionRows()[1];
  uitest::hover(*second);
  uitest::settle();
  EXPECT_EQ(w.view->state().mentionIndex(), 1u);
  uitest::click(*w.view->suggestionRows()[1]);
  ASSERT_TRUE(uitest::waitFor([&] { return w.pillsShown() == 1; }));
  EXPECT_EQ(w.view->state().input().literalText(), candidates[1].ref().text + " ");
  // The caret sits after the blank: typing goes on after the pill.
  w.type("ok");
  EXPECT_EQ(w.view->state().input().literalText(), candidates[1].ref().text + " ok");
}

TEST_F(ComposerViewTest, UpEditsTheNewestOwnMessageAndEscapeCancels) {
  REQUIRE_DISPLAY();
  const std::string older = f->h.hs.sendText(f->lobby, f->alice, "older words");
  const std::string newest = f->h.hs.sendText(f->lobby, f->alice, "newest words");
  f->h.hs.sendText(f->lobby, f->bob, "bob talks last");
  f->caughtUp();
  (void)older;
  ComposerWindow w(*f);
  w.key(GDK_KEY_Up);
  ASSERT_EQ(w.view->state().editing(), newest);
  EXPECT_EQ(w.bufferText(), "newest words");
  w.type(" (fixed)");
  w.key(GDK_KEY_Return);
  pumpUntil([&] { return f->sends().size() == 1; });
  const Json body = parseJson(f->sends()[0].body);
  EXPECT_EQ(std::string(body.as_object().at("m.new_content").as_object().at("body").as_string()),
            "newest words (fixed)");
  EXPECT_FALSE(w.view->state().editing());

  // Up again, then Escape: the edit ends with an empty field.
  w.key(GDK_KEY_Up);
  ASSERT_TRUE(w.view->state().editing());
  w.key(GDK_KEY_Escape);
  EXPECT_FALSE(w.view->state().editing());
  EXPECT_EQ(w.bufferText(), "");
  // With text in the field, Up moves the caret and edits nothing.
  w.type("x");
  w.key(GDK_KEY_Up);
  EXPECT_FALSE(w.view->state().editing());
}

TEST_F(ComposerViewTest, DraftSurvivesSwitchingRooms) {
  REQUIRE_DISPLAY();
  const std::string other = f->h.hs.createRoom(f->alice, "Other");
  f->caughtUp();
  f->waitRoom(other);
  ComposerWindow w(*f);
  w.type("half a thought @bob ");
  ASSERT_EQ(w.pillsShown(), 1);
  w.open(other);
  w.focus();
  EXPECT_EQ(w.bufferText(), "");
  w.type("elsewhere");
  w.open(f->lobby);
  EXPECT_EQ(w.view->state().input().literalText(), "half a thought @bob ");
  EXPECT_EQ(w.pillsShown(), 1);
  w.open(other);
  EXPECT_EQ(w.bufferText(), "elsewhere");
  pumpUntil([&] { return f->client->store.getString("draft:" + f->lobby).has_value(); });
  EXPECT_EQ(f->client->store.getString("draft:" + f->lobby), "half a thought @bob ");
}

TEST_F(ComposerViewTest, BackspaceUndoAndRedoKeepPills) {
  REQUIRE_DISPLAY();
  ComposerWindow w(*f);
  w.type("to @bob and @carol ok");
  ASSERT_EQ(w.view->state().input().refs().size(), 2u);
  // Caret right after the second pill's blank: two Backspaces take the blank and the pill.
  auto b = w.view->field().get_buffer();
  b->place_cursor(b->get_iter_at_offset(11));
  uitest::settle();
  w.key(GDK_KEY_BackSpace);
  w.key(GDK_KEY_BackSpace);
  ASSERT_EQ(w.view->state().input().refs().size(), 1u);
  EXPECT_EQ(w.view->state().input().literalText(), "to @bob and ok");
  w.key(GDK_KEY_z, GDK_CONTROL_MASK);
  w.key(GDK_KEY_z, GDK_CONTROL_MASK);
  ASSERT_TRUE(uitest::waitFor([&] { return w.pillsShown() == 2; }));
  EXPECT_EQ(w.view->state().input().literalText(), "to @bob and @carol ok");
  w.key(GDK_KEY_z, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  EXPECT_EQ(w.view->state().input().refs().size(), 2u);

  // Ctrl+A then Ctrl+C copies the handles.
  b->select_range(b->begin(), b->end());
  uitest::settle();
  w.key(GDK_KEY_c, GDK_CONTROL_MASK);
  // The display's clipboard may still hold an earlier test's text: wait for ours.
  const std::string expected = w.view->state().input().literalText();
  std::string copied;
  EXPECT_TRUE(uitest::waitFor([&] {
    copied = Gtk::Clipboard::get()->wait_for_text().raw();
    return copied == expected;
  }));
  EXPECT_EQ(copied, expected);
}

TEST_F(ComposerViewTest, PasteAndInputMethodCommitsMakePillsAndDropMarkers) {
  REQUIRE_DISPLAY();
  ComposerWindow w(*f);
  // An input method commits whole strings, accents included.
  g_signal_emit_by_name(w.view->field().gobj(), "insert-at-cursor", "ol\u00e1 @bob, a\u00e7\u00e3o ");
  uitest::settle();
  EXPECT_EQ(w.view->state().input().literalText(), "ol\u00e1 @bob, a\u00e7\u00e3o ");
  EXPECT_EQ(w.view->state().input().refs().size(), 1u);
  // A paste with a stray marker: the marker goes, the handle at its end becomes a pill too.
  Gtk::Clipboard::get()->set_text(std::string("from \uFFFC@carol"));
  uitest::settle();
  w.key(GDK_KEY_v, GDK_CONTROL_MASK);
  ASSERT_TRUE(uitest::waitFor([&] { return w.view->state().input().refs().size() == 2; }));
  EXPECT_EQ(w.view->state().input().literalText(), "ol\u00e1 @bob, a\u00e7\u00e3o from @carol");
  ASSERT_TRUE(uitest::waitFor([&] { return w.pillsShown() == 2; }));
  // Cut takes the selected pill with its ref.
  auto b = w.view->field().get_buffer();
  b->select_range(b->get_iter_at_offset(4), b->get_iter_at_offset(5));
  uitest::settle();
  w.key(GDK_KEY_x, GDK_CONTROL_MASK);
  EXPECT_EQ(w.view->state().input().refs().size(), 1u);
  EXPECT_EQ(w.view->state().input().literalText(), "ol\u00e1 , a\u00e7\u00e3o from @carol");
}

TEST_F(ComposerViewTest, EmojiButtonInsertsThePick) {
  REQUIRE_DISPLAY();
  ComposerWindow w(*f);
  w.type("nice");
  uitest::click(w.view->emojiButton());
  Gtk::Widget* picker = nullptr;
  ASSERT_TRUE(uitest::waitFor([&] { return (picker = uitest::findByName(*w.win.layer, "emoji-picker")) != nullptr; }));
  auto* search = dynamic_cast<Gtk::Entry*>(uitest::findByName(*picker, "emoji-search"));
  ASSERT_NE(search, nullptr);
  search->set_text("smile");
  uitest::settle();
  w.win.key(*search, GDK_KEY_Return);
  ASSERT_TRUE(uitest::waitFor([&] { return !uitest::findByName(*w.win.layer, "emoji-picker"); }));
  const std::string text = w.view->state().input().literalText();
  EXPECT_TRUE(startsWith(text, "nice")) << text;
  EXPECT_TRUE(endsWith(text, " ")) << text;
  EXPECT_GT(codePoints(text).size(), 5u) << text;
}

TEST_F(ComposerViewTest, TypingAnywhereGoesToTheComposerButShortcutsAndFieldsKeepTheirKeys) {
  REQUIRE_DISPLAY();
  ComposerWindow w(*f);
  auto* button = Gtk::manage(new Gtk::Button("Other"));
  auto* entry = Gtk::manage(new Gtk::Entry);
  w.page->pack_start(*button, Gtk::PACK_SHRINK);
  w.page->pack_start(*entry, Gtk::PACK_SHRINK);
  w.page->show_all();
  uitest::settle();
  button->grab_focus();
  uitest::settle();
  ASSERT_TRUE(button->has_focus());
  ASSERT_TRUE(w.win.key(*button, GDK_KEY_H, GDK_SHIFT_MASK));
  uitest::settle();
  EXPECT_EQ(w.view->state().input().literalText(), "H");
  EXPECT_TRUE(w.view->field().has_focus());
  w.type("i");
  EXPECT_EQ(w.view->state().input().literalText(), "Hi");

  // An Alt Gr character is typed; Ctrl+K (search) and Ctrl+letters are not.
  button->grab_focus();
  uitest::settle();
  ASSERT_TRUE(w.win.key(*button, GDK_KEY_e, GdkModifierType(GDK_MOD5_MASK | GDK_CONTROL_MASK)));
  uitest::settle();
  EXPECT_EQ(w.view->state().input().literalText(), "Hie");
  button->grab_focus();
  uitest::settle();
  ASSERT_TRUE(w.win.key(*button, GDK_KEY_k, GDK_CONTROL_MASK));
  uitest::settle();
  EXPECT_EQ(w.view->state().input().literalText(), "Hie");
  EXPECT_TRUE(button->has_focus());

  // Another text field keeps what is typed into it.
  entry->grab_focus();
  uitest::settle();
  ASSERT_TRUE(w.win.key(*entry, GDK_KEY_x));
  uitest::settle();
  EXPECT_EQ(entry->get_text(), "x");
  EXPECT_EQ(w.view->state().input().literalText(), "Hie");

  // While the field is off screen (the voice bar stands in its place) nothing is typed into it.
  w.view->field().hide();
  button->grab_focus();
  uitest::settle();
  w.win.key(*button, GDK_KEY_z);
  uitest::settle();
  EXPECT_EQ(w.view->state().input().literalText(), "Hie");
  w.view->field().show();
}

// A key press in a long text with many pills: the composer's own work per key stays small. The
// whole dispatch (GTK laying out the 3000-character paragraph included) is measured and printed.
TEST_F(ComposerViewTest, KeyPressInALongTextWithTwentyPills) {
  REQUIRE_DISPLAY();
  ComposerWindow w(*f);
  std::string text;
  for (int i = 0; i < 20; ++i) text += (i % 2 ? "@bob " : "@carol ") + std::string(140, 'w') + " ";
  while (codePoints(text).size() < 3000) text += "z";
  w.view->state().input().setLiteral(text);
  uitest::settle();
  ASSERT_EQ(w.view->state().input().refs().size(), 20u);
  ASSERT_EQ(w.pillsShown(), 20);
  auto median = [](std::vector<int64_t> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::vector<int64_t> dispatch;
  for (int i = 0; i < 30; ++i) {
    w.win.activate();
    const int64_t start = g_get_monotonic_time();
    ASSERT_TRUE(uitest::sendKey(w.view->field(), GDK_KEY_a));
    dispatch.push_back(g_get_monotonic_time() - start);
    uitest::settle();
  }
  EXPECT_EQ(w.view->state().input().refs().size(), 20u);
  EXPECT_EQ(w.pillsShown(), 20);
  std::printf("key press in 3000 characters with 20 pills: whole dispatch (GTK's layout included) median %lld us\n",
              static_cast<long long>(median(dispatch)));
  // The composer's own work is measured without a display beside its state; this is a last guard.
  EXPECT_LT(median(dispatch), 500000);
}

// The field grows line by line exactly as a scrolled window that propagates its child's natural
// height up to eight lines would (a twin text view in one beside it is the measure), and once the
// text outgrows the cap it scrolls in a scrolled window of its own, keeping the focus, the text,
// the cursor in view and the keys.
TEST_F(ComposerViewTest, TheFieldGrowsLikeAScrolledWindowUpToEightLinesThenScrolls) {
  REQUIRE_DISPLAY();
  ComposerWindow w(*f);
  GrowingScroller& holder = w.view->fieldScroller();
  Gtk::TextView& field = w.view->field();
  Gtk::ScrolledWindow twin;
  Gtk::TextView twinField;
  twinField.set_name("composer-field");
  twinField.set_wrap_mode(field.get_wrap_mode());
  twinField.set_top_margin(field.get_top_margin());
  twinField.set_bottom_margin(field.get_bottom_margin());
  twin.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  twin.set_propagate_natural_height(true);
  twin.set_max_content_height(holder.cap());
  twin.add(twinField);
  twin.set_halign(Gtk::ALIGN_START);
  twin.set_size_request(field.get_allocated_width(), -1);
  w.page->pack_start(twin, Gtk::PACK_SHRINK);
  twin.show_all();
  // Every height the holder is given, the frames between the settled states included.
  int tallest = 0;
  holder.signal_size_allocate().connect([&](Gtk::Allocation& a) { tallest = std::max(tallest, a.get_height()); });
  uitest::settle();
  std::string text;
  for (int line = 1; line <= 12; ++line) {
    SCOPED_TRACE("line " + std::to_string(line));
    if (line > 1) w.key(GDK_KEY_Return, GDK_SHIFT_MASK);
    w.type("line " + std::to_string(line));
    text += (line > 1 ? "\n" : "") + ("line " + std::to_string(line));
    twinField.get_buffer()->set_text(text);
    uitest::settle();
    EXPECT_EQ(holder.get_allocated_height(), twin.get_allocated_height());
    EXPECT_LE(tallest, holder.cap());
    auto twinAdj = twin.get_vadjustment();
    const bool twinScrolls = twinAdj->get_upper() > twinAdj->get_page_size() + 0.5;
    EXPECT_EQ(holder.scroller() != nullptr, twinScrolls);
    // The move into the scrolled window keeps the focus (checked before a key could bring it back).
    EXPECT_TRUE(field.has_focus());
  }
  ASSERT_NE(holder.scroller(), nullptr);
  EXPECT_EQ(field.get_parent(), holder.scroller());
  EXPECT_EQ(w.bufferText(), text);
  // The cursor, at the end, is in view: the field has scrolled down to it.
  auto vadj = holder.scroller()->get_vadjustment();
  EXPECT_GT(vadj->get_value(), 0);
  Gdk::Rectangle cursor;
  field.get_iter_location(field.get_buffer()->end(), cursor);
  EXPECT_GE(cursor.get_y(), int(vadj->get_value()));
  EXPECT_LE(cursor.get_y() + cursor.get_height(), int(vadj->get_value() + vadj->get_page_size()) + 1);
  // The keys still reach the field where it lives now.
  w.type("!");
  EXPECT_EQ(w.bufferText(), text + "!");
}

// The composer's states in both languages, for the eye.
TEST_F(ComposerViewTest, Screens) {
  REQUIRE_DISPLAY();
  for (AppLocale locale : {AppLocale::pt, AppLocale::en}) {
    L10n::choice = locale;
    const bool pt = locale == AppLocale::pt;
    const std::string lang = pt ? "pt" : "en";
    const std::string bobs = f->h.hs.sendText(
        f->lobby, f->bob, pt ? "Alguém revisa as notas da versão antes das cinco?"
                             : "Can someone review the release notes before five?");
    const std::string mine = f->h.hs.sendText(f->lobby, f->alice, pt ? "Vejo depois do almoço" : "I will look after lunch");
    f->caughtUp();
    ComposerWindow w(*f);
    w.shot("composer-empty-" + lang);
    w.type(pt ? "valeu @bob " : "thanks @bob ");
    w.type(pt ? "e @carol, as **notas** ficaram boas" : "and @carol, the **notes** look good");
    ASSERT_EQ(w.pillsShown(), 2);
    w.shot("composer-pills-" + lang);
    w.type(" @");
    ASSERT_TRUE(uitest::waitFor([&] { return !w.view->suggestionRows().empty(); }));
    w.shot("composer-suggestions-" + lang);
    w.key(GDK_KEY_Escape);
    w.view->state().reply(*f->message(bobs));
    w.shot("composer-replying-" + lang);
    w.key(GDK_KEY_Escape);
    w.view->state().input().clear();
    w.key(GDK_KEY_Up);
    ASSERT_EQ(w.view->state().editing(), mine);
    w.shot("composer-editing-" + lang);
    w.key(GDK_KEY_Escape);
    uitest::click(w.view->emojiButton());
    ASSERT_TRUE(uitest::waitFor([&] { return uitest::findByName(*w.win.layer, "emoji-picker") != nullptr; }));
    w.shot("composer-emoji-" + lang);
    w.key(GDK_KEY_Escape);
  }
}

}  // namespace
}  // namespace tolvek
