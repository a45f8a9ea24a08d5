/*
 * Keeps the gate's switch in one plain global that both accessors share.
 */
#include "onboarding/onboarding_gate.h"

namespace tolvek {

namespace {
bool gOnboardingGate = false;
}

bool OnboardingGateSwitch::enabled() { return gOnboardingGate; }
void OnboardingGateSwitch::setEnabled(bool on) { gOnboardingGate = on; }

}  // namespace tolvek
