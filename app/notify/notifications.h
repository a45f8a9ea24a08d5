// Notifications: the one process-wide notifications service, started before the first screen and
// reachable from anywhere afterwards. It follows the client and the ringer for the whole run.
#pragma once

#include <memory>

namespace tolvek {

class TolvekClient;
class Ringer;

class Notifications {
 public:
  Notifications(TolvekClient& client, Ringer& ringer) : client_(client), ringer_(ringer) {}

  // The running service; nullptr before start-up started it.
  static Notifications* instance();

  TolvekClient& client() const { return client_; }
  Ringer& ringer() const { return ringer_; }

 private:
  TolvekClient& client_;
  Ringer& ringer_;
};

// Starts the notifications wiring once (later calls give the running service).
Notifications& startNotifications(TolvekClient& client, Ringer& ringer);

}  // namespace tolvek
