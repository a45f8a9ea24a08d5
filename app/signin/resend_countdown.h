// The state of the resend button of the sign-up and e-mail verification pages: one press sends,
// and after a send the button waits out its cooldown, counting the seconds down on its label.
#pragma once

#include <functional>
#include <string>

#include "base/clock.h"
#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"

namespace tolvek {

class ResendCountdown : public ChangeNotifier {
 public:
  // action sends the e-mail and answers true when it went out. With startCooling the cooldown
  // runs from the start (an e-mail was sent just before).
  ResendCountdown(std::function<Task<bool>()> action, bool startCooling, int cooldownS = 60);
  ~ResendCountdown() override { life_.end(); }

  // Sends, unless a send is under way or seconds remain.
  void press();
  // "Reenviar e-mail" when idle, else "Reenviar em {n} s", in the language of the moment.
  std::string label() const;
  bool enabled() const { return !sending_ && remaining_ == 0; }
  bool sending() const { return sending_; }
  int remaining() const { return remaining_; }

 private:
  Task<void> send();
  void start();
  void tick();

  std::function<Task<bool>()> action_;
  const int cooldownS_;
  int remaining_ = 0;
  bool sending_ = false;
  Timer timer_;
  LifeGuard life_;
};

}  // namespace tolvek
