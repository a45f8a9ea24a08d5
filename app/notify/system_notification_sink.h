// SystemNotificationSink: desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus). init() connects once; show() before that,
// or after the connection failed, shows nothing. Failures are logged under "notif" and never
// raised.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/task.h"

typedef struct _GDBusConnection GDBusConnection;

namespace tolvek {

struct SystemNotification {
  uint32_t id = 0;
  std::string title;
  std::string body;
  std::string payload;
  std::string key;  // not used by the sink
  std::optional<std::string> iconPath;
};

// FNV-1a 32-bit over the UTF-8 bytes, masked to 31 bits.
uint32_t notificationId(std::string_view key);

class SystemNotificationSink {
 public:
  SystemNotificationSink() = default;
  ~SystemNotificationSink();
  SystemNotificationSink(const SystemNotificationSink&) = delete;
  SystemNotificationSink& operator=(const SystemNotificationSink&) = delete;

  // Connects to the session bus; false when there is none (logged).
  Task<bool> init();
  bool initialised() const { return bus_ != nullptr; }
  // Hands the notification to the desktop's service; not awaited by callers.
  void show(const SystemNotification& notification);
  // Shown notifications that the service accepted (their server ids), for diagnostics.
  int shownCount() const { return *shown_; }

 private:
  GDBusConnection* bus_ = nullptr;
  std::shared_ptr<int> shown_ = std::make_shared<int>(0);
};

}  // namespace tolvek
