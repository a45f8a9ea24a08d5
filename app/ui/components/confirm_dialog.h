// confirm: the program's one yes-or-no question (deleting, leaving, removing, signing out,
// switching calls, opening a foreign link). A narrow dialog with the title, the message, an
// optional detail under it, "Cancelar" / "Cancel" and the confirm button (danger unless asked
// otherwise). Enter right after opening confirms; once the user has tabbed to a button, Enter
// presses that button. Completes with true only when the user confirmed.
//
//   if (co_await confirm(*this, tr("Apagar mensagem", "Delete message"),
//                        tr("Isso não pode ser desfeito.", "This can't be undone."), tr("Apagar", "Delete")))
//     ...
#pragma once

#include <gtkmm/widget.h>

#include <string>

#include "base/task.h"

namespace tolvek {

struct ConfirmOptions {
  bool danger = true;             // false only for harmless questions
  Gtk::Widget* detail = nullptr;  // a managed widget shown under the message, stretched to the width
};

// (The texts are taken by value: the coroutine keeps them while it waits.)
Task<bool> confirm(Gtk::Widget& opener, std::string title, std::string message, std::string confirmLabel,
                   ConfirmOptions options = {});

}  // namespace tolvek
