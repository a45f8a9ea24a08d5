#include "core/diagnostics/app_state_sources.h"

namespace tolvek {

Json callSnapshotOf(const CallStateSource& call) {
  const bool idle = call.statusName() == "idle";
  JsonObject o;
  o["status"] = call.statusName();
  auto room = call.roomId();
  o["room"] = room ? Json(*room) : Json(nullptr);
  auto error = call.lastError();
  o["error"] = error ? Json(*error) : Json(nullptr);
  o["camera"] = idle ? false : call.cameraOn();
  o["screen"] = idle ? false : call.screenSharing();
  o["participants"] = idle ? 0 : call.participantCount();
  return o;
}

}  // namespace tolvek
