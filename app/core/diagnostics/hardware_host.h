// HardwareHost: the probes' only way to the operating system. File reads, link targets,
// directory listings, environment variables and programs all go through it, and every
// operation answers none, false or an empty list instead of failing. A host built on a root
// folder reads a fixture tree instead of the machine ("/proc/cpuinfo" becomes
// <root>/proc/cpuinfo) and takes its environment from a map.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/task.h"

namespace tolvek {

class ToolkitHooks;

struct WindowState {
  bool fullscreen = false;
  bool maximized = false;
};

struct ScreenInfo {
  double width = 0, height = 0;                // physical pixels
  double logicalWidth = 0, logicalHeight = 0;  // logical pixels
  double scale = 1;
  std::optional<double> refreshRate;
  bool primary = false;
};

struct WindowInfo {
  double width = 0, height = 0;  // logical pixels
  double scale = 1;
  std::optional<double> refreshRate;
  std::optional<bool> maximized;
  std::optional<bool> fullscreen;
};

class HardwareHost {
 public:
  // The running machine.
  HardwareHost();
  // A fixture tree under root with the given environment.
  HardwareHost(std::filesystem::path root, std::map<std::string, std::string> environment);

  // Asks the window manager for the window's state; none or a throw leaves the flags unknown.
  std::function<Task<std::optional<WindowState>>()> windowState;
  // The toolkit that knows the displays and the window view; none gives no screens, no window.
  ToolkitHooks* toolkit = nullptr;
  // Full path of the running executable (packageKind); read from /proc/self/exe by default.
  std::string executable;
  // The process's locale name and processor count as the host reports them.
  std::string locale;
  int processorCount = 0;

  // Runs a program (no shell) and gives its standard output; none when it could not run, was
  // not valid UTF-8, or failed without printing anything.
  Task<std::optional<std::string>> run(std::string executable, std::vector<std::string> arguments,
                                       int64_t timeoutMs = 8000);
  std::optional<std::string> read(const std::string& path) const;
  std::optional<std::string> link(const std::string& path) const;
  std::vector<std::string> list(const std::string& path) const;
  bool exists(const std::string& path) const;
  std::string abi() const;
  // An environment variable; unset counts as "".
  std::string env(const std::string& name) const;

  Task<std::optional<WindowInfo>> window();
  Task<std::vector<ScreenInfo>> screens();

 private:
  std::filesystem::path at(const std::string& path) const;
  std::optional<std::filesystem::path> root_;
  std::optional<std::map<std::string, std::string>> environment_;
};

}  // namespace tolvek
