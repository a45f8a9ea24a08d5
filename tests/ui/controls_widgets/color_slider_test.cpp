// The colour picker and the sliders on a display: typing codes, the format error and the
// contrast warning, arrows on the hue bar and the area, swatches; slider presses, drags and the
// row's two forms.
#include <gtest/gtest.h>

#include "l10n/l10n_choice.h"
#include "ui/components/color_picker.h"
#include "ui/components/slider.h"
#include "ui/components/text_field.h"
#include "widget_driver.h"

namespace tolvek {
namespace {

#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

void type(uitest::KitWindow& win, const std::string& text) {
  for (gunichar c : Glib::ustring(text)) win.key(gdk_unicode_to_keyval(c));
}

TEST(ColorPicker, CodesSwatchesKeysAndTheContrastWarning) {
  REQUIRE_DISPLAY();
  L10n::choice = AppLocale::pt;
  std::vector<std::pair<std::optional<std::string>, bool>> reports;
  auto* picker = Gtk::manage(new ColorPicker({.value = std::string("#8352F4"),
                                              .onChanged = [&](std::optional<std::string> v, bool ok) {
                                                reports.emplace_back(v, ok);
                                              },
                                              .swatches = {0xFFF23F43, 0xFF3BA55C, 0xFFFAA61A, 0xFF5865F2, 0xFFEB459E},
                                              .defaultColour = 0xFF8352F4,
                                              .defaultOffered = true}));
  auto* page = Gtk::manage(new Gtk::Box);
  page->set_margin_start(40);
  page->set_margin_top(30);
  page->pack_start(*picker, false, false);
  uitest::KitWindow win(page);
  EXPECT_EQ(picker->area().get_allocated_width(), 220);
  EXPECT_EQ(picker->area().get_allocated_height(), 120);
  EXPECT_EQ(picker->hueBar().get_allocated_height(), 14);

  // Typing "#12": reported as typed, invalid, with the format error.
  picker->field().setText("");
  picker->field().focus();
  type(win, "#12");
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), (std::pair<std::optional<std::string>, bool>{"#12", false}));
  EXPECT_EQ(picker->field().errorText(), "Use o formato #RRGGBB");
  // Cleared: the default, valid because it is offered; no error.
  for (int i = 0; i < 3; ++i) win.key(GDK_KEY_BackSpace);
  EXPECT_EQ(reports.back(), (std::pair<std::optional<std::string>, bool>{std::nullopt, true}));
  EXPECT_EQ(picker->field().errorText(), "");

  // A grey keeps the hue bar where it was; the warning shows under the field.
  type(win, "777777");
  EXPECT_EQ(reports.back(), (std::pair<std::optional<std::string>, bool>{"#777777", true}));
  EXPECT_NEAR(picker->hsv().h, hsvOf(0xFF8352F4).h, 1e-6);
  EXPECT_EQ(picker->hsv().s, 0);
  EXPECT_NE(uitest::labelsBelow(*picker).find("Pouco contraste"), std::string::npos);
  win.shot("color-picker");

  // Hue bar: at 358, Shift+Right gives 8.
  win.click(picker->hueBar(), 1, 0.99, 0.5);
  picker->hueBar().grab_focus();
  const double before = picker->hsv().h;
  win.key(GDK_KEY_Right, GDK_SHIFT_MASK);
  EXPECT_NEAR(picker->hsv().h, std::fmod(before + 10, 360.0), 1e-6);
  // Area: dragged past its bottom edge gives value 0, and Down there stays at 0.
  win.moveInto(picker->area(), 0.5, 0.5);
  win.press(1);
  const auto below = win.pointIn(picker->area(), 0.5, 1.5);
  win.moveTo(below.get_x(), below.get_y());
  win.release(1, GDK_BUTTON1_MASK);
  EXPECT_EQ(picker->hsv().v, 0);
  win.key(GDK_KEY_Down);
  EXPECT_EQ(picker->hsv().v, 0);
  win.key(GDK_KEY_Up, GDK_SHIFT_MASK);
  EXPECT_NEAR(picker->hsv().v, 0.1, 1e-9);
  EXPECT_EQ(picker->field().text(), reports.back().first.value_or(""));

