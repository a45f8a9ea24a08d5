/*
 * Turns recording settings, devices and stop events into Json maps, and reads devices, states and
 * stops back from them. Most enums travel as names found by using the enum value as a table index,
 * a few as bare integers, so the order of the enums is part of the format. The map of a
 * RecordConfig also serves for its equality. Apart from that, the code passes a single permit
 * between coroutines in arrival order and makes random ids.
 */
#include "platform/record_types.h"

#include <sys/random.h>

#include <array>
#include <cstdio>
#include <functional>

namespace tolvek {

namespace {

// Each table must list its names in the order of its enum, with no entry missing.
// AudioEncoder::wav has the value 7 and kEncoders[7] is "wav"; a value inserted in the enum alone
// would shift the names after it.
constexpr std::array<std::string_view, 9> kEncoders = {"aacLc", "aacEld", "aacHe", "amrNb", "amrWb",
                                                        "opus", "flac", "wav", "pcm16bits"};
// Also searched from name to value, so a renamed entry makes maps written earlier read back as
// unknown.
constexpr std::array<std::string_view, 12> kDeviceTypes = {
    "builtIn", "wiredHeadset", "lineIn", "bluetoothSco", "bluetoothA2dp", "bluetoothLe",
    "usb", "hdmi", "airPlay", "thunderbolt", "displayPort", "unknown"};
constexpr std::array<std::string_view, 11> kAndroidSources = {
    "defaultSource", "mic", "voiceUplink", "voiceDownlink", "voiceCall", "camcorder",
    "voiceRecognition", "voiceCommunication", "remoteSubMix", "unprocessed", "voicePerformance"};
constexpr std::array<std::string_view, 4> kManagerModes = {"modeNormal", "modeRingtone", "modeInCall",
                                                           "modeInCommunication"};
constexpr std::array<std::string_view, 8> kIosOptions = {
    "mixWithOthers", "duckOthers", "allowBluetooth", "defaultToSpeaker",
    "interruptSpokenAudioAndMixWithOthers", "allowBluetoothA2DP", "allowAirPlay",
    "overrideMutedMicrophoneInterruption"};
constexpr std::array<std::string_view, 4> kStopReasons = {"stop", "routeChange", "interruption", "error"};

std::string text(std::string_view s) { return std::string(s); }
// For printing only: an absent value and the text "null" look alike here, while toMap() keeps them
// apart.
std::string orNull(const std::optional<std::string>& s) { return s ? *s : "null"; }

}  // namespace

std::string_view audioEncoderName(AudioEncoder e) { return kEncoders[size_t(e)]; }
std::string_view inputDeviceTypeName(InputDeviceType t) { return kDeviceTypes[size_t(t)]; }
InputDeviceType inputDeviceTypeFromName(std::string_view name) {
  // The match is exact, case included: "usb" is found at index 6, "USB" falls through to unknown.
  for (size_t i = 0; i < kDeviceTypes.size(); ++i)
    if (kDeviceTypes[i] == name) return InputDeviceType(i);
  return InputDeviceType::unknown;
}
std::string_view recordStopReasonName(RecordStopReason r) { return kStopReasons[size_t(r)]; }

// ---- InputDevice ----

size_t InputDevice::hash() const {
  // Covers the same two fields as operator==, so equal devices hash alike even when their type or
  // sample rates differ.
  const size_t a = std::hash<std::string>{}(id), b = std::hash<std::string>{}(label);
  return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

Json InputDevice::toMap() const {
  JsonObject m;
  m["id"] = id;
  m["label"] = label;
  m["type"] = text(inputDeviceTypeName(type));
  // The key is left out for an empty list, and fromMap() reads a missing key as an empty list
  // again.
  if (!sampleRates.empty()) {
    JsonArray rates;
    for (int r : sampleRates) rates.emplace_back(r);
    m["sampleRates"] = std::move(rates);
  }
  return m;
}

InputDevice InputDevice::fromMap(const Json& map) {
  auto id = optString(map, "id");
  auto label = optString(map, "label");
  if (!id || !label) throw FormatError("an input device needs an id and a label");
  InputDevice d{*id, *label};
  // A missing type becomes "" and, like an unfamiliar name, ends as unknown instead of failing.
  d.type = inputDeviceTypeFromName(optString(map, "type").value_or(""));
  // Entries for which asInt() gives no integer are skipped, so one odd rate does not reject the
  // device.
  if (const JsonArray* rates = optArray(map, "sampleRates"))
    for (const Json& r : *rates)
      if (auto v = asInt(r)) d.sampleRates.push_back(int(*v));
  return d;
}

// ---- configurations ----

Json AndroidRecordConfig::toMap() const {
  JsonObject m;
  m["useLegacy"] = useLegacy;
  m["muteAudio"] = muteAudio;
  m["manageBluetooth"] = manageBluetooth;
  m["audioSource"] = text(kAndroidSources[size_t(audioSource)]);
  m["speakerphone"] = speakerphone;
  m["audioManagerMode"] = text(kManagerModes[size_t(audioManagerMode)]);
  return m;
}

Json IosRecordConfig::toMap() const {
  std::string names;
  for (auto o : categoryOptions) {
    // The comma goes before every name but the first. The default options give
    // "defaultToSpeaker,allowBluetooth,allowBluetoothA2DP"; no options give an empty string.
    if (!names.empty()) names += ",";
    names += kIosOptions[size_t(o)];
  }
  JsonObject m;
  m["categoryOptions"] = names;
  m["manageAudioSession"] = manageAudioSession;
  return m;
}

RecordConfig RecordConfig::copyWith(std::optional<int> rate, std::optional<int> channels,
                                    std::optional<std::optional<InputDevice>> dev) const {
  RecordConfig c = *this;
  if (rate) c.sampleRate = *rate;
  if (channels) c.numChannels = *channels;
  // The outer optional says whether to change the device and the inner one is the new value, so an
  // engaged outer holding an empty inner clears it.
  if (dev) c.device = *dev;
  return c;
}

Json RecordConfig::toMap() const {
  JsonObject m;
  m["encoder"] = text(audioEncoderName(encoder));
  m["bitRate"] = bitRate;
  m["sampleRate"] = sampleRate;
  m["numChannels"] = numChannels;
  // An unset device is written as an explicit null, as is an unset streamBufferSize, so these keys
  // are present in every map.
  m["device"] = device ? device->toMap() : Json(nullptr);
  m["autoGain"] = autoGain;
  m["echoCancel"] = echoCancel;
  m["noiseSuppress"] = noiseSuppress;
  m["androidConfig"] = androidConfig.toMap();
  m["iosConfig"] = iosConfig.toMap();
  // Sent as the enum's number, not its name: pause goes out as 1.
  m["audioInterruption"] = int(audioInterruption);
  m["audioRouteChange"] = int(audioRouteChange);
  m["streamBufferSize"] = streamBufferSize ? Json(*streamBufferSize) : Json(nullptr);
  return m;
}

std::string RecordConfig::toString() const {
  std::string dev = "null";
  if (device) dev = "InputDevice(id: " + device->id + ", label: " + device->label + ")";
  auto flag = [](bool b) { return b ? std::string("true") : std::string("false"); };
  return "RecordConfig(\n  encoder: " + text(audioEncoderName(encoder)) + ",\n  bitRate: " + std::to_string(bitRate) +
         ",\n  sampleRate: " + std::to_string(sampleRate) + ",\n  numChannels: " + std::to_string(numChannels) +
         ",\n  device: " + dev + ",\n  autoGain: " + flag(autoGain) + ",\n  echoCancel: " + flag(echoCancel) +
         ",\n  noiseSuppress: " + flag(noiseSuppress) + ",\n  androidConfig: " + toJson(androidConfig.toMap()) +
         ",\n  iosConfig: " + toJson(iosConfig.toMap()) + ",\n  audioInterruption: " +
         std::to_string(int(audioInterruption)) + ",\n  audioRouteChange: " + std::to_string(int(audioRouteChange)) +
         ",\n  streamBufferSize: " + (streamBufferSize ? std::to_string(*streamBufferSize) : "null") + ",\n)";
}

// Stricter than comparing devices with their own operator==: the maps also hold type and sample
// rates, so configs whose devices differ only there are unequal. A field left out of toMap() would
// be ignored here.
bool RecordConfig::operator==(const RecordConfig& o) const { return toMap() == o.toMap(); }

// ---- states and stops ----

std::optional<RecordState> recordStateFromEvent(const Json& event) {
  std::optional<int64_t> index = asInt(event);
  if (!index && event.is_object()) index = optInt(event, "state");
  // The bound is the last RecordState value and must grow with the enum, since a cast would accept
  // any number. 1 gives record, 3 gives none.
  if (!index || *index < 0 || *index > 2) return std::nullopt;
  return RecordState(*index);
}

Json RecordStop::toMap() const {
  JsonObject m;
  m["reason"] = text(recordStopReasonName(reason));
  m["path"] = path ? Json(*path) : Json(nullptr);
  m["error"] = error ? Json(*error) : Json(nullptr);
  return m;
}

std::optional<RecordStop> RecordStop::fromMap(const Json& map) {
  if (!map.is_object()) return std::nullopt;
  RecordStop s;
  // A missing reason reads as "stop", and a name not in the table leaves the default, which is
  // also stop.
  const std::string name = optString(map, "reason").value_or("stop");
  for (size_t i = 0; i < kStopReasons.size(); ++i)
    if (kStopReasons[i] == name) s.reason = RecordStopReason(i);
  s.path = optString(map, "path");
  s.error = optString(map, "error");
  return s;
}

std::string RecordStop::toString() const {
  return "RecordStop(reason: " + text(recordStopReasonName(reason)) + ", path: " + orNull(path) +
         ", error: " + orNull(error) + ")";
}

// ---- semaphore ----

bool Semaphore::Acquire::await_ready() {
  // False makes the caller suspend and join the queue. A free permit is taken here at once,
  // without suspending.
  if (s.count_ >= 1) return false;
  ++s.count_;
  return true;
}

void Semaphore::release() {
  if (count_ == 0) throw std::logic_error("Unable to release semaphore.");
  --count_;
  if (waiters_.empty()) return;
  // The waiter leaves the queue and the permit is counted as its own before it resumes, because
  // resume() runs its code inside this call. That code may acquire again, and must then wait, or
  // release, which must not find the same handle at the front.
  auto next = waiters_.front();
  waiters_.pop_front();
  ++count_;
  next.resume();
}

// ---- ids ----

std::string uuidV4() {
  std::array<unsigned char, 16> b{};
  size_t got = 0;
  // getrandom() may return fewer bytes than asked, or -1 when interrupted. The loop asks for the
  // remainder until all 16 are filled, so it also keeps trying on a lasting error.
  while (got < b.size()) {
    ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
    if (n > 0) got += size_t(n);
  }
  // The high half of byte 6 becomes the version, 4, and the top two bits of byte 8 the variant,
  // binary 10. 0xAB turns into 0x4B and 0xFF into 0xBF.
  b[6] = (b[6] & 0x0F) | 0x40;
  b[8] = (b[8] & 0x3F) | 0x80;
  std::string out;
  char hex[3];
  for (size_t i = 0; i < b.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    std::snprintf(hex, sizeof hex, "%02x", b[i]);
    out += hex;
  }
  return out;
}

}  // namespace tolvek
