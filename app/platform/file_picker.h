// TolvekFilePickerLinux: every file and folder choice of the program goes through the desktop
// portal's file chooser; when the portal cannot be reached, the fallback dialog is asked instead,
// and when that fails too the pick fails with the platform error "no_file_chooser".
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/task.h"
#include "platform/portal_file_chooser.h"

namespace tolvek {

// A failure with a code, as a platform channel reports it ("no_file_chooser").
class PlatformError : public std::runtime_error {
 public:
  PlatformError(std::string code, std::string message)
      : std::runtime_error(message), code_(std::move(code)) {}
  const std::string& code() const { return code_; }

 private:
  std::string code_;
};

enum class FileKind { any, media, image, video, audio, custom };

struct PickedFile {
  std::string path{};
  std::string name{};   // the last segment of the path
  uint64_t size = 0;
  std::optional<std::string> bytes{};  // only when asked for
};

// The filters the portal shows for a kind (labels are fixed Portuguese words).
std::vector<PortalFilter> filtersFor(FileKind kind, const std::vector<std::string>& extensions);

// The dialog used when the portal cannot be reached.
class FilePickerFallback {
 public:
  virtual ~FilePickerFallback() = default;
  // Chosen paths (empty: cancelled); throws when no dialog can be shown.
  virtual Task<std::vector<std::string>> pickPaths(bool multiple, const std::vector<PortalFilter>& filters) = 0;
  virtual Task<std::optional<std::string>> pickDirectory(const std::string& title,
                                                         const std::optional<std::string>& initial) = 0;
};

// The toolkit's own file chooser dialog.
std::unique_ptr<FilePickerFallback> gtkFileDialogFallback();

class TolvekFilePickerLinux {
 public:
  using BusFactory = std::function<Task<GDBusConnection*>()>;

  // Opens a private client of the session bus.
  static Task<GDBusConnection*> sessionBus();

  TolvekFilePickerLinux(BusFactory bus, std::unique_ptr<FilePickerFallback> fallback);
  ~TolvekFilePickerLinux();

  // Installs the portal picker with the toolkit fallback as the program's picker (once, at start).
  static void registerPicker();
  // The installed picker; nullptr before registerPicker.
  static TolvekFilePickerLinux* instance();
  static void setInstance(std::unique_ptr<TolvekFilePickerLinux> picker);

  // None when nothing was chosen.
  Task<std::optional<std::vector<PickedFile>>> pickFiles(bool multiple, std::vector<std::string> extensions,
                                                         FileKind kind, bool withData);
  Task<std::optional<std::string>> getDirectoryPath(std::string title, std::optional<std::string> initial);

 private:
  Task<GDBusConnection*> client();
  void dropClient();
  Task<std::vector<PickedFile>> readPicked(std::vector<std::string> paths, bool withData);

  BusFactory busFactory_;
  std::unique_ptr<FilePickerFallback> fallback_;
  GDBusConnection* client_ = nullptr;
};

}  // namespace tolvek
