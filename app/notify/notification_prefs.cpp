/*
 * Keeps the notification settings in memory and writes them all to the store as one JSON text
 * after each change. The constructor reads that text, drops the mutes that have ended and sets a
 * timer for the next one to end. Setters alter their field and then go through changed(), which
 * tidies the mutes, sets the timer again, tells the listeners and starts the write. Readers
 * compare a mute with the clock themselves, so an answer does not depend on the timer having run.
 */
#include "notify/notification_prefs.h"

#include <algorithm>

#include "base/json.h"
#include "base/task.h"
#include "core/store/store.h"

namespace tolvek {

namespace {

// Reading and writing both walk this list, so a kind left out of it would be neither loaded nor
// stored. The kind's value is also its index in kinds_, which has room for six.
constexpr NotifKind kKinds[] = {NotifKind::dm,     NotifKind::mention,       NotifKind::reply,
                                NotifKind::invite, NotifKind::friendRequest, NotifKind::call};
constexpr SoundCategory kCategories[] = {SoundCategory::app, SoundCategory::notification, SoundCategory::ring};

// The pointer leads into the list itself and is good only until the list next changes; nullptr
// means the key is absent.
template <typename V>
const V* findIn(const std::vector<std::pair<std::string, V>>& list, std::string_view key) {
  for (const auto& [k, v] : list)
    if (k == key) return &v;
  return nullptr;
}
// Replaces the value in its place, or appends a new entry.
template <typename V>
void putIn(std::vector<std::pair<std::string, V>>& list, std::string_view key, V value) {
  // Writing in place keeps the entry's position, which is what gives mutedIds its stable order.
  for (auto& [k, v] : list)
    if (k == key) {
      v = std::move(value);
      return;
    }
  list.emplace_back(std::string(key), std::move(value));
}
template <typename V>
bool eraseFrom(std::vector<std::pair<std::string, V>>& list, std::string_view key) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == key; });
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

}  // namespace

std::string_view notifKindName(NotifKind kind) {
  switch (kind) {
    case NotifKind::dm: return "dm";
    case NotifKind::mention: return "mention";
    case NotifKind::reply: return "reply";
    case NotifKind::invite: return "invite";
    case NotifKind::friendRequest: return "friendRequest";
    case NotifKind::call: return "call";
  }
  return "dm";
}

std::string_view soundCategoryName(SoundCategory category) {
  switch (category) {
    case SoundCategory::app: return "app";
    case SoundCategory::notification: return "notification";
    case SoundCategory::ring: return "ring";
  }
  return "app";
}

std::string_view communityNotifyLevelName(CommunityNotifyLevel level) {
  switch (level) {
    case CommunityNotifyLevel::all: return "all";
    case CommunityNotifyLevel::custom: return "custom";
    case CommunityNotifyLevel::none: return "none";
  }
  return "custom";
}

std::optional<int64_t> muteSeconds(MuteFor duration) {
  switch (duration) {
    case MuteFor::hour: return 3600;
    case MuteFor::eightHours: return 28800;
    case MuteFor::day: return 86400;
    case MuteFor::forever: return std::nullopt;
  }
  return std::nullopt;
}

NotificationPrefs::NotificationPrefs(Store& store) : store_(store) {
  if (auto text = store_.getString("notifications")) {
    // An unreadable value gives the defaults; the next change writes a good one.
    if (auto stored = tryParseJson(*text); stored && stored->is_object()) load(*stored);
  }
  // The stored text may hold mutes that ended while the application was closed. They go before the
  // timer is set, and nothing is notified or written here.
  dropExpired();
  armExpiry();
}

void NotificationPrefs::load(const Json& v) {
  if (const JsonObject* levels = optObject(v, "community_levels"))
    for (const auto& kv : *levels)
      if (kv.value().is_string()) putIn(communityLevels_, sv(kv.key()), std::string(kv.value().as_string()));
  if (const JsonObject* kinds = optObject(v, "kinds"))
    for (NotifKind k : kKinds)
      if (auto it = kinds->find(notifKindName(k)); it != kinds->end() && it->value().is_bool())
        kinds_[size_t(k)] = it->value().as_bool();
  // The older switches are read before "volumes", so that a number there overrides them: "sound"
  // false with a notification volume of 0.35 ends as 0.35. A missing switch is an empty optional,
  // which does not equal false, and leaves the default.
  if (optBool(v, "sound") == false) volumes_[size_t(SoundCategory::notification)] = 0.0;
  if (optBool(v, "callSounds") == false) volumes_[size_t(SoundCategory::app)] = 0.0;
  if (const JsonObject* volumes = optObject(v, "volumes"))
    for (SoundCategory c : kCategories)
      if (auto it = volumes->find(soundCategoryName(c)); it != volumes->end() && it->value().is_number())
        volumes_[size_t(c)] = std::clamp(it->value().to_number<double>(), 0.0, 1.0);
  if (auto p = optBool(v, "preview")) preview_ = *p;
  if (auto a = optBool(v, "asked")) asked_ = *a;
  if (const JsonObject* mutes = optObject(v, "mutes"))
    for (const auto& kv : *mutes)
      if (auto until = asTruncatedInt(kv.value())) putIn(mutes_, sv(kv.key()), *until);
}

bool NotificationPrefs::enabled(NotifKind kind) const { return kinds_[size_t(kind)]; }

