// The message body widget on a real display: a gallery of every block and inline kind at two
// interface scales, spoilers revealed by a click, links and pills answering clicks with the hand
// cursor, hidden spoilers as buttons for the keyboard and assistive technology, selection across
// blocks copied as plain text, emote pictures arriving from the client's media cache; and the
// emotes editor's limit, refusals and suggested name.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <string>
#include <vector>

#include "chat/emotes_editor_logic.h"
#include "core/model/emote_pack.h"
#include "demo_world_pictures.h"
#include "l10n/l10n_choice.h"
#include "support/signed_in_fixture.h"
#include "ui/chat/emotes_editor.h"
#include "ui/components/button.h"
#include "ui/components/emote_image.h"
#include "ui/components/message_body.h"
#include "ui/components/toast.h"
#include "ui/theme/palette.h"
#include "ui_test_util.h"
#include "widget_driver.h"

namespace tolvek {
namespace {

// A macro rather than a function, because GTEST_SKIP() returns from the function it is written in.
// It must therefore stand in the test body itself, ahead of anything that needs GTK.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

// L10n::choice is shared by the whole process, so a test changes it through this guard. The
// destructor puts the old value back even when a failed ASSERT leaves the test early. Guards nest:
// with an en guard followed by a pt guard in one scope, pt is undone first and gives back en, then
// en gives back the value from before the test.
struct LocaleGuard {
  AppLocale old = L10n::choice;
  explicit LocaleGuard(AppLocale l) { L10n::choice = l; }
  ~LocaleGuard() { L10n::choice = old; }
};

// Alice in the lobby with Bob, and a pack of two emotes whose pictures the server holds.
struct BodyWorld {
  testing::SignedInFixture f;
  EmotePack pack;
  // The two channels are created on the server, so the constructor pumps until the client lists
  // them; a body bound earlier could not turn #design into a pill. Two channels are added and
  // three targets awaited, so one comes from the fixture. The test is for equality: adding a
  // channel here means raising the number too.
  BodyWorld() {
    const std::string cat = f.h.hs.putMedia(demo::avatarPicture(30, 1).png, "image/png");
    const std::string dog = f.h.hs.putMedia(demo::avatarPicture(200, 2).png, "image/png");
    pack = EmotePack().with("cat", cat).with("dog", dog);
    f.h.hs.createChannel(f.lobby, f.alice, "design");
    f.h.hs.createChannel(f.lobby, f.alice, "standup", "voice");
    testing::pumpUntil([&] { return f.client->channelTargetsFor(f.room()).size() == 3; });
  }
  // Points into the fixture, and the props carry that pointer on to the widget. Declare the world
  // before the window that shows a body, as the tests do, so that it is destroyed after it.
  const Room* room() { return &f.room(); }
  MessageBodyProps props(std::string text) {
    MessageBodyProps p;
    p.text = std::move(text);
    p.room = room();
    p.client = f.client;
    p.pack = pack;
    return p;
  }
  // The first loop asks for each file before any waiting starts and drops the result. The pump
  // then polls the cache until no entry of the pack is missing, so a later pixel check does not
  // race with a download.
  void waitForEmotes() {
    for (const auto& [name, url] : pack.entries()) f.client->mediaFile(url);
    testing::pumpUntil([&] {
      for (const auto& [name, url] : pack.entries())
        if (!emoteFileCached(f.client, url)) return false;
      return true;
    });
  }
};

// Compares the whole text of a piece and returns the first match in block order, or null. A change
// of style starts a new piece, so "hidden *here*" is found as "hidden " with its trailing space.
// The pointer leads into the body's model: look the piece up again after a click or a bind rather
// than keep it.
const BodyPiece* findPiece(const MessageBody& body, const std::string& text) {
  for (const BodyBlock& b : body.model().blocks)
    for (const BodyPiece& p : b.pieces)
      if (p.text == text) return &p;
  return nullptr;
}

// Sends a made-up motion event through GTK's normal dispatch. x and y are relative to the widget's
// GdkWindow, so the widget must be realized, and the tests pass coordinates from pieceRect
// unchanged. buttonHeld is what makes a drag out of a hover.
void pointerMotion(Gtk::Widget& widget, double x, double y, bool buttonHeld) {
  GdkWindow* w = gtk_widget_get_window(widget.gobj());
  GdkEvent* e = gdk_event_new(GDK_MOTION_NOTIFY);
  // gdk_event_free drops a reference on the event's window, so the event needs one of its own.
  // Without it the widget's window would lose a reference with each event.
  e->motion.window = GDK_WINDOW(g_object_ref(w));
  e->motion.send_event = TRUE;
  e->motion.time = uitest::eventTime(w);
  e->motion.x = x;
  e->motion.y = y;
  e->motion.state = buttonHeld ? GDK_BUTTON1_MASK : 0;
  gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(w))));
  gtk_main_do_event(e);
  gdk_event_free(e);
}