  // The first swatch is the default one.
  auto* swatch = uitest::findByName(*picker, "swatch");
  ASSERT_NE(swatch, nullptr);
  win.click(*swatch);
  EXPECT_EQ(reports.back(), (std::pair<std::optional<std::string>, bool>{std::nullopt, true}));
  EXPECT_EQ(picker->field().text(), "");
  L10n::choice = AppLocale::en;
}

TEST(ColorPicker, TheOwnersValueReplacesTheFieldUnlessItMeansTheSameColour) {
  REQUIRE_DISPLAY();
  auto* picker = Gtk::manage(new ColorPicker({.value = std::nullopt, .onChanged = [](auto, bool) {}}));
  uitest::KitWindow win(picker);
  picker->field().focus();
  type(win, "a1b2c3");
  picker->setValue("#A1B2C3");
  EXPECT_EQ(picker->field().text(), "a1b2c3") << "the same colour: the field stays as typed";
  picker->setValue("#00FF00");
  EXPECT_EQ(picker->field().text(), "#00FF00");
  EXPECT_NEAR(picker->hsv().h, 120, 1e-9);
}

TEST(AppSlider, PressDragAndRowForms) {
  REQUIRE_DISPLAY();
  std::vector<std::string> calls;
  double owner = 0.5;
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
  column->set_margin_start(40);
  column->set_margin_top(30);
  auto* wide = Gtk::manage(new SliderRow({.label = "Volume das mensagens",
                                          .value = owner,
                                          .max = 1,
                                          .mark = 0.5,
                                          .valueText = "50%",
                                          .onChanged = [&](double v) { calls.push_back("change " + std::to_string(v)); },
                                          .onChangeEnd = [&](double v) { calls.push_back("end " + std::to_string(v)); },
                                          .labelWidth = 140.0}));
  wide->set_size_request(420, -1);
  auto* narrowBox = Gtk::manage(new Gtk::Box);
  narrowBox->set_size_request(300, -1);
  narrowBox->set_halign(Gtk::ALIGN_START);
  auto* narrow = Gtk::manage(new SliderRow(
      {.label = "Chamadas", .value = 0.8, .max = 1, .valueText = "80%", .onChanged = [](double) {}, .labelWidth = 140.0}));
  narrowBox->pack_start(*narrow, true, true);
  column->pack_start(*wide, false, false);
  column->pack_start(*narrowBox, false, false);
  column->set_halign(Gtk::ALIGN_START);
  uitest::KitWindow win(column);
  ASSERT_TRUE(uitest::waitFor([&] { return !narrow->wide(); })) << "300 px with a 140 px label: two lines";
  EXPECT_TRUE(wide->wide());
  EXPECT_EQ(wide->get_allocated_height(), 40);

  // A quick press: one change and one end, with the same value (the mark at 0.5 snaps).
  AppSlider& slider = wide->slider();
  const double w = slider.get_allocated_width();
  win.moveInto(slider, (5 + 0.51 * (w - 10)) / w, 0.5);
  win.press(1);
  win.release(1, GDK_BUTTON1_MASK);
  EXPECT_EQ(calls, (std::vector<std::string>{"change 0.500000", "end 0.500000"}));
  calls.clear();
  // Pressing left of the track gives the minimum.
  win.moveInto(slider, 0.0, 0.5);
  win.press(1);
  win.release(1, GDK_BUTTON1_MASK);
  EXPECT_EQ(calls.front(), "change 0.000000");
  calls.clear();
  // A drag reports as it goes and once more at its end; the owner did not store it: back to 0.5.
  win.moveInto(slider, 0.2, 0.5);
  win.press(1);
  win.moveInto(slider, 0.6, 0.5);
  win.moveInto(slider, 0.9, 0.5);
  EXPECT_GT(slider.shownValue(), 0.85);
  win.shot("sliders");
  win.release(1, GDK_BUTTON1_MASK);
  EXPECT_EQ(calls.back().rfind("end ", 0), 0u);
  EXPECT_EQ(slider.shownValue(), 0.5);
}

}  // namespace
}  // namespace tolvek
