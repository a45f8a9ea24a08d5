/*
 * Reads the call engine and the updater on demand, turning their current state into a JSON map and
 * into hook functions stored in Diagnostics and Telemetry. Nothing is cached here: each hook asks
 * its source again when it runs.
 */
#include "core/diagnostics/app_state_sources.h"

#include "core/diagnostics/diagnostics.h"
#include "core/diagnostics/telemetry.h"

namespace tolvek {

Json callSnapshotOf(const CallStateSource& call) {
  // While idle, camera, screen and participants are written as false, false and 0 without asking
  // the source for them.
  const bool idle = call.statusName() == "idle";
  JsonObject o;
  o["status"] = call.statusName();
  auto room = call.roomId();
  // A missing room is written as null, so the key is present either way.
  o["room"] = room ? Json(*room) : Json(nullptr);
  auto error = call.lastError();
  o["error"] = error ? Json(*error) : Json(nullptr);
  o["camera"] = idle ? false : call.cameraOn();
  o["screen"] = idle ? false : call.screenSharing();
  o["participants"] = idle ? 0 : call.participantCount();
  return o;
}

void bindCallAndUpdateHooks(Diagnostics& diagnostics, Telemetry& telemetry, const CallStateSource& call,
                            const UpdateStateSource& update) {
  const CallStateSource* c = &call;
  const UpdateStateSource* u = &update;
  diagnostics.callSnapshot = [c] { return callSnapshotOf(*c); };
  telemetry.callStatusName = [c]() -> std::optional<std::string> { return c->statusName(); };
  telemetry.isSharingScreen = [c] { return c->statusName() != "idle" && c->screenSharing(); };
  telemetry.updatePhaseName = [u]() -> std::optional<std::string> { return u->phaseName(); };
  telemetry.callAudioDevices = [c] { return c->audioDevices(); };
  telemetry.callSampleRate = [c]() -> std::optional<int> {
    if (c->statusName() == "idle") return std::nullopt;
    auto rate = c->voiceSampleRate();
    if (!rate || *rate <= 0) return std::nullopt;
    return rate;
  };
}

}  // namespace tolvek
