// Selects, text fields, the search field and chips on a display, driven by clicks and typing.
#include <gtest/gtest.h>

#include <functional>

#include "l10n/l10n_choice.h"
#include "ui/components/chip.h"
#include "ui/components/menu.h"
#include "ui/components/rail.h"
#include "ui/components/select.h"
#include "ui/components/text_field.h"
#include "ui/theme/icons.h"
#include "widget_driver.h"

namespace tolvek {
namespace {

// Puts each widget in a test window, drives it with synthetic clicks and keys, and checks both
// what it reports and what it displays. Keys go to whatever has the focus, so a field is focused
// before type() is called. Where colour matters, countPixels draws the window into memory, and
// mutedInk or lightInk decides which pixels count. REQUIRE_DISPLAY has to stand in the test body
// itself: GTEST_SKIP returns from the function around it, so inside a helper it would leave only
// the helper.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

// Types text into the focused editable as the keyboard would.
void type(uitest::KitWindow& win, const std::string& text) {
  // Iterating a Glib::ustring gives whole characters, so an accented letter becomes one key press
  // instead of its separate UTF-8 bytes.
  for (gunichar c : Glib::ustring(text)) win.key(gdk_unicode_to_keyval(c));
}

// The owner holds the value: a pick only reaches the callback, which records it here, and the
// label moves when the test calls setValue.
TEST(AppSelect, ShowsTheFirstMatchingOptionAndOpensRadioEntriesThatCloseTheirLevel) {
  REQUIRE_DISPLAY();
  std::vector<std::string> picked;
  // "pt" is listed twice so that the label tells which duplicate wins: the first gives
  // "Português", the second would give "Português (de novo)". Only "system" sets the third field,
  // which makes an option muted.
  auto* select = Gtk::manage(new AppSelect<std::string>(
      "pt",
      {{"system", "Sistema", true}, {"pt", "Português"}, {"en", "English"}, {"pt", "Português (de novo)"}},
      [&](const std::string& v) { picked.push_back(v); }));
  select->set_size_request(240, -1);
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  box->set_margin_start(40);
  box->set_margin_top(40);
  box->pack_start(*select, false, false);
  uitest::KitWindow win(box);
  EXPECT_EQ(select->label().get_text(), "Português");
  EXPECT_FALSE(select->label().get_style_context()->has_class("muted"));

  win.click(*select);
  auto* menu = static_cast<AppMenu*>(uitest::findByName(win.layer(), "app-menu"));
  ASSERT_NE(menu, nullptr);
  // Rows count from 0 in the order of the options: 1 and 3 are the two "pt" entries, 2 is "en".
  EXPECT_EQ(uitest::findByName(*menu->topPanel().row(1), "radio-on") != nullptr, true);
  EXPECT_EQ(uitest::findByName(*menu->topPanel().row(3), "radio-on") != nullptr, true) << "both equal values checked";
  EXPECT_EQ(uitest::findByName(*menu->topPanel().row(2), "radio-off") != nullptr, true);
  EXPECT_NEAR(menu->topPanel().get_allocated_width(), select->get_allocated_width(), 1) << "the menu is as wide";
  win.shot("select-open");
  win.click(*menu->topPanel().row(2));
  EXPECT_EQ(picked, (std::vector<std::string>{"en"}));
  EXPECT_EQ(select->label().get_text(), "Português") << "the select changes only when the owner says so";
  select->setValue("en");
  EXPECT_EQ(select->label().get_text(), "English");
  // Lets the closing menu leave the layer. The last check of this test expects to find no
  // "app-menu", and a leftover one would be found there.
  uitest::waitFor([&] { return uitest::findByName(win.layer(), "app-menu") == nullptr; });

  // A value that no option has leaves the label empty and muted, without falling back to another
  // option.
  select->setValue("xx");
  EXPECT_EQ(select->label().get_text(), "");
  EXPECT_TRUE(select->label().get_style_context()->has_class("muted"));
  select->setValue("system");
  EXPECT_TRUE(select->label().get_style_context()->has_class("muted")) << "a muted option shows muted";

  auto* none = Gtk::manage(new AppSelect<int>(1, {}, [&](const int&) {}));
  box->pack_start(*none, false, false);
  // This select joins a window that is already up, so it must be shown and laid out before a click
  // can land on it.
  none->show_all();
  uitest::settle();
  win.click(*none);
  EXPECT_EQ(uitest::findByName(win.layer(), "app-menu"), nullptr) << "no options: no reaction";
}

TEST(AppTextField, MaxLengthWithoutCounterFiltersErrorAndObscured) {
  REQUIRE_DISPLAY();
  // Set before the fields are built, since their hints come from tr().
  L10n::choice = AppLocale::pt;
  std::vector<std::string> changes;
  auto* code = Gtk::manage(new AppTextField({.hint = "#RRGGBB",
                                             .maxLength = 7,
                                             .accept = [](gunichar c) { return c == '#' || g_unichar_isxdigit(c); },
                                             .onChanged = [&](const std::string& t) { changes.push_back(t); }}));
  auto* name = Gtk::manage(new AppTextField({.hint = tr("Nome de usuário", "User name"),
                                             .leadingIcon = icon::kAccount,
                                             .help = tr("Letras, números e pontos.", "Letters, digits and dots."),
                                             .maxLength = 32,
                                             .showCounter = true}));
  // The three lines asked for here conflict with obscured on purpose; the checks below expect the
  // single-line entry to win.
  auto* password = Gtk::manage(new AppTextField({.hint = tr("Senha", "Password"), .maxLines = 3, .obscured = true}));
  auto* about = Gtk::manage(new AppTextField({.hint = tr("Sobre você", "About you"), .minLines = 2, .maxLines = 4}));
  auto* search = Gtk::manage(new SearchField({.hint = tr("Buscar", "Search")}));
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12));
  box->set_margin_start(40);
  box->set_margin_top(30);
  box->set_size_request(360, -1);
  box->set_halign(Gtk::ALIGN_START);
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{code, name, password, about, search})
    box->pack_start(*w, false, false);
  uitest::KitWindow win(box);

  code->focus();
  // z and q are refused as they come, which leaves "#a12b3c4", 8 characters; the final 4 is the
  // one beyond the limit of 7.
  type(win, "#a1zq2b3c4");
  EXPECT_EQ(code->text(), "#a12b3c") << "letters outside hex dropped, then cut at 7";
  EXPECT_EQ(code->counterText(), "") << "the limit holds without a counter";
  EXPECT_EQ(changes.back(), "#a12b3c");

  name->focus();
  type(win, "ana.souza");
  EXPECT_EQ(name->counterText(), "9/32");
  name->setError(tr("Esse nome já está em uso.", "That name is taken."));
  EXPECT_EQ(password->textView(), nullptr) << "an obscured field has one line whatever its maximum";
  ASSERT_NE(password->entry(), nullptr);
  EXPECT_FALSE(password->entry()->get_visibility());
  EXPECT_EQ(password->entry()->get_invisible_char(), U'•');
  password->focus();
  type(win, "segredo");
  ASSERT_NE(about->textView(), nullptr);
  about->setText("Oi!\nGosto de música.");
  search->setText("relatório");
  win.shot("inputs");
  L10n::choice = AppLocale::en;
}

