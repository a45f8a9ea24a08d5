// The small display elements on a display: spinner and progress line drawing, section titles,
// the system divider's share of the width, empty states, inline errors, inline icons and
// invite codes.
#include <gtest/gtest.h>

#include <string>

#include "ui/components/button.h"
#include "base/clock.h"
#include "l10n/l10n_choice.h"
#include "ui/components/small_elements.h"
#include "ui/components/toast.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"
#include "widget_driver.h"

namespace tolvek {
namespace {

// GTEST_SKIP returns from the function it is expanded in, so this has to stand in the test body
// itself, ahead of the first widget. Inside a helper it would only leave the helper and the test
// would run on.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

using uitest::pixelOf;

// Drops the alpha byte so that a palette colour can be compared with a pixel read from the screen:
// 0xFF8352F4 becomes 0x8352F4.
constexpr uint32_t rgb(uint32_t argb) { return argb & 0xFFFFFF; }

// Each element is judged by single pixels, picked so that a wrong value, track or end shape would
// put another colour there. The positions depend on the sizes given to the constructors and on the
// column's width.
TEST(ProgressIndicators, DrawTheirValueOnTheirTrack) {
  REQUIRE_DISPLAY();
  uitest::ThemedWindow w;
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10));
  column->set_size_request(200, -1);
  // Without this the column would stretch across the window. At 200 wide, a line at 0.5 ends at x
  // = 100, so x = 50 lies in the filled half and x = 150 in the rest.
  column->set_halign(Gtk::ALIGN_START);
  auto* full = Gtk::manage(new Spinner(18, 1.0));
  auto* none = Gtk::manage(new Spinner(18, 0.0));
  auto* turning = Gtk::manage(new Spinner(14));
  auto* rounded = Gtk::manage(new ProgressLine(0.5, 4));
  auto* square = Gtk::manage(new ProgressLine(0.5, 6, palette::kDanger, false));
  auto* running = Gtk::manage(new ProgressLine(std::nullopt, 4));
  for (Gtk::Widget* e : std::vector<Gtk::Widget*>{full, none, turning, rounded, square, running})
    column->pack_start(*e, false, false);
  w.show(column);
  EXPECT_EQ(full->get_allocated_width(), 18);
  EXPECT_EQ(turning->get_allocated_height(), 14);
  // (1, 9) is at the left edge of the 18 pixel circle, halfway down, where the ring passes. The
  // full spinner must have painted it, and the one at 0 must leave the window's own colour.
  EXPECT_EQ(pixelOf(w.window, *full, 1, 9), rgb(palette::kAccent)) << "a full circle";
  EXPECT_EQ(pixelOf(w.window, *none, 1, 9), rgb(palette::kBase)) << "nothing at 0, no track";
  EXPECT_EQ(rounded->get_allocated_height(), 4);
  EXPECT_EQ(pixelOf(w.window, *rounded, 50, 2), rgb(palette::kAccent));
  EXPECT_EQ(pixelOf(w.window, *rounded, 150, 2), rgb(palette::kRaisedHigh)) << "the rounded track";
  // The very corner is the pixel that a rounded end would leave unpainted, so finding the line's
  // colour there proves the ends are square.
  EXPECT_EQ(pixelOf(w.window, *square, 0, 0), rgb(palette::kDanger)) << "square ends";
  EXPECT_EQ(pixelOf(w.window, *square, 150, 2), rgb(palette::kBase)) << "no track";
  // Without a value they keep moving on the frame clock.
  const uint32_t before = pixelOf(w.window, *running, 10, 2);
  // The animation has no fixed state to compare with, so any change from the first sample counts.
  // The pixel is read again on each try until it differs or five seconds have passed.
  bool changed = uitest::waitFor([&] { return pixelOf(w.window, *running, 10, 2) != before; }, 5000);
  EXPECT_TRUE(changed);
  EXPECT_EQ(uitest::roleOf(*rounded), ATK_ROLE_PROGRESS_BAR);
}

