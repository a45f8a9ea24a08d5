/*
 * Holds the dialogs' sizes, the keys that confirm, and the text prompt's check and trimming, all
 * without touching a widget.
 */
#include "shell/dialog_rules.h"

#include <algorithm>

#include "base/text.h"

namespace tolvek {

int dialogWidthOf(DialogWidth width) {
  switch (width) {
    case DialogWidth::narrow: return 400;
    case DialogWidth::medium: return 440;
    case DialogWidth::wide: return 560;
  }
  return 400;
}

int dialogHeightIn(int windowHeight, int preferred) { return std::max(0, std::min(preferred, windowHeight - 48)); }

KeyCombos confirmDialogKeys() {
  // Only the key is set, so the modifiers stay off and Ctrl+Enter doesn't confirm.
  KeyCombo enter{keysym::kReturn};
  // Without this, an Enter still held from opening the dialog could confirm it by auto-repeat.
  enter.includeRepeats = false;
  KeyCombo numpad{keysym::kKpEnter};
  numpad.includeRepeats = false;
  return {enter, numpad};
}

bool confirmsQuestion(const KeyPress& press, bool dialogFocusHolds) {
  return dialogFocusHolds && AppKeys::matches(press, confirmDialogKeys());
}

bool TextPromptRules::notBlank(std::string_view text) { return !trim(text).empty(); }

// An empty function is replaced by notBlank, so canSubmit_ can be called without a check.
TextPromptRules::TextPromptRules(CanSubmit canSubmit, int maxLines)
    : canSubmit_(canSubmit ? std::move(canSubmit) : CanSubmit(&TextPromptRules::notBlank)), maxLines_(maxLines) {}

bool TextPromptRules::canSubmit(std::string_view text) const { return canSubmit_(text); }

std::optional<std::string> TextPromptRules::submit(std::string_view text) const {
  // The rule sees the untrimmed text, so a custom rule that accepts blanks yields an empty string
  // rather than none.
  if (!canSubmit_(text)) return std::nullopt;
  return trimmed(text);
}

}  // namespace tolvek
