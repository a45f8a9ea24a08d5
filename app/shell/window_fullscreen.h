// WindowFullscreen: puts the main window into full screen and back (the call stage asks for it).
// The window manager's operations come from the widget layer; without them nothing happens.
// Leaving full screen maximizes the window again when it was maximized on entering.
#pragma once

namespace tolvek {

class WindowManagerOps {
 public:
  virtual ~WindowManagerOps() = default;
  // Each may throw; the switch then ends where it was.
  virtual bool isFullscreen() const = 0;
  virtual bool isMaximized() const = 0;
  virtual void setFullscreen(bool on) = 0;
  virtual void maximize() = 0;
};

class WindowFullscreen {
 public:
  static WindowFullscreen& instance();

  // ops outlives its installation; uninstall with the same pointer (a newer one stays).
  void install(WindowManagerOps* ops) { ops_ = ops; }
  void uninstall(WindowManagerOps* ops) {
    if (ops_ == ops) ops_ = nullptr;
  }

  // Nothing when the window already is in that state; errors are ignored.
  void set(bool on);
  bool wasMaximized() const { return wasMaximized_; }

 private:
  WindowManagerOps* ops_ = nullptr;
  bool wasMaximized_ = false;
};

}  // namespace tolvek
