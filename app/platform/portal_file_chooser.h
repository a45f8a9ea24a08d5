// The desktop portal's file chooser over D-Bus: OpenFile on org.freedesktop.portal.FileChooser,
// answered by the Response signal of the request object. The answer is taken only from the
// request's path and only from the portal that took the call (its unique bus name), so no other
// client on the bus can answer in its place. Async on the main loop; the dialog may stay open as
// long as the user needs.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/task.h"

namespace tolvek {

// The portal cannot be reached (no session bus, no portal, no FileChooser, time-out, closed bus).
class PortalUnavailable : public std::runtime_error {
 public:
  explicit PortalUnavailable(std::string cause)
      : std::runtime_error("PortalUnavailable(" + cause + ")"), cause_(std::move(cause)) {}
  const std::string& cause() const { return cause_; }

 private:
  std::string cause_;
};

// The portal answered with a code other than 0 (chosen) and 1 (cancelled).
class PortalFailed : public std::runtime_error {
 public:
  explicit PortalFailed(uint32_t code)
      : std::runtime_error("PortalFailed(response=" + std::to_string(code) + ")"), code_(code) {}
  uint32_t code() const { return code_; }

 private:
  uint32_t code_;
};

struct PortalFilter {
  std::string label{};
  std::vector<std::string> globs{};      // "*.png"
  std::vector<std::string> mimeTypes{};  // "image/*"
  bool operator==(const PortalFilter&) const = default;
  // (label, [(0, glob)..., (1, mime)...]) with signature "(sa(us))".
  GVariant* toDBus() const;
  static GVariant* listToDBus(const std::vector<PortalFilter>& filters);
};

struct OpenFileOptions {
  bool directory = false;
  std::vector<PortalFilter> filters{};
  bool multiple = false;
};

class PortalFileChooser {
 public:
  static constexpr const char* kBusName = "org.freedesktop.portal.Desktop";
  static constexpr const char* kObjectPath = "/org/freedesktop/portal/desktop";
  static constexpr int kTimeoutMs = 10000;

  // bus stays owned by the caller.
  explicit PortalFileChooser(GDBusConnection* bus) : bus_(bus) {}

  // The chosen paths, in order; empty when the user cancelled. Throws PortalUnavailable,
  // PortalFailed, or the D-Bus error of any other refusal.
  Task<std::vector<std::string>> openFile(std::optional<std::string> startFolder, std::string title,
                                          OpenFileOptions options = {});

  // "tolvek_" + milliseconds since the epoch + "_" + a per-process counter.
  static std::string handleToken();
  // The request path the portal makes for a caller and a token.
  static std::string requestPath(const std::string& uniqueName, const std::string& token);
  // The options dictionary (a{sv}) in the documented order.
  static GVariant* optionsFor(const std::string& token, const std::optional<std::string>& startFolder,
                              const OpenFileOptions& options);

 private:
  GDBusConnection* bus_;
};

}  // namespace tolvek
