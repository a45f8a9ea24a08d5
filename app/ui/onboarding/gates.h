// The gates around the shell: the first-run guide and the what's-new notes. Each shows its child
// unchanged while its process-wide switch is off.
#pragma once

#include <gtkmm/widget.h>

namespace tolvek {

// Both take and give managed widgets.
Gtk::Widget* makeOnboardingGate(Gtk::Widget* child);
Gtk::Widget* makeWhatsNewGate(Gtk::Widget* child);

}  // namespace tolvek