// Sends one press or release of the primary button and does not settle afterwards, so a caller can
// put motion events between the two to make a drag.
void button(Gtk::Widget& widget, GdkEventType type, double x, double y) {
  GdkWindow* w = gtk_widget_get_window(widget.gobj());
  GdkEvent* e = gdk_event_new(type);
  e->button.window = GDK_WINDOW(g_object_ref(w));
  e->button.send_event = TRUE;
  e->button.time = uitest::eventTime(w);
  e->button.x = x;
  e->button.y = y;
  e->button.button = 1;
  gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(w))));
  gtk_main_do_event(e);
  gdk_event_free(e);
}

// Presses and releases at the centre of the rectangle, then settles so that the caller sees the
// state after the click. A click can change the layout, so rectangles measured before it should be
// measured again.
void clickAt(Gtk::Widget& widget, const Gdk::Rectangle& r) {
  const double x = r.get_x() + r.get_width() / 2.0, y = r.get_y() + r.get_height() / 2.0;
  button(widget, GDK_BUTTON_PRESS, x, y);
  button(widget, GDK_BUTTON_RELEASE, x, y);
  uitest::settle();
}

// The order matters, because the gallery test picks bodies by index: 1 is the spoiler, 3 the
// channels, 4 the emoji and 5 the emotes. The titles "Edited" and "Redacted" are also compared in
// Gallery to choose special props. Add new entries at the end, or adjust those places.
const std::vector<std::pair<std::string, std::string>> kGallery = {
    {"Inline", "**bold**, *italic*, ~~strike~~, `code span` and a [link](https://example.org/docs)"},
    {"Spoiler", "The answer is ||hidden *here* and [||nested||](https://example.org/n) too|| — click to show"},
    {"Pills and emotes", "Thanks @bob and @all :cat: and :dog:!"},
    {"Channels", "Notes in #design, then talk in #standup"},
    {"Emoji", "😀 🎉 🚀"},
    {"Emotes", ":cat: :dog:"},
    {"Blocks", "# Release notes\nA paragraph before the list\n9. ninth item\n10. tenth item\n- bullet\n  - nested bullet\n> "
               "a quoted line\n\n```cpp\nint main() { return 0; }\n```"},
    {"Edited", "Looks good to me"},
    {"Redacted", "**not bold** @bob"},
};

// The gallery: one body per kind, labelled, with a preview line at the end.
struct Gallery {
  Gtk::Box column{Gtk::ORIENTATION_VERTICAL};
  // Borrowed pointers in the order of kGallery. The widgets are managed by the column, so they
  // live as long as it does.
  std::vector<MessageBody*> bodies;
  MessagePreview* preview = nullptr;
  Gallery(BodyWorld& world) {
    column.set_spacing(px(10));
    column.set_margin_start(px(16));
    column.set_margin_end(px(16));
    column.set_margin_top(px(12));
    for (const auto& [title, text] : kGallery) {
      auto* label = Gtk::manage(new Gtk::Label(title));
      label->set_halign(Gtk::ALIGN_START);
      label->get_style_context()->add_class("muted");
      column.pack_start(*label, Gtk::PACK_SHRINK);
      MessageBodyProps p = world.props(text);
      p.onLink = [](const std::string&) {};
      p.onOpenProfile = [](const std::string&) {};
      if (title == "Edited") p.trailing = {{"  (edited)", bodycolor::kMuted}};
      // The source keeps its asterisks and its mention on purpose: with markdown off they should
      // appear as typed. No assertion looks at this body, so the screenshot is the place to see
      // it.
      if (title == "Redacted") {
        p.markdown = false;
        p.style.italic = true;
      }
      auto* body = Gtk::manage(new MessageBody(std::move(p)));
      column.pack_start(*body, Gtk::PACK_SHRINK);
      bodies.push_back(body);
    }
    // The text holds a paragraph, a two-line code block and a list item with a spoiler and a
    // mention, so the preview meets several block kinds at once.
    MessageBodyProps pp = world.props("First paragraph\n\n```\nline one\nline two\n```\n- item ||secret|| @bob");
    pp.style.fontSize = 12;
    pp.style.color = bodycolor::kMuted;
    preview = Gtk::manage(new MessagePreview(std::move(pp)));
    auto* label = Gtk::manage(new Gtk::Label("Preview"));
    label->set_halign(Gtk::ALIGN_START);
    column.pack_start(*label, Gtk::PACK_SHRINK);
    column.pack_start(*preview, Gtk::PACK_SHRINK);
  }
};

