// The screen shown while nobody is signed in.
#pragma once

#include <gtkmm/widget.h>

namespace tolvek {

struct Scope;

// A managed widget named "login-screen".
Gtk::Widget* makeLoginScreen(Scope& scope);

}  // namespace tolvek
