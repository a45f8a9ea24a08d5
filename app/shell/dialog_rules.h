// What the kit's dialogs decide, without a display: their widths and the height rule of large
// dialogs, which key confirms a question, and the text prompt's submit rule.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_keys.h"

namespace tolvek {

// The three widths of the standard dialog.
enum class DialogWidth { narrow, medium, wide };
// 400, 440 and 560 logical pixels.
int dialogWidthOf(DialogWidth width);

// The preferred height, but at most the window's height minus 48 and never below 0.
int dialogHeightIn(int windowHeight, int preferred);

// Enter and numpad Enter without modifiers, not on key repeat: the confirm dialog's yes, taken
// only while the dialog's own focus holds (a focused button takes Enter itself).
KeyCombos confirmDialogKeys();
bool confirmsQuestion(const KeyPress& press, bool dialogFocusHolds);

// The text prompt's rules. canSubmit sees the text as typed; the result is trimmed.
class TextPromptRules {
 public:
  using CanSubmit = std::function<bool(std::string_view)>;
  // The default rule: the text, trimmed, is not empty.
  static bool notBlank(std::string_view text);

  explicit TextPromptRules(CanSubmit canSubmit = {}, int maxLines = 1);
  bool canSubmit(std::string_view text) const;
  // The trimmed text when it may be submitted, else none (submitting does nothing).
  std::optional<std::string> submit(std::string_view text) const;
  // A single-line prompt submits on Enter; a multi-line one starts a new line.
  bool enterSubmits() const { return maxLines_ <= 1; }

 private:
  CanSubmit canSubmit_;
  int maxLines_;
};

}  // namespace tolvek
