// UpdateController: the self-updater's state as the program reads it. Start-up makes it without
// arguments, hands it to Scope and telemetry and calls start() last. Checking needs the platform
// key of the update channel; a controller without one does nothing at all: start() arms no
// checks and every check answers busy. The manifest checks, downloads and installs come with the
// self-updater itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/notifier.h"
#include "base/task.h"
#include "core/diagnostics/app_state_sources.h"

namespace tolvek {

enum class UpdatePhase { idle, available, downloading, verifying, ready, installing, failed };
std::string_view updatePhaseName(UpdatePhase phase);

enum class UpdateCheckResult { available, upToDate, failed, busy };

class UpdateController : public ChangeNotifier, public UpdateStateSource {
 public:
  UpdateController() = default;

  UpdatePhase phase() const { return phase_; }
  const std::optional<std::string>& platformKey() const { return platformKey_; }

  // Called once by start-up, last.
  void start();
  bool started() const { return started_; }
  Task<UpdateCheckResult> checkNow(bool manual = false);
  void dispose() { disposed_ = true; }

  [[nodiscard]] Subscription listen(std::function<void()> fn) override { return ChangeNotifier::listen(std::move(fn)); }
  std::string phaseName() const override { return std::string(updatePhaseName(phase_)); }

 private:
  UpdatePhase phase_ = UpdatePhase::idle;
  std::optional<std::string> platformKey_;
  bool started_ = false, disposed_ = false;
};

}  // namespace tolvek
