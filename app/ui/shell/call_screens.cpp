/*
 * Forwards the stage's full-screen switch to the shared WindowFullscreen instance.
 */
#include "ui/shell/call_screens.h"

#include "shell/window_fullscreen.h"

namespace tolvek {

void CallStage::setWindowFullscreen(bool on) { WindowFullscreen::instance().set(on); }

}  // namespace tolvek
