// The window chrome: the back and forward keys (Alt+Left, Alt+Right) on the attached navigation
// state, and the window manager's full-screen operations for WindowFullscreen. The desktop's
// own title bar stays; the title stays "Tolvek".
#pragma once

#include <gtkmm/window.h>

#include <memory>

namespace tolvek {

// For as long as the returned handle lives.
[[nodiscard]] std::shared_ptr<void> installWindowChrome(Gtk::Window& window);

}  // namespace tolvek
