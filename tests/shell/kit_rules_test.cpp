// The kit's layout and dialog decisions without a display: fair widths, action rows, the divider,
// dialog sizes, the confirm key, the prompt's submit rule, invite codes, inline icons and the
// icon button's looks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/dialog_rules.h"
#include "shell/display_rules.h"
#include "shell/row_layout.h"

namespace tolvek {
namespace {

// Checks layout and dialog rules as plain functions of numbers, text and key presses, so no widget
// is made. The first tests share out a width and place children in a row, on wrapped lines or
// around a divider label. The later ones decide dialog sizes, whether a key confirms, what a
// prompt submits and how codes, inline icons and icon buttons are shown. Most are tables whose
// rows sit on the edges of a rule: exact fits, empty lists, and zero or negative space.
TEST(FairWidths, ShortPiecesKeepTheirWidthAndTheLongestShareTheRest) {
  // In the first row an even share of 400 would be about 133. 50 is below it and stays whole, and
  // the 350 left over is split between the other two, 175 each.
  struct Case {
    std::vector<int> wants;
    int available;
    std::vector<int> expected;
  } cases[] = {
      {{50, 200, 300}, 400, {50, 175, 175}},
      {{300, 50, 200}, 400, {175, 50, 175}},  // the order of the wants is kept
      {{100, 100}, 150, {75, 75}},
      {{10, 20, 30}, 100, {10, 20, 30}},      // fits: unchanged
      {{10, 20, 30}, 60, {10, 20, 30}},       // exactly fits
      {{50, 200, 300}, 0, {0, 0, 0}},
      {{50, 200, 300}, -40, {0, 0, 0}},       // negative counts as nothing
      {{}, 10, {}},
      {{0, 500}, 100, {0, 100}},
  };
  for (const auto& c : cases) EXPECT_EQ(fairWidths(c.wants, c.available), c.expected) << c.available;
}

// The gap is 6: widths 28, 28 and 80 start at 0, 34 and 68 and end at 148. A width of 0 is a
// hidden child, which adds no gap and gets as its x the end of what is already placed, as 28 in
// the second row.
TEST(ActionRow, GapsOnlyBetweenVisibleChildren) {
  struct Case {
    std::vector<int> widths;
    int width;
    std::vector<int> x;
  } cases[] = {
      {{28, 28, 80}, 148, {0, 34, 68}},
      {{28, 0, 80}, 114, {0, 28, 34}},
      {{0, 28, 80}, 114, {0, 0, 34}},
      {{28, 80, 0}, 114, {0, 34, 114}},
      {{0, 0}, 0, {0, 0}},
      {{40}, 40, {0}},
      {{}, 0, {}},
  };
  for (const auto& c : cases) {
    const ActionRowLayout l = actionRowLayout(c.widths);
    EXPECT_EQ(l.width, c.width);
    EXPECT_EQ(l.x, c.x);
  }
}

// Traced for 100, 30, 80, 20 in 120: 30 after 100 would end at 138, so it wraps; 80 after 30 ends
// at 118 and fits; 20 would end at 146 and wraps again. Three lines of 10 and two gaps of 4 make a
// height of 38.
TEST(WrapRow, EachLinePacksItsOwnChildren) {
  struct Case {
    std::vector<int> widths;
    int available;
    std::vector<int> x, y, width;
    int height;
  } cases[] = {
      // Heights all 10; gaps 8 on a line, 4 between lines.
      {{30, 30, 30}, 200, {0, 38, 76}, {0, 0, 0}, {30, 30, 30}, 10},
      {{30, 30, 30}, 68, {0, 38, 0}, {0, 0, 14}, {30, 30, 30}, 24},       // the third does not fit
      {{30, 30, 30}, 67, {0, 0, 0}, {0, 14, 28}, {30, 30, 30}, 38},       // nor the second
      {{100, 30, 80, 20}, 120, {0, 0, 38, 0}, {0, 14, 14, 28}, {100, 30, 80, 20}, 38},
      {{300, 20}, 120, {0, 0}, {0, 14}, {120, 20}, 24},                   // too wide: alone, clipped
      {{20, 300}, 120, {0, 0}, {0, 14}, {20, 120}, 24},
      {{20}, -5, {0}, {0}, {0}, 10},
      {{}, 100, {}, {}, {}, 0},
  };
  for (const auto& c : cases) {
    // Two children of 30 and the gap of 8 need 68, which is why a space of 68 keeps them together
    // and 67 parts them.
    const WrapLayout l = wrapLayout(c.widths, std::vector<int>(c.widths.size(), 10), c.available, 8, 4);
    EXPECT_EQ(l.x, c.x) << c.available;
    EXPECT_EQ(l.y, c.y) << c.available;
    EXPECT_EQ(l.width, c.width) << c.available;
    EXPECT_EQ(l.height, c.height) << c.available;
  }
  // A line is as tall as its tallest child.
  EXPECT_EQ(wrapLayout({30, 30, 30}, {10, 25, 12}, 68, 8, 4).y, (std::vector<int>{0, 0, 29}));
}

// The values agree with a group of at most the space less 64, never below 0, and with lines that
// each get half of what the group leaves, less 8. For 400 and 100 that is 300 / 2 - 8 = 142; for
// 200 and 500 the group is cut to 136.
TEST(SystemDivider, TheLabelGroupLeavesRoomForTheLines) {
  EXPECT_EQ(dividerLayout(60, 100).group, 0) << "a space 60 wide leaves no room for the labels";
  EXPECT_EQ(dividerLayout(60, 100).line, 22);
  EXPECT_EQ(dividerLayout(400, 100).group, 100);
  EXPECT_EQ(dividerLayout(400, 100).line, 142);
  EXPECT_EQ(dividerLayout(200, 500).group, 136);
  EXPECT_EQ(dividerLayout(10, 5).line, 0);
}

TEST(DialogRules, WidthsAndTheHeightRule) {
  EXPECT_EQ(dialogWidthOf(DialogWidth::narrow), 400);
  EXPECT_EQ(dialogWidthOf(DialogWidth::medium), 440);
  EXPECT_EQ(dialogWidthOf(DialogWidth::wide), 560);
  // The window's height less 48 is the limit: 600 leaves 552, 668 leaves exactly the 620 wanted,
  // and 40 gives 0 instead of a negative height.
  EXPECT_EQ(dialogHeightIn(600, 620), 552);
  EXPECT_EQ(dialogHeightIn(1000, 620), 620);
  EXPECT_EQ(dialogHeightIn(40, 620), 0);
  EXPECT_EQ(dialogHeightIn(668, 620), 620);
}

KeyPress key(unsigned keyval, bool repeat = false) {
  KeyPress p;
  p.keyval = p.baseKeyval = keyval;
  p.repeat = repeat;
  return p;
}

TEST(DialogRules, EnterConfirmsOnlyWhileTheDialogsOwnFocusHoldsAndNotOnRepeat) {
  EXPECT_TRUE(confirmsQuestion(key(keysym::kReturn), true));
  EXPECT_TRUE(confirmsQuestion(key(keysym::kKpEnter), true));
  EXPECT_FALSE(confirmsQuestion(key(keysym::kReturn), false)) << "a focused button takes Enter";
  EXPECT_FALSE(confirmsQuestion(key(keysym::kReturn, true), true)) << "a held key from before";
  // Shift or Ctrl alone is enough to refuse, even with the right key and the focus in place.
  KeyPress shifted = key(keysym::kReturn);
  shifted.shift = true;
  EXPECT_FALSE(confirmsQuestion(shifted, true));
  KeyPress ctrl = key(keysym::kKpEnter);
  ctrl.ctrl = true;
  EXPECT_FALSE(confirmsQuestion(ctrl, true));
  EXPECT_FALSE(confirmsQuestion(key(keysym::kEscape), true));
}

TEST(TextPromptRules, TrimsTheResultAndAsksTheCallerAboutTheTypedText) {
  // Without a rule from the caller, text that is blank after trimming can't be submitted.
  const TextPromptRules plain;
  struct Case {
    std::string text;
    bool can;
    std::optional<std::string> result;
  } cases[] = {
      {"", false, std::nullopt},
      {"   \t ", false, std::nullopt},
      {" abc ", true, "abc"},
      {"a b", true, "a b"},
      {"\n x\n", true, "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plain.canSubmit(c.text), c.can) << "'" << c.text << "'";
    EXPECT_EQ(plain.submit(c.text), c.result) << "'" << c.text << "'";
  }
  EXPECT_TRUE(plain.enterSubmits());
  // A second argument of 4 stops Enter from submitting; the default lets it.
  EXPECT_FALSE(TextPromptRules({}, 4).enterSubmits());

  // A people limit where empty means none: the empty text is submitted as "".
  std::string seen;
  // The caller's rule replaces the blank check altogether. find_first_not_of finds nothing in an
  // empty text, so "" passes here, while the letter in "1a" is found and refused.
  const TextPromptRules limit([&](std::string_view t) {
    seen = std::string(t);
    return t.find_first_not_of(" 0123456789") == std::string_view::npos;
  });
  // An optional holding "" means that an empty text was submitted; nullopt means refused. Callers
  // have to keep the two apart.
  EXPECT_EQ(limit.submit(""), std::optional<std::string>(""));
  EXPECT_EQ(limit.submit(" 12 "), std::optional<std::string>("12"));
  EXPECT_EQ(seen, " 12 ") << "the rule sees the untrimmed text";
  EXPECT_EQ(limit.submit("1a"), std::nullopt);
}

// Only a code of exactly eight characters is split, four and four; other lengths come back as they
// are.
TEST(DisplayRules, PrettyInviteCode) {
  EXPECT_EQ(prettyInviteCode("ABCDEFGH"), "ABCD-EFGH");
  EXPECT_EQ(prettyInviteCode("ABCDEFG"), "ABCDEFG");
  EXPECT_EQ(prettyInviteCode("ABCDEFGHI"), "ABCDEFGHI");
  EXPECT_EQ(prettyInviteCode("ABCD-EFGH"), "ABCD-EFGH") << "already pretty: 9 characters";
  EXPECT_EQ(prettyInviteCode(""), "");
  // Three of these letters take two bytes each in UTF-8, so the text has 11 bytes but 8
  // characters.
  EXPECT_EQ(prettyInviteCode("ÁBÇDÉFGH"), "ÁBÇD-ÉFGH") << "counted in characters, not bytes";
}

TEST(DisplayRules, InlineIconPieces) {
  const std::string p = "\xEE\x80\x80";  // U+E000
  EXPECT_EQ(splitAtPlaceholder("Vá em Amigos " + p + " Adicionar."),
            (std::vector<std::string>{"Vá em Amigos ", " Adicionar."}));
  EXPECT_EQ(splitAtPlaceholder(p + "x"), (std::vector<std::string>{"", "x"})) << "icon first";
  // Each placeholder ends a piece, even an empty one, so n icons give n + 1 pieces and an icon
  // belongs between each neighbouring pair.
  EXPECT_EQ(splitAtPlaceholder("a" + p + p + "b"), (std::vector<std::string>{"a", "", "b"})) << "two icons together";
  EXPECT_EQ(splitAtPlaceholder("line\nnext"), (std::vector<std::string>{"line\nnext"}));
}

TEST(DisplayRules, IconButtonLooks) {
  // Danger wins over active for both background and icon. A disabled button ignores hover, fades
  // to 0.35 and loses the hand cursor but keeps the danger background. Active turns the icon white
  // unless iconColour names another colour.
  struct Case {
    IconBtnState state;
    std::optional<uint32_t> background;
    uint32_t icon;
    double opacity;
    bool hand;
  } cases[] = {
      {{}, std::nullopt, 0xFFF2F3F5, 1, false},                                    // no action: inert
      {{.hasAction = true}, std::nullopt, 0xFFF2F3F5, 1, true},
      {{.hovered = true, .hasAction = true}, 0x14FFFFFF, 0xFFF2F3F5, 1, true},
      {{.hovered = true, .enabled = false, .hasAction = true}, std::nullopt, 0xFFF2F3F5, 0.35, false},
      {{.active = true, .hasAction = true}, 0xFF8352F4, 0xFFFFFFFF, 1, true},
      {{.active = true, .danger = true, .hasAction = true}, 0xFFF23F43, 0xFFF2F3F5, 1, true},
      {{.danger = true, .hasAction = true}, 0xFFF23F43, 0xFFF2F3F5, 1, true},
      {{.danger = true, .hovered = true, .hasAction = true}, 0xD9F23F43, 0xFFF2F3F5, 1, true},
      {{.danger = true, .hovered = true, .enabled = false, .hasAction = true}, 0xFFF23F43, 0xFFF2F3F5, 0.35, false},
      {{.active = true, .hasAction = true, .iconColour = 0xFF9CA3AE}, 0xFF8352F4, 0xFF9CA3AE, 1, true},
  };
  int i = 0;
  for (const auto& c : cases) {
    const IconBtnLook l = iconBtnLook(c.state);
    EXPECT_EQ(l.background, c.background) << i;
    EXPECT_EQ(l.icon, c.icon) << i;
    EXPECT_DOUBLE_EQ(l.opacity, c.opacity) << i;
    EXPECT_EQ(l.handCursor, c.hand) << i;
    ++i;
  }
  // 28 * 0.53 = 14.84, compared with a tolerance because the product need not be exact in floating
  // point.
  EXPECT_NEAR(iconBtnGlyphSize(28), 14.84, 1e-9);
}

}  // namespace
}  // namespace tolvek
