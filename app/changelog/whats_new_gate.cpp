/*
 * Keeps one in-memory flag, so a setting lasts only until the process ends.
 */
#include "changelog/whats_new_gate.h"

namespace tolvek {

namespace {
bool gWhatsNewGate = false;
}

bool WhatsNewGateSwitch::enabled() { return gWhatsNewGate; }
void WhatsNewGateSwitch::setEnabled(bool on) { gWhatsNewGate = on; }

}  // namespace tolvek
