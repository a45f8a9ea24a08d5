// The emoji picker on a display: opened beside its anchor in the overlay layer, its sections in
// both languages, search, Enter, clicks on cells and outside, Escape; screenshots of each state.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <gtkmm.h>

#include <algorithm>
#include <optional>

#include "core/emoji/emoji_catalog.h"
#include "l10n/l10n_choice.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/ui_scale.h"
#include "ui/composer/emoji_picker.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme.h"
#include "ui_test_util.h"

namespace tolvek {
namespace {

// Opens the emoji picker in a shown window, sends it key and button presses, and checks what it
// lays out and what it reports. A test builds a PickerWindow, whose open() puts up the picker and
// returns its panel; the test acts on that, and waitClosed() waits for the report and an empty
// layer. Language and UI scale are process-wide, so they outlive the window that set them. The
// display check has to stand in the test body itself, since GTEST_SKIP returns from the function
// it is written in.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

// Round, coloured emote pictures made here.
Glib::RefPtr<Gdk::Pixbuf> emoteImage(const std::string& url) {
  static std::map<std::string, Glib::RefPtr<Gdk::Pixbuf>> made;
  // operator[] adds an empty entry for a new url, which tests false below and so means "not drawn
  // yet". Assigning through the reference at the end fills the cache.
  auto& image = made[url];
  if (image) return image;
  const size_t hash = std::hash<std::string>{}(url);
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 64, 64);
  auto cr = Cairo::Context::create(surface);
  // The remainders keep the channels in range: red 0.3 to 0.9, green 0.4 to 0.8, blue 0.7 to 0.9.
  // A hash of 12 gives 5, 2 and 0, so 0.8, 0.6 and 0.9.
  cr->set_source_rgb(0.3 + (hash % 7) / 10.0, 0.4 + (hash % 5) / 10.0, 0.9 - (hash % 3) / 10.0);
  cr->arc(32, 32, 30, 0, 2 * M_PI);
  cr->fill();
  cr->set_source_rgb(1, 1, 1);
  cr->arc(22, 26, 5, 0, 2 * M_PI);
  // arc() first draws a line from the current point, here the end of the other eye; it encloses no
  // area, so the fill still gives two separate discs.
  cr->arc(42, 26, 5, 0, 2 * M_PI);
  cr->fill();
  cr->set_line_width(4);
  // fill() has cleared the path, so no joining line is stroked. With y pointing down, the angles
  // from 0.2 to pi - 0.2 pass through the bottom, which makes a smile.
  cr->arc(32, 34, 14, 0.2, M_PI - 0.2);
  cr->stroke();
  image = Gdk::Pixbuf::create(surface, 0, 0, 64, 64);
  return image;
}

// The names are chosen for the searches below: "par" is in party and happy_party but not in blob
// or cool_cat, and "cafe" is in none of them.
const EmotePack kPack =
    EmotePack().with("party", "mxc://h/p").with("happy_party", "mxc://h/hp").with("blob", "mxc://h/b").with("cool_cat", "mxc://h/c");

// A window whose overlay layer holds a screen with an emoji button at its lower right.
struct PickerWindow {
  Gtk::Window window;
  // Managed, like the button: the window owns both through its children once the constructor has
  // added them.
  OverlayLayer* layer = Gtk::manage(new OverlayLayer);
  Gtk::Button* button = Gtk::manage(new Gtk::Button("🙂"));
  // The outer optional says whether the picker reported, the inner one what: an inner nullopt is a
  // picker closed without a pick.
  std::optional<std::optional<EmojiPick>> result;  // set once the picker reported
  PickerRect anchor;                               // where the last picker was opened

