// The navigation state that the window chrome has attached: the shell's while it shows, none on
// every other screen. The search key and telemetry's screen kind read it.
#pragma once

#include "base/notifier.h"
#include "core/diagnostics/app_state_sources.h"

namespace tolvek {

class Nav;

class ChromeAttachment final : public Listenable {
 public:
  static ChromeAttachment& instance();

  Nav* nav() const { return nav_.value(); }
  void attach(Nav* nav) { nav_.set(nav); }
  // Detaches nav when it is the one attached (a shell being replaced leaves the next one alone).
  void detach(Nav* nav) {
    if (nav_.value() == nav) nav_.set(nullptr);
  }
  [[nodiscard]] Subscription listen(std::function<void()> fn) override { return nav_.listen(std::move(fn)); }

 private:
  ValueNotifier<Nav*> nav_{nullptr};
};

}  // namespace tolvek
