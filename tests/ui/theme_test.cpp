// The theme on a display: the stylesheet at every scale, the shipped font families, the icon
// glyphs, and what a scaled label looks like on screen.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include "shell/ui_scale_steps.h"
#include "ui/components/icon.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/fonts.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"
#include "ui/theme/stylesheet.h"
#include "ui/theme/theme.h"
#include "ui_test_util.h"

namespace tolvek {
namespace {

// Only for tests that open windows or use GTK and fonts. The tests of plain strings and colours
// leave it out and also run without a display.
#define REQUIRE_DISPLAY() \
  if (!uitest::haveDisplay()) GTEST_SKIP() << "no display"

TEST(Stylesheet, EveryLengthFollowsTheScale) {
  EXPECT_EQ(cssLength(14, 1.0), "14px");
  EXPECT_EQ(cssLength(14, 1.25), "17.5px");
  // In floating point 6 * 0.8 comes out slightly above 4.8, so the number has to be rounded when
  // it is written into the stylesheet.
  EXPECT_EQ(cssLength(6, 0.8), "4.8px");
  const std::string at1 = buildStylesheet(1.0), at15 = buildStylesheet(1.5);
  EXPECT_NE(at1.find("font-size: 14px"), std::string::npos);
  EXPECT_NE(at15.find("font-size: 21px"), std::string::npos);
  // At 1.5 a 14 pixel font must read 21px, so a 14px left in the text would be a size written
  // without going through the scale.
  EXPECT_EQ(at15.find("font-size: 14px"), std::string::npos) << "a length escaped the scale";
  // Palette roles land where the theme uses them.
  EXPECT_NE(at1.find("background-color: rgba(30,31,34,1)"), std::string::npos);    // base window
  // Alpha is written as a fraction of 255: 18 / 255 = 0.07059.
  EXPECT_NE(at1.find("rgba(255,255,255,0.07059)"), std::string::npos);             // hairline
  EXPECT_NE(at1.find("font-feature-settings: \"ss02 1\""), std::string::npos);
  EXPECT_NE(at1.find("font-family: \"Vimo\";"), std::string::npos);
}

// Errors can arrive in two ways, through the provider's signal or as an exception from loading.
// Both end up in one string, so a failure shows all of them with the scale step.
TEST(Stylesheet, ParsesWithoutErrorsAtEveryStep) {
  REQUIRE_DISPLAY();
  for (double step : kUiScaleSteps) {
    auto provider = Gtk::CssProvider::create();
    std::string errors;
    provider->signal_parsing_error().connect(
        [&](const Glib::RefPtr<const Gtk::CssSection>& section, const Glib::Error& e) {
          // GTK counts the lines of a section from 0; adding 1 gives the number an editor shows.
          errors += std::to_string(section->get_start_line() + 1) + ": " + e.what() + "\n";
        });
    try {
      provider->load_from_data(buildStylesheet(step));
    } catch (const Glib::Error& e) {
      errors += e.what();
    }
    EXPECT_EQ(errors, "") << "at " << step;
  }
}

TEST(Palette, CssAndOpacity) {
  EXPECT_EQ(palette::css(palette::kAccent), "rgba(131,82,244,1)");
  // Half of the alpha 255 is 127.5, which rounds up to 0x80. The three colour channels stay as
  // they were.
  EXPECT_EQ(palette::withOpacity(palette::kMuted, 0.5), 0x809CA3AEu);
  EXPECT_EQ(palette::withOpacity(palette::kHover, 1.0), palette::kHover);
}

TEST(Fonts, TheShippedFileMapsTheFamiliesToTheDebianFonts) {
  REQUIRE_DISPLAY();
  // The aliases exist only once this configuration is loaded, so it comes before every lookup.
  ASSERT_TRUE(loadFontConfig(TOLVEK_FONTS_CONF));
  EXPECT_EQ(resolvedFamily("Vimo"), "Inter");
  EXPECT_EQ(resolvedFamily("Lilex"), "JetBrains Mono");
  EXPECT_EQ(resolvedFamily("Tesslin"), "Material Icons");
  EXPECT_EQ(resolvedFamily("Noto Color Emoji"), "Noto Color Emoji");
  // Emoji fall back to the colour font right after the text family.
  EXPECT_EQ(fallbackFamilies("Vimo", 2), (std::vector<std::string>{"Inter", "Noto Color Emoji"}));
}

// Asks fontconfig for the installed icon font and checks each table entry against the characters
// that font covers. An icon whose glyph is absent would otherwise only show up as an empty box on
// screen.
TEST(Icons, EveryCodePointHasAGlyphInTheMaterialIconsFont) {
  REQUIRE_DISPLAY();
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Material Icons"));
  // Fontconfig requires both substitutions on a pattern before it is matched.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  ASSERT_NE(match, nullptr);
  // The set belongs to the matched pattern and is not freed here, so the match must live until the
  // loop is done.
  FcCharSet* charset = nullptr;
  ASSERT_EQ(FcPatternGetCharSet(match, FC_CHARSET, 0, &charset), FcResultMatch);
  char32_t previous = 0;
  for (const IconGlyph& g : iconTable()) {
    // Strictly greater than the one before covers both order and duplicates: an equal code point
    // fails just as a smaller one does.
    EXPECT_GT(g.codePoint, previous) << "the table is ordered and has no duplicates";
    previous = g.codePoint;
    EXPECT_TRUE(FcCharSetHasChar(charset, g.material)) << g.name << " for U+" << std::hex << uint32_t(g.codePoint);
  }
  FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  // Adding or removing an icon means changing this count too.
  EXPECT_EQ(iconTable().size(), 80u);
  EXPECT_EQ(iconText(icon::kClose), "\xee\x97\x8d");  // U+E5CD "close"
  // A code point that has no entry in the table gives an empty text, not a substitute glyph.
  EXPECT_EQ(iconText(0xF1FF), "");
}

// Measures the same label at 1.0 and again at 1.25 in a window whose size stays the same. The text
// must grow while the width offered to the layout shrinks.
TEST(UiScale, ALabelGrowsWithTheScaleAndTheLayoutSeesTheWindowDividedByIt) {
  REQUIRE_DISPLAY();
  loadFontConfig(TOLVEK_FONTS_CONF);
  Theme::instance();
  Gtk::Window window;
  Gtk::Box box(Gtk::ORIENTATION_VERTICAL);
  Gtk::Label label("Tolvek abre a porta");
  label.set_halign(Gtk::ALIGN_START);
  box.pack_start(label, false, false);
  window.add(box);
  // Scaling starts at the box, so the window above it keeps a scale of 1.0, as checked further
  // down.
  UiScale::scaleTree(box);
  UiScale::current().apply(1.0);
  uitest::showAndWait(window, 1120, 740);
  const double size1 = label.get_style_context()->get_font().get_size();
  int w1 = 0, h1 = 0;
  label.get_layout()->get_pixel_size(w1, h1);
  EXPECT_EQ(resolvedFamily(label.get_style_context()->get_font().get_family()), "Inter")
      << label.get_style_context()->get_font().get_family();
  // The point is near the bottom right corner, far from the label at the top left, so only the
  // background can be there.
  EXPECT_EQ(uitest::pixelAt(window, 1100, 700), palette::kBase & 0xFFFFFF) << "the window has the base colour";

  UiScale::current().apply(1.25);
  uitest::settle();
  // 1120 / 1.25 = 896: the window is no wider, so the layout has fewer units to share out.
  EXPECT_DOUBLE_EQ(UiScale::logicalWidth(box), 896);
  EXPECT_DOUBLE_EQ(UiScale::of(label), 1.25);
  EXPECT_DOUBLE_EQ(UiScale::of(window), 1.0) << "the window itself is outside the scaled tree";
  const double size125 = label.get_style_context()->get_font().get_size();
  EXPECT_NEAR(size125 / size1, 1.25, 1e-6);
  int w2 = 0, h2 = 0;
  label.get_layout()->get_pixel_size(w2, h2);
  // The font size scales exactly, but glyph widths may be rounded to whole pixels, so the text's
  // width gets a much looser tolerance.
  EXPECT_NEAR(double(w2) / w1, 1.25, 0.06) << w1 << " -> " << w2;
  // The scale is shared by the whole process; later tests expect to start from 1.0.
  UiScale::current().apply(1.0);
}

TEST(Icon, DrawsTheGlyphAtItsSizeTimesTheScale) {
  REQUIRE_DISPLAY();
  Gtk::Window window;
  Gtk::Box box;
  auto* icon = Gtk::manage(new Icon(icon::kSearch, 16, palette::kMuted));
  box.add(*icon);
  window.add(box);
  UiScale::scaleTree(box);
  uitest::showAndWait(window, 200, 100);
  // Fetches the layout's attributes anew on each call, because a change of scale may replace them.
  // Without a font attribute it gives 0, which fails the comparison instead of crashing.
  auto sizeOf = [&] {
    auto attrs = pango_layout_get_attributes(icon->get_layout()->gobj());
    PangoAttrIterator* it = pango_attr_list_get_iterator(attrs);
    auto* font = reinterpret_cast<PangoAttrFontDesc*>(pango_attr_iterator_get(it, PANGO_ATTR_FONT_DESC));
    const double size = font ? pango_font_description_get_size(font->desc) / double(PANGO_SCALE) : 0;
    pango_attr_iterator_destroy(it);
    return size;
  };
  EXPECT_EQ(icon->get_text(), iconText(icon::kSearch));
  EXPECT_DOUBLE_EQ(sizeOf(), 16);
  UiScale::current().apply(1.5);
  // 16 * 1.5 = 24, read without running the main loop in between: the new size is in place as soon
  // as apply returns.
  EXPECT_DOUBLE_EQ(sizeOf(), 24);
  UiScale::current().apply(1.0);
}

}  // namespace
}  // namespace tolvek
