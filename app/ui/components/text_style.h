#pragma once

#include <cstdint>

#include <gtkmm/label.h>

namespace tolvek {

// Sets a label's text size (logical px, following the UI scale), colour and weight.
void setTextStyle(Gtk::Label& label, double size, uint32_t colour, bool bold = false, bool semibold = false);

}  // namespace tolvek
