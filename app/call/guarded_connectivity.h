// GuardedConnectivity: the process's network-connectivity service, installed once at start-up
// in place of the platform's so that a missing system bus never fails a call's connection.
#pragma once

namespace tolvek {

class GuardedConnectivity {
 public:
  // Installs the guard; a second call does nothing. Gives true when this call installed it.
  static bool install();
  static bool installed();
};

}  // namespace tolvek
