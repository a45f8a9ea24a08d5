// Notifications: the one process-wide notifications service, started before the first screen and
// reachable from anywhere afterwards. It follows the client and the ringer for the whole run and
// owns the notification preferences and the desktop notification sink.
#pragma once

#include <memory>

#include "notify/notification_prefs.h"
#include "notify/system_notification_sink.h"

namespace tolvek {

class TolvekClient;
class Ringer;

// The cues the settings page lets the user hear.
enum class SoundCue { callJoin, message, ringtone };

// What plays the program's sounds. The settings page previews a cue at its category's volume,
// ignoring quiet mode; a cue whose level is 0 plays nothing.
class SoundPreview {
 public:
  virtual ~SoundPreview() = default;
  virtual void preview(SoundCue cue) = 0;
};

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
  // The sound player, once the sound engine installed one; nullptr before.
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
// from the client's store and the desktop notification sink (connected without waiting).
Notifications& startNotifications(TolvekClient& client, Ringer& ringer);
// Ends the running service (tests that start one per case).
void stopNotifications();

}  // namespace tolvek
