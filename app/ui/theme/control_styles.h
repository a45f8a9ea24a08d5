// The stylesheet rules of the kit's own controls and display elements (buttons of every kind,
// dialogs, toasts, rows, titles and errors), with every length multiplied by the scale. Part of
// the one stylesheet that buildStylesheet returns.
#pragma once

#include <string>

namespace tolvek {

std::string controlStyles(double scale);

}  // namespace tolvek
