#include "notify/notifications.h"

namespace tolvek {

namespace {
std::unique_ptr<Notifications>& running() {
  static std::unique_ptr<Notifications> service;
  return service;
}
}  // namespace

Notifications* Notifications::instance() { return running().get(); }

Notifications& startNotifications(TolvekClient& client, Ringer& ringer) {
  if (!running()) running() = std::make_unique<Notifications>(client, ringer);
  return *running();
}

}  // namespace tolvek
