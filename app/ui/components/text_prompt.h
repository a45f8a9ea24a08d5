// showTextPrompt: asks for one piece of text in a small modal dialog (title, optional explanation,
// one field, Cancel and a confirming button). The confirming button is enabled exactly while
// canSubmit accepts the text as typed; Enter submits a single-line prompt. Completes with the
// submitted text trimmed, or nothing when the prompt was cancelled or dismissed.
//
//   auto name = co_await showTextPrompt(*this, tr("Novo canal", "New channel"),
//                                       {.hint = tr("nome", "name"), .action = tr("Criar", "Create"),
//                                        .maxLength = 100});
#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/task.h"
#include "shell/dialog_rules.h"

namespace tolvek {

class AppLocalizations;

struct TextPromptOptions {
  std::optional<std::string> body{};   // shown above the field
  std::string initial{};
  std::optional<std::string> hint{};   // placeholder of the empty field
  std::optional<std::string> action{}; // the confirming button; "Salvar" / "Save" by default
  bool danger = false;                 // the confirming button is a danger one
  std::function<bool(std::string_view)> canSubmit{};  // default: the trimmed text is not empty
  // The error under the field for the current text, or none.
  std::function<std::optional<std::string>(const AppLocalizations&, std::string_view)> error{};
  std::optional<int> maxLength{};      // in characters
  bool showCounter = true;             // with a length limit, "n/limit" under the field
  int minLines = 1;
  int maxLines = 1;                    // above 1: a multi-line field where Enter starts a line
  DialogWidth width = DialogWidth::narrow;
};

Task<std::optional<std::string>> showTextPrompt(Gtk::Widget& opener, std::string title,
                                                TextPromptOptions options = {});

}  // namespace tolvek
