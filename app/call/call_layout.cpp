#include "call/call_layout.h"

#include <map>
#include <memory>

namespace tolvek {

CallLayout& CallLayout::of(const CallController& call) {
  // The controllers live for the whole run (tests make a few); their layouts do too.
  static std::map<const CallController*, std::unique_ptr<CallLayout>> layouts;
  auto& slot = layouts[&call];
  if (!slot) slot = std::make_unique<CallLayout>();
  return *slot;
}

void CallLayout::setFullscreen(bool on) {
  if (fullscreen_ == on) return;
  fullscreen_ = on;
  notifyListeners();
}

}  // namespace tolvek