TEST(MessageBodyGallery, EveryKindAtScalesOneAndOneAndAHalf) {
  REQUIRE_DISPLAY();
  BodyWorld world;
  // After the client opened: it sets the language from its store.
  LocaleGuard en(AppLocale::en);
  world.waitForEmotes();
  for (double scale : {1.0, 1.5}) {
    // Each pass builds its own window and gallery while the world, with its pictures already
    // cached, is shared. The window size grows with the scale, 640 by 960 and then 960 by 1440, so
    // both passes have the same room in unscaled units.
    uitest::ThemedWindow w(scale);
    Gallery g(world);
    w.show(&g.column, int(640 * scale), int(960 * scale));
    // Reveal the outer spoiler so both states show: the nested one stays a dark box.
    MessageBody& spoiler = *g.bodies[1];
    const BodyPiece* hidden = findPiece(spoiler, "hidden ");
    ASSERT_TRUE(hidden);
    ASSERT_TRUE(hidden->style.transparent);
    clickAt(spoiler, *spoiler.pieceRect(*hidden));
    // Looked up afresh, since the pointer taken before the click may no longer lead to a current
    // piece.
    ASSERT_FALSE(findPiece(spoiler, "hidden ")->style.transparent);
    ASSERT_TRUE(findPiece(spoiler, "nested")->style.transparent);
    uitest::settle();
    // One name per scale, so the second pass does not overwrite the first picture.
    const std::string name = scale == 1.0 ? "message-body-gallery-1.0" : "message-body-gallery-1.5";
    EXPECT_TRUE(std::filesystem::exists(uitest::screenshot(w.window, name)));
    // Channel pills: the channel's name after its kind's icon.
    const BodyPiece* design = findPiece(*g.bodies[3], "design");
    // The pieces are found without the "#" that was typed: the sign is not part of a channel
    // pill's text, and the icon shows the kind instead.
    const BodyPiece* standup = findPiece(*g.bodies[3], "standup");
    ASSERT_TRUE(design && standup);
    EXPECT_EQ(design->pillIcon, PillIcon::textChannel);
    EXPECT_EQ(standup->pillIcon, PillIcon::voiceChannel);
    // Large emoji: 32 px at line height 1.2.
    EXPECT_NEAR(g.bodies[4]->heightForWidth(int(600 * scale)), 32 * 1.2 * scale, 2.0);
    // The emote picture is drawn, not the placeholder.
    const BodyPiece* cat = findPiece(*g.bodies[5], "cat");
    ASSERT_TRUE(cat);
    // The same 44 is expected in both passes, so a piece's size is counted before scaling.
    EXPECT_EQ(cat->size, 44);
    auto r = *g.bodies[5]->pieceRect(*cat);
    // Reads the pixel at the centre of the emote. The mask drops the top byte of the palette
    // colour, leaving the 24 bits that pixelOf is compared with.
    EXPECT_NE(uitest::pixelOf(w.window, *g.bodies[5], r.get_x() + r.get_width() / 2, r.get_y() + r.get_height() / 2),
              palette::kRaisedHigh & 0xFFFFFF);
  }
}