  explicit PickerWindow(AppLocale locale) {
    loadFontConfig(TOLVEK_FONTS_CONF);
    Theme::instance();
    // Set before the picker is built, and not put back afterwards, so a test that needs a language
    // names it here.
    L10n::choice = locale;
    auto* screen = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    auto* row = Gtk::manage(new Gtk::Box);
    // Packing from the end in both boxes puts the button in the lower right corner, which leaves
    // room above and to the left for a panel of 340 by 380.
    screen->pack_end(*row, false, false);
    row->pack_end(*button, false, false);
    button->set_margin_end(24);
    button->set_margin_bottom(24);
    window.add(*layer);
    layer->setBase(screen);
    uitest::showAndWait(window, 900, 640);
  }
  // Returns null when no panel is found, so callers assert on it. The checks inside are EXPECTs
  // because an ASSERT can't be used in a function that returns a value.
  EmojiPickerPanel* open(std::vector<std::string> recent, EmotePack pack = kPack) {
    // Without this, a second open() in the same window would still hold the first picker's report.
    result.reset();
    anchor = anchorOf(*button);
    EXPECT_TRUE(showEmojiPickerFull(*button, anchor, std::move(recent),
                                    [this](std::optional<EmojiPick> pick) { result = pick; }, pack, emoteImage));
    auto* panel = dynamic_cast<EmojiPickerPanel*>(uitest::findByName(*layer, "emoji-picker"));
    EXPECT_NE(panel, nullptr);
    // Full opacity means the panel has finished appearing. A null panel makes the wait fail
    // instead of crashing.
    EXPECT_TRUE(uitest::waitFor([&] { return panel && panel->get_opacity() == 1.0 && panel->get_mapped(); }));
    uitest::settle();
    return panel;
  }
  void type(Gtk::Widget& field, const std::string& text) {
    // Goes by code point, not by byte, so an accented letter is one key. The keys add to the text
    // already in the field.
    for (gunichar c : Glib::ustring(text)) uitest::sendKey(field, gdk_unicode_to_keyval(c));
    uitest::settle();
  }
  bool waitClosed() {
    // Both are waited for, so a test neither reads a missing report nor opens the next picker over
    // a layer still in place.
    return uitest::waitFor([&] { return result.has_value() && layer->layerCount() == 0; });
  }
};

// GTK keeps the owning widget in a GdkWindow's user data, so this searches the tree depth first
// for that owner. It is needed because a widget's get_window() may be its parent's window, while
// its input window is a separate child. Gives null if there is none.
GdkWindow* eventWindowOf(GdkWindow* root, GtkWidget* widget) {
  gpointer owner = nullptr;
  gdk_window_get_user_data(root, &owner);
  if (owner == widget) return root;
  for (GList* c = gdk_window_peek_children(root); c; c = c->next) {
    if (GdkWindow* found = eventWindowOf(GDK_WINDOW(c->data), widget)) return found;
  }
  return nullptr;
}

TEST(EmojiPicker, OpensAboveItsAnchorWithItsSectionsInPortuguese) {
  REQUIRE_DISPLAY();
  // The positions below are unscaled pixels, so the shared scale has to be 1.0.
  UiScale::current().apply(1.0);
  PickerWindow w(AppLocale::pt);
  auto* panel = w.open({"😀", "🎉", "👍", "❤️"});
  ASSERT_NE(panel, nullptr);

  // Beside the anchor: right edges lined up, above it since the button sits at the bottom.
  const PickerRect anchor = anchorOf(*w.button);
  int x = 0, y = 0;
  ASSERT_TRUE(panel->translate_coordinates(*w.layer, 0, 0, x, y));
  // The panel is 340 wide and 380 high with a gap of 4: an anchor whose right edge is at 876 puts
  // the left edge at 536.
  EXPECT_EQ(x, int(anchor.right) - 340);
  EXPECT_EQ(y, int(anchor.top) - 4 - 380);
  EXPECT_EQ(panel->get_allocated_width(), 340);
  EXPECT_EQ(panel->get_allocated_height(), 380);
  // is_focus() holds even if the window itself isn't active, which a test display may not grant;
  // has_focus() would need that too.
  EXPECT_TRUE(panel->searchField().is_focus()) << "the search field is the window's focus widget";
  auto* hint = dynamic_cast<Gtk::Label*>(uitest::findByName(*panel, "emoji-search-hint"));
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->get_text(), "Buscar emoji");
  EXPECT_TRUE(hint->get_visible());

