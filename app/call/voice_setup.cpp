/*
 * Builds the recording settings for a voice message from the call engine's state, and finds the
 * sample data inside a PCM WAV buffer. The two parts share no state. voiceSetupFor copies values
 * out of the controller and the switches, while parseWav walks the buffer with the little-endian
 * readers and gives offsets into it, so a caller needs the same bytes to reach the samples.
 */
#include "call/voice_setup.h"

#include <algorithm>

#include "call/call_controller.h"

namespace tolvek {

namespace {

// Each byte passes through uint8_t first, because a negative char would otherwise fill the upper
// bits with ones. Bounds are the caller's job.
uint32_t le32(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t le16(std::string_view b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

std::string optText(const std::optional<std::string>& s) { return s ? *s : "null"; }
std::string flag(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string VoiceCapture::toString() const {
  return "VoiceCapture(device: " + optText(deviceId) + ", label: " + optText(deviceLabel) + ", echo: " +
         flag(echoCancel) + ", gain: " + flag(autoGain) + ", ondrel: " + flag(ondrel) + ")";
}

VoiceSetup voiceSetupFor(const CallController& call, const CallAudioSettings& settings) {
  VoiceSetup setup;
  setup.capture.deviceId = call.selectedInput();
  // The label stays empty when the selected id is not among the listed devices.
  if (call.selectedInput())
    for (const auto& d : call.inputDevices())
      if (d.id == *call.selectedInput()) setup.capture.deviceLabel = d.label;
  setup.capture.echoCancel = settings.echoCancel;
  setup.capture.autoGain = settings.autoGain;
  // The noise-removal engine is not part of this program yet: with it off there is no filter.
  setup.capture.ondrel = false;
  return setup;
}

std::optional<WavInfo> parseWav(std::string_view b) {
  if (b.size() < 24 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE") return std::nullopt;
  std::optional<WavInfo> format;
  int code = 0;
  size_t at = 12;
  while (at + 8 <= b.size()) {
    const std::string_view id = b.substr(at, 4);
    const size_t size = le32(b, at + 4);
    const size_t body = at + 8;
    if (id == "fmt " && size >= 16 && body + size <= b.size()) {
      code = le16(b, body);
      WavInfo w;
      w.channels = le16(b, body + 2);
      w.sampleRate = int(le32(b, body + 4));
      w.bitsPerSample = le16(b, body + 14);
      format = w;
    } else if (id == "data") {
      // The format chunk has to come before the data, and only format code 1, plain PCM, passes.
      if (!format || code != 1) return std::nullopt;
      WavInfo w = *format;
      w.dataOffset = body;
      const size_t rest = b.size() - std::min(body, b.size());
      // A size of zero or one past the end means all remaining bytes: with 100 left, 0 and 500
      // both give 100, while 60 gives 60.
      w.dataLength = size != 0 && size <= rest ? size : rest;
      return w;
    }
    // RIFF pads chunks to an even length: a body at 20 with size 17 puts the next chunk at 38.
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

}  // namespace tolvek
