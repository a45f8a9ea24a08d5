// CallController: the state of the voice call the program is in, as the rest of the program reads
// it. Made on the client at start-up and kept for the run; the call engine drives it (joining,
// devices, participants), screens and telemetry listen to it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/notifier.h"
#include "call/screen_share.h"
#include "core/diagnostics/app_state_sources.h"

namespace tolvek {

class TolvekClient;

enum class CallStatus { idle, connecting, connected, reconnecting };
std::string_view callStatusName(CallStatus status);

// A user's call marks beside names.
struct CallPresence {
  bool muted = false;
  bool deafened = false;
  bool mutedForMe = false;
  bool sharingScreen = false;
  bool operator==(const CallPresence&) const = default;
};

// One person in the call.
struct CallParticipant {
  std::string userId;
  bool muted = false;
  bool deafened = false;
  bool sharingScreen = false;
  bool mutedForMe = false;
};

// The voice processing's counters.
struct VoiceStats {
  int64_t frames = 0;
  int rate = 0;
};

class CallController : public ChangeNotifier, public CallStateSource {
 public:
  explicit CallController(TolvekClient& client);

  TolvekClient& client() const { return client_; }

  CallStatus status() const { return status_; }
  const std::optional<std::string>& room() const { return roomId_; }
  const std::optional<std::string>& error() const { return error_; }
  int errorCount() const { return errorCount_; }
  bool muted() const { return muted_; }
  bool deafened() const { return deafened_; }
  bool cameraOn() const override { return cameraOn_; }
  bool screenOn() const { return screenOn_; }
  const std::vector<CallParticipant>& participants() const { return participants_; }
  const std::vector<AudioDeviceInfo>& inputDevices() const { return inputs_; }
  const std::vector<AudioDeviceInfo>& outputDevices() const { return outputs_; }
  bool devicesLoaded() const { return devicesLoaded_; }
  const std::optional<VoiceStats>& voiceStats() const { return voiceStats_; }
  const std::optional<std::string>& selectedInput() const { return selectedInput_; }
  const std::optional<std::string>& selectedOutput() const { return selectedOutput_; }

  // Switch my microphone and my hearing.
  void toggleMute();
  void toggleDeafen();
  // The marks of a user in a room's call: mine from my switches, others' from the participants;
  // nothing for a room other than the call's.
  CallPresence statusOf(const std::string& userId, const std::string& roomId) const;
  // Whether the call engine hears that user speaking now (never outside a call).
  bool isUserSpeaking(const std::string& userId) const;

  // Screen sharing: a catalog of sources for the share dialog (the portal picker until the
  // engine is installed), and the share request. Without an engine a share cannot start and the
  // call's error says so.
  std::unique_ptr<ScreenSourceCatalog> screenSourceCatalog(int thumbnailSize);
  void startScreenShare(const ScreenSelection& selection);
  void switchScreenShare(const ScreenSelection& selection);

  // For the call engine.
  void setScreenShareEngine(ScreenShareEngine* engine) { screenEngine_ = engine; }
  void setScreenOn(bool on);
  void setStatus(CallStatus status, std::optional<std::string> roomId);
  void setError(std::string text);  // raises the error count
  void setParticipants(std::vector<CallParticipant> participants);
  void setDevices(std::vector<AudioDeviceInfo> inputs, std::vector<AudioDeviceInfo> outputs,
                  std::optional<std::string> selectedInput, std::optional<std::string> selectedOutput);
  void setVoiceStats(std::optional<VoiceStats> stats);
  // The users heard speaking now; listeners hear of it only when the set changed.
  void setSpeaking(std::set<std::string> userIds);

  // CallStateSource, for diagnostics and telemetry.
  [[nodiscard]] Subscription listen(std::function<void()> fn) override { return ChangeNotifier::listen(std::move(fn)); }
  std::string statusName() const override { return std::string(callStatusName(status_)); }
  std::optional<std::string> roomId() const override { return roomId_; }
  std::optional<std::string> lastError() const override { return error_; }
  bool screenSharing() const override { return screenOn_; }
  int participantCount() const override { return int(participants_.size()); }
  std::optional<CallAudioDevices> audioDevices() const override;
  std::optional<int> voiceSampleRate() const override;

 private:
  TolvekClient& client_;
  CallStatus status_ = CallStatus::idle;
  std::optional<std::string> roomId_;
  std::optional<std::string> error_;
  int errorCount_ = 0;
  bool muted_ = false, deafened_ = false, cameraOn_ = false, screenOn_ = false;
  std::vector<CallParticipant> participants_;
  std::set<std::string> speaking_;
  std::vector<AudioDeviceInfo> inputs_, outputs_;
  bool devicesLoaded_ = false;
  std::optional<std::string> selectedInput_, selectedOutput_;
  std::optional<VoiceStats> voiceStats_;
  ScreenShareEngine* screenEngine_ = nullptr;
};

}  // namespace tolvek
