// The screen shown while the signed-in account's e-mail is not yet verified.
#pragma once

#include <gtkmm/widget.h>

namespace tolvek {

struct Scope;

// A managed widget named "verify-email-screen".
Gtk::Widget* makeVerifyEmailScreen(Scope& scope);

}  // namespace tolvek
