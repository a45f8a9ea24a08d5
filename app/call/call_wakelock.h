// CallWakelock: keeps the screensaver off while a call is active (any status but idle).
#pragma once

#include <functional>
#include <memory>

#include "base/notifier.h"

namespace tolvek {

class CallController;

// What holds the screensaver off; the desktop binding implements it, tests fake it.
class ScreenInhibitor {
 public:
  virtual ~ScreenInhibitor() = default;
  // Starts holding the screensaver off; gives a cookie for release (0 when refused).
  virtual unsigned inhibit(const char* reason) = 0;
  virtual void release(unsigned cookie) = 0;
};

class CallWakelock {
 public:
  CallWakelock(CallController& call, std::shared_ptr<ScreenInhibitor> inhibitor);
  ~CallWakelock();
  CallWakelock(const CallWakelock&) = delete;
  CallWakelock& operator=(const CallWakelock&) = delete;

  bool holding() const { return cookie_ != 0; }

 private:
  void update();
  CallController& call_;
  std::shared_ptr<ScreenInhibitor> inhibitor_;
  unsigned cookie_ = 0;
  Subscription sub_;
};

}  // namespace tolvek
