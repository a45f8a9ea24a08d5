/*
 * Follows the call's status and holds at most one inhibition, from leaving idle until idle returns
 * or the object is destroyed.
 */
#include "call/call_wakelock.h"

#include "call/call_controller.h"

namespace tolvek {

CallWakelock::CallWakelock(CallController& call, std::shared_ptr<ScreenInhibitor> inhibitor)
    : call_(call), inhibitor_(std::move(inhibitor)) {
  sub_ = call_.listen([this] { update(); });
  // Covers a call that is already active now.
  update();
}

CallWakelock::~CallWakelock() {
  if (cookie_ && inhibitor_) inhibitor_->release(cookie_);
}

void CallWakelock::update() {
  if (!inhibitor_) return;
  const bool active = call_.status() != CallStatus::idle;
  if (active && !cookie_) {
    // A refusal leaves the cookie 0, so the next notification asks again.
    cookie_ = inhibitor_->inhibit("Chamada em andamento");
  } else if (!active && cookie_) {
    inhibitor_->release(cookie_);
    cookie_ = 0;
  }
}

}  // namespace tolvek
