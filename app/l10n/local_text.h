// A text kept as a way to word it rather than as finished words: shown again after a change of
// language, it comes out in the new one. Messages that a screen keeps on show (errors, success
// lines) are stored like this.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "l10n/l10n_choice.h"

namespace tolvek {

using LocalText = std::function<std::string()>;

// The pair's text in the language of the moment it is read.
inline LocalText localText(std::string_view pt, std::string_view en) {
  return [pt = std::string(pt), en = std::string(en)] { return tr(pt, en); };
}

}  // namespace tolvek
