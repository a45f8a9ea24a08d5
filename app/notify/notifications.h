// Notifications: the one process-wide notifications service, started before the first screen and
// reachable from anywhere afterwards. It follows the client and the ringer for the whole run and
// owns the notification preferences and the desktop notification sink.
#pragma once

#include <memory>

#include "notify/notification_prefs.h"
#include "notify/sound_player.h"
#include "notify/system_notification_sink.h"

namespace tolvek {

class TolvekClient;
class Ringer;

class Notifications {
 public:
  Notifications(TolvekClient& client, Ringer& ringer);
  ~Notifications();

  // The running service; nullptr before start-up started it.
  static Notifications* instance();

  TolvekClient& client() const { return client_; }
  Ringer& ringer() const { return ringer_; }
  NotificationPrefs& prefs() { return *prefs_; }
  SystemNotificationSink& sink() { return sink_; }
  // What plays the settings page's previews: the process's sound player once started (tests put
  // in their own).
  SoundPreview* sounds() const { return sounds_; }
  void setSounds(SoundPreview* sounds) { sounds_ = sounds; }

 private:
  TolvekClient& client_;
  Ringer& ringer_;
  std::unique_ptr<NotificationPrefs> prefs_;
  SystemNotificationSink sink_;
  SoundPreview* sounds_ = nullptr;
};

// Starts the notifications wiring once (later calls give the running service): the preferences
// from the client's store, the sound player's hooks (quiet while my presence is do not disturb,
// volumes from the preferences) with its warm-up, and the desktop notification sink (connected
// without waiting).
Notifications& startNotifications(TolvekClient& client, Ringer& ringer);
// Ends the running service (tests that start one per case).
void stopNotifications();

}  // namespace tolvek