// A timeline row binds its body before the row is placed in the window, so the body finds its
// room's emotes through the client it is given, not only through the window's scope.
TEST(MessageBody, ARoomsEmotesShowInABodyBoundBeforeItIsPlaced) {
  REQUIRE_DISPLAY();
  BodyWorld world;
  runUntilComplete(
      world.f.client->addRoomEmote(world.f.lobby, "cat", demo::avatarPicture(30, 1).png, "cat.png", "image/png"));
  // The upload being complete does not mean the room has the emote yet, so the test pumps until
  // the room itself knows "cat". The room is fetched anew on each turn, and its emotes are tested
  // for null first.
  testing::pumpUntil([&] { return world.room()->emotes && world.room()->emotes->urlOf("cat"); });
  MessageBodyProps p = world.props("Thanks :cat:");
  // Drops the pack that props() filled in. It has a "cat" too and would hide whether the lookup
  // through the room works.
  p.pack.reset();
  auto* body = Gtk::manage(new MessageBody(std::move(p)));
  const BodyPiece* cat = findPiece(*body, "cat");
  ASSERT_TRUE(cat);
  EXPECT_EQ(cat->kind, BodyPieceKind::emote);
  // The window is created after the first check, so that check can't have been helped by it. The
  // second check then shows that being placed in a window does not lose the emote.
  uitest::ThemedWindow w;
  w.show(body, 600, 120);
  ASSERT_TRUE(findPiece(*body, "cat"));
  EXPECT_EQ(findPiece(*body, "cat")->kind, BodyPieceKind::emote);
}

// The same spot is clicked twice: the first click opens the spoiler and must not open the link,
// the second must. The single entry expected in links at the end proves both.
TEST(MessageBody, SpoilerRevealThenLinkAndPillClicksWithTheHandCursor) {
  REQUIRE_DISPLAY();
  BodyWorld world;
  uitest::ThemedWindow w;
  std::vector<std::string> links, profiles;
  MessageBodyProps p = world.props("see ||the [docs](https://example.org/d)|| and @bob");
  p.onLink = [&](const std::string& uri) { links.push_back(uri); };
  p.onOpenProfile = [&](const std::string& id) { profiles.push_back(id); };
  auto* body = Gtk::manage(new MessageBody(std::move(p)));
  w.show(body, 600, 200);

  const BodyPiece* docs = findPiece(*body, "docs");
  ASSERT_TRUE(docs);
  auto r = *body->pieceRect(*docs);
  clickAt(*body, r);
  EXPECT_TRUE(links.empty()) << "a hidden spoiler's link does not open";
  docs = findPiece(*body, "docs");
  // Links are numbered from 0, so this is the message's first link and not the absence of one.
  ASSERT_EQ(docs->link, 0) << "the click revealed the spoiler";
  r = *body->pieceRect(*docs);
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(body->gobj()));
  const auto plain = *body->pieceRect(*findPiece(*body, "see "));
  // Hovers over plain text first to record its cursor, which the cursor over the link must then
  // differ from.
  pointerMotion(*body, plain.get_x() + 2, plain.get_y() + plain.get_height() / 2.0, false);
  GdkCursor* textCursor = gdk_window_get_cursor(window);
  pointerMotion(*body, r.get_x() + 2, r.get_y() + r.get_height() / 2.0, false);
  GdkCursor* linkCursor = gdk_window_get_cursor(window);
  ASSERT_NE(linkCursor, nullptr);
  EXPECT_NE(linkCursor, textCursor) << "the hand over a link";
  EXPECT_EQ(gdk_cursor_get_cursor_type(linkCursor), gdk_cursor_get_cursor_type(gdk_cursor_new_from_name(gdk_window_get_display(window), "pointer")));
  clickAt(*body, r);
  EXPECT_EQ(links, std::vector<std::string>{"https://example.org/d"});

  // The message says "@bob", but the pill shows the display name, and the click hands over the
  // user's id rather than either of them.
  const BodyPiece* pill = findPiece(*body, "@Bob");
  ASSERT_TRUE(pill);
  EXPECT_EQ(pill->kind, BodyPieceKind::pill);
  clickAt(*body, *body->pieceRect(*pill));
  EXPECT_EQ(profiles, std::vector<std::string>{world.f.bob});
}

// The buttons the body lays over its hidden spoilers, in reading order.
std::vector<Gtk::Widget*> spoilerButtons(MessageBody& body) {
  std::vector<Gtk::Widget*> out;
  // The style class tells the buttons from other children. The test treats the child order as
  // reading order, with buttons[0] over the first box. Fetch the list again after a reveal,
  // because the set of buttons changes.
  for (Gtk::Widget* child : body.get_children())
    if (child->get_style_context()->has_class("spoiler-button")) out.push_back(child);
  return out;
}

// False both for a revealed piece and for text that no piece has, so the exact text, trailing
// space included, must be given: "first " and not "first".
bool hidden(const MessageBody& body, const std::string& text) {
  const BodyPiece* p = findPiece(body, text);
  return p && p->style.transparent;
}

