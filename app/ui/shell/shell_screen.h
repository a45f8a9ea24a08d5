// The signed-in home: the shell.
#pragma once

#include <gtkmm/widget.h>

namespace tolvek {

struct Scope;

// A managed widget named "shell".
Gtk::Widget* makeShell(Scope& scope);

}  // namespace tolvek
