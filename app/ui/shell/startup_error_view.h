// The full-window view shown when start-up fails after the window is up: what went wrong and a
// way to quit, instead of an empty window.
#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <string>

namespace tolvek {

// A managed widget named "startup-error"; its button "startup-error-quit" calls quit.
Gtk::Widget* makeStartupErrorView(const std::string& errorText, std::function<void()> quit);

}  // namespace tolvek
