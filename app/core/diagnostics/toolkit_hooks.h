// What diagnostics and telemetry need of the UI toolkit, behind one small interface: the GTK
// binding implements it for the real window, tests use a fake.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/task.h"

namespace tolvek {

// One drawn frame: from the start of its vertical-sync interval to the end of rasterising.
struct FrameTiming {
  int64_t vsyncStartUs = 0;
  int64_t rasterFinishUs = 0;
};

// A display as the toolkit lists it.
struct ToolkitDisplay {
  double width = 0, height = 0;  // physical pixels
  double pixelRatio = 1;
  double refreshRate = 0;        // Hz
};

// The view that shows the app window.
struct ToolkitView {
  double physicalWidth = 0, physicalHeight = 0;
  double pixelRatio = 1;
  // Refresh rate of the display the view is on; none when the view has no display.
  std::optional<double> displayRefreshRate;
};

// A display as the screen-information service describes it.
struct ServiceDisplay {
  std::string id;
  double logicalWidth = 0, logicalHeight = 0;
  std::optional<double> scale;
};
struct ServiceScreens {
  std::vector<ServiceDisplay> displays;
  std::optional<std::string> primaryId;
};

class ToolkitHooks {
 public:
  virtual ~ToolkitHooks() = default;

  // Debug prints of the toolkit and the app; a null message is passed as none.
  virtual void setDebugPrint(std::function<void(const std::optional<std::string>&)> fn) = 0;
  // Errors while building, laying out or painting the interface (description, stack trace).
  virtual void setErrorHook(std::function<void(const std::string&, const std::string&)> fn) = 0;
  // Uncaught asynchronous errors (error text, stack trace); answer true when handled.
  virtual void setUncaughtErrorHandler(std::function<bool(const std::string&, const std::string&)> fn) = 0;

  virtual void setFrameTimingsCallback(std::function<void(const std::vector<FrameTiming>&)> fn) = 0;
  // Calls fn once after the next drawn frame.
  virtual void addPostFrameCallback(std::function<void()> fn) = 0;
  // Application lifecycle changes: "resumed", "inactive", "hidden", "paused", "detached".
  virtual void setLifecycleListener(std::function<void(const std::string&)> fn) = 0;
  // Window size, scale or monitor set changed.
  virtual void setMetricsObserver(std::function<void()> fn) = 0;

  virtual std::vector<ToolkitDisplay> displays() = 0;
  // None when there is no view for the app window.
  virtual std::optional<ToolkitView> view() = 0;
  // Throws when the service cannot be asked.
  virtual ServiceScreens screenService() = 0;
  // Whether the alternative renderer draws the interface.
  virtual bool alternativeRenderer() const = 0;
  // The window's own layers as a PNG image; none when there is nothing to capture.
  virtual Task<std::optional<std::string>> captureWindowPng() = 0;
};

}  // namespace tolvek
