#include "ui/signin/login_screen.h"

#include "l10n/l10n_choice.h"
#include "ui/components/screen_message.h"

namespace tolvek {

Gtk::Widget* makeLoginScreen(Scope&) {
  return Gtk::manage(new ScreenMessage("login-screen", "Tolvek",
                                       tr("Suas conversas, grupos e chamadas em um só lugar.",
                                          "Your chats, groups and calls in one place.")));
}

}  // namespace tolvek
