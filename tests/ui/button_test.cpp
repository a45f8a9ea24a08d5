// Buttons on a display: the seven kinds' colours, the size variants, disabled buttons, long
// labels, the keyboard and assistive technology; the icon button's states.
#include <gtest/gtest.h>

#include <vector>

#include "ui/components/button.h"
#include "ui/components/icon.h"
#include "ui/components/icon_button.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"
#include "widget_driver.h"

namespace tolvek {
namespace {

// GTEST_SKIP returns from the function it stands in, so this belongs in the test body itself,
// ahead of the first widget; inside a helper it would only leave the helper.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

using uitest::over;
using uitest::pixelOf;
using uitest::sameColour;

// Drops the alpha byte so that an ARGB constant can be compared with a colour read back as
// 0xRRGGBB: 0xD9F23F43 becomes 0xF23F43.
constexpr uint32_t rgb(uint32_t argb) { return argb & 0xFFFFFF; }

// Puts an enabled and a disabled button of each kind side by side, then checks them twice: by a
// pixel drawn at the left edge, and by the label colour the style gives for the button's current
// state.
TEST(AppButton, EachKindHasItsColoursAndDisabledOnesTheThemesLook) {
  REQUIRE_DISPLAY();
  uitest::ThemedWindow w;
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
  struct Case {
    ButtonKind kind;
    uint32_t edge;          // the colour just inside the left edge, enabled
    uint32_t disabledEdge;  // the same, disabled
  } cases[] = {
      {ButtonKind::primary, palette::kAccent, palette::kRaisedHigh},
      {ButtonKind::secondary, over(palette::kOutlineBorder, palette::kBase), over(palette::kOutlineBorder, palette::kBase)},
      {ButtonKind::text, palette::kBase, palette::kBase},
      {ButtonKind::quiet, palette::kBase, palette::kBase},
      {ButtonKind::neutral, palette::kRaisedHigh, palette::kRaisedHigh},
      {ButtonKind::danger, palette::kDanger, palette::kRaisedHigh},
      {ButtonKind::dangerOutline, over(palette::kOutlineBorder, palette::kBase), over(palette::kOutlineBorder, palette::kBase)},
  };
  // Filled in the order of `cases`, so one index serves the table, both lists and `labels` below.
  // The rows own the widgets; these pointers hold only while the window lives.
  std::vector<AppButton*> enabled, disabled;
  for (const auto& c : cases) {
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    auto* on = Gtk::manage(new AppButton("Salvar", [] {}, c.kind));
    // The empty action alone makes this button disabled; nothing else sets it insensitive.
    auto* off = Gtk::manage(new AppButton("Salvar", {}, c.kind));
    row->pack_start(*on, false, false);
    row->pack_start(*off, false, false);
    column->pack_start(*row, false, false);
    enabled.push_back(on);
    disabled.push_back(off);
  }
  // Sizes and pixels exist only once the window is shown, so the measuring starts after this.
  w.show(column);
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Half the height keeps the sample on the straight part of the left edge. Kinds with an
    // outline show the border there, and kinds without a fill let the window's base colour
    // through.
    const int mid = enabled[i]->get_allocated_height() / 2;
    EXPECT_PRED2(sameColour, pixelOf(w.window, *enabled[i], 0, mid), rgb(cases[i].edge)) << i;
    EXPECT_PRED2(sameColour, pixelOf(w.window, *disabled[i], 0, mid), rgb(cases[i].disabledEdge)) << i;
    EXPECT_FALSE(disabled[i]->is_sensitive());
    EXPECT_TRUE(enabled[i]->get_style_context()->has_class(buttonKindClass(cases[i].kind)));
  }
  // Label colours, as the style resolves them.
  auto colourOf = [](Gtk::Widget& b) {
    // Asking for the current state gives the insensitive colour for disabled buttons. Each channel
    // runs from 0 to 1, and adding 0.5 rounds instead of cutting: 0.5 * 255 + 0.5 = 128, or 0x80.
    Gdk::RGBA c = b.get_style_context()->get_color(b.get_style_context()->get_state());
    return (uint32_t(c.get_red() * 255 + 0.5) << 16) | (uint32_t(c.get_green() * 255 + 0.5) << 8) |
           uint32_t(c.get_blue() * 255 + 0.5);
  };
  // Enabled label colours in the order of `cases`. Disabled labels share the muted colour whatever
  // the kind; for the quiet kind it is also the enabled one, so only the sensitivity check above
  // tells that pair apart.
  const uint32_t labels[] = {palette::kWhite, palette::kText, palette::kAccentLight, palette::kMuted,
                             palette::kWhite, palette::kWhite, palette::kDanger};
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(colourOf(*enabled[i]), rgb(labels[i])) << i;
    EXPECT_EQ(colourOf(*disabled[i]), rgb(palette::kMuted)) << i;
  }
}

