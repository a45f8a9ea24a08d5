// The onboarding gate's process-wide switch: off by default, turned on by start-up. While it is
// off the gate shows its child unchanged (tests and tools that build screens alone).
#pragma once

namespace tolvek {

struct OnboardingGateSwitch {
  static bool enabled();
  static void setEnabled(bool on);
};

}  // namespace tolvek
