// A themed window with the root overlay for the kit's widget tests, and a pointer that moves
// like a user's: events go to the deepest input window under the point (as the display server
// would pick it), with the enter and leave events that crossing windows produces.
#pragma once

#include <gtkmm.h>

#include <string>

#include "ui/components/overlay_layer.h"
#include "ui_test_util.h"

namespace tolvek::uitest {

class KitWindow {
 public:
  // A window of width x height with the theme, the fonts and an OverlayLayer whose base is base.
  KitWindow(Gtk::Widget* base, int width = 900, int height = 640);
  Gtk::Window& window() { return window_; }
  OverlayLayer& layer() { return *layer_; }

  // Global (toplevel) coordinates of a point inside widget.
  Gdk::Point pointIn(Gtk::Widget& widget, double fx = 0.5, double fy = 0.5);

  // Moves the pointer to (x, y) of the toplevel, crossing windows on the way.
  void moveTo(double x, double y);
  void moveInto(Gtk::Widget& widget, double fx = 0.5, double fy = 0.5);
  // Presses or releases a button at the pointer's position; state holds the buttons already held.
  void press(guint button = 1, guint state = 0, GdkEventType type = GDK_BUTTON_PRESS);
  void release(guint button = 1, guint state = 0);
  void click(Gtk::Widget& widget, guint button = 1, double fx = 0.5, double fy = 0.5);
  void scroll(GdkScrollDirection dir);

  // A key press (or release) alone, as a held key sends it; presses while held are repeats.
  void keyDown(guint keyval, GdkModifierType mods = GdkModifierType(0), GdkEventType type = GDK_KEY_PRESS);
  void keyUp(guint keyval) { keyDown(keyval, GdkModifierType(0), GDK_KEY_RELEASE); }
  // A full press and release.
  void key(guint keyval, GdkModifierType mods = GdkModifierType(0)) {
    keyDown(keyval, mods);
    keyDown(keyval, mods, GDK_KEY_RELEASE);
  }

  std::string shot(const std::string& name) { return screenshot(window_, name).string(); }

 private:
  GdkWindow* windowAt(double x, double y, double& lx, double& ly);
  void cross(GdkWindow* from, GdkWindow* to, double x, double y);
  Gtk::Window window_;
  OverlayLayer* layer_;
  GdkWindow* under_ = nullptr;
  // While a button is held the window pressed on gets the pointer's events (the implicit grab).
  GdkWindow* grab_ = nullptr;
  int held_ = 0;
  double x_ = -1, y_ = -1;
};

}  // namespace tolvek::uitest
