/*
 * Turns the output of `pactl` into an AudioSystem and flattens that, with the call engine's device
 * lists, into one property map. Collecting tries JSON output first, then plain text, and both lead
 * to the same keys, so parsePactl need not know which was used. Each device is given a kind, which
 * also decides whether its name may be reported at all. Values that could not be read are left out
 * of the map, not written as null or zero.
 */
#include "core/diagnostics/audio_probe.h"

#include <cmath>

#include "base/regex.h"
#include "base/text.h"
#include "core/diagnostics/hardware_probe.h"

namespace tolvek {

namespace {
std::string audioText(const Json& obj, std::string_view key) { return optString(obj, key).value_or(""); }

std::optional<std::string> audioOptText(const Json& obj, std::string_view key) {
  auto v = optString(obj, key);
  return v;
}

// Appends one endpoint for each object in a JSON array of sinks or sources. Text that is not a
// JSON array adds nothing, so a failed `pactl` call simply yields no devices.
void audioAddEndpoints(AudioSystem& sys, std::string_view text, bool isInput, const std::string& defaultName) {
  auto list = tryParseJson(text);
  if (!list || !list->is_array()) return;
  static const Regex digits(R"(\d+)");
  for (const auto& el : list->get_array()) {
    if (!el.is_object()) continue;
    JsonObject props;
    if (const JsonObject* p = optObject(el, "properties")) props = *p;
    const std::string name = audioText(el, "name");
    // A monitor source replays what a sink is playing and is no microphone, so it must not be
    // counted among the inputs.
    if (isInput && (endsWith(name, ".monitor") || optString(props, "device.class") == std::optional<std::string>("monitor")))
      continue;
    AudioEndpoint e;
    e.isInput = isInput;
    auto sample = parseSampleSpec(audioText(el, "sample_specification"));
    e.rate = sample.rate;
    e.channels = sample.channels;
    e.format = sample.format;
    if (const JsonObject* lat = optObject(el, "latency")) {
      auto configured = optNumber(*lat, "configured");
      // The value comes in microseconds and is kept in milliseconds with two decimals: 21333
      // becomes 21.333, then 2133 after scaling and rounding, then 21.33. Zero or less leaves the
      // latency unset.
      if (configured && *configured > 0) e.latencyMs = std::round(*configured / 1000.0 * 100) / 100;
    }
    if (auto d = optString(el, "description")) {
      e.label = *d;
    } else {
      e.label = optString(props, "device.description").value_or("");
    }
    // Needs the label set above, because pulseKind falls back to searching it when the properties
    // do not settle the kind.
    e.kind = pulseKind(props, e.label, audioOptText(el, "active_port"));
    if (e.format) {
      // The first run of digits in the format is the sample width: "s16le" gives 16, "float32le"
      // gives 32 and "s24-32le" gives 24. A number too large to convert leaves bits unset.
      if (auto m = digits.search(*e.format)) {
        try {
          e.bits = std::stoll(m->str());
        } catch (...) {
        }
      }
    }
    // The codec and the profile can each stand under either of two property names; the second is
    // read only when the first is absent.
    e.codec = optString(props, "api.bluez5.codec");
    if (!e.codec) e.codec = optString(props, "bluetooth.codec");
    e.profile = optString(props, "api.bluez5.profile");
    if (!e.profile) e.profile = optString(props, "device.profile.name");
    e.isDefault = name == defaultName;
    sys.endpoints.push_back(std::move(e));
  }
}

// The three overloads write a key only when there is a value, so a reader of the map sees an
// unknown property as a missing key.
void audioPut(JsonObject& p, const std::string& key, const std::optional<std::string>& v) {
  if (v) p[key] = *v;
}
void audioPut(JsonObject& p, const std::string& key, const std::optional<int64_t>& v) {
  if (v) p[key] = *v;
}
void audioPut(JsonObject& p, const std::string& key, const std::optional<double>& v) {
  if (v) p[key] = *v;
}
}  // namespace

// Splits text such as "s16le 2ch 48000Hz" into format s16le, 2 channels and rate 48000. Text of
// another shape gives a SampleSpec with all fields unset.
SampleSpec parseSampleSpec(std::string_view text) {
  static const Regex r(R"(^(\S+)\s+(\d+)ch\s+(\d+)Hz)");
  SampleSpec s;
  std::string t = trimmed(text);
  auto m = r.search(t);
  if (!m) return s;
  try {
    s.format = m->str(1);
    s.channels = std::stoll(m->str(2));
    s.rate = std::stoll(m->str(3));
  } catch (...) {
    // An overflowing number throws after the format has been stored, so a fresh value is returned
    // to avoid a half-filled result.
    return SampleSpec{};
  }
  return s;
}

// Fallback for a `pactl` without usable JSON output. It renames the known labels to the keys of
// the JSON form and ignores other lines; if no label matches, the result is nullopt and the caller
// goes on to its next fallback.
std::optional<JsonObject> parsePactlInfoText(std::string_view text) {
  static const std::vector<std::pair<std::string, std::string>> keys = {
      {"Server Name", "server_name"},
      {"Server Version", "server_version"},
      {"Default Sample Specification", "default_sample_specification"},
      {"Default Sink", "default_sink_name"},
      {"Default Source", "default_source_name"},
  };
  JsonObject out;
  for (const auto& line : split(text, "\n")) {
    // Only the first colon separates label and value, so a value may hold colons itself.
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = trimmed(std::string_view(line).substr(0, colon));
    std::string value = trimmed(std::string_view(line).substr(colon + 1));
    for (const auto& [lineKey, infoKey] : keys) {
      if (key == lineKey) out[infoKey] = value;
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Combines the server information with the two device lists; `info` may come from either form of
// the output.
AudioSystem parsePactl(const JsonObject& info, std::string_view sinks, std::string_view sources) {
  static const Regex pipewire(R"(PipeWire\s+([0-9][0-9.]*))", Regex::CaseInsensitive);
  AudioSystem sys;
  const std::string server = optString(info, "server_name").value_or("");
  // PipeWire answers through its PulseAudio interface and names itself inside the server name.
  // When it is found there, the number after it is the version reported, and "server_version" is
  // not used.
  auto m = pipewire.search(server);
  if (!server.empty()) sys.api = m ? "pipewire" : "pulseaudio";
  if (m) {
    sys.serverVersion = m->str(1);
  } else {
    sys.serverVersion = optString(info, "server_version");
  }
  auto sample = parseSampleSpec(optString(info, "default_sample_specification").value_or(""));
  sys.defaultChannels = sample.channels;
  sys.defaultFormat = sample.format;
  sys.defaultRate = sample.rate;
  audioAddEndpoints(sys, sinks, false, optString(info, "default_sink_name").value_or(""));
  audioAddEndpoints(sys, sources, true, optString(info, "default_source_name").value_or(""));
  return sys;
}

// Picks the kind from the device properties, most telling first. The connection goes before the
// form, so a headset on USB is "usb", and HDMI is looked for before the PCI bus, so a PCI card
// whose active port mentions HDMI is "hdmi" and not "builtin".
std::string pulseKind(const JsonObject& properties, const std::string& description,
                      const std::optional<std::string>& activePort) {
  const std::string bus = optString(properties, "device.bus").value_or("");
  const std::string form = optString(properties, "device.form_factor").value_or("");
  if (bus == "bluetooth") return "bluetooth";
  if (optString(properties, "device.api") == std::optional<std::string>("bluez5")) return "bluetooth";
  if (bus == "usb") return "usb";
  if (unicodeLower(description + " " + activePort.value_or("")).find("hdmi") != std::string::npos) return "hdmi";
  if (form == "hdmi") return "hdmi";
  if (form == "headset" || form == "headphone") return "headset";
  if (form == "internal" || form == "speaker") return "builtin";
  if (form == "microphone" || bus == "pci") return "builtin";
  // Nothing in the properties decided, so the words of the description do.
  return audioKind(description);
}

// Guesses the kind from the words of a name; the first matching rule wins, so their order matters.
// "Realtek USB Audio" is "usb" because that rule stands before the one holding "realtek", and
// "NVIDIA High Definition Audio" is "hdmi" although "high definition audio" also stands under
// "builtin".
std::string audioKind(std::string_view name) {
  static const std::vector<std::pair<Regex, std::string>> rules = [] {
    std::vector<std::pair<Regex, std::string>> r;
    r.emplace_back(Regex(R"(bluetooth|bluez|airpods|hands-free|handsfree|a2dp|\bhfp\b|\bbt\b|buds|wh-1000|beats)"),
                   "bluetooth");
    r.emplace_back(Regex(R"(virtual|loopback|blackhole|soundflower|vb-audio|cable (in|out)|\bnull\b|dummy|monitor of|zoomaudio|microsoft teams)"),
                   "virtual");
    r.emplace_back(Regex(R"(usb)"), "usb");
    r.emplace_back(Regex(R"(hdmi|displayport|\bdp\b|nvidia high definition|amd high definition)"), "hdmi");
    r.emplace_back(Regex(R"(headset|headphone|earphone|fone de ouvido|auricular)"), "headset");
    r.emplace_back(
        Regex(R"(built-in|builtin|internal|interno|macbook|imac|realtek|speakers|alto-falantes|microphone array|matriz de microfones|analog stereo|high definition audio|conexant|intel smart sound|sound blaster)"),
        "builtin");
    return r;
  }();
  // The patterns are in lower case and match case exactly, so the name has to be lowered first.
  const std::string lower = unicodeLower(name);
  for (const auto& [re, kind] : rules)
    if (re.contains(lower)) return kind;
  return "other";
}

// Removes the parts of a name that could identify a person or a single device. Returns nullopt
// when nothing is left, and for Bluetooth always, since owners often name those devices
// themselves; only the kind is then reported.
std::optional<std::string> scrubDeviceName(std::string_view name, std::string_view kind) {
  if (kind == "bluetooth") return std::nullopt;
  static const Regex mac(R"(([0-9A-Fa-f]{2}[:_-]){5}[0-9A-Fa-f]{2})");
  static const Regex hex(R"(\b[0-9A-Fa-f]{8,}\b)");
  // Names hold accented letters: white space and its opposite are taken in the Unicode sense.
  static const Regex possessive(R"(^\S+['’]s\s+)", Regex::UnicodeClasses);
  // The word after "da", "de" or "do" must start with a capital to be taken as an owner's name, so
  // "Fone de ouvido" stays whole. Further capitalised words that follow directly go with it.
  static const Regex owner(R"(\s+d[aeo]\s+\p{Lu}\S*(\s+\p{Lu}\S*)*)", Regex::UnicodeClasses);
  static const Regex spaces(R"(\s+)", Regex::UnicodeClasses);
  std::string s = mac.replaceAll(name, "");
  s = hex.replaceAll(s, "");
  s = possessive.replaceAll(s, "");
  s = owner.replaceAll(s, "");
  // Runs last because the removals leave gaps: "Mic A1B2C3D4 Pro" becomes "Mic  Pro" and then "Mic
  // Pro".
  s = trimmed(spaces.replaceAll(s, " "));
  if (s.empty()) return std::nullopt;
  return s;
}

// Prefers the entry with the id "default", otherwise takes the first of the list; an empty list
// has no default.
std::optional<AudioDeviceInfo> defaultDevice(const std::vector<AudioDeviceInfo>& devices) {
  if (devices.empty()) return std::nullopt;
  for (const auto& d : devices)
    if (d.id == "default") return d;
  return devices.front();
}

// Asks `pactl` for the server information as JSON, then as text. If neither can be used, only the
// api is filled in, from linuxSound, and no devices are listed. Standard exceptions are recorded
// and give an empty AudioSystem.
Task<AudioSystem> collectAudioSystem(HardwareHost& host) {
  try {
    std::optional<JsonObject> info;
    Task<std::optional<std::string>> jsonInfo = host.run("pactl", {"--format=json", "info"}, 4000);
    auto out = co_await jsonInfo;
    if (out && !trim(*out).empty()) {
      auto j = tryParseJson(*out);
      if (j && j->is_object()) info = j->get_object();
    }
    if (!info) {
      Task<std::optional<std::string>> textInfo = host.run("pactl", {"info"}, 4000);
      auto text = co_await textInfo;
      if (text) info = parsePactlInfoText(*text);
    }
    if (!info) {
      AudioSystem none;
      none.api = linuxSound(host);
      co_return none;
    }
    Task<std::optional<std::string>> sinksRun = host.run("pactl", {"--format=json", "list", "sinks"}, 4000);
    auto sinks = co_await sinksRun;
    Task<std::optional<std::string>> sourcesRun = host.run("pactl", {"--format=json", "list", "sources"}, 4000);
    auto sources = co_await sourcesRun;
    // A list that could not be fetched is passed as empty text, so the other list and the server
    // information are still used.
    co_return parsePactl(*info, sinks.value_or(""), sources.value_or(""));
  } catch (const std::exception& e) {
    hardwareMiss("som do sistema", e.what());
    co_return AudioSystem{};
  }
}

// Builds the flat map. Keys start with "in" or "out" for the system's devices and with "app_in" or
// "app_out" for a device chosen in the app.
JsonObject audioDevicesProps(const AudioSystem& system, const std::optional<CallAudioDevices>& appDevices,
                             std::optional<int64_t> rtcInputRate) {
  static const Regex defaultLabel(R"(^(default|padrão|predefinido|communications|comunicações)\b)",
                                  Regex::CaseInsensitive);
  static const Regex defaultPrefix(R"(^(default|padrão|predefinido)\s*[:-]\s*)", Regex::CaseInsensitive);
  JsonObject p;
  audioPut(p, "api", system.api);
  audioPut(p, "api_version", system.serverVersion);
  audioPut(p, "default_rate", system.defaultRate);
  audioPut(p, "default_channels", system.defaultChannels);
  audioPut(p, "default_format", system.defaultFormat);

  std::vector<AudioEndpoint> endpoints = system.endpoints;
  // The call engine's lists stand in only when the system gave no endpoints. These entries have no
  // kind, which is why it is worked out from the label further down.
  if (endpoints.empty() && appDevices) {
    auto add = [&](const std::vector<AudioDeviceInfo>& list, bool input) {
      auto def = defaultDevice(list);
      bool defaultTaken = false;
      for (const auto& d : list) {
        AudioEndpoint e;
        e.isInput = input;
        e.label = d.label;
        // The default is one device of the list: the first that compares equal.
        e.isDefault = !defaultTaken && def && *def == d;
        if (e.isDefault) defaultTaken = true;
        endpoints.push_back(std::move(e));
      }
    };
    add(appDevices->inputs, true);
    add(appDevices->outputs, false);
  }

  for (const char* dir : {"in", "out"}) {
    const bool input = std::string(dir) == "in";
    // These pointers refer to elements of `endpoints`, which must not grow or shrink while they
    // are in use.
    std::vector<const AudioEndpoint*> e;
    for (const auto& ep : endpoints)
      if (ep.isInput == input) e.push_back(&ep);
    const std::string d = dir;
    p[d + "_count"] = static_cast<int64_t>(e.size());
    if (e.empty()) continue;
    // The first default device is described in full; without one, the first device of that
    // direction is.
    const AudioEndpoint* reported = e.front();
    for (const auto* ep : e) {
      if (ep->isDefault) {
        reported = ep;
        break;
      }
    }
    const std::string k = reported->kind.value_or(audioKind(reported->label));
    p[d + "_kind"] = k;
    audioPut(p, d + "_name", scrubDeviceName(reported->label, k));
    audioPut(p, d + "_rate", reported->rate);
    audioPut(p, d + "_channels", reported->channels);
    audioPut(p, d + "_bits", reported->bits);
    audioPut(p, d + "_format", reported->format);
    audioPut(p, d + "_latency_ms", reported->latencyMs);
    audioPut(p, d + "_codec", reported->codec);
    audioPut(p, d + "_profile", reported->profile);
    int n = 0;
    for (const auto* ep : e) {
      if (ep == reported) continue;
      // At most three further devices are listed, by kind and name only. With six inputs, in_count
      // is 6, one is described under "in_", three appear as in1 to in3, and two are only counted.
      if (++n > 3) break;
      const std::string kind = ep->kind.value_or(audioKind(ep->label));
      p[d + std::to_string(n) + "_kind"] = kind;
      audioPut(p, d + std::to_string(n) + "_name", scrubDeviceName(ep->label, kind));
    }
  }

  if (appDevices) {
    struct Pair {
      const char* prefix;
      const std::vector<AudioDeviceInfo>* devices;
      std::optional<std::string> selected;
      const char* systemKey;
    };
    const Pair pairs[] = {{"app_in", &appDevices->inputs, appDevices->selectedInput, "in_name"},
                          {"app_out", &appDevices->outputs, appDevices->selectedOutput, "out_name"}};
    for (const auto& pair : pairs) {
      // Only a deliberate choice is reported. Following the system default, or an id that is no
      // longer in the list, adds nothing.
      if (!pair.selected || *pair.selected == "default") continue;
      const AudioDeviceInfo* dev = nullptr;
      for (const auto& d : *pair.devices) {
        if (d.id == *pair.selected) {
          dev = &d;
          break;
        }
      }
      if (!dev) continue;
      if (defaultLabel.matchAt(dev->label, 0)) continue;
      // Reads a name that the loop over the directions has put into the map, so this part must
      // stay after it. A choice equal to the reported system device would only repeat it.
      auto systemName = optString(p, pair.systemKey);
      std::string bare = trimmed(defaultPrefix.replaceAll(dev->label, ""));
      if (systemName && bare == *systemName) continue;
      const std::string kind = audioKind(dev->label);
      p[std::string(pair.prefix) + "_kind"] = kind;
      audioPut(p, std::string(pair.prefix) + "_name", scrubDeviceName(dev->label, kind));
    }
  }
  if (rtcInputRate && *rtcInputRate > 0) p["rtc_in_rate"] = *rtcInputRate;
  return p;
}

}  // namespace tolvek
