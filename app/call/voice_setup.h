// What a voice message takes from the call engine: the capture settings (the microphone the
// call uses, echo cancellation, automatic gain, noise removal) and a reader of PCM WAV files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/task.h"

namespace tolvek {

class CallController;

struct VoiceCapture {
  std::optional<std::string> deviceId;
  std::optional<std::string> deviceLabel;
  bool echoCancel = true;
  bool autoGain = true;
  bool ondrel = false;
  bool operator==(const VoiceCapture&) const = default;
  // For trace lines: "VoiceCapture(device: ..., label: ..., echo: ..., gain: ..., ondrel: ...)".
  std::string toString() const;
};

// The call's audio switches; the call settings page keeps them.
struct CallAudioSettings {
  bool echoCancel = true;
  bool autoGain = true;
};

// An optional asynchronous pass over a WAV file's bytes (noise removal).
using VoiceFilter = std::function<Task<std::string>(std::string)>;

struct VoiceSetup {
  VoiceCapture capture;
  VoiceFilter filter;  // none when noise removal is off
};

// The capture settings from the call engine's selected input and the audio switches.
VoiceSetup voiceSetupFor(const CallController& call, const CallAudioSettings& settings = {});

struct WavInfo {
  size_t dataOffset = 0;
  size_t dataLength = 0;
  int sampleRate = 0;
  int channels = 0;
  int bitsPerSample = 0;
};

// A RIFF/WAVE PCM buffer's data chunk and format; none for anything else.
std::optional<WavInfo> parseWav(std::string_view bytes);

}  // namespace tolvek
