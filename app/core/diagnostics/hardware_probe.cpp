/*
 * Turns what HardwareHost reads into flat property maps about the machine, its graphics cards and
 * its screens. Small parsers take plain text and return none for what they can't find;
 * hardwareProps runs them, awaits linuxGpus and lets addGpuProps choose which cards to describe.
 * Screens take a separate path: screensFrom merges two sources into one list and displaysProps
 * flattens it. The signature functions reduce such a map to one comparable string.
 */
#include "core/diagnostics/hardware_probe.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/app_log.h"
#include "base/regex.h"
#include "base/text.h"

namespace tolvek {

namespace {
std::string hwRemoveFirst0x(std::string s) {
  auto pos = s.find("0x");
  if (pos != std::string::npos) s.erase(pos, 2);
  return s;
}

// Trailing slashes are dropped first, so "/a/b/" gives "b" and not an empty name.
std::string hwLastComponent(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// None means the file could not be read, while a blank file gives an empty string. Callers that
// need a value must check for both.
std::optional<std::string> hwTrimmedFile(const HardwareHost& host, const std::string& path, bool lower = false) {
  auto text = host.read(path);
  if (!text) return std::nullopt;
  std::string t = trimmed(*text);
  if (lower) t = asciiLower(t);
  return t;
}

bool hwKnownVendor(const std::string& v) {
  return v == "nvidia" || v == "amd" || v == "intel" || v == "apple" || v == "qualcomm" || v == "arm";
}

int64_t hwRound(double v) { return static_cast<int64_t>(std::round(v)); }
double hwRound2(double v) { return std::round(v * 100) / 100; }

std::string hwPlain(const Json& v) {
  if (v.is_string()) return std::string(sv(v.get_string()));
  return toJson(v);
}
}  // namespace

// Logging errors are swallowed here because this is also called from catch blocks, where a second
// throw would end the probe it reports on.
void hardwareMiss(const std::string& what, const std::string& error) {
  try {
    logD("hardware", "sem " + what + ": " + error);
  } catch (...) {
  }
}

// Splits at the first '=', so a value may contain more of them. One pair of matching quotes is
// removed, but escapes inside stay as written: NAME="My Linux" gives My Linux. A repeated key
// keeps its last value.
std::map<std::string, std::string> parseOsRelease(std::string_view text) {
  std::map<std::string, std::string> out;
  for (const auto& line : split(text, "\n")) {
    auto eq = line.find('=');
    if (eq == std::string::npos || eq == 0 || startsWith(line, "#")) continue;
    std::string key = trimmed(std::string_view(line).substr(0, eq));
    std::string value = trimmed(std::string_view(line).substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    out[key] = value;
  }
  return out;
}

// Logical processors are counted by "processor" lines, physical cores by distinct package and core
// pairs. Four processors with core ids 0, 0, 1, 1 in one package give 4 logical and 2 physical.
// Counts that find no matching line stay unset, which lets hardwareProps fall back to the host's
// processor count for the logical one.
CpuFacts parseCpuinfo(std::string_view text) {
  CpuFacts f;
  int64_t logical = 0;
  std::string package = "0";
  std::set<std::string> cores;
  for (const auto& line : split(text, "\n")) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = trimmed(std::string_view(line).substr(0, colon));
    std::string value = trimmed(std::string_view(line).substr(colon + 1));
    if (key == "processor") {
      ++logical;
    } else if (key == "model name" || key == "Model" || key == "Hardware") {
      if (!f.model && !value.empty()) f.model = value;
    } else if (key == "physical id") {
      package = value;
    } else if (key == "core id") {
      // Core ids start again in each package, so the package is part of the key: "0:0" and "1:0"
      // are two cores. This relies on "physical id" coming before "core id" in each block; without
      // one, the package stays "0".
      cores.insert(package + ":" + value);
    }
  }
  if (logical > 0) f.logical = logical;
  if (!cores.empty()) f.physical = static_cast<int64_t>(cores.size());
  return f;
}

// The file counts in units of 1024 bytes, so dividing by 1024 gives whole mebibytes, rounded down:
// 16303432 kB becomes 15921. A number too large for stoll throws and gives none.
std::optional<int64_t> parseMeminfoMb(std::string_view text) {
  static const Regex r(R"(^MemTotal:\s+(\d+)\s*kB)", Regex::Multiline);
  auto m = r.search(text);
  if (!m) return std::nullopt;
  try {
    return std::stoll(m->str(1)) / 1024;
  } catch (...) {
    return std::nullopt;
  }
}

// Firmware often holds filler text instead of a model name. The anchored patterns are narrower
// than the others: "none" must be the whole text and "oem" must start it, while "default string"
// is rejected anywhere.
std::optional<std::string> cleanMachine(std::string_view text) {
  static const Regex junk(R"(to be filled|system product name|default string|^none$|not applicable|^o\.?e\.?m)",
                          Regex::CaseInsensitive);
  std::string t = trimmed(text);
  if (t.empty() || junk.contains(t)) return std::nullopt;
  return t;
}

// An explicit GDK_BACKEND comes first, and only its first entry counts: "wayland,x11" gives
// "wayland". Other values, such as "*", fall through to the display variables. Wayland is tested
// before X11 because a Wayland session usually sets DISPLAY too, for XWayland.
std::optional<std::string> linuxBackend(const HardwareHost& host) {
  std::string gdk = asciiLower(host.env("GDK_BACKEND"));
  gdk = trimmed(std::string_view(gdk).substr(0, gdk.find(',')));
  if (gdk == "x11" || gdk == "wayland") return gdk;
  if (!host.env("WAYLAND_DISPLAY").empty()) return "wayland";
  if (!host.env("DISPLAY").empty()) return "x11";
  return std::nullopt;
}

std::string renderApi(const HardwareHost& host) {
  if (host.env("LIBGL_ALWAYS_SOFTWARE") == "1" || host.env(kToolkitRendererVariable) == "software") return "software";
  return "opengl";
}

// The order matters. Sandbox and image variables are tested first because they identify the
// package whatever the path, and then a path outside /opt/ and /usr/ settles on "tar". The dpkg
// and pacman tests look for this package's own entry, whereas the rpm test only sees that an rpm
// database exists, so it has to come after them.
std::string packageKind(const HardwareHost& host) {
  if (!host.env("FLATPAK_ID").empty()) return "flatpak";
  if (!host.env("APPIMAGE").empty()) return "appimage";
  if (!startsWith(host.executable, "/opt/") && !startsWith(host.executable, "/usr/")) return "tar";
  if (host.exists("/var/lib/dpkg/info/tolvek.list")) return "deb";
  for (const auto& name : host.list("/var/lib/pacman/local"))
    if (startsWith(name, "tolvek-")) return "aur";
  if (host.exists("/var/lib/rpm") || host.exists("/usr/lib/sysimage/rpm")) return "rpm";
  return "system";
}

// Keeps what follows the first underscore: "linux_x64" gives "x64", and plain "linux" stays whole.
std::string archOf(std::string_view abi) {
  auto us = abi.find('_');
  return std::string(us == std::string_view::npos ? abi : abi.substr(us + 1));
}

// Accepts the id with or without "0x" and in either case. A missing id gives none, but an unlisted
// one gives "other", so the two cases stay apart.
std::optional<std::string> pciVendor(const std::optional<std::string>& vendorId) {
  if (!vendorId) return std::nullopt;
  static const std::map<std::string, std::string> table = {
      {"10de", "nvidia"},    {"1002", "amd"},   {"1022", "amd"},       {"8086", "intel"},  {"106b", "apple"},
      {"5143", "qualcomm"},  {"13b5", "arm"},   {"1414", "microsoft"}, {"1af4", "virtio"}, {"15ad", "vmware"},
      {"1234", "qemu"},      {"1013", "cirrus"}, {"1a03", "aspeed"},   {"1d0f", "amazon"}, {"80ee", "virtualbox"},
  };
  auto it = table.find(hwRemoveFirst0x(asciiLower(*vendorId)));
  return it == table.end() ? "other" : it->second;
}

// The database lists vendors at the start of a line, their devices after one tab and subsystems
// after two. Lines are lowercased for the comparison but the ids passed in are not, so callers
// must give them in lower case, as linuxGpus does.
std::optional<std::string> pciIdsModel(std::string_view database, std::string_view vendorId, std::string_view deviceId) {
  const std::string vendor = hwRemoveFirst0x(std::string(vendorId));
  const std::string device = hwRemoveFirst0x(std::string(deviceId));
  bool inside = false;
  size_t pos = 0;
  while (pos <= database.size()) {
    size_t nl = database.find('\n', pos);
    std::string_view line = database.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // Moving one past the end stops the loop, yet a last line without a newline is still examined
    // first.
    pos = nl == std::string_view::npos ? database.size() + 1 : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() != '\t') {
      // The next unindented line closes the wanted vendor's block. Going on would match the same
      // device id under another vendor.
      if (inside) return std::nullopt;
      inside = startsWith(asciiLower(line), vendor + " ");
      continue;
    }
    if (!inside || startsWith(line, "\t\t")) continue;
    if (startsWith(asciiLower(line), "\t" + device + " ")) {
      // Skips the tab, the id and one space, 6 characters for a four-digit id, and trims the rest.
      // The name comes from the original line, so its capitals survive.
      return trimmed(line.substr(std::min(line.size(), device.size() + 2)));
    }
  }
  return std::nullopt;
}

// In lspci's -mm format the quoted fields begin with class, vendor and device, so the third holds
// the model. Empty quotes count as a field, which keeps the positions right.
std::optional<std::string> parseLspciModel(std::string_view text) {
  static const Regex quoted(R"re("([^"]*)")re");
  auto all = quoted.findAll(text);
  if (all.size() < 3) return std::nullopt;
  std::string model = trimmed(all[2].group(1));
  if (model.empty()) return std::nullopt;
  return model;
}

// PipeWire is tested first because its PulseAudio replacement can offer the pulse/native socket as
// well. "alsa" is the answer when neither socket exists, not the result of a test.
std::optional<std::string> linuxSound(const HardwareHost& host) {
  const std::string dir = host.env("XDG_RUNTIME_DIR");
  if (dir.empty()) return std::nullopt;
  if (host.exists(dir + "/pipewire-0")) return "pipewire";
  if (host.exists(dir + "/pulse/native")) return "pulseaudio";
  return "alsa";
}

// For each card, the model is sought in the driver's own file, then through lspci, then in the id
// database, and each step runs only if the last found nothing. The host must stay alive until the
// task ends, because the coroutine and its worker job use it by reference.
Task<std::vector<GpuInfo>> linuxGpus(HardwareHost& host) {
  static const Regex cardName(R"(^card\d+$)");
  static const Regex nvModel(R"(^Model:\s*(.+)$)", Regex::Multiline);
  static const Regex nvVersion(R"(Kernel Module\s+(?:for \S+\s+)?([0-9][0-9.]+))");
  std::vector<std::string> cards;
  // The pattern leaves out connector entries such as card0-DP-1, which would otherwise count as
  // further cards. Sorting makes the result independent of the listing order; it compares text, so
  // card10 comes before card2.
  for (auto& name : host.list("/sys/class/drm"))
    if (cardName.contains(name)) cards.push_back(name);
  std::sort(cards.begin(), cards.end());
  std::optional<std::string> pciIds;
  std::vector<GpuInfo> out;
  for (const auto& card : cards) {
    const std::string dev = "/sys/class/drm/" + card + "/device";
    auto vendorId = hwTrimmedFile(host, dev + "/vendor", true);
    if (!vendorId || vendorId->empty()) continue;
    auto deviceId = hwTrimmedFile(host, dev + "/device", true);
    std::optional<std::string> driver;
    if (auto l = host.link(dev + "/driver")) driver = hwLastComponent(*l);
    std::optional<std::string> slot;
    // The device link ends in the PCI address, such as 0000:01:00.0, which both the driver's
    // folder and lspci take as the slot.
    if (auto l = host.link(dev)) slot = hwLastComponent(*l);
    GpuInfo g;
    g.bootVga = hwTrimmedFile(host, dev + "/boot_vga") == std::optional<std::string>("1");
    g.driver = driver;
    if (driver == std::optional<std::string>("nvidia")) {
      if (slot) {
        if (auto info = host.read("/proc/driver/nvidia/gpus/" + *slot + "/information")) {
          if (auto m = nvModel.search(*info)) g.model = trimmed(m->group(1));
        }
      }
      if (auto version = host.read("/proc/driver/nvidia/version")) {
        if (auto m = nvVersion.search(*version)) g.driverVersion = m->str(1);
      }
    }
    if (!g.model && slot) {
      Task<std::optional<std::string>> t = host.run("lspci", {"-mm", "-s", *slot}, 4000);
      auto listing = co_await t;
      g.model = parseLspciModel(listing.value_or(""));
    }
    if (!g.model && deviceId) {
      // Set even when neither file can be read, so the database is loaded at most once per call
      // and a missing one isn't tried again for the next card.
      if (!pciIds) {
        // A large file: read it off the UI thread.
        const HardwareHost* reader = &host;
        std::function<std::string()> load = [reader] {
          auto db = reader->read("/usr/share/hwdata/pci.ids");
          if (!db) db = reader->read("/usr/share/misc/pci.ids");
          return db.value_or(std::string());
        };
        Task<std::string> loaded = runOnWorker(std::move(load));
        pciIds = co_await loaded;
      }
      g.model = pciIdsModel(*pciIds, *vendorId, *deviceId);
    }
    // Only modules that publish a version have this file; for the others the version stays unset.
    if (!g.driverVersion && driver) g.driverVersion = hwTrimmedFile(host, "/sys/module/" + *driver + "/version");
    g.vendor = pciVendor(vendorId).value_or("other");
    if (deviceId) g.pci = hwRemoveFirst0x(*vendorId) + ":" + hwRemoveFirst0x(*deviceId);
    out.push_back(std::move(g));
  }
  co_return out;
}

// Describes at most two cards, though gpu_count covers them all. With no card it writes "none" and
// 0, which tells an empty result apart from a probe that never got this far.
void addGpuProps(JsonObject& props, const std::vector<GpuInfo>& gpus) {
  if (gpus.empty()) {
    props["gpu_vendor"] = "none";
    props["gpu_count"] = 0;
    return;
  }
  std::vector<GpuInfo> ranked = gpus;
  // Lower ranks come first: 0 for a known vendor's boot card, 1 for its other cards, 2 for another
  // vendor's boot card and 3 for the rest. A known vendor thus outranks the boot flag, and the
  // stable sort keeps ties in card order.
  auto rank = [](const GpuInfo& g) { return (hwKnownVendor(g.vendor) ? 0 : 2) + (g.bootVga ? 0 : 1); };
  std::stable_sort(ranked.begin(), ranked.end(), [&](const GpuInfo& a, const GpuInfo& b) { return rank(a) < rank(b); });
  props["gpu_count"] = static_cast<int64_t>(ranked.size());
  const GpuInfo& first = ranked[0];
  auto put = [&](const char* key, const std::optional<std::string>& v) {
    if (v) props[key] = *v;
  };
  props["gpu_vendor"] = first.vendor.empty() ? "other" : first.vendor;
  put("gpu_model", first.model);
  put("gpu_pci", first.pci);
  put("gpu_driver", first.driver);
  put("gpu_driver_version", first.driverVersion);
  if (ranked.size() >= 2) {
    props["gpu2_vendor"] = ranked[1].vendor.empty() ? "other" : ranked[1].vendor;
    put("gpu2_model", ranked[1].model);
  }
}

// Each property is optional, and a failure in the first block skips only the facts after it. The
// cards come last there because they take the slowest steps, so a failure among them costs nothing
// gathered before.
Task<JsonObject> hardwareProps(HardwareHost& host) {
  JsonObject p;
  p["os"] = "linux";
  auto put = [&](const char* key, const std::optional<std::string>& v) {
    if (v) p[key] = *v;
  };
  try {
    std::string release;
    // The first readable file wins. Inside Flatpak, /etc/os-release describes the runtime, so the
    // host's copy under /run/host has to be tried before it.
    for (const char* f : {"/run/host/os-release", "/etc/os-release", "/usr/lib/os-release"}) {
      if (auto t = host.read(f)) {
        release = *t;
        break;
      }
    }
    auto os = parseOsRelease(release);
    auto get = [&](const char* k) -> std::optional<std::string> {
      auto it = os.find(k);
      return it == os.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    put("os_name", os.count("PRETTY_NAME") ? get("PRETTY_NAME") : get("NAME"));
    put("distro", get("ID"));
    put("os_version", get("VERSION_ID"));
    put("kernel", hwTrimmedFile(host, "/proc/sys/kernel/osrelease"));
    p["desktop"] = host.env("XDG_CURRENT_DESKTOP");
    p["session"] = host.env("XDG_SESSION_TYPE");
    put("backend", linuxBackend(host));
    put("sound", linuxSound(host));
    if (auto product = host.read("/sys/devices/virtual/dmi/id/product_name")) put("machine", cleanMachine(*product));
    auto cpu = parseCpuinfo(host.read("/proc/cpuinfo").value_or(""));
    put("cpu_model", cpu.model);
    if (cpu.logical) p["cpu_logical"] = *cpu.logical;
    if (cpu.physical) p["cpu_physical"] = *cpu.physical;
    if (auto ram = parseMeminfoMb(host.read("/proc/meminfo").value_or(""))) p["ram_mb"] = *ram;
    Task<std::vector<GpuInfo>> gpus = linuxGpus(host);
    addGpuProps(p, co_await gpus);
  } catch (...) {
    // What was gathered before the failure stays.
  }
  // Cuts the encoding: "pt_BR.UTF-8" becomes "pt_BR". Without a dot, find gives npos and the whole
  // name stays.
  p["locale"] = host.locale.substr(0, host.locale.find('.'));
  p["arch"] = archOf(host.abi());
  if (!p.contains("cpu_logical") || p["cpu_logical"].is_null()) p["cpu_logical"] = static_cast<int64_t>(host.processorCount);
  try {
    p["package"] = packageKind(host);
  } catch (const std::exception& e) {
    hardwareMiss("pacote", e.what());
  }
  p["renderer"] = host.toolkit && host.toolkit->alternativeRenderer() ? "impeller" : "skia";
  p["render_api"] = renderApi(host);
  JsonObject out;
  // Unset variables arrive above as empty strings, so this pass drops blank and null values. False
  // and zero are kept, so a gpu_count of 0 survives.
  for (const auto& kv : p) {
    if (kv.value().is_null()) continue;
    if (kv.value().is_string() && trim(sv(kv.value().get_string())).empty()) continue;
    out[kv.key()] = kv.value();
  }
  co_return out;
}

// The service's list is preferred as a whole, and the toolkit's displays then only lend their
// refresh rates. Without a service list the toolkit's displays are used directly, and the first
// one counts as primary.
std::vector<ScreenInfo> screensFrom(const std::vector<ToolkitDisplay>& displays, const ServiceScreens& service) {
  std::vector<ScreenInfo> out;
  if (!service.displays.empty()) {
    for (const auto& d : service.displays) {
      ScreenInfo s;
      s.scale = d.scale.value_or(1);
      s.logicalWidth = d.logicalWidth;
      s.logicalHeight = d.logicalHeight;
      s.width = d.logicalWidth * s.scale;
      s.height = d.logicalHeight * s.scale;
      for (const auto& t : displays) {
        // The sources share no id, so screens are paired by physical size. A logical 1280x720 at
        // scale 1.5 gives 1920x1080 and matches a toolkit display within 4 pixels, which absorbs
        // rounding in the scale. If several match, the last one's rate is kept.
        if (std::fabs(t.width - s.width) < 4 && std::fabs(t.height - s.height) < 4) s.refreshRate = t.refreshRate;
      }
      s.primary = service.primaryId && d.id == *service.primaryId;
      out.push_back(s);
    }
    return out;
  }
  for (size_t k = 0; k < displays.size(); ++k) {
    const auto& t = displays[k];
    ScreenInfo s;
    s.width = t.width;
    s.height = t.height;
    s.scale = t.pixelRatio > 0 ? t.pixelRatio : 1;
    s.logicalWidth = t.width / s.scale;
    s.logicalHeight = t.height / s.scale;
    s.refreshRate = t.refreshRate;
    s.primary = k == 0;
    out.push_back(s);
  }
  return out;
}

// Writes details for the first two screens only, while count covers them all. The primary index is
// 0 when no screen is marked and may point past the two described. Unknown refresh rates and
// window flags leave their keys out instead of writing a made-up value.
JsonObject displaysProps(const std::vector<ScreenInfo>& screens, const std::optional<WindowInfo>& window) {
  JsonObject p;
  p["count"] = static_cast<int64_t>(screens.size());
  int64_t primary = 0;
  for (size_t k = 0; k < screens.size(); ++k) {
    if (screens[k].primary) {
      primary = static_cast<int64_t>(k);
      break;
    }
  }
  p["primary"] = primary;
  for (size_t k = 0; k < screens.size() && k < 2; ++k) {
    const auto& s = screens[k];
    const std::string d = "d" + std::to_string(k);
    p[d + "_w"] = hwRound(s.width);
    p[d + "_h"] = hwRound(s.height);
    p[d + "_lw"] = hwRound(s.logicalWidth);
    p[d + "_lh"] = hwRound(s.logicalHeight);
    p[d + "_scale"] = hwRound2(s.scale);
    if (s.refreshRate && *s.refreshRate > 0) p[d + "_hz"] = hwRound(*s.refreshRate);
  }
  if (window) {
    p["win_w"] = hwRound(window->width);
    p["win_h"] = hwRound(window->height);
    p["win_scale"] = hwRound2(window->scale);
    if (window->refreshRate && *window->refreshRate > 0) p["win_hz"] = hwRound(*window->refreshRate);
    if (window->maximized) p["win_max"] = *window->maximized;
    if (window->fullscreen) p["win_full"] = *window->fullscreen;
  }
  return p;
}

// Sorting the keys makes the text independent of insertion order, so equal properties give equal
// signatures: count=2 and primary=0 become "count=2;primary=0". An empty skip function keeps every
// key.
std::string propsSignature(const JsonObject& props, const std::function<bool(const std::string&)>& skip) {
  std::vector<std::string> keys;
  for (const auto& kv : props) {
    std::string k(sv(kv.key()));
    if (skip && skip(k)) continue;
    keys.push_back(k);
  }
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> parts;
  for (const auto& k : keys) parts.push_back(k + "=" + hwPlain(props.at(k)));
  return join(parts, ";");
}

// Leaves out the window's keys, so moving or resizing the window doesn't look like a change of
// screens.
std::string displaysSignature(const JsonObject& props) {
  return propsSignature(props, [](const std::string& k) { return startsWith(k, "win_"); });
}

}  // namespace tolvek