// A hidden spoiler is one button for the keyboard and for assistive technology: Tab reaches it
// after the body itself, Enter or Space reveals it, a spoiler nested in it becomes a button of
// its own once the outer one is open, and the accessible click action reveals one as well.
TEST(MessageBody, HiddenSpoilersAreButtonsForTheKeyboardAndAssistiveTechnology) {
  REQUIRE_DISPLAY();
  BodyWorld world;
  for (AppLocale lang : {AppLocale::en, AppLocale::pt}) {
    LocaleGuard locale(lang);
    const std::string suffix = lang == AppLocale::en ? "en" : "pt";
    uitest::ThemedWindow w;
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
    column->set_border_width(12);
    // The two entries give the focus somewhere to come from and to go to, so the test can tell
    // when Tab enters and leaves the message.
    auto* before = Gtk::manage(new Gtk::Entry);
    auto* after = Gtk::manage(new Gtk::Entry);
    // Three spoilers, one inside another. The buttons go from two (first, second) to two (inner,
    // second), then one (second) and finally none.
    auto* body = Gtk::manage(new MessageBody(world.props("a ||first [||inner||](https://example.org/n) part|| b ||second|| c")));
    column->pack_start(*before, Gtk::PACK_SHRINK);
    column->pack_start(*body, Gtk::PACK_SHRINK);
    column->pack_start(*after, Gtk::PACK_SHRINK);
    w.show(column, 600, 200);

    // Two boxes, two buttons; the nested spoiler is text of the outer box for now.
    std::vector<Gtk::Widget*> buttons = spoilerButtons(*body);
    ASSERT_EQ(buttons.size(), 2u);
    const std::string name = lang == AppLocale::en ? "Spoiler: click to show" : "Spoiler: clique para mostrar";
    // This accessible is borrowed and belongs to the widget, so it is not unreferenced and can be
    // asked again at the end. The children returned by atk_object_ref_accessible_child in the loop
    // are new references and must be released.
    AtkObject* bodyAccessible = gtk_widget_get_accessible(GTK_WIDGET(body->gobj()));
    ASSERT_EQ(atk_object_get_n_accessible_children(bodyAccessible), 2);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(uitest::roleOf(*buttons[size_t(i)]), ATK_ROLE_PUSH_BUTTON);
      EXPECT_EQ(uitest::nameOf(*buttons[size_t(i)]), name);
      AtkObject* child = atk_object_ref_accessible_child(bodyAccessible, i);
      EXPECT_EQ(child, gtk_widget_get_accessible(buttons[size_t(i)]->gobj())) << "the body announces it";
      g_object_unref(child);
    }
    // Each lies over its own box.
    const Gdk::Rectangle firstBox = *body->pieceRect(*findPiece(*body, "first "));
    const Gtk::Allocation firstButton = buttons[0]->get_allocation();
    EXPECT_TRUE(firstButton.intersects(firstBox));
    EXPECT_FALSE(buttons[1]->get_allocation().intersects(firstBox));

    // Tab: the body itself (for copying), then the first spoiler.
    before->grab_focus();
    w.key(*before, GDK_KEY_Tab);
    ASSERT_TRUE(body->has_focus());
    w.key(*body, GDK_KEY_Tab);
    ASSERT_TRUE(buttons[0]->has_focus());
    uitest::settle();
    uitest::screenshot(w.window, "message-body-spoiler-focus-" + suffix);
    w.key(*buttons[0], GDK_KEY_Return);
    ASSERT_TRUE(uitest::waitFor([&] { return !hidden(*body, "first "); }));
    EXPECT_TRUE(hidden(*body, "inner")) << "the nested spoiler needs its own reveal";
    EXPECT_TRUE(hidden(*body, "second"));
    // The button that had the focus goes away with its box. The focus has to land on the body, or
    // the next Tab would not start from this message.
    EXPECT_TRUE(body->has_focus()) << "the keyboard stays on the message";

    // Now the nested spoiler is a box with a button, before the second one.
    buttons = spoilerButtons(*body);
    ASSERT_EQ(buttons.size(), 2u);
    w.key(*body, GDK_KEY_Tab);
    ASSERT_TRUE(buttons[0]->has_focus());
    w.key(*buttons[0], GDK_KEY_space);
    ASSERT_TRUE(uitest::waitFor([&] { return !hidden(*body, "inner"); }));
    EXPECT_TRUE(hidden(*body, "second"));

    // Shift+Tab from the last button goes back to the body, Tab past it leaves the message.
    buttons = spoilerButtons(*body);
    ASSERT_EQ(buttons.size(), 1u);
    w.key(*body, GDK_KEY_Tab);
    ASSERT_TRUE(buttons[0]->has_focus());
    // GTK receives Shift+Tab as the key ISO_Left_Tab with the shift modifier, not as a plain Tab.
    w.key(*buttons[0], GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    EXPECT_TRUE(body->has_focus());
    w.key(*body, GDK_KEY_Tab);
    w.key(*buttons[0], GDK_KEY_Tab);
    EXPECT_TRUE(after->has_focus());

    // The accessible action, as a screen reader's user would trigger it.
    AtkObject* last = gtk_widget_get_accessible(buttons[0]->gobj());
    ASSERT_TRUE(ATK_IS_ACTION(last));
    // The return value says only that the action was accepted, so the reveal itself is awaited
    // separately.
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(last), 0));
    ASSERT_TRUE(uitest::waitFor([&] { return !hidden(*body, "second"); }));
    EXPECT_TRUE(spoilerButtons(*body).empty());
    EXPECT_EQ(atk_object_get_n_accessible_children(bodyAccessible), 0);
    // With nothing left to reveal, Tab goes from the body straight on.
    body->grab_focus();
    w.key(*body, GDK_KEY_Tab);
    EXPECT_TRUE(after->has_focus());
  }
}

