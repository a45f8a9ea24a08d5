/*
 * Runs the caller's send action and, when it answers true, counts the cooldown down with a
 * one-shot timer that tick arms again until zero. sending_ and remaining_ together block further
 * presses.
 */
#include "signin/resend_countdown.h"

#include <algorithm>

#include "l10n/l10n_choice.h"

namespace tolvek {

ResendCountdown::ResendCountdown(std::function<Task<bool>()> action, bool startCooling, int cooldownS)
    : action_(std::move(action)), cooldownS_(cooldownS) {
  if (startCooling) start();
}

void ResendCountdown::press() {
  if (sending_ || remaining_ > 0) return;
  spawn("signin", send());
}

Task<void> ResendCountdown::send() {
  auto alive = life_.watch();
  sending_ = true;
  notifyListeners();
  // action_ is expected to answer false rather than throw: sending_ is cleared just after a normal
  // return. False skips the cooldown.
  const bool sent = co_await action_();
  if (!alive) co_return;
  sending_ = false;
  if (sent) start();
  notifyListeners();
}

void ResendCountdown::start() {
  remaining_ = cooldownS_;
  timer_.start(1000, [this] { tick(); });
  notifyListeners();
}

void ResendCountdown::tick() {
  remaining_ = std::max(0, remaining_ - 1);
  if (remaining_ > 0) timer_.start(1000, [this] { tick(); });
  notifyListeners();
}

std::string ResendCountdown::label() const {
  if (remaining_ == 0) return tr("Reenviar e-mail", "Resend e-mail");
  const std::string n = std::to_string(remaining_);
  return tr("Reenviar em ", "Resend in ") + n + " s";
}

}  // namespace tolvek
