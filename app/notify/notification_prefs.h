// NotificationPrefs: which events raise a desktop notification, the sound volumes, whether a
// notification shows the message text, the muted rooms and communities and each community's
// notification level. Persisted as compact JSON under the Store key "notifications"; every setter
// notifies and persists. A mute ends at a time (milliseconds since the epoch) or never (stored as
// 0); mutes that run out are dropped by the preferences' own timer, which notifies but does not
// write (the ended mute leaves the stored form at the next change).
//
// Every member is written, in this order:
// {"kinds":{"dm":true,"mention":true,"reply":false,"invite":true,"friendRequest":true,"call":true},
//  "volumes":{"app":1.0,"notification":0.35,"ring":1.0},"preview":true,"asked":false,
//  "mutes":{"!room:x":1700000000000},"community_levels":{"community:7":"all"}}
// Reading takes each member of the right type on its own and ignores the rest, so older and
// partial values (only the changed kinds and volumes) still read; the older switches "sound" and
// "callSounds" set to false read as a notification or app volume of 0 unless "volumes" says more.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/notifier.h"

namespace tolvek {

class Store;

enum class NotifKind { dm, mention, reply, invite, friendRequest, call };
enum class SoundCategory { app, notification, ring };
enum class MuteFor { hour, eightHours, day, forever };
enum class CommunityNotifyLevel { all, custom, none };

std::string_view notifKindName(NotifKind kind);
std::string_view soundCategoryName(SoundCategory category);
std::string_view communityNotifyLevelName(CommunityNotifyLevel level);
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
  // Muting a muted id again keeps its place in mutedIds.
  void mute(const std::string& id, MuteFor duration);
  // Does nothing at all (no notification, no write) for an id without a mute.
  void unmute(const std::string& id);

  // none while the id is muted; else the level chosen last, custom when none was.
  CommunityNotifyLevel communityLevel(std::string_view id) const;
  // none mutes the id without end and keeps the level chosen before; all and custom lift the
  // mute and store the level.
  void setCommunityLevel(const std::string& id, CommunityNotifyLevel level);

  // The stored form (see above).
  std::string serialized() const;

 private:
  void load(const Json& stored);
  void changed();
  void dropExpired();
  void armExpiry();

  Store& store_;
  bool kinds_[6] = {true, true, true, true, true, true};
  double volumes_[3] = {1.0, 1.0, 1.0};
  bool preview_ = true;
  bool asked_ = false;  // kept as read; nothing here changes it
  std::vector<std::pair<std::string, int64_t>> mutes_;
  std::vector<std::pair<std::string, std::string>> communityLevels_;
  Timer expiry_;
};

}  // namespace tolvek
