/*
 * Holds the single notifications service and joins it to the sound player. Starting it creates the
 * service, points the player's hooks at the client's presence and the stored volumes, and launches
 * the warm-up and the sink's connection in the background. Stopping only destroys the service; the
 * hooks stay in place and answer with defaults.
 */
#include "notify/notifications.h"

#include "base/task.h"
#include "core/client/tolvek_client.h"
#include "core/model/presence.h"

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
  // While a service runs, a later call ignores its arguments and returns the one already there.
  if (!running()) {
    running() = std::make_unique<Notifications>(client, ringer);
    // The hooks look the service up on each cue: the player outlives any one service.
    SoundPlayer& sounds = SoundPlayer::instance();
    sounds.quiet = [] {
      Notifications* n = Notifications::instance();
      return n && n->client().presence() == Presence::dnd;
    };
    sounds.volume = [](SoundCategory category) {
      Notifications* n = Notifications::instance();
      // Without a service the cues play at full category volume, and the quiet hook above says not
      // quiet.
      return n ? n->prefs().volume(category) : 1.0;
    };
    running()->setSounds(&sounds);
    spawn("som", sounds.warmUp());
    spawn("notif", connectSink(running()->sink()));
  }
  return *running();
}

void stopNotifications() { running().reset(); }

}  // namespace tolvek
