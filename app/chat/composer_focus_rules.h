// Which key presses the composer on top takes when no text field has the keyboard: printable
// characters (also those typed with Alt Gr), never shortcuts.
#pragma once

#include <optional>
#include <string>

#include "shell/app_keys.h"

namespace tolvek {

// The text a key press types, or none. character is the code point the key produces (0 for
// none); altGr tells that the right Alt (Alt Gr, level 3) is held.
std::optional<std::string> typedText(const KeyPress& press, char32_t character, bool altGr);

}  // namespace tolvek
