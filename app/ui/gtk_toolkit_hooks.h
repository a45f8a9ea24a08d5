// The toolkit hooks of diagnostics and telemetry for a GTK window: prints, GTK's critical
// messages, failures of detached tasks, frame timings from the window's frame clock, focus and
// minimising as lifecycle states, size, scale and monitor changes, the monitors, the window
// itself and a PNG capture of it.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "core/diagnostics/toolkit_hooks.h"

namespace tolvek {

class GtkToolkitHooks : public ToolkitHooks {
 public:
  // window: the app window; it may be shown later. The hooks keep a reference to it.
  explicit GtkToolkitHooks(GtkWindow* window);
  ~GtkToolkitHooks() override;
  GtkToolkitHooks(const GtkToolkitHooks&) = delete;
  GtkToolkitHooks& operator=(const GtkToolkitHooks&) = delete;

  void setDebugPrint(std::function<void(const std::optional<std::string>&)> fn) override;
  void setErrorHook(std::function<void(const std::string&, const std::string&)> fn) override;
  void setUncaughtErrorHandler(std::function<bool(const std::string&, const std::string&)> fn) override;
  void setFrameTimingsCallback(std::function<void(const std::vector<FrameTiming>&)> fn) override;
  void addPostFrameCallback(std::function<void()> fn) override;
  void setLifecycleListener(std::function<void(const std::string&)> fn) override;
  void setMetricsObserver(std::function<void()> fn) override;
  std::vector<ToolkitDisplay> displays() override;
  std::optional<ToolkitView> view() override;
  ServiceScreens screenService() override;
  bool alternativeRenderer() const override { return false; }
  Task<std::optional<std::string>> captureWindowPng() override;

  // The lifecycle state a window state gives: "hidden" when minimised or withdrawn, "resumed"
  // when focused, "inactive" otherwise.
  static std::string lifecycleOf(GdkWindowState state);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tolvek
