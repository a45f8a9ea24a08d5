// Providers: an object attached to a widget and found from any widget below it. A lookup walks
// up the widget's parents; a pop-up, menu or dialog records the widget that opened it, and a
// lookup from inside it continues at that opener, so it sees what the opener sees.
#pragma once

#include <gtkmm/widget.h>

#include <string>
#include <typeinfo>

#include "base/notifier.h"

namespace tolvek {

namespace detail {
const char* providerKey(const std::type_info& type);
void* lookupProvided(GtkWidget* from, const char* key);
}  // namespace detail

// Attaches obj to widget for lookups of type T; obj must outlive the widget or be withdrawn.
template <typename T>
void provide(Gtk::Widget& widget, T& obj) {
  g_object_set_data(G_OBJECT(widget.gobj()), detail::providerKey(typeid(T)), &obj);
}
template <typename T>
void withdraw(Gtk::Widget& widget) {
  g_object_set_data(G_OBJECT(widget.gobj()), detail::providerKey(typeid(T)), nullptr);
}

// The nearest T provided at widget or above it (through openers); nullptr when there is none.
template <typename T>
T* maybeLookup(const Gtk::Widget& widget) {
  return static_cast<T*>(detail::lookupProvided(const_cast<GtkWidget*>(widget.gobj()), detail::providerKey(typeid(T))));
}

// Records that popup was opened from opener: lookups from inside popup continue at opener while
// it exists.
void setOpener(Gtk::Widget& popup, Gtk::Widget& opener);
Gtk::Widget* openerOf(const Gtk::Widget& popup);

// Keeps sub connected for as long as widget lives.
void keepWhileAlive(Gtk::Widget& widget, Subscription sub);

}  // namespace tolvek
