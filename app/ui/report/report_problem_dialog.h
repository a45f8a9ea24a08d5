// The "Report a problem" dialog: words, area, the diagnostics switch and up to five images (window
// captures or image files), sent as a user report. Its decisions are ReportProblemController's.
#pragma once

#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/task.h"
#include "core/diagnostics/diagnostics.h"

namespace tolvek {

class ReportProblemController;

struct ReportDialogHooks {
  // The window capture (PNG bytes or none); captureAppWindow when unset.
  std::function<Task<std::optional<std::string>>()> capture;
  // The image picker; the system file picker when unset.
  std::function<Task<std::vector<ReportImage>>()> pickImages;
};

// Shows the dialog over the window of opener; onClosed runs when it closes.
void showReportProblemDialog(Gtk::Widget& opener, Diagnostics& diagnostics,
                             ReportCategory initialCategory = ReportCategory::other, ReportDialogHooks hooks = {},
                             std::function<void()> onClosed = nullptr);

// The program's window content as PNG at pixelRatio window pixels per logical pixel: the screen
// under every dialog and pop-up of the root layer that widget is in. None when nothing is drawn.
Task<std::optional<std::string>> captureAppWindow(Gtk::Widget& widget, double pixelRatio = 2);


}  // namespace tolvek
