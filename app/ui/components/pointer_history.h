// Where the user last pressed a pointer in the window: the default anchor of pop-up cards.
#pragma once

#include <gtkmm/window.h>

#include <optional>

namespace tolvek {

struct WindowPoint {
  double x = 0, y = 0;
  bool operator==(const WindowPoint&) const = default;
};

class PointerHistory {
 public:
  // Watches every press in the window, before any widget handles it; once per process, later
  // calls do nothing.
  static void install(Gtk::Window& window);
  static bool installed();
  // The last press in window coordinates; none before the first.
  static std::optional<WindowPoint> lastDown();
  // What the route does with a press (also for presses the tests make up).
  static void record(WindowPoint at);
};

}  // namespace tolvek