TEST(MessageBody, SelectionAcrossBlocksCopiesPlainTextWithPillsAsHandles) {
  REQUIRE_DISPLAY();
  BodyWorld world;
  uitest::ThemedWindow w;
  auto* body = Gtk::manage(new MessageBody(world.props("**Hello** @bob\n- first *item*\n- second :cat:")));
  w.show(body, 600, 300);
  ASSERT_EQ(body->model().blocks.size(), 3u);
  const BodyPiece* hello = findPiece(*body, "Hello");
  const BodyPiece* cat = findPiece(*body, "cat");
  ASSERT_TRUE(hello && cat);
  const auto from = *body->pieceRect(*hello);
  const auto to = *body->pieceRect(*cat);
  // The drag starts one pixel inside "Hello" and ends three pixels past the right edge of the
  // emote, so both end pieces fall wholly within the selection.
  button(*body, GDK_BUTTON_PRESS, from.get_x() + 1, from.get_y() + from.get_height() / 2.0);
  pointerMotion(*body, 300, 100, true);
  pointerMotion(*body, to.get_x() + to.get_width() + 3, to.get_y() + to.get_height() / 2.0, true);
  button(*body, GDK_BUTTON_RELEASE, to.get_x() + to.get_width() + 3, to.get_y() + to.get_height() / 2.0);
  uitest::settle();
  ASSERT_TRUE(body->hasSelection());
  // Formatting and list bullets are left out and each block becomes a line. The pill gives "@bob",
  // the handle, although it shows "@Bob", and the emote gives its code.
  EXPECT_EQ(body->selectedText(), "Hello @bob\nfirst item\nsecond :cat:");
  w.activate();
  body->grab_focus();
  // Ctrl+C goes to the focused widget, which is why the window is activated and the body focused
  // first.
  ASSERT_TRUE(uitest::sendKey(*body, GDK_KEY_c, GDK_CONTROL_MASK));
  auto clipboard = Gtk::Clipboard::get();
  // The display's clipboard may still hold an earlier test's text: wait for ours.
  const std::string expected = "Hello @bob\nfirst item\nsecond :cat:";
  std::string copied;
  EXPECT_TRUE(uitest::waitFor([&] {
    if (clipboard->wait_is_text_available()) copied = clipboard->wait_for_text();
    return copied == expected;
  }));
  EXPECT_EQ(copied, expected);
}

