/*
 * Holds the state of the current call and tells listeners when it is set. The call-state setters
 * store first and notify after, so a listener that reads back sees the new values; setSpeaking and
 * setScreenOn drop a value equal to the present one, the others notify each time. Screen-share
 * requests go to the installed engine, and without one they end in an error.
 */
#include "call/call_controller.h"

#include "core/client/tolvek_client.h"

namespace tolvek {

std::string_view callStatusName(CallStatus status) {
  switch (status) {
    case CallStatus::idle: return "idle";
    case CallStatus::connecting: return "connecting";
    case CallStatus::connected: return "connected";
    case CallStatus::reconnecting: return "reconnecting";
  }
  return "idle";
}

CallController::CallController(TolvekClient& client) : client_(client) {}

void CallController::toggleMute() {
  muted_ = !muted_;
  notifyListeners();
}

void CallController::toggleDeafen() {
  deafened_ = !deafened_;
  notifyListeners();
}

CallPresence CallController::statusOf(const std::string& userId, const std::string& roomId) const {
  // setStatus does not clear participants_, so this test keeps entries of an ended call from
  // showing.
  if (status_ == CallStatus::idle || roomId_ != roomId) return {};
  // The values go by position in CallPresence, where mutedForMe comes before sharingScreen;
  // CallParticipant declares those two the other way round.
  if (userId == client_.myUserId()) return {muted_, deafened_, false, screenOn_};
  for (const auto& p : participants_)
    if (p.userId == userId) return {p.muted, p.deafened, p.mutedForMe, p.sharingScreen};
  return {};
}

bool CallController::isUserSpeaking(const std::string& userId) const {
  // speaking_ may outlast the call too, hence the status test.
  return status_ != CallStatus::idle && speaking_.contains(userId);
}

void CallController::setSpeaking(std::set<std::string> userIds) {
  if (userIds == speaking_) return;
  speaking_ = std::move(userIds);
  notifyListeners();
}

void CallController::setStatus(CallStatus status, std::optional<std::string> roomId) {
  status_ = status;
  roomId_ = std::move(roomId);
  notifyListeners();
}

void CallController::setError(std::string text) {
  error_ = std::move(text);
  // Counts a repeated text as well, so a reader can tell a new failure with the same words.
  ++errorCount_;
  notifyListeners();
}

void CallController::setParticipants(std::vector<CallParticipant> participants) {
  participants_ = std::move(participants);
  notifyListeners();
}

void CallController::setDevices(std::vector<AudioDeviceInfo> inputs, std::vector<AudioDeviceInfo> outputs,
                                std::optional<std::string> selectedInput, std::optional<std::string> selectedOutput) {
  inputs_ = std::move(inputs);
  outputs_ = std::move(outputs);
  selectedInput_ = std::move(selectedInput);
  selectedOutput_ = std::move(selectedOutput);
  // From here on empty lists mean no devices; before, audioDevices gives none.
  devicesLoaded_ = true;
  notifyListeners();
}

void CallController::setVoiceStats(std::optional<VoiceStats> stats) {
  voiceStats_ = stats;
  notifyListeners();
}

std::optional<CallAudioDevices> CallController::audioDevices() const {
  if (!devicesLoaded_) return std::nullopt;
  return CallAudioDevices{inputs_, outputs_, selectedInput_, selectedOutput_};
}

std::optional<int> CallController::voiceSampleRate() const {
  // Until a frame is counted the rate is withheld, even if it is set.
  if (!voiceStats_ || voiceStats_->frames <= 0) return std::nullopt;
  return voiceStats_->rate;
}

std::unique_ptr<ScreenSourceCatalog> CallController::screenSourceCatalog(int thumbnailSize) {
  // The engine is a plain pointer that is not owned here, so it must stay alive while installed.
  if (screenEngine_) return screenEngine_->catalog(thumbnailSize);
  return std::make_unique<SystemPickerCatalog>();
}

void CallController::startScreenShare(const ScreenSelection& selection) {
  if (!screenEngine_) {
    setError("Screen capture unavailable: no capture engine");
    return;
  }
  // screenOn_ is left alone here; it changes through setScreenOn.
  screenEngine_->start(selection);
}

void CallController::switchScreenShare(const ScreenSelection& selection) {
  if (!screenEngine_) {
    setError("Screen capture unavailable: no capture engine");
    return;
  }
  screenEngine_->switchTo(selection);
}

void CallController::setScreenOn(bool on) {
  if (screenOn_ == on) return;
  screenOn_ = on;
  notifyListeners();
}

}  // namespace tolvek