  const std::string labels = uitest::labelsBelow(*panel);
  for (const char* title : {"EMOTES", "USADOS RECENTEMENTE", "SORRISOS E PESSOAS", "ANIMAIS E NATUREZA", "COMIDA",
                            "ATIVIDADES", "VIAGENS", "OBJETOS", "SÍMBOLOS", "BANDEIRAS"})
    EXPECT_NE(labels.find(title), std::string::npos) << title;
  auto grids = panel->grids();
  // Emotes, recent and eight categories make ten, so grid 9 is category 7, the flags.
  ASSERT_EQ(grids.size(), 10u);
  EXPECT_EQ(grids[0]->cellCount(), 4u);
  EXPECT_EQ(grids[1]->cellCount(), 4u);
  EXPECT_EQ(grids[9]->cellCount(), EmojiCatalog::instance().categories()[7].emoji.size());
  uitest::screenshot(w.window, "emoji-picker-categories-pt");

  ASSERT_TRUE(panel->scrollToSection("Bandeiras"));
  uitest::settle();
  uitest::screenshot(w.window, "emoji-picker-flags-pt");

  // A click on the second recent emoji picks it and closes the picker.
  ASSERT_TRUE(panel->scrollToSection("Usados recentemente"));
  uitest::settle();
  // Cells count from 0, so 1 is the second recent emoji. The centre is read after the scroll has
  // settled.
  auto [cx, cy] = grids[1]->cellCentre(1);
  ASSERT_TRUE(uitest::pressButton(grids[1]->get_window()->gobj(), cx, cy));
  ASSERT_TRUE(w.waitClosed());
  EXPECT_EQ(*w.result, EmojiPick{"🎉"});
}

TEST(EmojiPicker, SearchesAndPicksWithEnterInEnglish) {
  REQUIRE_DISPLAY();
  PickerWindow w(AppLocale::en);
  auto* panel = w.open({});
  ASSERT_NE(panel, nullptr);
  auto* hint = dynamic_cast<Gtk::Label*>(uitest::findByName(*panel, "emoji-search-hint"));
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->get_text(), "Search emoji");
  const std::string labels = uitest::labelsBelow(*panel);
  EXPECT_EQ(labels.find("RECENTLY USED"), std::string::npos) << "no recent emoji, no section";
  EXPECT_NE(labels.find("SMILEYS & PEOPLE"), std::string::npos);
  uitest::screenshot(w.window, "emoji-picker-categories-en");

  w.type(panel->searchField(), "cafe");
  EXPECT_EQ(panel->state().query(), "cafe");
  EXPECT_FALSE(hint->get_visible()) << "the hint leaves once there is text";
  auto grids = panel->grids();
  ASSERT_EQ(grids.size(), 1u) << "no emote matches: one grid without a header";
  // A copy taken while the panel is open, since it is compared after the picker has closed.
  const auto results = panel->state().emojiResults();
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(grids[0]->cellCount(), results.size());
  uitest::screenshot(w.window, "emoji-picker-search-en");

  uitest::sendKey(panel->searchField(), GDK_KEY_Return);
  ASSERT_TRUE(w.waitClosed());
  // waitClosed() also passes for a picker closed without a pick, so the inner value is checked
  // before it is read.
  ASSERT_TRUE(w.result->has_value());
  EXPECT_EQ((*w.result)->text, results.front()->glyph);
  EXPECT_TRUE(std::any_of(results.begin(), results.end(), [](const Emoji* e) { return e->glyph == "☕"; }));
}

