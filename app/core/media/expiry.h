// How long the server still keeps a file: the badge's text and the one minute clock that all
// badges on screen share.
#pragma once

#include <cstdint>
#include <string>

#include "base/clock.h"
#include "base/notifier.h"

namespace tolvek {

class AppLocalizations;

// "expirado" / "expired" once reached; whole hours when at least one; else whole minutes, at
// least 1.
std::string expiryText(const AppLocalizations& texts, int64_t expiresAtMs, int64_t nowMs);

// Ticks every 60 s while anybody listens; no timer runs without listeners.
class ExpiryClock {
 public:
  static constexpr int64_t kTickMs = 60000;
  static ExpiryClock& shared();

  // One listener; ending it (destruction or reset) with none left stops the timer.
  class Listener {
   public:
    Listener() = default;
    Listener(Listener&& o) noexcept;
    Listener& operator=(Listener&& o) noexcept;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener() { reset(); }
    void reset();

   private:
    friend class ExpiryClock;
    ExpiryClock* clock_ = nullptr;
    Subscription sub_;
  };

  [[nodiscard]] Listener listen(std::function<void()> fn);
  bool running() const { return timer_.active(); }
  size_t listeners() const { return count_; }

 private:
  void schedule();
  Broadcast<int> ticks_;
  Timer timer_;
  size_t count_ = 0;
};

}  // namespace tolvek
