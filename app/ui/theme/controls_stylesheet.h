// The stylesheet part of the kit's pop-ups and controls: menu panels and rows, selects, text
// fields, chips, badges, panel headers, rail buttons and the colour picker. Lengths follow the
// UI scale like the rest of the stylesheet.
#pragma once

#include <string>

namespace tolvek {

std::string buildControlsStylesheet(double scale);

}  // namespace tolvek
