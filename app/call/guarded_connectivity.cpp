/*
 * Keeps one process-wide flag that the first install call sets for good.
 */
#include "call/guarded_connectivity.h"

namespace tolvek {

namespace {
bool gInstalled = false;
}

bool GuardedConnectivity::install() {
  if (gInstalled) return false;
  gInstalled = true;
  return true;
}

bool GuardedConnectivity::installed() { return gInstalled; }

}  // namespace tolvek
