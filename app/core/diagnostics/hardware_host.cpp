/*
 * Gives the probes their raw facts, from the real machine or from a fixture tree. Path lookups
 * pass through at(), which applies the root folder, and env() answers from the map when there is
 * one, so a fixture host reads no real file or variable. window() and screens() depend on the
 * toolkit pointer instead, which the owner sets after construction; until then they report
 * nothing.
 */
#include "core/diagnostics/hardware_host.h"

#include <unistd.h>

#include <clocale>
#include <cstdlib>

#include <glib.h>

#include "base/files.h"
#include "base/process.h"
#include "base/text.h"
#include "core/diagnostics/hardware_probe.h"
#include "core/diagnostics/toolkit_hooks.h"

namespace tolvek {

namespace fs = std::filesystem;

namespace {
// Takes the first non-empty variable, in the C library's own order of precedence, so LC_ALL wins
// over LANG. The null argument to setlocale only queries the current locale and changes nothing.
std::string hostProcessLocale() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  const char* l = std::setlocale(LC_MESSAGES, nullptr);
  return l ? l : "C";
}
}  // namespace

HardwareHost::HardwareHost() {
  std::error_code ec;
  executable = fs::read_symlink("/proc/self/exe", ec).string();
  locale = hostProcessLocale();
  processorCount = static_cast<int>(g_get_num_processors());
}

// The executable lies under /usr/ so that packageKind goes on to look at the tree's package
// databases instead of stopping at "tar". env() can be used here because environment_ is
// initialised before the body runs.
HardwareHost::HardwareHost(fs::path root, std::map<std::string, std::string> environment)
    : root_(std::move(root)), environment_(std::move(environment)) {
  executable = "/usr/bin/tolvek";
  locale = env("LANG").empty() ? "C" : env("LANG");
  processorCount = 1;
}

// relative_path() drops the leading slash. Joining an absolute path to the root would discard the
// root and reach the real machine.
fs::path HardwareHost::at(const std::string& path) const {
  if (!root_) return path;
  return *root_ / fs::path(path).relative_path();
}

Task<std::optional<std::string>> HardwareHost::run(std::string exe, std::vector<std::string> arguments,
                                                   int64_t timeoutMs) {
  std::vector<std::string> argv{std::move(exe)};
  for (auto& a : arguments) argv.push_back(std::move(a));
  ProcessOptions options;
  options.timeoutMs = timeoutMs;
  options.outputGraceMs = 1000;
  options.environment = environment_;
  ProcessResult result;
  try {
    Task<ProcessResult> t = runProcess(std::move(argv), std::move(options));
    result = co_await t;
  } catch (...) {
    co_return std::nullopt;
  }
  // Output that was cut short counts as empty, so no parser sees half an answer. Exit code 1 with
  // text still returns the text, exit code 1 without text returns none, and exit code 0 without
  // text returns an empty string.
  std::string out = result.outputComplete ? std::move(result.out) : std::string();
  if (!isValidUtf8(out)) co_return std::nullopt;
  if (result.exitCode != 0 && out.empty()) co_return std::nullopt;
  co_return out;
}

std::optional<std::string> HardwareHost::read(const std::string& path) const {
  auto text = tryReadFileNow(at(path));
  if (!text || !isValidUtf8(*text)) return std::nullopt;
  return text;
}

// Gives the target as the link stores it, possibly relative, without resolving it.
std::optional<std::string> HardwareHost::link(const std::string& path) const {
  std::error_code ec;
  auto target = fs::read_symlink(at(path), ec);
  if (ec) return std::nullopt;
  return target.string();
}

// The order is whatever the file system gives, so callers that need a stable one must sort. An
// error midway ends the loop and keeps the names read so far.
std::vector<std::string> HardwareHost::list(const std::string& path) const {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(at(path), ec), end; !ec && it != end; it.increment(ec)) {
    out.push_back(it->path().filename().string());
  }
  return out;
}

bool HardwareHost::exists(const std::string& path) const {
  std::error_code ec;
  return fs::exists(at(path), ec);
}

std::string HardwareHost::abi() const {
#if defined(__x86_64__)
  return "linux_x64";
#elif defined(__aarch64__)
  return "linux_arm64";
#elif defined(__i386__)
  return "linux_ia32";
#elif defined(__arm__)
  return "linux_arm";
#else
  return "linux";
#endif
}

std::string HardwareHost::env(const std::string& name) const {
  if (environment_) {
    auto it = environment_->find(name);
    return it == environment_->end() ? std::string() : it->second;
  }
  const char* v = std::getenv(name.c_str());
  return v ? v : "";
}

Task<std::optional<WindowInfo>> HardwareHost::window() {
  if (!toolkit) co_return std::nullopt;
  std::optional<ToolkitView> view;
  try {
    view = toolkit->view();
  } catch (...) {
    co_return std::nullopt;
  }
  if (!view) co_return std::nullopt;
  WindowInfo w;
  if (view->displayRefreshRate) {
    w.refreshRate = view->displayRefreshRate;
  } else {
    hardwareMiss("taxa da tela da janela", "a janela não está em nenhuma tela");
  }
  if (windowState) {
    try {
      Task<std::optional<WindowState>> t = windowState();
      auto state = co_await t;
      if (state) {
        w.fullscreen = state->fullscreen;
        w.maximized = state->maximized;
      }
    } catch (const std::exception& e) {
      hardwareMiss("estado da janela", e.what());
    }
  }
  // A pixel ratio of zero or less becomes 1, which keeps the divisions below valid. For example,
  // 2880 physical pixels at ratio 1.5 give a width of 1920.
  w.scale = view->pixelRatio > 0 ? view->pixelRatio : 1;
  w.width = view->physicalWidth / w.scale;
  w.height = view->physicalHeight / w.scale;
  co_return w;
}

Task<std::vector<ScreenInfo>> HardwareHost::screens() {
  std::vector<ScreenInfo> out;
  if (!toolkit) co_return out;
  std::vector<ToolkitDisplay> displays;
  try {
    displays = toolkit->displays();
  } catch (...) {
  }
  // The two sources fail separately: if one throws, it counts as empty and screensFrom works with
  // the other.
  ServiceScreens service;
  try {
    service = toolkit->screenService();
  } catch (...) {
    service = {};
  }
  co_return screensFrom(displays, service);
}

}  // namespace tolvek
