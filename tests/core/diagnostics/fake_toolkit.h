// A toolkit stand-in for diagnostics tests: it keeps every hook it is given so a test can call
// them, and answers displays and the window view from plain fields.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/diagnostics/toolkit_hooks.h"

namespace tolvek {

// Hooks given to the setters replace the one before, except post-frame callbacks, which pile up
// until drawFrame runs them. A hook nobody has set is an empty std::function, and calling it
// throws std::bad_function_call, so a test must first let the code under test install its hooks.
class FakeToolkit : public ToolkitHooks {
 public:
  std::function<void(const std::optional<std::string>&)> debugPrint;
  std::function<void(const std::string&, const std::string&)> errorHook;
  std::function<bool(const std::string&, const std::string&)> uncaughtHandler;
  std::function<void(const std::vector<FrameTiming>&)> frameTimings;
  std::vector<std::function<void()>> postFrame;
  std::function<void(const std::string&)> lifecycle;
  std::function<void()> metrics;

  std::vector<ToolkitDisplay> toolkitDisplays;
  std::optional<ToolkitView> toolkitView;
  ServiceScreens service;
  // When true, screenService throws instead of returning service, which lets a test reach the path
  // that falls back to toolkitDisplays.
  bool serviceFails = false;
  bool alternative = false;

  void setDebugPrint(std::function<void(const std::optional<std::string>&)> fn) override { debugPrint = std::move(fn); }
  void setErrorHook(std::function<void(const std::string&, const std::string&)> fn) override { errorHook = std::move(fn); }
  void setUncaughtErrorHandler(std::function<bool(const std::string&, const std::string&)> fn) override {
    uncaughtHandler = std::move(fn);
  }
  void setFrameTimingsCallback(std::function<void(const std::vector<FrameTiming>&)> fn) override {
    frameTimings = std::move(fn);
  }
  void addPostFrameCallback(std::function<void()> fn) override { postFrame.push_back(std::move(fn)); }
  void setLifecycleListener(std::function<void(const std::string&)> fn) override { lifecycle = std::move(fn); }
  void setMetricsObserver(std::function<void()> fn) override { metrics = std::move(fn); }
  std::vector<ToolkitDisplay> displays() override { return toolkitDisplays; }
  std::optional<ToolkitView> view() override { return toolkitView; }
  ServiceScreens screenService() override {
    if (serviceFails) throw std::runtime_error("sem serviço de telas");
    return service;
  }
  bool alternativeRenderer() const override { return alternative; }
  Task<std::optional<std::string>> captureWindowPng() override { co_return std::nullopt; }

  // Draws "a frame": runs the callbacks waiting for the next one.
  void drawFrame() {
    // The list is moved out before it runs, so a callback that registers another one adds it to
    // the emptied member and not to the vector being walked. That new callback waits for the next
    // drawFrame.
    auto fns = std::move(postFrame);
    // A moved-from vector is valid but its content is unspecified, so it is emptied explicitly.
    postFrame.clear();
    for (auto& f : fns) f();
  }
};

}  // namespace tolvek
