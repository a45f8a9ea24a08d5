// Helpers of the widget tests: GTK on the test's display, real key events, waiting on the main
// loop for what a user would wait for, finding widgets by name or CSS class, and screenshots.
#pragma once

#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <string>

namespace tolvek::uitest {

// Initialises gtkmm once; false when there is no display (the test is then skipped).
bool haveDisplay();

// Iterates the main loop until done() or the real-time limit; false on the limit.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000);
// Lets pending layout and drawing happen.
void settle();

// Moves the display's real pointer to the screen's far corner, outside any test window: a test
// before this one may have left it where this one's widgets appear, and they would be hovered.
void parkPointer();

// A widget that has just been shown is placed on the next layout; until then it sits at GTK's
// (-1, -1, 1, 1) and a click would land on a 1 px stand-in instead of where a user would press.
// Waits for that layout (a widget that is not on screen is left as it is); a shown widget that is
// never laid out fails the test.
void waitUntilPlaced(Gtk::Widget& widget);

// Shows window at a size and waits until it is mapped and drawn once.
void showAndWait(Gtk::Window& window, int width, int height);

// A key press and release on widget's window, dispatched by GTK as it dispatches the display
// server's events (the keyboard's key code, the focus widget, input methods).
bool sendKey(Gtk::Widget& widget, guint keyval, GdkModifierType modifiers = GdkModifierType(0));
// The time for the next event made up on window's display: the display server's own clock, later
// than the event before. What an event does is stamped with its time (taking the clipboard among
// others), and the server ignores a selection claim stamped earlier than the last one, which an
// earlier test may have made with the server's clock.
guint32 nextEventTime(GdkWindow* window);
// A press and release of the first button at (x, y) of window.
bool pressButton(GdkWindow* window, double x, double y);

Gtk::Widget* findByName(Gtk::Widget& root, const std::string& name);
Gtk::Widget* findByClass(Gtk::Widget& root, const std::string& cssClass);
// The text of every label below root, in tree order, joined by "\n".
std::string labelsBelow(Gtk::Widget& root);

// The window as the screen shows it, written to build/screens/<name>.png; returns the file.
std::filesystem::path screenshot(Gtk::Window& window, const std::string& name);
// The colour of a pixel of the window as drawn (0xRRGGBB).
uint32_t pixelAt(Gtk::Window& window, int x, int y);

}  // namespace tolvek::uitest
