#include "notify/notifications.h"

#include "base/task.h"
#include "core/client/tolvek_client.h"

namespace tolvek {

namespace {
std::unique_ptr<Notifications>& running() {
  static std::unique_ptr<Notifications> service;
  return service;
}

Task<void> connectSink(SystemNotificationSink& sink) { co_await sink.init(); }
}  // namespace

Notifications::Notifications(TolvekClient& client, Ringer& ringer)
    : client_(client), ringer_(ringer), prefs_(std::make_unique<NotificationPrefs>(client.store)) {}

Notifications::~Notifications() = default;

Notifications* Notifications::instance() { return running().get(); }

Notifications& startNotifications(TolvekClient& client, Ringer& ringer) {
  if (!running()) {
    running() = std::make_unique<Notifications>(client, ringer);
    spawn("notif", connectSink(running()->sink()));
  }
  return *running();
}

void stopNotifications() { running().reset(); }

}  // namespace tolvek
