// Scope: the five long-lived services, provided at the root view and found from any widget of
// the program (through the opener of a pop-up too). They never change for the run; widgets that
// must follow a service's state listen to that service.
#pragma once

#include <gtkmm/widget.h>

namespace tolvek {

class TolvekClient;
class CallController;
class Ringer;
class UpdateController;
class Diagnostics;

struct Scope {
  TolvekClient& client;
  CallController& call;
  Ringer& ringer;
  UpdateController& updater;
  Diagnostics& diagnostics;

  // The nearest Scope; throws std::logic_error outside the program's widget tree.
  static Scope& of(const Gtk::Widget& widget);
  // The same; nullptr outside the tree.
  static Scope* maybeOf(const Gtk::Widget& widget);
  // The nearest Scope for set-up code and event handlers; throws outside the tree. (Widgets here
  // are not rebuilt from their scopes, so reading and depending are the same lookup.)
  static Scope& read(const Gtk::Widget& widget) { return of(widget); }

  // True when any of the five services differs by identity.
  bool updateShouldNotify(const Scope& old) const;
};

}  // namespace tolvek