// Leaves out waitForEmotes() on purpose, so that the body is shown while its picture may still be
// on the way.
TEST(MessageBody, EmotePlaceholderTurnsIntoThePictureWhenTheClientAnnouncesIt) {
  REQUIRE_DISPLAY();
  BodyWorld world;
  uitest::ThemedWindow w;
  auto* body = Gtk::manage(new MessageBody(world.props(":cat:")));
  w.show(body, 300, 120);
  const BodyPiece* cat = findPiece(*body, "cat");
  ASSERT_TRUE(cat);
  const auto r = *body->pieceRect(*cat);
  const int cx = r.get_x() + r.get_width() / 2, cy = r.get_y() + r.get_height() / 2;
  // Showing the window runs the main loop, and the picture may have arrived by then. The
  // placeholder is checked only if the file is still not cached.
  if (!emoteFileCached(world.f.client, cat->url)) {
    EXPECT_EQ(uitest::pixelOf(w.window, *body, cx, cy), palette::kRaisedHigh & 0xFFFFFF) << "placeholder first";
  }
  testing::pumpUntil([&] { return emoteFileCached(world.f.client, cat->url); });
  // The test does nothing to the body after the file arrives, so a changed pixel means that the
  // body redrew itself. A wait is needed because caching and drawing are separate steps.
  ASSERT_TRUE(uitest::waitFor([&] {
    return uitest::pixelOf(w.window, *body, cx, cy) != (palette::kRaisedHigh & 0xFFFFFF);
  }));
}

TEST(MessageBody, RebindKeepsNothingOfThePreviousMessage) {
  REQUIRE_DISPLAY();
  BodyWorld world;
  uitest::ThemedWindow w;
  auto* body = Gtk::manage(new MessageBody(world.props("a ||secret|| b\n```\ncode\n```")));
  w.show(body, 600, 200);
  clickAt(*body, *body->pieceRect(*findPiece(*body, "secret")));
  EXPECT_FALSE(findPiece(*body, "secret")->style.transparent);
  // The new message has a spoiler with the same word in it, so a reveal carried over from the old
  // message would show up here. The old code block must disappear as well.
  body->bind(world.props("other ||secret|| text"));
  uitest::settle();
  EXPECT_TRUE(findPiece(*body, "secret")->style.transparent) << "a new message starts hidden";
  EXPECT_EQ(uitest::findByClass(*body, "code-block"), nullptr);
  EXPECT_EQ(body->model().blocks.size(), 1u);
}

TEST(MessageBody, RebindToTheMessageItShowsKeepsItsPlacesAndOpenSpoilers) {
  REQUIRE_DISPLAY();
  BodyWorld world;
  LocaleGuard en(AppLocale::en);
  uitest::ThemedWindow w;
  auto* body = Gtk::manage(new MessageBody(world.props("a ||first|| b ||second|| c **bold** end")));
  w.show(body, 600, 200);
  clickAt(*body, *body->pieceRect(*findPiece(*body, "first")));
  ASSERT_FALSE(findPiece(*body, "first")->style.transparent);
  // Recorded before the second bind. It serves twice: to show that the piece has not moved, and as
  // the place for the last click, which proves that the spoiler still answers there.
  const Gdk::Rectangle second = *body->pieceRect(*findPiece(*body, "second"));
  body->selectAll();
  ASSERT_TRUE(body->hasSelection());

  // Bound again, in the other language, as a row is when a reaction changes.
  LocaleGuard pt(AppLocale::pt);
  body->bind(world.props("a ||first|| b ||second|| c **bold** end"));
  uitest::settle();
  EXPECT_FALSE(findPiece(*body, "first")->style.transparent) << "the opened spoiler stays open";
  EXPECT_TRUE(findPiece(*body, "second")->style.transparent);
  EXPECT_EQ(*body->pieceRect(*findPiece(*body, "second")), second);
  // Unlike the opened spoiler, the selection does not survive the bind, even though the text is
  // the same.
  EXPECT_FALSE(body->hasSelection());
  const std::vector<Gtk::Widget*> buttons = spoilerButtons(*body);
  ASSERT_EQ(buttons.size(), 1u);
  // The remaining button must take its name in the new language, so keeping the layout must not
  // keep old labels.
  EXPECT_EQ(uitest::nameOf(*buttons[0]), "Spoiler: clique para mostrar");
  clickAt(*body, second);
  EXPECT_FALSE(findPiece(*body, "second")->style.transparent);
}

// ---- the emotes editor ----

EmotePack packOf(int n, const std::string& url) {
  EmotePack p;
  for (int i = 0; i < n; ++i) p = p.with("e" + std::to_string(100 + i), url);
  return p;
}

