// The sound server, its default sample format and its playback and capture devices as one flat
// property map, asked of `pactl` and combined with the devices the call engine sees. Device
// names leave the machine only scrubbed: no Bluetooth names, no hardware addresses, serial
// numbers or owners' names.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/task.h"
#include "core/diagnostics/app_state_sources.h"
#include "core/diagnostics/hardware_host.h"

namespace tolvek {

struct AudioEndpoint {
  bool isInput = false;
  std::string label;
  std::optional<std::string> kind;
  std::optional<int64_t> rate, channels, bits;
  std::optional<std::string> format;
  std::optional<std::string> codec, profile;
  std::optional<double> latencyMs;
  bool isDefault = false;
};

struct AudioSystem {
  std::optional<std::string> api;
  std::optional<std::string> serverVersion;
  std::optional<std::string> defaultFormat;
  std::optional<int64_t> defaultRate;
  std::optional<int64_t> defaultChannels;
  std::vector<AudioEndpoint> endpoints;
};

struct SampleSpec {
  std::optional<int64_t> channels;
  std::optional<std::string> format;
  std::optional<int64_t> rate;
};

Task<AudioSystem> collectAudioSystem(HardwareHost& host);
JsonObject audioDevicesProps(const AudioSystem& system, const std::optional<CallAudioDevices>& appDevices,
                             std::optional<int64_t> rtcInputRate);
AudioSystem parsePactl(const JsonObject& info, std::string_view sinks, std::string_view sources);
std::optional<JsonObject> parsePactlInfoText(std::string_view text);
SampleSpec parseSampleSpec(std::string_view text);
std::string pulseKind(const JsonObject& properties, const std::string& description,
                      const std::optional<std::string>& activePort);
std::string audioKind(std::string_view name);
std::optional<std::string> scrubDeviceName(std::string_view name, std::string_view kind);
std::optional<AudioDeviceInfo> defaultDevice(const std::vector<AudioDeviceInfo>& devices);

}  // namespace tolvek