void NotificationPrefs::setEnabled(NotifKind kind, bool on) {
  kinds_[size_t(kind)] = on;
  changed();
}

double NotificationPrefs::volume(SoundCategory category) const { return volumes_[size_t(category)]; }

void NotificationPrefs::setVolume(SoundCategory category, double value) {
  // The clamp keeps the volume in range both for soundLevel and in the stored form; 1.4 becomes
  // 1.0.
  volumes_[size_t(category)] = std::clamp(value, 0.0, 1.0);
  changed();
}

void NotificationPrefs::setPreview(bool on) {
  preview_ = on;
  changed();
}

bool NotificationPrefs::isMuted(std::string_view id) const { return mutedUntil(id).has_value(); }

std::vector<std::string> NotificationPrefs::mutedIds() const {
  std::vector<std::string> out;
  // An ended mute can still be in the list until the timer fires, so each id is checked against
  // the clock.
  for (const auto& [id, until] : mutes_)
    if (isMuted(id)) out.push_back(id);
  return out;
}

std::optional<int64_t> NotificationPrefs::mutedUntil(std::string_view id) const {
  const int64_t* until = findIn(mutes_, id);
  if (!until) return std::nullopt;
  // Zero has to be tested before the comparison with the clock, which would otherwise take a mute
  // without end for one long over.
  if (*until == 0) return int64_t(0);
  if (*until <= nowMs()) return std::nullopt;
  return *until;
}

void NotificationPrefs::mute(const std::string& id, MuteFor duration) {
  auto seconds = muteSeconds(duration);
  // Ends are in milliseconds and durations in seconds: an hour adds 3600 * 1000 = 3600000 to the
  // present time. A duration of none stores 0.
  putIn(mutes_, id, seconds ? nowMs() + *seconds * 1000 : int64_t(0));
  changed();
}

void NotificationPrefs::unmute(const std::string& id) {
  if (!eraseFrom(mutes_, id)) return;
  changed();
}

CommunityNotifyLevel NotificationPrefs::communityLevel(std::string_view id) const {
  if (isMuted(id)) return CommunityNotifyLevel::none;
  if (const std::string* name = findIn(communityLevels_, id)) {
    // Only these two names are matched. A stored "none" or an unknown word falls through to
    // custom, because none is expressed by a mute and not by this list.
    for (CommunityNotifyLevel l : {CommunityNotifyLevel::all, CommunityNotifyLevel::custom})
      if (*name == communityNotifyLevelName(l)) return l;
  }
  return CommunityNotifyLevel::custom;
}

void NotificationPrefs::setCommunityLevel(const std::string& id, CommunityNotifyLevel level) {
  if (level == CommunityNotifyLevel::none) {
    // The level list is left alone, so unmuting later brings back the level chosen before.
    putIn(mutes_, id, int64_t(0));
  } else {
    eraseFrom(mutes_, id);
    putIn(communityLevels_, id, std::string(communityNotifyLevelName(level)));
  }
  changed();
}

void NotificationPrefs::dropExpired() {
  const int64_t now = nowMs();
  // Entries with 0 have no end and stay. remove_if keeps the order of the rest.
  mutes_.erase(std::remove_if(mutes_.begin(), mutes_.end(), [&](const auto& m) { return m.second != 0 && m.second <= now; }),
               mutes_.end());
}

void NotificationPrefs::armExpiry() {
  const int64_t now = nowMs();
  std::optional<int64_t> next;
  // Finds the nearest end still ahead. Mutes without end are skipped here because 0 is not greater
  // than now; when no other mute is left the timer is cancelled.
  for (const auto& [id, until] : mutes_)
    if (until > now && (!next || until < *next)) next = until;
  if (!next) {
    expiry_.cancel();
    return;
  }
  // A little after the end, so that the mute has surely ended when the listeners look.
  expiry_.start(*next - now + 50, [this] {
    // The ended mute is removed and the next end armed before the listeners are told, so they see
    // the list already up to date.
    dropExpired();
    armExpiry();
    notifyListeners();
  });
}

std::string NotificationPrefs::serialized() const {
  JsonObject kinds, volumes, mutes, levels;
  for (NotifKind k : kKinds) kinds[notifKindName(k)] = kinds_[size_t(k)];
  for (SoundCategory c : kCategories) volumes[soundCategoryName(c)] = volumes_[size_t(c)];
  const int64_t now = nowMs();
  // Filters ended mutes on its own, so the text is right even when called between a mute's end and
  // the timer.
  for (const auto& [id, until] : mutes_)
    if (until == 0 || until > now) mutes[id] = until;
  for (const auto& [id, level] : communityLevels_) levels[id] = level;
  JsonObject out;
  out["kinds"] = std::move(kinds);
  out["volumes"] = std::move(volumes);
  out["preview"] = preview_;
  out["asked"] = asked_;
  out["mutes"] = std::move(mutes);
  out["community_levels"] = std::move(levels);
  return toJson(Json(std::move(out)));
}

void NotificationPrefs::changed() {
  dropExpired();
  armExpiry();
  notifyListeners();
  // The text is built here, at the call, and the setter returns without waiting for the write to
  // finish.
  spawn("notif prefs", store_.setString("notifications", serialized()));
}

}  // namespace tolvek