TEST(EmotesEditor, LimitRefusalsAndTheSuggestedName) {
  REQUIRE_DISPLAY();
  BodyWorld world;
  LocaleGuard pt(AppLocale::pt);
  uitest::ThemedWindow w;
  std::vector<std::string> added;
  EmotesEditorProps props;
  // One below the limit of 50, so adding is still allowed. The pack of 50 further down must turn
  // the same button into the limit notice.
  props.pack = packOf(49, world.pack.entries().front().second);
  props.canEdit = true;
  props.client = world.f.client;
  // The name and image are taken by value so that they live in the coroutine's own frame. Each
  // call leaves one string with the name, the MIME type and the byte count.
  props.onAdd = [&](std::string name, EmoteUpload image) -> Task<void> {
    added.push_back(name + " " + image.mimeType + " " + std::to_string(image.bytes.size()));
    co_return;
  };
  auto* editor = Gtk::manage(new EmotesEditor(props));
  w.show(editor, 500, 700);
  auto* add = dynamic_cast<AppButton*>(uitest::findByName(*editor, "add-emote"));
  ASSERT_TRUE(add);
  EXPECT_EQ(add->label(), "Adicionar emote");
  EXPECT_TRUE(add->enabled());
  EXPECT_TRUE(uitest::findByName(*editor, "remove-e100"));
  props.pack = packOf(50, world.pack.entries().front().second);
  editor->update(props);
  // Found again because update() may have replaced the button.
  add = dynamic_cast<AppButton*>(uitest::findByName(*editor, "add-emote"));
  EXPECT_EQ(add->label(), "Limite de 50 emotes");
  EXPECT_FALSE(add->enabled());

  // A text file renamed .png is refused with its toast; nothing is added.
  props.pack = world.pack;
  editor->update(props);
  auto refused = editor->addFile("notes.png", "plain text, not a picture");
  uitest::settle();
  ASSERT_TRUE(currentToast());
  EXPECT_NE(uitest::labelsBelow(*currentToast()).find("O emote precisa ser PNG, JPEG, GIF ou WebP."), std::string::npos);
  ASSERT_TRUE(uitest::waitFor([&] { return refused.done(); }));

  // One byte over 1 MiB: the size toast.
  const std::string png = demo::avatarPicture(10, 3).png;
  // Zero bytes follow a real PNG to make 1048577 bytes in total. The start is still a valid
  // picture, so the size is the one reason left to refuse it. The subtraction needs the picture
  // itself to be smaller than the limit.
  auto big = editor->addFile("big.png", png + std::string(kMaxEmoteBytes + 1 - png.size(), '\0'));
  ASSERT_TRUE(uitest::waitFor([&] { return big.done(); }));
  ASSERT_TRUE(currentToast());
  EXPECT_NE(uitest::labelsBelow(*currentToast()).find("Emote grande demais (até 1 MB)."), std::string::npos);

  // Exactly 1 MiB is accepted: the prompt suggests my_cat, and the name typed goes to onAdd.
  auto ok = editor->addFile("My Cat!.png", png + std::string(kMaxEmoteBytes - png.size(), '\0'));
  // The task stays pending until the prompt is answered. Settling lets the prompt open; it is
  // looked up in the window's layer and not below the editor.
  uitest::settle();
  auto* field = dynamic_cast<Gtk::Entry*>(uitest::findByName(*w.layer, "prompt-field"));
  ASSERT_TRUE(field);
  // "My Cat!.png" loses its extension and the exclamation mark, is put in lower case, and gets an
  // underscore for the space.
  EXPECT_EQ(field->get_text(), "my_cat");
  auto* submit = dynamic_cast<AppButton*>(uitest::findByName(*w.layer, "prompt-submit"));
  ASSERT_TRUE(submit);
  EXPECT_EQ(submit->label(), "Adicionar emote");
  field->set_text("My_Cat");
  uitest::settle();
  EXPECT_TRUE(submit->enabled()) << "capital letters are allowed";
  submit->clicked();
  ASSERT_TRUE(uitest::waitFor([&] { return ok.done(); }));
  // The size is the full 1048576 bytes, so the padding was passed on untouched. One entry also
  // shows that neither refused file reached onAdd.
  EXPECT_EQ(added, std::vector<std::string>{"My_Cat image/png 1048576"});

  // Who may not edit sees the list only.
  props.canEdit = false;
  editor->update(props);
  EXPECT_EQ(uitest::findByName(*editor, "add-emote"), nullptr);
  EXPECT_EQ(uitest::findByName(*editor, "remove-cat"), nullptr);
  // props.pack is still the world's pack, since this onAdd only records the call, so the row for
  // "cat" must remain while its remove button is gone.
  EXPECT_TRUE(uitest::findByName(*editor, "emote-cat"));
}

}  // namespace
}  // namespace tolvek
