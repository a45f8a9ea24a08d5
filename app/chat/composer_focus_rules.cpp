#include "chat/composer_focus_rules.h"

#include "base/text.h"

namespace tolvek {

std::optional<std::string> typedText(const KeyPress& press, char32_t character, bool altGr) {
  if (character == 0 || press.meta) return std::nullopt;
  // Layouts that type with Control and Alt report both: that counts as Alt Gr.
  const bool levelThree = altGr || (press.ctrl && press.alt);
  if (press.ctrl && !levelThree) return std::nullopt;
  if (press.alt && !levelThree) return std::nullopt;
  if (character <= 31 || (character >= 127 && character <= 159) || (character >= 0xF700 && character <= 0xF8FF))
    return std::nullopt;
  std::string out;
  appendUtf8(out, character);
  return out;
}

}  // namespace tolvek
