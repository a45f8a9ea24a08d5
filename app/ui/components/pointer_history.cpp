#include "ui/components/pointer_history.h"

#include <gtkmm/gesturemultipress.h>

namespace tolvek {

namespace {

struct History {
  bool installed = false;
  std::optional<WindowPoint> last;
  Glib::RefPtr<Gtk::GestureMultiPress> gesture;
};

History& history() {
  static History h;
  return h;
}

}  // namespace

void PointerHistory::install(Gtk::Window& window) {
  History& h = history();
  if (h.installed) return;
  h.installed = true;
  // The capture phase sees a press on the way down to the widget under the pointer, whatever
  // that widget does with it; the gesture never claims the sequence.
  h.gesture = Gtk::GestureMultiPress::create(window);
  h.gesture->set_button(0);
  h.gesture->set_propagation_phase(Gtk::PHASE_CAPTURE);
  h.gesture->signal_pressed().connect([](int, double x, double y) { record({x, y}); });
}

bool PointerHistory::installed() { return history().installed; }
std::optional<WindowPoint> PointerHistory::lastDown() { return history().last; }
void PointerHistory::record(WindowPoint at) { history().last = at; }

}  // namespace tolvek