TEST(AppButton, SizeVariantsAndIcons) {
  REQUIRE_DISPLAY();
  // Each pass builds its own window and buttons at the scale, and the old ones go with the window
  // at the end of the pass.
  for (double scale : {1.0, 1.5}) {
    uitest::ThemedWindow w(scale);
    auto* header = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    // A horizontal box offers its children its full height, so a row taller than the buttons shows
    // whether a variant keeps its own height or stretches. The -1 leaves the width to the content.
    header->set_size_request(-1, px(52));
    auto* normal = Gtk::manage(new AppButton("Ok", [] {}));
    auto* compact = Gtk::manage(new AppButton("Tentar de novo", [] {}, ButtonKind::secondary, {.compact = true}));
    auto* inHeader = Gtk::manage(new AppButton("Entrar", [] {}, ButtonKind::primary, {.header = true}));
    // Both flags together: the height checks below expect compact to win over header, landing from
    // 26 up to but not including 34.
    auto* both = Gtk::manage(new AppButton("Ver", [] {}, ButtonKind::neutral, {.compact = true, .header = true}));
    auto* withIcon = Gtk::manage(new AppButton("Copiar", [] {}, ButtonKind::primary, {.icon = icon::kCopy}));
    auto* compactIcon =
        Gtk::manage(new AppButton("Copiar", [] {}, ButtonKind::primary, {.icon = icon::kCopy, .compact = true}));
    for (Gtk::Widget* b : std::vector<Gtk::Widget*>{normal, compact, inHeader, both, withIcon, compactIcon})
      header->pack_start(*b, false, false);
    w.show(header);
    EXPECT_GE(normal->get_allocated_width(), px(64)) << scale;
    EXPECT_GE(normal->get_allocated_height(), px(36)) << scale;
    EXPECT_GE(compact->get_allocated_height(), px(26)) << scale;
    EXPECT_LT(compact->get_allocated_height(), px(36)) << scale;
    EXPECT_EQ(inHeader->get_allocated_height(), px(34)) << scale << ": a header button is exactly 34 high";
    EXPECT_GE(both->get_allocated_height(), px(26)) << scale;
    EXPECT_LT(both->get_allocated_height(), px(34)) << scale << ": compact keeps its own height";
    // A missing icon comes back as null through the cast, and the assertion stops the test before
    // either pointer is dereferenced.
    auto iconOf = [](Gtk::Widget& b) { return dynamic_cast<Icon*>(uitest::findByClass(b, "icon")); };
    ASSERT_TRUE(iconOf(*withIcon) && iconOf(*compactIcon));
    auto glyphSize = [](Icon& icon) {
      // Reads the size from the font attribute on the first range of the icon's layout. Pango
      // stores sizes in units of 1/1024, so 16384 reads as 16; without a font attribute the result
      // is 0 and the comparison fails. The iterator is ours to destroy, the attribute stays with
      // the list.
      PangoAttrIterator* it = pango_attr_list_get_iterator(pango_layout_get_attributes(icon.get_layout()->gobj()));
      auto* attr = reinterpret_cast<PangoAttrFontDesc*>(pango_attr_iterator_get(it, PANGO_ATTR_FONT_DESC));
      const double size = attr ? pango_font_description_get_size(attr->desc) / double(PANGO_SCALE) : 0;
      pango_attr_iterator_destroy(it);
      return size;
    };
    // At scale 1.5 the expected glyphs are 24 for the normal button and 21 for the compact one.
    EXPECT_NEAR(glyphSize(*iconOf(*withIcon)), 16 * scale, 0.01);
    EXPECT_NEAR(glyphSize(*iconOf(*compactIcon)), 14 * scale, 0.01);
  }
}

