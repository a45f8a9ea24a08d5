/*
 * Switches the window's full-screen state through the installed operations, remembering between
 * entering and leaving whether it was maximized.
 */
#include "shell/window_fullscreen.h"

#include <exception>
#include <string>

#include "base/app_log.h"

namespace tolvek {

WindowFullscreen& WindowFullscreen::instance() {
  static WindowFullscreen fullscreen;
  return fullscreen;
}

void WindowFullscreen::set(bool on) {
  if (!ops_) return;
  try {
    if (ops_->isFullscreen() == on) return;
    if (on) {
      // Read before the switch, so it describes the window as it was.
      wasMaximized_ = ops_->isMaximized();
      ops_->setFullscreen(true);
    } else {
      ops_->setFullscreen(false);
      if (wasMaximized_) {
        // Cleared first, so a throw from maximize does not leave it set for a later exit.
        wasMaximized_ = false;
        ops_->maximize();
      }
    }
  } catch (const std::exception& e) {
    AppLog::instance().d("janela", std::string("tela cheia falhou: ") + e.what());
  }
}

}  // namespace tolvek
