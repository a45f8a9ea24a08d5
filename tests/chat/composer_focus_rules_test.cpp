// Which keys typed outside any text field the composer takes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "chat/composer_focus_rules.h"

namespace tolvek {
namespace {

TEST(ComposerFocusRules, TypesPrintableCharactersOnly) {
  struct Case {
    bool ctrl, alt, meta, altGr;
    char32_t character;
    std::optional<std::string> typed;
  };
  const Case cases[] = {
      {false, false, false, false, U'a', "a"},
      {false, false, false, false, U'\u00e7', "\u00e7"},
      {false, false, false, true, U'\u20ac', "\u20ac"},   // Alt Gr
      {true, true, false, false, U'\u20ac', "\u20ac"},    // Control and Alt stand for Alt Gr
      {true, false, false, false, U'k', std::nullopt},    // a shortcut
      {true, false, false, true, U'e', "e"},              // Control with Alt Gr types
      {false, true, false, false, U'x', std::nullopt},    // left Alt
      {false, false, true, false, U'a', std::nullopt},    // the logo key
      {false, false, false, false, 0, std::nullopt},      // no character
      {false, false, false, false, U'\t', std::nullopt},
      {false, false, false, false, 0x7F, std::nullopt},
      {false, false, false, false, 0x85, std::nullopt},
      {false, false, false, false, 0xF704, std::nullopt},  // a function key's private code
  };
  for (const Case& c : cases) {
    KeyPress p;
    p.ctrl = c.ctrl;
    p.alt = c.alt;
    p.meta = c.meta;
    EXPECT_EQ(typedText(p, c.character, c.altGr), c.typed) << static_cast<uint32_t>(c.character);
  }
}

}  // namespace
}  // namespace tolvek
