// NotificationPrefs: which events raise a desktop notification, the sound volumes, whether a
// notification shows the message text, and the muted rooms and communities. Persisted as compact
// JSON under the Store key "notifications"; every setter notifies and persists. A mute ends at a
// time (milliseconds since the epoch) or never (stored as 0); mutes that run out are dropped by
// the preferences' own timer, which notifies.
//
// {"kinds":{"dm":false},"volumes":{"ring":0.5},"preview":true,"mutes":{"!room:x":1700000000000}}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/notifier.h"

namespace tolvek {

class Store;

enum class NotifKind { dm, mention, reply, invite, friendRequest, call };
enum class SoundCategory { app, notification, ring };
enum class MuteFor { hour, eightHours, day, forever };

std::string_view notifKindName(NotifKind kind);
std::string_view soundCategoryName(SoundCategory category);
// Seconds of a mute; none for forever.
std::optional<int64_t> muteSeconds(MuteFor duration);

class NotificationPrefs : public ChangeNotifier {
 public:
  // Reads what the store holds; a store without the key (or with an unreadable value) gives the
  // defaults: every kind on, every volume 1, the preview on, no mutes.
  explicit NotificationPrefs(Store& store);

  bool enabled(NotifKind kind) const;
  void setEnabled(NotifKind kind, bool on);
  double volume(SoundCategory category) const;
  void setVolume(SoundCategory category, double value);  // clamped to 0..1
  bool preview() const { return preview_; }
  void setPreview(bool on);

  bool isMuted(std::string_view id) const;
  // Ids whose mute is in force now, in the order they were muted.
  std::vector<std::string> mutedIds() const;
  // The end of the mute (0 for a mute without end), none when not muted or already over.
  std::optional<int64_t> mutedUntil(std::string_view id) const;
  void mute(const std::string& id, MuteFor duration);
  void unmute(const std::string& id);

 private:
  void changed();
  void dropExpired();
  void armExpiry();
  std::string serialized() const;

  Store& store_;
  std::vector<std::pair<std::string, bool>> kinds_;
  std::vector<std::pair<std::string, double>> volumes_;
  bool preview_ = true;
  std::vector<std::pair<std::string, int64_t>> mutes_;
  Timer expiry_;
};

}  // namespace tolvek
