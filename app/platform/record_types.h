// The values that cross between the recording UI and the platform code that captures sound:
// a take's settings, input devices, levels, states and the event that a take ended; plus the
// one-permit semaphore that keeps a recorder's operations in line and the random recorder ids.
#pragma once

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace tolvek {

// A failure of the recorder platform with its code ("record").
class RecordError : public std::runtime_error {
 public:
  RecordError(std::string code, std::string message)
      : std::runtime_error(message), code_(std::move(code)) {}
  const std::string& code() const { return code_; }

 private:
  std::string code_;
};

enum class AudioEncoder { aacLc, aacEld, aacHe, amrNb, amrWb, opus, flac, wav, pcm16bits };
std::string_view audioEncoderName(AudioEncoder e);

enum class InputDeviceType {
  builtIn, wiredHeadset, lineIn, bluetoothSco, bluetoothA2dp, bluetoothLe, usb, hdmi, airPlay,
  thunderbolt, displayPort, unknown
};
std::string_view inputDeviceTypeName(InputDeviceType t);
InputDeviceType inputDeviceTypeFromName(std::string_view name);  // unknown for anything else

enum class AndroidAudioSource { defaultSource, mic, voiceUplink, voiceDownlink, voiceCall, camcorder,
                                voiceRecognition, voiceCommunication, remoteSubMix, unprocessed, voicePerformance };
enum class AudioManagerMode { modeNormal, modeRingtone, modeInCall, modeInCommunication };
enum class IosAudioCategoryOption { mixWithOthers, duckOthers, allowBluetooth, defaultToSpeaker,
                                    interruptSpokenAudioAndMixWithOthers, allowBluetoothA2DP, allowAirPlay,
                                    overrideMutedMicrophoneInterruption };
enum class AudioInterruptionMode { none, pause, pauseResume };
enum class AudioRouteChangeMode { none, pause };

struct InputDevice {
  std::string id;
  std::string label;
  InputDeviceType type = InputDeviceType::unknown;
  std::vector<int> sampleRates{};

  // Only id and label count.
  bool operator==(const InputDevice& o) const { return id == o.id && label == o.label; }
  size_t hash() const;
  Json toMap() const;
  // Needs "id" and "label" (throws FormatError otherwise).
  static InputDevice fromMap(const Json& map);
};

struct AndroidRecordConfig {
  bool useLegacy = false;
  bool muteAudio = false;
  bool manageBluetooth = true;
  AndroidAudioSource audioSource = AndroidAudioSource::defaultSource;
  bool speakerphone = false;
  AudioManagerMode audioManagerMode = AudioManagerMode::modeNormal;
  Json toMap() const;
};

struct IosRecordConfig {
  std::vector<IosAudioCategoryOption> categoryOptions{IosAudioCategoryOption::defaultToSpeaker,
                                                      IosAudioCategoryOption::allowBluetooth,
                                                      IosAudioCategoryOption::allowBluetoothA2DP};
  bool manageAudioSession = false;  // haptics and system sounds while recording
  Json toMap() const;
};

struct RecordConfig {
  AudioEncoder encoder = AudioEncoder::aacLc;
  int bitRate = 128000;
  int sampleRate = 44100;
  int numChannels = 2;
  std::optional<InputDevice> device{};
  bool autoGain = false;
  bool echoCancel = false;
  bool noiseSuppress = false;
  AndroidRecordConfig androidConfig{};
  IosRecordConfig iosConfig{};
  AudioInterruptionMode audioInterruption = AudioInterruptionMode::pause;
  AudioRouteChangeMode audioRouteChange = AudioRouteChangeMode::pause;
  std::optional<int> streamBufferSize{};

  // Replaces the given fields; device: absent keeps it, a present optional (even empty) replaces it.
  RecordConfig copyWith(std::optional<int> sampleRate, std::optional<int> numChannels,
                        std::optional<std::optional<InputDevice>> device = std::nullopt) const;
  Json toMap() const;
  std::string toString() const;  // one field a line, "RecordConfig(" first
  bool operator==(const RecordConfig& o) const;
};

// Levels in dBFS: 0 is full scale, -160 silence or no capture.
struct Amplitude {
  double current = -160;
  double max = -160;
};

enum class RecordState { pause, record, stop };
// From a state event: an integer index or a map with an integer "state".
std::optional<RecordState> recordStateFromEvent(const Json& event);

enum class RecordStopReason { stop, routeChange, interruption, error };
std::string_view recordStopReasonName(RecordStopReason r);

struct RecordStop {
  RecordStopReason reason = RecordStopReason::stop;
  std::optional<std::string> path{};
  std::optional<std::string> error{};
  bool operator==(const RecordStop&) const = default;
  Json toMap() const;
  static std::optional<RecordStop> fromMap(const Json& map);  // none for a non-map
  std::string toString() const;
};

// At most one holder; callers beyond it wait in arrival order.
class Semaphore {
 public:
  struct Acquire {
    Semaphore& s;
    bool await_ready();
    void await_suspend(std::coroutine_handle<> h) { s.waiters_.push_back(h); }
    void await_resume() {}
  };
  Acquire acquire() { return Acquire{*this}; }
  // Throws std::logic_error("Unable to release semaphore.") when nobody holds it.
  void release();
  int count() const { return count_; }
  size_t waiting() const { return waiters_.size(); }

 private:
  int count_ = 0;
  std::deque<std::coroutine_handle<>> waiters_;
};

// A random version-4 UUID from the system's secure random source.
std::string uuidV4();

}  // namespace tolvek