TEST(AppButton, PressesRunTheActionOnlyWhenEnabledAndTheCursorSaysSo) {
  REQUIRE_DISPLAY();
  uitest::ThemedWindow w;
  int runs = 0;
  auto* box = Gtk::manage(new Gtk::Box);
  auto* button = Gtk::manage(new AppButton("Enviar", [&] { ++runs; }));
  box->pack_start(*button, false, false);
  w.show(box);
  uitest::click(*button);
  EXPECT_EQ(runs, 1);
  auto cursorName = [&] { return uitest::cursorOf(*button); };
  EXPECT_EQ(cursorName(), "pointer");

  // While work runs the screen gives a progress label and no action.
  button->setLabel("Enviando...");
  // Taking the action away is what disables the button; the new label alone would leave it
  // pressable.
  button->setAction({});
  uitest::click(*button);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(button->enabled());
  EXPECT_EQ(cursorName(), "arrow");
  EXPECT_EQ(uitest::nameOf(*button), "Enviando...");
  // Adds 10 rather than 1 so the total tells which action ran: 11 means the new one once, while
  // the old one would give 2 and both together 12.
  button->setAction([&] { runs += 10; });
  uitest::click(*button);
  EXPECT_EQ(runs, 11);
}

TEST(AppButton, ALongLabelIsCutOnOneLine) {
  REQUIRE_DISPLAY();
  uitest::ThemedWindow w;
  // The row is 800 wide and the spacer keeps 680 of it: the button has 120 left.
  auto* box = Gtk::manage(new Gtk::Box);
  auto* button = Gtk::manage(new AppButton("Um rótulo comprido demais para caber aqui inteiro", [] {}));
  // Without this the button would be stretched to the height of the box, and the height check
  // below would say nothing about the number of text lines.
  button->set_valign(Gtk::ALIGN_START);
  auto* spacer = Gtk::manage(new Gtk::DrawingArea);
  spacer->set_size_request(680, 10);
  // Expand and fill hand the button all the width the spacer leaves, 800 - 680 = 120, which is
  // less than its label needs.
  box->pack_start(*button, true, true);
  box->pack_start(*spacer, false, false);
  w.show(box);
  auto* label = dynamic_cast<Gtk::Label*>(uitest::findByClass(*button, "label") ? uitest::findByClass(*button, "label")
                                                                                 : nullptr);
  // When the class lookup gives no label, look among the direct children of the button's content.
  if (!label) {
    for (Gtk::Widget* c : dynamic_cast<Gtk::Container*>(button->get_child())->get_children())
      if (auto* l = dynamic_cast<Gtk::Label*>(c)) label = l;
  }
  ASSERT_NE(label, nullptr);
  // True only when Pango really had to cut the text, not merely when cutting is allowed.
  EXPECT_TRUE(pango_layout_is_ellipsized(label->get_layout()->gobj()));
  EXPECT_EQ(pango_layout_get_line_count(label->get_layout()->gobj()), 1);
  EXPECT_EQ(button->get_allocated_width(), 120);
  EXPECT_EQ(button->get_allocated_height(), 36) << "one line";
}

