// The app's own objects as diagnostics and telemetry see them. The call engine, the updater,
// the chat client and the window chrome implement these; until they exist, tests and the
// start-up code use small stand-ins.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/notifier.h"

namespace tolvek {

// Anything that announces changes.
class Listenable {
 public:
  virtual ~Listenable() = default;
  [[nodiscard]] virtual Subscription listen(std::function<void()> fn) = 0;
};

// One media device as the call engine lists it (the id "default" stands for the system default).
struct AudioDeviceInfo {
  std::string id;
  std::string label;
  bool operator==(const AudioDeviceInfo&) const = default;
};

// The call engine's audio devices and the selected ones.
struct CallAudioDevices {
  std::vector<AudioDeviceInfo> inputs;
  std::vector<AudioDeviceInfo> outputs;
  std::optional<std::string> selectedInput;
  std::optional<std::string> selectedOutput;
};

// The call state: status "idle", "connecting", "connected" or "reconnecting".
class CallStateSource : public Listenable {
 public:
  virtual std::string statusName() const = 0;
  virtual std::optional<std::string> roomId() const = 0;
  virtual std::optional<std::string> lastError() const = 0;
  virtual bool cameraOn() const = 0;
  virtual bool screenSharing() const = 0;
  virtual int participantCount() const = 0;
  // None until the engine has listed its media devices.
  virtual std::optional<CallAudioDevices> audioDevices() const = 0;
  // The voice processing's sample rate while it has counted frames; none otherwise.
  virtual std::optional<int> voiceSampleRate() const = 0;
};

// The updater's state: phase "idle", "available", "downloading", "verifying", "ready",
// "installing" or "failed".
class UpdateStateSource : public Listenable {
 public:
  virtual std::string phaseName() const = 0;
};

// The call map of a report: "status", "room", "error", "camera", "screen", "participants".
Json callSnapshotOf(const CallStateSource& call);

class Diagnostics;
class Telemetry;

// Sets the hooks that read the call engine and the updater: the call snapshot of reports, and
// Telemetry's call status, screen sharing (false while idle), update phase, call audio devices
// and voice sample rate (only while a call is on and the rate is above 0). The sources must
// outlive both objects.
void bindCallAndUpdateHooks(Diagnostics& diagnostics, Telemetry& telemetry, const CallStateSource& call,
                            const UpdateStateSource& update);

}  // namespace tolvek
