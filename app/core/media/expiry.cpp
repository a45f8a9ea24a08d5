/*
 * Words the time left before a file expires and runs one shared timer for whoever shows it. The
 * first listener starts the timer, each tick rearms it and then notifies, and the last listener to
 * go cancels it. Listeners hold a plain pointer to the clock, so it must outlive them.
 */
#include "core/media/expiry.h"

#include <algorithm>
#include <utility>

#include "l10n/app_localizations.h"

namespace tolvek {

std::string expiryText(const AppLocalizations& texts, int64_t expiresAtMs, int64_t nowMs) {
  const int64_t r = expiresAtMs - nowMs;
  if (r < 1) return texts.tr("expirado", "expired");
  if (int64_t h = r / 3600000; h > 0)
    return texts.tr("expira em ", "expires in ") + std::to_string(h) + " h";
  // Both divisions round down: 5,399,999 ms gives 1 h, and 30,000 ms gives 0, raised to 1 min.
  const int64_t m = std::max<int64_t>(1, r / 60000);
  return texts.tr("expira em ", "expires in ") + std::to_string(m) + " min";
}

ExpiryClock& ExpiryClock::shared() {
  static ExpiryClock clock;
  return clock;
}

ExpiryClock::Listener ExpiryClock::listen(std::function<void()> fn) {
  Listener l;
  l.clock_ = this;
  l.sub_ = ticks_.listen([fn = std::move(fn)](const int&) { fn(); });
  if (count_++ == 0) schedule();
  return l;
}

void ExpiryClock::schedule() {
  timer_.start(kTickMs, [this] {
    schedule();  // first, so a listener that goes away during the tick can stop it
    ticks_.emit(0);
  });
}

ExpiryClock::Listener::Listener(Listener&& o) noexcept
    : clock_(std::exchange(o.clock_, nullptr)), sub_(std::move(o.sub_)) {}

ExpiryClock::Listener& ExpiryClock::Listener::operator=(Listener&& o) noexcept {
  if (this != &o) {
    // Ends the subscription held so far, so the count drops before the new one is taken over.
    reset();
    clock_ = std::exchange(o.clock_, nullptr);
    sub_ = std::move(o.sub_);
  }
  return *this;
}

void ExpiryClock::Listener::reset() {
  // A null clock_ marks a default, moved-from or already reset listener, so each one is counted
  // down only once.
  if (!clock_) return;
  sub_.reset();
  if (--clock_->count_ == 0) clock_->timer_.cancel();
  clock_ = nullptr;
}

}  // namespace tolvek
