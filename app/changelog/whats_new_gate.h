// The what's-new gate's process-wide switch: off by default, turned on by start-up. While it is
// off the gate shows its child unchanged.
#pragma once

namespace tolvek {

struct WhatsNewGateSwitch {
  static bool enabled();
  static void setEnabled(bool on);
};

}  // namespace tolvek
