// Colour functions: hex parsing and formatting, typing in the field, HSV with greys keeping
// their hue, pointer and key steps, contrast and the readable colours.
#include <gtest/gtest.h>

#include "ui/components/color.h"

namespace tolvek {
namespace {

// Calls the colour functions directly on packed 0xAARRGGBB values and compares the results, with
// no state shared between tests. Text parses to an opaque colour or to nullopt, and formatting
// goes back to upper-case text without the alpha. The HSV tests convert a colour both ways and
// then move it by key or by pointer position, while the contrast tests check ratios first and then
// the colours chosen from them.
TEST(HexColor, ParsesTrimmedSixDigitsEitherCaseWithOrWithoutHash) {
  EXPECT_EQ(parseHexColor(" #a1b2c3 "), 0xFFA1B2C3u);
  EXPECT_EQ(parseHexColor("a1b2c3"), 0xFFA1B2C3u);
  EXPECT_EQ(parseHexColor("#A1b2C3"), 0xFFA1B2C3u);
  for (const char* bad : {"#a1b2c", "#a1b2c3d", "", "#", "##a1b2c3", "#g1b2c3", "a1 b2c3"})
    EXPECT_EQ(parseHexColor(bad), std::nullopt) << bad;
  EXPECT_EQ(parseHexColor(std::nullopt), std::nullopt);
  EXPECT_EQ(hexOfColor(0xFFA1B2C3), "#A1B2C3");
  EXPECT_EQ(hexOfColor(0x000a0b0c), "#0A0B0C") << "alpha dropped";
}

TEST(HexColor, TypingReportsCanonicalTextOrTheTextAsTypedWithValidity) {
  struct Case {
    const char* text;
    bool defaultOffered;
    // Blank text gives nullopt in place of a text, and its first flag follows defaultOffered. An
    // incomplete "#12" keeps its trimmed text, and the two flags swap from true, false to false,
    // true.
    TypedColour expected;
  } cases[] = {
      {" #a1b2c3 ", false, {"#A1B2C3", true, false}},
      {"#12", false, {"#12", false, true}},
      {" #12 ", true, {"#12", false, true}},
      {"", true, {std::nullopt, true, false}},
      {"  ", false, {std::nullopt, false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(typedColour(c.text, c.defaultOffered), c.expected) << c.text;
  for (char32_t ok : {U'#', U'0', U'9', U'a', U'F'}) EXPECT_TRUE(hexFieldAccepts(ok));
  for (char32_t bad : {U'g', U' ', U'x', U'é', U'-'}) EXPECT_FALSE(hexFieldAccepts(bad));
}

TEST(Hsv, RoundTripsAndGreysKeepTheHue) {
  // The comparison is exact, so the HSV values must round back to the same byte in all three
  // channels.
  for (uint32_t c : {0xFF8352F4u, 0xFFA1B2C3u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF000000u, 0xFFFFFFFFu})
    EXPECT_EQ(colourOf(hsvOf(c)), c) << std::hex << c;
  const Hsv blue = hsvOf(0xFF0000FF);
  EXPECT_DOUBLE_EQ(blue.h, 240);
  const Hsv grey = followColour(blue, 0xFF777777);
  EXPECT_DOUBLE_EQ(grey.h, 240) << "the hue bar stays at the blue's hue";
  EXPECT_EQ(grey.s, 0);
  EXPECT_NEAR(grey.v, 0x77 / 255.0, 1e-9);
}

// One step is 2 degrees of hue or 0.02 of shade. Hue wraps: 358 + 5 x 2 = 368 becomes 8. Shade
// clamps: 0.95 + 5 x 0.02 = 1.05 becomes 1.
TEST(Hsv, KeysAndPointerSteps) {
  EXPECT_DOUBLE_EQ(hueKey({358, 1, 1}, ArrowKey::right, 5)->h, 8) << "Shift+Right wraps";
  EXPECT_DOUBLE_EQ(hueKey({359, 1, 1}, ArrowKey::right, 1)->h, 1);
  EXPECT_DOUBLE_EQ(hueKey({1, 1, 1}, ArrowKey::left, 1)->h, 359);
  EXPECT_EQ(hueKey({1, 1, 1}, ArrowKey::up, 1), std::nullopt) << "the bar takes Left and Right only";
  EXPECT_DOUBLE_EQ(shadeKey({0, 0.5, 0.01}, ArrowKey::down, 1)->v, 0);
  EXPECT_DOUBLE_EQ(shadeKey({0, 0.5, 0.95}, ArrowKey::up, 5)->v, 1);
  EXPECT_DOUBLE_EQ(shadeKey({0, 0.5, 0.5}, ArrowKey::right, 1)->s, 0.52);
  EXPECT_EQ(shadeAt({30, 0.5, 0.5}, -10, 500), (Hsv{30, 0, 0})) << "past the left and bottom edges";
  // The numbers fit an area of 220 by 120: 110 / 220 = 0.5, and 30 / 120 = 0.25 down from the top
  // leaves 0.75.
  EXPECT_EQ(shadeAt({30, 0.5, 0.5}, 110, 30), (Hsv{30, 0.5, 0.75}));
  // The end of the bar stops just short of 360, which as a hue would be the same as 0.
  EXPECT_DOUBLE_EQ(hueAt({0, 1, 1}, 400).h, 359.999);
  EXPECT_DOUBLE_EQ(hueAt({0, 1, 1}, 55).h, 90);
  EXPECT_EQ(shadeValueText({0, 0.506, 0.2}), "51 %, 20 %");
  EXPECT_EQ(hueValueText({359.6, 0, 0}), "360°");
}

TEST(Contrast, ThresholdsAndReadableColours) {
  EXPECT_NEAR(contrastRatio(0xFFFFFFFF, 0xFF000000), 21, 1e-9);
  EXPECT_NEAR(contrastRatio(0xFF000000, 0xFFFFFFFF), 21, 1e-9);
  EXPECT_TRUE(lowContrast(0xFF777777)) << "white on grey 77 is just under 4.5";
  EXPECT_FALSE(lowContrast(0xFF8352F4));
  EXPECT_FALSE(lowContrast(0xFF767676)) << "4.54: just above the threshold";
  EXPECT_EQ(readableTextOn(0xFF8352F4), 0xFFFFFFFFu);
  EXPECT_EQ(readableTextOn(0xFFF2F3F5), kReadableDark);
  EXPECT_EQ(readableOnDark(0xFFFFFFFF), 0xFFFFFFFFu) << "white on the raised surface is readable at 0 % mix";
  const uint32_t mixed = readableOnDark(0xFF5020A0);
  EXPECT_GE(contrastRatio(mixed, 0xFF313338), 4.5);
  EXPECT_NE(mixed, 0xFF5020A0u);
}

}  // namespace
}  // namespace tolvek
