/*
 * Looks up the nearest set of services above a widget, either throwing or returning null when
 * there is none, and compares two sets by the addresses of their services.
 */
#include "ui/components/scope.h"

#include <stdexcept>

#include "ui/components/providers.h"

namespace tolvek {

Scope* Scope::maybeOf(const Gtk::Widget& widget) { return maybeLookup<Scope>(widget); }

Scope& Scope::of(const Gtk::Widget& widget) {
  if (Scope* s = maybeOf(widget)) return *s;
  throw std::logic_error("Scope::of: no Scope above this widget");
}

bool Scope::updateShouldNotify(const Scope& old) const {
  return &client != &old.client || &call != &old.call || &ringer != &old.ringer || &updater != &old.updater ||
         &diagnostics != &old.diagnostics;
}

}  // namespace tolvek
