// Key events for the shortcut logic: a GDK key event as a KeyPress (modifiers, the key without
// Shift, auto-repeat), the window-wide key handlers that see a key before the focused control,
// and the GTK bindings of WhenShortcuts and the zoom keys.
#pragma once

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <functional>

#include "base/notifier.h"
#include "shell/app_keys.h"
#include "shell/when_shortcuts.h"

namespace tolvek {

// Must be installed on the window before its key presses can tell repeats apart.
void trackHeldKeys(Gtk::Window& window);
KeyPress keyPressOf(const GdkEventKey* event);

// The window's application-wide key handlers: called in the order they were added, before the
// focused control; the first that answers true takes the key. The handler stays until the
// subscription ends.
[[nodiscard]] Subscription addWindowKeyHandler(Gtk::Window& window, std::function<bool(const KeyPress&)> handler);

// Binds shortcuts to widget: a binding whose condition holds takes its key before the widget's
// own handling; otherwise the key reaches the widget (a text field types it).
void bindWhenShortcuts(Gtk::Widget& widget, WhenShortcuts shortcuts);

}  // namespace tolvek
