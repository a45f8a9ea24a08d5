#include "ui/signin/verify_email_screen.h"

#include "l10n/l10n_choice.h"
#include "ui/components/screen_message.h"

namespace tolvek {

Gtk::Widget* makeVerifyEmailScreen(Scope&) {
  return Gtk::manage(new ScreenMessage("verify-email-screen", "Tolvek",
                                       tr("Confirme seu e-mail para continuar.", "Confirm your e-mail to continue.")));
}

}  // namespace tolvek
