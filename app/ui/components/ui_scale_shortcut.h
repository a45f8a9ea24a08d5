// The zoom keys on a window: Ctrl+= and friends step the UI scale up, Ctrl+- down, Ctrl+0 back to
// 1.0, before any focused control sees the key.
#pragma once

#include <gtkmm/window.h>

#include <functional>

#include "base/notifier.h"

namespace tolvek {

// current gives the client's UI scale, setter asks for a new one (not waited for).
[[nodiscard]] Subscription installUiScaleShortcut(Gtk::Window& window, std::function<double()> current,
                                                  std::function<void(double)> setter);

}  // namespace tolvek
