// The machine, its graphics adapters, monitors and the app window as flat property maps for
// telemetry. Everything is read through HardwareHost; nothing here fails towards its caller.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/task.h"
#include "core/diagnostics/hardware_host.h"
#include "core/diagnostics/toolkit_hooks.h"

namespace tolvek {

struct GpuInfo {
  std::string vendor;
  std::optional<std::string> model;
  std::optional<std::string> driver;
  std::optional<std::string> driverVersion;
  std::optional<std::string> pci;
  bool bootVga = false;
};

struct CpuFacts {
  std::optional<int64_t> logical;
  std::optional<std::string> model;
  std::optional<int64_t> physical;
};

// The keys of an os-release file.
std::map<std::string, std::string> parseOsRelease(std::string_view text);
CpuFacts parseCpuinfo(std::string_view text);
std::optional<int64_t> parseMeminfoMb(std::string_view text);
std::optional<std::string> cleanMachine(std::string_view text);
std::optional<std::string> linuxBackend(const HardwareHost& host);
std::string renderApi(const HardwareHost& host);
std::string packageKind(const HardwareHost& host);
std::string archOf(std::string_view abi);
std::optional<std::string> pciVendor(const std::optional<std::string>& vendorId);
std::optional<std::string> pciIdsModel(std::string_view database, std::string_view vendorId, std::string_view deviceId);
std::optional<std::string> parseLspciModel(std::string_view text);

Task<JsonObject> hardwareProps(HardwareHost& host);
Task<std::vector<GpuInfo>> linuxGpus(HardwareHost& host);
std::optional<std::string> linuxSound(const HardwareHost& host);
// The GPU keys for a list of adapters in card order.
void addGpuProps(JsonObject& props, const std::vector<GpuInfo>& gpus);

// Monitors from the toolkit's displays and the screen-information service.
std::vector<ScreenInfo> screensFrom(const std::vector<ToolkitDisplay>& displays, const ServiceScreens& service);
JsonObject displaysProps(const std::vector<ScreenInfo>& screens, const std::optional<WindowInfo>& window);
std::string propsSignature(const JsonObject& props, const std::function<bool(const std::string&)>& skip = nullptr);
std::string displaysSignature(const JsonObject& props);

// One debug line "sem <what>: <error>" under "hardware"; never fails.
void hardwareMiss(const std::string& what, const std::string& error);

// The environment variable through which the toolkit's renderer is chosen.
inline constexpr const char* kToolkitRendererVariable = "GSK_RENDERER";

}  // namespace tolvek