TEST(EmojiPicker, EmotesComeFirstInSearchAndNothingFoundIsSaid) {
  REQUIRE_DISPLAY();
  for (AppLocale locale : {AppLocale::pt, AppLocale::en}) {
    const bool pt = locale == AppLocale::pt;
    PickerWindow w(locale);
    auto* panel = w.open({"👍"});
    ASSERT_NE(panel, nullptr);
    w.type(panel->searchField(), "par");
    auto grids = panel->grids();
    ASSERT_GE(grids.size(), 1u);
    EXPECT_EQ(grids[0]->cellCount(), 2u) << "happy_party and party";
    EXPECT_NE(uitest::labelsBelow(*panel).find("EMOTES"), std::string::npos);
    uitest::screenshot(w.window, std::string("emoji-picker-emotes-") + (pt ? "pt" : "en"));

    // This adds to "par", so the query becomes "parzzqq", and the four backspaces further down
    // bring back "par".
    w.type(panel->searchField(), "zzqq");
    auto* empty = uitest::findByName(*panel, "emoji-empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->get_visible());
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(empty)->get_text(), pt ? "Nenhum emoji encontrado" : "No emoji found");
    EXPECT_TRUE(panel->grids().empty());
    uitest::screenshot(w.window, std::string("emoji-picker-nothing-") + (pt ? "pt" : "en"));
    uitest::sendKey(panel->searchField(), GDK_KEY_Return);  // nothing to pick
    uitest::settle();
    EXPECT_FALSE(w.result.has_value());

    // Back to "par": a click on the first emote gives its name between colons.
    for (int i = 0; i < 4; ++i) uitest::sendKey(panel->searchField(), GDK_KEY_BackSpace);
    uitest::settle();
    // Fetched again: the empty result above left the panel without grids, so the earlier pointers
    // must not be used.
    grids = panel->grids();
    ASSERT_GE(grids.size(), 1u);
    auto [cx, cy] = grids[0]->cellCentre(0);
    ASSERT_TRUE(uitest::pressButton(grids[0]->get_window()->gobj(), cx, cy));
    ASSERT_TRUE(w.waitClosed());
    // The first cell is happy_party although the pack was given party first, so cells don't follow
    // the order of adding.
    EXPECT_EQ(*w.result, EmojiPick{":happy_party:"});
  }
}

TEST(EmojiPicker, ClickOutsideOrEscapeClosesWithoutAPick) {
  REQUIRE_DISPLAY();
  PickerWindow w(AppLocale::en);
  ASSERT_NE(w.open({}), nullptr);
  auto* barrier = uitest::findByName(*w.layer, "emoji-picker-barrier");
  ASSERT_NE(barrier, nullptr);
  GdkWindow* input = eventWindowOf(w.window.get_window()->gobj(), barrier->gobj());
  ASSERT_NE(input, nullptr);
  // A point near the top left corner, far from the panel at the lower right, so the barrier gets
  // the press.
  ASSERT_TRUE(uitest::pressButton(input, 20, 20));
  ASSERT_TRUE(w.waitClosed());
  EXPECT_EQ(*w.result, std::nullopt);

  auto* panel = w.open({});
  ASSERT_NE(panel, nullptr);
  uitest::sendKey(panel->searchField(), GDK_KEY_Escape);
  ASSERT_TRUE(w.waitClosed());
  EXPECT_EQ(*w.result, std::nullopt);
}

TEST(EmojiPicker, TheAnchorIsTakenInTheScaledLayout) {
  REQUIRE_DISPLAY();
  PickerWindow w(AppLocale::pt);
  UiScale::scaleTree(*w.layer);
  // Applied before open(), so the anchor is measured in the enlarged layout.
  UiScale::current().apply(1.25);
  uitest::settle();
  auto* panel = w.open({});
  ASSERT_NE(panel, nullptr);
  const PickerRect anchor = w.anchor;
  int x = 0, y = 0;
  ASSERT_TRUE(panel->translate_coordinates(*w.layer, 0, 0, x, y));
  // At 1.25 the width is 425, and the gap and height together are 480. The tolerance of 1 allows
  // for rounding to whole pixels.
  EXPECT_NEAR(x, anchor.right - 340 * 1.25, 1.0);
  EXPECT_NEAR(y, anchor.top - (4 + 380) * 1.25, 1.0);
  EXPECT_EQ(panel->get_allocated_width(), px(340));
  uitest::screenshot(w.window, "emoji-picker-scale-125-pt");
  uitest::sendKey(panel->searchField(), GDK_KEY_Escape);
  ASSERT_TRUE(w.waitClosed());
  // The scale is shared by the process, so it is put back for the tests that follow.
  UiScale::current().apply(1.0);
}

}  // namespace
}  // namespace tolvek
