// The key table: which presses each binding accepts, with exact modifiers and repeats.
#include <gtest/gtest.h>

#include <string>

#include "shell/app_keys.h"

namespace tolvek {
namespace {

// Feeds made-up key presses to AppKeys::matches and compares the answers with a table, so no
// window takes part. Each row pairs one press with the binding it is tried against and the
// expected answer, and a mismatch prints the row's own text. The other tests rebuild the
// application-wide list from its parts, in order, and look at the single combination primary()
// makes. Modifiers come as letters in a string: c, s, a and m for Ctrl, Shift, Alt and Meta.
KeyPress press(unsigned key, std::string mods = "", bool repeat = false, unsigned base = 0) {
  KeyPress p;
  p.keyval = key;
  // Shift can change the keyval a key reports, so a row may name the unshifted key as well:
  // Ctrl+Shift+= is kPlus with base kEqual. 0 means both are the same.
  p.baseKeyval = base ? base : key;
  p.ctrl = mods.find('c') != std::string::npos;
  p.shift = mods.find('s') != std::string::npos;
  p.alt = mods.find('a') != std::string::npos;
  p.meta = mods.find('m') != std::string::npos;
  p.repeat = repeat;
  return p;
}

struct Case {
  const char* what;
  KeyPress press;
  // A function, not a list, so a row holds no combinations of its own and the loop asks AppKeys
  // for them when the row is checked.
  KeyCombos (*binding)();
  bool matches;
};

// The false rows guard the exactness: one extra modifier is enough to refuse a press. Repeats are
// settled per binding, so a held key still works for rail and zoomIn but not for search, back or
// zoomReset.
TEST(AppKeys, BindingsAcceptExactlyTheirCombinations) {
  using namespace keysym;
  const Case cases[] = {
      {"Ctrl+K is search", press(kK, "c"), &AppKeys::search, true},
      {"a held Ctrl+K does not search again", press(kK, "c", true), &AppKeys::search, false},
      {"Ctrl+Shift+K is not search", press(kK, "cs"), &AppKeys::search, false},
      {"Ctrl+comma is settings", press(kComma, "c"), &AppKeys::settings, true},
      {"Alt+Left is back", press(kLeft, "a"), &AppKeys::back, true},
      {"Alt+Left with Ctrl held is not back", press(kLeft, "ca"), &AppKeys::back, false},
      {"Alt+Left with Meta held is not back", press(kLeft, "am"), &AppKeys::back, false},
      {"a repeated Alt+Left is not back", press(kLeft, "a", true), &AppKeys::back, false},
      {"Alt+Right is forward", press(kRight, "a"), &AppKeys::forward, true},
      {"Ctrl+5 is a rail key, repeats too", press(0x35, "c", true), &AppKeys::rail, true},
      {"Ctrl+Shift+Tab arrives as ISO_Left_Tab", press(kLeftTab, "cs", false, kTab), &AppKeys::rail, true},
      {"Ctrl+0 is not a rail key", press(k0, "c"), &AppKeys::rail, false},
      {"Ctrl+= zooms in", press(kEqual, "c"), &AppKeys::zoomIn, true},
      {"Ctrl+Shift+= (plus on the same key) zooms in", press(kPlus, "cs", false, kEqual), &AppKeys::zoomIn, true},
      {"Ctrl++ on a plus key zooms in", press(kPlus, "c"), &AppKeys::zoomIn, true},
      {"Ctrl+keypad plus zooms in, held too", press(kKpAdd, "c", true), &AppKeys::zoomIn, true},
      {"= alone does not zoom", press(kEqual, ""), &AppKeys::zoomIn, false},
      {"Ctrl+minus zooms out", press(kMinus, "c"), &AppKeys::zoomOut, true},
      {"Ctrl+Alt+minus does not zoom out", press(kMinus, "ca"), &AppKeys::zoomOut, false},
      {"Ctrl+0 resets", press(k0, "c"), &AppKeys::zoomReset, true},
      {"a held Ctrl+0 does not reset again", press(k0, "c", true), &AppKeys::zoomReset, false},
      {"Ctrl+keypad 0 resets", press(kKp0, "c"), &AppKeys::zoomReset, true},
      {"Ctrl+V pastes", press(kV, "c"), &AppKeys::paste, true},
      {"Shift+Insert pastes", press(kInsert, "s"), &AppKeys::paste, true},
      {"Ctrl+Shift+V is not a plain paste of paste()", press(kV, "cs"), &AppKeys::paste, false},
      {"Ctrl+Shift+V pastes plain text", press(kV, "cs"), &AppKeys::pastePlain, true},
      {"Ctrl+Enter sends", press(kReturn, "c"), &AppKeys::sendAlways, true},
      {"Shift+Delete deletes the edited message", press(kDelete, "s"), &AppKeys::deleteEdited, true},
      {"Ctrl+Z undoes", press(kZ, "c"), &AppKeys::undo, true},
      {"Ctrl+Shift+Z redoes", press(kZ, "cs"), &AppKeys::redo, true},
      {"Ctrl+Shift+Z is not undo", press(kZ, "cs"), &AppKeys::undo, false},
      {"Ctrl+B, I, E format", press(kE, "c"), &AppKeys::code, true},
  };
  for (const auto& c : cases) EXPECT_EQ(AppKeys::matches(c.press, c.binding()), c.matches) << c.what;
}

TEST(AppKeys, GlobalListsTheApplicationWideKeysInTableOrder) {
  KeyCombos expected;
  for (auto part : {AppKeys::search(), AppKeys::settings(), AppKeys::back(), AppKeys::forward(), AppKeys::rail(),
                    AppKeys::zoomIn(), AppKeys::zoomOut(), AppKeys::zoomReset()})
    expected.insert(expected.end(), part.begin(), part.end());
  EXPECT_EQ(AppKeys::global(), expected);
  // In the order above: one each for search, settings, back and forward, 11 for the rail, 5 to
  // zoom in, 2 to zoom out and 2 to reset, 24 in all. A binding that gains a combination fails
  // here, although the comparison above still holds.
  EXPECT_EQ(AppKeys::global().size(), 1u + 1 + 1 + 1 + 11 + 5 + 2 + 2);
  // Typing is never taken for a global key; formatting keys are the composer's, not global.
  EXPECT_FALSE(AppKeys::matches(press(keysym::kK, ""), AppKeys::global()));
  EXPECT_FALSE(AppKeys::matches(press(keysym::kB, "c"), AppKeys::global()));
}

TEST(AppKeys, PrimaryIsControlWithAltAndMetaOff) {
  // Given true and false, the result has Shift on and repeats off, while Ctrl is on without being
  // asked for.
  const KeyCombo c = AppKeys::primary(keysym::kK, true, false);
  EXPECT_TRUE(c.ctrl);
  EXPECT_TRUE(c.shift);
  EXPECT_FALSE(c.alt);
  EXPECT_FALSE(c.meta);
  EXPECT_FALSE(c.includeRepeats);
}

}  // namespace
}  // namespace tolvek
