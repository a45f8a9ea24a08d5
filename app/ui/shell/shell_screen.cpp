#include "ui/shell/shell_screen.h"

#include "l10n/l10n_choice.h"
#include "ui/components/screen_message.h"

namespace tolvek {

Gtk::Widget* makeShell(Scope&) {
  return Gtk::manage(new ScreenMessage("shell", "Tolvek",
                                       tr("Tudo pronto. Suas conversas aparecem aqui.",
                                          "All set. Your conversations show up here.")));
}

}  // namespace tolvek
