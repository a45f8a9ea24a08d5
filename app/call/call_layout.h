// CallLayout: how the call's stage is laid out, as the shell needs it: whether the stage fills
// the window in full screen. One per call controller, made on first use.
#pragma once

#include "base/notifier.h"

namespace tolvek {

class CallController;

class CallLayout : public ChangeNotifier {
 public:
  static CallLayout& of(const CallController& call);

  bool fullscreen() const { return fullscreen_; }
  // Notifies only on a change.
  void setFullscreen(bool on);

 private:
  bool fullscreen_ = false;
};

}  // namespace tolvek