// The numbers here hang together: the window is 800 wide and the divider's side margins take 28 in
// all. The wide divider therefore gets 772, and the narrow one gets 88 - 28 = 60.
TEST(SectionTitleAndDivider, TitlesAndTheDividersShareOfTheWidth) {
  REQUIRE_DISPLAY();
  uitest::ThemedWindow w;
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  auto* upper = Gtk::manage(new SectionTitle("Canais de voz", true, true));
  auto* plain = Gtk::manage(new SectionTitle("Membros"));
  auto* wide = Gtk::manage(new SystemDivider("Ana entrou", std::string("14:05"), true, false));
  // The spacer keeps all but 88 of the window's 800: the divider has 60 inside its margins.
  auto* narrowHolder = Gtk::manage(new Gtk::Box);
  auto* narrow = Gtk::manage(new SystemDivider("Bob saiu"));
  auto* spacer = Gtk::manage(new Gtk::DrawingArea);
  // A fixed request that is packed without expanding, so the divider beside it gets only what is
  // left over. Changing 88 changes the 60 expected below.
  spacer->set_size_request(800 - 88, 4);
  narrowHolder->pack_start(*narrow, true, true);
  narrowHolder->pack_start(*spacer, false, false);
  for (Gtk::Widget* e : std::vector<Gtk::Widget*>{upper, plain, wide, narrowHolder}) column->pack_start(*e, false, false);
  w.show(column);
  // The capitals are in the label's text itself and not just in its styling, since get_text
  // returns them.
  EXPECT_EQ(upper->get_text(), "CANAIS DE VOZ");
  EXPECT_EQ(plain->get_text(), "Membros");
  EXPECT_EQ(upper->get_margin_top(), 16);
  EXPECT_EQ(upper->get_margin_bottom(), 8);
  EXPECT_EQ(plain->get_margin_top(), 0);
  EXPECT_EQ(upper->get_style_context()->get_font().get_weight(), Pango::WEIGHT_BOLD);
  // The style's font size comes in Pango units of points, while the design size is 11 pixels. At
  // 96 dots per inch a pixel is 0.75 point, so 8.25 is expected.
  EXPECT_NEAR(upper->get_style_context()->get_font().get_size() / double(PANGO_SCALE), 11 * 0.75, 0.01);

  EXPECT_EQ(wide->get_allocated_width(), 800 - 28);
  EXPECT_EQ(wide->get_margin_top(), 8);
  EXPECT_EQ(wide->get_margin_bottom(), 2);
  Gtk::Widget& group = wide->labelGroup();
  int x = 0, y = 0;
  // Positions are taken relative to the divider and not the window, so the expected centre is half
  // of its own width: 772 / 2 = 386. The tolerance of 1 covers rounding when the leftover space is
  // odd.
  group.translate_coordinates(*wide, 0, 0, x, y);
  EXPECT_NEAR(x + group.get_allocated_width() / 2.0, 386, 1) << "the labels are centred";
  // The hairline colour is translucent, so the screen holds its blend with the background and not
  // the palette value. x = 2 is well to the left of the centred labels.
  EXPECT_EQ(pixelOf(w.window, *wide, 2, wide->get_allocated_height() / 2),
            uitest::over(palette::kHairline, palette::kBase)) << "a hairline on the left";
  EXPECT_EQ(narrow->get_allocated_width(), 60);
  // Child visibility is what a container sets while it lays out its children, separately from show
  // and hide. The check therefore only means something after the window has been shown and
  // allocated.
  EXPECT_FALSE(narrow->labelGroup().get_child_visible()) << "60 wide leaves the labels no room";
}

TEST(EmptyStateAndErrors, LayoutColoursAndInlineIcons) {
  REQUIRE_DISPLAY();
  uitest::ThemedWindow w;
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  auto* bare = Gtk::manage(new EmptyState("Nenhum convite ainda"));
  auto* full = Gtk::manage(new EmptyState("Nenhum amigo por aqui", icon::kPeople,
                                          Gtk::manage(new AppButton("Adicionar amigo", [] {}))));
  auto* error = Gtk::manage(new InlineError("Não deu para carregar os membros."));
  // The marker that stands for the icon in the texts below. The checks expect the icon's glyph in
  // its place, with the text around it unchanged.
  const std::string p = "\xEE\x80\x80";
  auto* first = Gtk::manage(new InlineIconText(p + " abre o menu", icon::kPlus));
  // Two markers with nothing between them, to show that replacing the first does not swallow or
  // skip the second.
  auto* twice = Gtk::manage(new InlineIconText("a" + p + p + "b", icon::kPlus));
  auto* home = Gtk::manage(new InlineIconText("Nenhuma conversa ainda.\nVá em Amigos " + p + " Adicionar.", icon::kAddPerson));
  for (Gtk::Widget* e : std::vector<Gtk::Widget*>{bare, full, error, first, twice, home}) column->pack_start(*e, false, false);
  w.show(column);
  EXPECT_EQ(bare->get_margin_top(), 24);
  EXPECT_EQ(bare->get_margin_start(), 24);
  // An exact match, so an icon or button label that slipped into the bare state would fail it as
  // well.
  EXPECT_EQ(uitest::labelsBelow(*bare), "Nenhum convite ainda") << "just the text";
  EXPECT_NE(uitest::findByClass(*full, "icon"), nullptr);
  EXPECT_NE(uitest::findByClass(*full, "app-button"), nullptr);
  const std::string glyph = iconText(icon::kPlus);
  // The conversion to std::string makes substr count bytes, as glyph.size() does. On the ustring
  // it would count characters, and a glyph of several bytes would be compared with too much text.
  EXPECT_EQ(std::string(first->get_text()).substr(0, glyph.size()), glyph) << "the icon first";
  EXPECT_NE(std::string(twice->get_text()).find(glyph + glyph), std::string::npos) << "two icons side by side";
  EXPECT_NE(std::string(home->get_text()).find("ainda.\nVá em"), std::string::npos) << "line breaks are kept";
  auto* errorText = dynamic_cast<Gtk::Label*>(uitest::findByClass(*error, "inline-error-text"));
  ASSERT_NE(errorText, nullptr);
  Gdk::RGBA red = errorText->get_style_context()->get_color(Gtk::STATE_FLAG_NORMAL);
  // The style reports channels from 0 to 1, so 0xF2 is about 0.949. The tolerance of 0.01 allows
  // two or three steps out of 255.
  EXPECT_NEAR(red.get_red(), 0xF2 / 255.0, 0.01);
  EXPECT_NEAR(red.get_green(), 0x3F / 255.0, 0.01);
}

