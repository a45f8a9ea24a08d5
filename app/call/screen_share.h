// What the share dialog reads of the call engine: the screens and windows that can be shared,
// their thumbnails, the capture access, and the share request it hands back.
//
// ScreenSourceCatalog is the engine's list of sources for one opening of the dialog. The engine
// installs a ScreenShareEngine on the call controller; until it does, the catalog is the desktop
// portal's picker (SystemPickerCatalog): one source "system", already selected, access granted,
// the screen or window chosen in the portal's own dialog when the share starts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/notifier.h"

namespace tolvek {

struct ScreenSource {
  std::string id;
  std::string name;
  bool window = false;
};

// The share request. The source "system" means the portal picker; the height 0 means native.
struct ScreenSelection {
  std::string sourceId;
  int targetHeight = 1080;
  int fps = 30;
  bool withAudio = true;
  bool operator==(const ScreenSelection&) const = default;
};

enum class ScreenAudioSupport { supported, unavailable, macosCarriesMic, windowsTooOld };
enum class ScreenCaptureAccess { checking, granted, denied };

// A thumbnail as tightly packed RGBA rows.
struct ScreenThumbnail {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

class ScreenSourceCatalog : public ChangeNotifier {
 public:
  ~ScreenSourceCatalog() override = default;
  // Starts listing (refreshed every 2 s) and checking access.
  virtual void open() = 0;
  // Ends the listing; later calls do nothing.
  virtual void stop() = 0;
  virtual void dispose() {}
  // The sources of the current kind; none before the first listing.
  virtual const std::optional<std::vector<ScreenSource>>& sources() const = 0;
  // The newest thumbnail of a source, or nullptr; changes come through the catalog's notifier.
  virtual const ScreenThumbnail* thumbnail(const std::string& sourceId) const = 0;
  virtual void select(const std::string& sourceId) = 0;
  // Switches between windows and screens, clears the selection, reloads when access is granted.
  virtual void showWindows(bool windows) = 0;
  virtual ScreenCaptureAccess access() const = 0;
  virtual bool systemPicker() const = 0;
  virtual bool windows() const = 0;
  virtual const std::optional<std::string>& selected() const = 0;
};

// The system's permission to record the screen. On this platform the desktop portal asks at share
// time and capture is never refused up front; a catalog that reports access denied offers the
// system's settings through openSettings, which hands them to the installed opener.
class ScreenCapturePermission {
 public:
  static void openSettings();
  // What openSettings runs; by default it logs that this system has no such settings to open.
  static std::function<void()>& opener();
};

// The portal picker: nothing to list, the desktop asks when the share starts.
class SystemPickerCatalog final : public ScreenSourceCatalog {
 public:
  SystemPickerCatalog();
  void open() override {}
  void stop() override {}
  const std::optional<std::vector<ScreenSource>>& sources() const override { return sources_; }
  const ScreenThumbnail* thumbnail(const std::string&) const override { return nullptr; }
  void select(const std::string& sourceId) override;
  void showWindows(bool) override {}
  ScreenCaptureAccess access() const override { return ScreenCaptureAccess::granted; }
  bool systemPicker() const override { return true; }
  bool windows() const override { return false; }
  const std::optional<std::string>& selected() const override { return selected_; }

 private:
  std::optional<std::vector<ScreenSource>> sources_;
  std::optional<std::string> selected_;
};

// The call engine's side of screen sharing, installed on the call controller.
class ScreenShareEngine {
 public:
  virtual ~ScreenShareEngine() = default;
  virtual std::unique_ptr<ScreenSourceCatalog> catalog(int thumbnailSize) = 0;
  virtual void start(const ScreenSelection& selection) = 0;
  virtual void switchTo(const ScreenSelection& selection) = 0;
};

}  // namespace tolvek