// Pixels of widget, as the window draws it, that pass test (colours as 0xRRGGBB).
int countPixels(Gtk::Window& window, Gtk::Widget& widget, const std::function<bool(uint32_t)>& test) {
  const int w = window.get_allocated_width(), h = window.get_allocated_height();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  // Draws the whole window, not just the widget, so the widget lies over its real background and
  // pixel positions are window coordinates.
  gtk_widget_draw(GTK_WIDGET(window.gobj()), cr);
  cairo_destroy(cr);
  // Cairo requires a flush before the surface's memory is read directly.
  cairo_surface_flush(surface);
  int x0 = 0, y0 = 0;
  widget.translate_coordinates(window, 0, 0, x0, y0);
  int n = 0;
  // Both loops are clamped to the image, so a widget that reaches beyond the window is counted
  // only where it is visible and no read falls outside the buffer.
  for (int y = std::max(0, y0); y < std::min(h, y0 + widget.get_allocated_height()); ++y) {
    // The stride is in bytes and may exceed 4 * w, so the offset is added before the cast to
    // 32-bit pixels. Alpha sits in the top byte, which the mask below removes to leave 0xRRGGBB.
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                        y * cairo_image_surface_get_stride(surface));
    for (int x = std::max(0, x0); x < std::min(w, x0 + widget.get_allocated_width()); ++x)
      if (test(row[x] & 0xFFFFFF)) ++n;
  }
  cairo_surface_destroy(surface);
  return n;
}