TEST(InviteCodeText, PrettyMonospacedAndStruckThroughOnceUsed) {
  REQUIRE_DISPLAY();
  uitest::ThemedWindow w;
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  auto* fresh = Gtk::manage(new InviteCodeText("ABCDEFGH", false));
  auto* used = Gtk::manage(new InviteCodeText("QWERTYUI", true));
  column->pack_start(*fresh, false, false);
  column->pack_start(*used, false, false);
  w.show(column);
  EXPECT_EQ(fresh->get_text(), "ABCD-EFGH");
  EXPECT_EQ(used->get_text(), "QWER-TYUI");
  // This is the family the style asks for, not the font that draws it. Fontconfig maps the name to
  // an installed font separately.
  EXPECT_EQ(fresh->get_style_context()->get_font().get_family(), "Lilex");
  EXPECT_TRUE(used->get_style_context()->has_class("used"));
  // The attributes belong to the layout, but the iterator is the caller's to destroy. A new
  // iterator stands on the first range, so this looks at the strike-through where the code begins.
  PangoAttrIterator* it = pango_attr_list_get_iterator(pango_layout_get_attributes(used->get_layout()->gobj()));
  EXPECT_NE(pango_attr_iterator_get(it, PANGO_ATTR_STRIKETHROUGH), nullptr) << "struck through";
  pango_attr_iterator_destroy(it);
  Gdk::RGBA c = used->get_style_context()->get_color(Gtk::STATE_FLAG_NORMAL);
  // 0x9C is the red channel of the muted palette colour: a used code is greyed as well as struck
  // through.
  EXPECT_NEAR(c.get_red(), 0x9C / 255.0, 0.01);
}

// Both passes copy the same code, so only the toast's wording tells them apart. The language
// choice is shared by the whole process and is put back at the end.
TEST(InviteCodeText, CopyingPutsThePrettyFormOnTheClipboardAndSaysSo) {
  REQUIRE_DISPLAY();
  // The toast's time on screen runs on this clock, so it cannot expire while the test waits for
  // the clipboard.
  ScopedVirtualClock clock;
  const AppLocale saved = L10n::choice;
  uitest::ThemedWindow w;
  auto* code = Gtk::manage(new InviteCodeText("ABCDEFGH", false));
  w.show(code);
  for (AppLocale locale : {AppLocale::pt, AppLocale::en}) {
    L10n::choice = locale;
    auto copied = copyInviteCode(*code, "ABCDEFGH");
    // The copy finishes from the main loop, which waitFor keeps running. The clipboard and the
    // toast are only looked at after that.
    ASSERT_TRUE(uitest::waitFor([&] { return copied.done(); }));
    EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), "ABCD-EFGH");
    ASSERT_NE(currentToast(), nullptr);
    EXPECT_EQ(uitest::nameOf(*currentToast()), locale == AppLocale::pt ? "Código copiado" : "Code copied");
  }
  L10n::choice = saved;
  // Uses up the last toast's three seconds while the window and the virtual clock still exist.
  clock->advance(3000);
}

}  // namespace
}  // namespace tolvek
