#include "ui/onboarding/gates.h"

namespace tolvek {

// The guide and the notes themselves are not part of this program yet; with nothing to show, a
// gate is its child.
Gtk::Widget* makeOnboardingGate(Gtk::Widget* child) { return child; }
Gtk::Widget* makeWhatsNewGate(Gtk::Widget* child) { return child; }

}  // namespace tolvek