// Text in the muted grey (or mostly so, at the glyphs' soft edges) over the field's fill: bluer
// than red, green not below red; the text colour and the field's fill are almost grey.
bool mutedInk(uint32_t c) {
  // For example, 0x80848E gives r 128, g 132, b 142 and passes with b - r = 14, while the nearly
  // grey 0xDBDEE1 gives a difference of only 6 and fails. The floor on red keeps dark bluish
  // pixels out.
  const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
  return r >= 0x50 && b - r >= 8 && g >= r;
}
// Text in the light text colour.
bool lightInk(uint32_t c) { return (c >> 16 & 0xFF) >= 0xC0 && (c >> 8 & 0xFF) >= 0xC0 && (c & 0xFF) >= 0xC0; }

// Judges the hint by drawn colour: over 40 muted pixels mean it is visible, under 4 that it is
// gone. The gap between the limits leaves room for a few stray edge pixels.
TEST(AppTextField, HintShowsWhileEmptyFocusedOrNotAndManyLineTextIsLight) {
  REQUIRE_DISPLAY();
  auto* email = Gtk::manage(new AppTextField({.hint = "E-mail de contato"}));
  auto* about = Gtk::manage(new AppTextField({.hint = "Sobre voce e o que gosta", .minLines = 2, .maxLines = 4}));
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12));
  box->set_margin_start(40);
  box->set_margin_top(30);
  box->set_size_request(360, -1);
  box->set_halign(Gtk::ALIGN_START);
  box->pack_start(*email, false, false);
  box->pack_start(*about, false, false);
  uitest::KitWindow win(box);

  const int unfocused = countPixels(win.window(), *email, mutedInk);
  EXPECT_GT(unfocused, 40) << "the hint of an empty field";
  email->focus();
  uitest::settle();
  ASSERT_TRUE(email->entry()->is_focus());
  EXPECT_GT(countPixels(win.window(), *email, mutedInk), 40) << "focused and empty: the hint stays";
  win.shot("text-field-focused-hint");
  type(win, "a");
  uitest::settle();
  EXPECT_LT(countPixels(win.window(), *email, mutedInk), 4) << "typed: the hint goes";
  win.key(GDK_KEY_BackSpace);
  uitest::settle();
  EXPECT_EQ(email->text(), "");
  EXPECT_GT(countPixels(win.window(), *email, mutedInk), 40) << "emptied again: the hint is back";

  about->focus();
  uitest::settle();
  ASSERT_TRUE(about->textView()->is_focus());
  EXPECT_GT(countPixels(win.window(), *about, mutedInk), 40) << "a many-line field shows its hint too";
  type(win, "Gosto de musica");
  uitest::settle();
  EXPECT_LT(countPixels(win.window(), *about, mutedInk), 4);
  // Without the focus, so that no cursor is drawn: what is light is the text.
  email->focus();
  uitest::settle();
  // Only the rectangle of the many-line field is counted, so the cursor and hint of the e-mail
  // field add nothing.
  EXPECT_GT(countPixels(win.window(), *about, lightInk), 60) << "typed text is drawn in the light text colour";
  win.shot("text-field-many-lines");
}

TEST(Chip2, SelectedLookCountBadgeAndTap) {
  REQUIRE_DISPLAY();
  int taps = 0;
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
  row->set_margin_start(40);
  row->set_margin_top(40);
  // Keeps the row at its natural height; stretched to the window, the chips could not be held to
  // the 30 px checked below.
  row->set_valign(Gtk::ALIGN_START);
  auto* all = Gtk::manage(new Chip2("Todos", true, [&] { ++taps; }));
  // The last argument is the count: 150 is shown capped as "99+", and the 0 of the next chip gives
  // no badge at all.
  auto* pending = Gtk::manage(new Chip2("Pendentes", false, [&] { ++taps; }, 150));
  auto* none = Gtk::manage(new Chip2("Explorar", false, [&] { ++taps; }, 0));
  row->pack_start(*all, false, false);
  row->pack_start(*pending, false, false);
  row->pack_start(*none, false, false);
  uitest::KitWindow win(row);
  // The cast gives null both when nothing has the class and when the widget found is of another
  // type, so the assertion below covers the two cases.
  auto* badge = dynamic_cast<Badge2*>(uitest::findByClass(*pending, "badge"));
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->get_text(), "99+");
  EXPECT_EQ(uitest::findByClass(*none, "badge"), nullptr);
  EXPECT_EQ(all->get_allocated_height(), 30);
  win.click(*pending);
  EXPECT_EQ(taps, 1);
  win.shot("chips");
}

}  // namespace
}  // namespace tolvek