TEST(AppButton, KeyboardFocusOrderAndAccessibleName) {
  REQUIRE_DISPLAY();
  uitest::ThemedWindow w;
  // Records the order of the presses as well as their number, so a key that reached the wrong
  // button or ran an action twice shows up.
  std::vector<std::string> pressed;
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  auto* cancel = Gtk::manage(new AppButton("Cancelar", [&] { pressed.push_back("cancel"); }, ButtonKind::text));
  auto* off = Gtk::manage(new AppButton("Indisponível", {}, ButtonKind::secondary));
  auto* save = Gtk::manage(new AppButton("Salvar", [&] { pressed.push_back("save"); }));
  row->pack_start(*cancel, false, false);
  row->pack_start(*off, false, false);
  row->pack_start(*save, false, false);
  w.show(row);
  cancel->grab_focus();
  ASSERT_TRUE(cancel->is_focus());
  w.key(*cancel, GDK_KEY_Tab);
  EXPECT_TRUE(save->is_focus()) << "a disabled button is skipped";
  uitest::sendKey(*save, GDK_KEY_Return);
  // Shift+Tab arrives in GDK as ISO_Left_Tab with the shift modifier. Going back must also pass
  // over the disabled button in between.
  w.key(*save, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
  EXPECT_TRUE(cancel->is_focus());
  uitest::sendKey(*cancel, GDK_KEY_space);
  uitest::settle();
  EXPECT_EQ(pressed, (std::vector<std::string>{"save", "cancel"}));
  EXPECT_EQ(uitest::roleOf(*save), ATK_ROLE_PUSH_BUTTON);
  EXPECT_EQ(uitest::nameOf(*save), "Salvar");
  EXPECT_FALSE(uitest::atkState(*off, ATK_STATE_ENABLED));
}

TEST(IconBtn, HoverActiveDangerAndDisabled) {
  REQUIRE_DISPLAY();
  uitest::ThemedWindow w;
  int presses = 0;
  // `plain` and `off` count into the same `presses`, so a press the disabled button let through
  // would show. `off` has an action from the start and is disabled by its option, unlike an
  // AppButton, which is disabled by having no action.
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  auto* plain = Gtk::manage(new IconBtn(icon::kSearch, [&] { ++presses; }, {.tooltip = "Buscar", .size = 32}));
  auto* active = Gtk::manage(new IconBtn(icon::kVoice, [] {}, {.tooltip = "Microfone", .active = true}));
  auto* danger = Gtk::manage(new IconBtn(icon::kPhone, [] {}, {.tooltip = "Sair da chamada", .danger = true}));
  auto* off = Gtk::manage(new IconBtn(icon::kDelete, [&] { ++presses; }, {.tooltip = "Apagar", .enabled = false}));
  for (Gtk::Widget* b : std::vector<Gtk::Widget*>{plain, active, danger, off}) row->pack_start(*b, false, false);
  // Start alignment keeps the row at its natural size; filling the window would stretch the
  // buttons past the 32 by 32 checked below.
  row->set_halign(Gtk::ALIGN_START);
  row->set_valign(Gtk::ALIGN_START);
  w.show(row);
  EXPECT_EQ(plain->get_allocated_width(), 32);
  EXPECT_EQ(plain->get_allocated_height(), 32);
  // Two pixels in from the left at half the height of a 32-pixel button: on the background, beside
  // the glyph.
  EXPECT_EQ(pixelOf(w.window, *plain, 2, 16), rgb(palette::kBase)) << "clear at rest";
  EXPECT_EQ(pixelOf(w.window, *active, 2, 16), rgb(palette::kAccent));
  EXPECT_EQ(pixelOf(w.window, *danger, 2, 16), rgb(palette::kDanger));

  uitest::hover(*plain);
  uitest::settle();
  EXPECT_TRUE(plain->hovered());
  EXPECT_PRED2(sameColour, pixelOf(w.window, *plain, 2, 16), over(palette::kHover, palette::kBase))
      << "white at 8 % over the base";
  uitest::unhover(*plain);
  uitest::settle();
  EXPECT_FALSE(plain->hovered());

  uitest::hover(*danger);
  uitest::settle();
  // The alpha 0xD9 is 217 of 255, about 0.85, blended over the window's base colour.
  EXPECT_PRED2(sameColour, pixelOf(w.window, *danger, 2, 16), over(0xD9F23F43, palette::kBase))
      << "hovering a danger button shows it at 85 %";

  uitest::click(*plain);
  EXPECT_EQ(presses, 1);
  uitest::hover(*off);
  uitest::click(*off);
  uitest::settle();
  EXPECT_EQ(presses, 1) << "a disabled button ignores presses";
  EXPECT_FALSE(off->hovered());
  // GTK 3 keeps a widget's opacity in eight bits, so 0.35 comes back as 89 / 255, about 0.349; the
  // tolerance allows for that.
  EXPECT_NEAR(off->get_opacity(), 0.35, 0.005);
  EXPECT_EQ(uitest::cursorOf(*plain), "pointer");
  EXPECT_EQ(uitest::cursorOf(*off), "arrow");
  EXPECT_EQ(uitest::roleOf(*plain), ATK_ROLE_PUSH_BUTTON);
  EXPECT_EQ(uitest::nameOf(*plain), "Buscar") << "the tooltip names the button";
  EXPECT_EQ(plain->get_tooltip_text(), "Buscar");
  // Assistive technology keeps the accessible object it was given: a new tooltip renames it.
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(plain->gobj()));
  plain->setTooltip("Procurar");
  EXPECT_STREQ(atk_object_get_name(accessible), "Procurar");
  EXPECT_EQ(plain->get_tooltip_text(), "Procurar");
  plain->setTooltip("Buscar");

  // Enabling again makes it interactive; Enter on the focused button presses it.
  off->setEnabled(true);
  uitest::settle();
  EXPECT_NEAR(off->get_opacity(), 1.0, 0.005);
  // GTK gives focus only to a sensitive widget, so this has to follow the enabling.
  off->grab_focus();
  uitest::sendKey(*off, GDK_KEY_Return);
  // One press from the click on `plain` and one from Enter here; the click on `off` while it was
  // disabled added none.
  EXPECT_EQ(presses, 2);
}

}  // namespace
}  // namespace tolvek
