#include "update/update_controller.h"

namespace tolvek {

std::string_view updatePhaseName(UpdatePhase phase) {
  switch (phase) {
    case UpdatePhase::idle: return "idle";
    case UpdatePhase::available: return "available";
    case UpdatePhase::downloading: return "downloading";
    case UpdatePhase::verifying: return "verifying";
    case UpdatePhase::ready: return "ready";
    case UpdatePhase::installing: return "installing";
    case UpdatePhase::failed: return "failed";
  }
  return "idle";
}

void UpdateController::start() {
  started_ = true;
  // Without a platform key the updater does nothing at all.
  if (!platformKey_) return;
}

Task<UpdateCheckResult> UpdateController::checkNow(bool) {
  // Without a platform key (or once disposed) there is nothing to check against.
  co_return UpdateCheckResult::busy;
}

}  // namespace tolvek
