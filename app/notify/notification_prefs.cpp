#include "notify/notification_prefs.h"

#include <algorithm>

#include "base/json.h"
#include "base/task.h"
#include "core/store/store.h"

namespace tolvek {

namespace {
template <typename V>
const V* findIn(const std::vector<std::pair<std::string, V>>& list, std::string_view key) {
  for (const auto& [k, v] : list)
    if (k == key) return &v;
  return nullptr;
}
template <typename V>
void putIn(std::vector<std::pair<std::string, V>>& list, std::string_view key, V value) {
  for (auto& [k, v] : list)
    if (k == key) {
      v = value;
      return;
    }
  list.emplace_back(std::string(key), value);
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
    try {
      Json v = parseJson(*text);
      if (const JsonObject* kinds = optObject(v, "kinds"))
        for (const auto& kv : *kinds)
          if (kv.value().is_bool()) kinds_.emplace_back(std::string(kv.key()), kv.value().as_bool());
      if (const JsonObject* volumes = optObject(v, "volumes"))
        for (const auto& kv : *volumes)
          if (kv.value().is_number()) volumes_.emplace_back(std::string(kv.key()), std::clamp(kv.value().to_number<double>(), 0.0, 1.0));
      if (auto p = optBool(v, "preview")) preview_ = *p;
      if (const JsonObject* mutes = optObject(v, "mutes"))
        for (const auto& kv : *mutes)
          if (kv.value().is_int64()) mutes_.emplace_back(std::string(kv.key()), kv.value().as_int64());
    } catch (const std::exception&) {
      // An unreadable value gives the defaults; the next change writes a good one.
    }
  }
  dropExpired();
  armExpiry();
}

bool NotificationPrefs::enabled(NotifKind kind) const {
  const bool* on = findIn(kinds_, notifKindName(kind));
  return on ? *on : true;
}

void NotificationPrefs::setEnabled(NotifKind kind, bool on) {
  putIn(kinds_, notifKindName(kind), on);
  changed();
}

double NotificationPrefs::volume(SoundCategory category) const {
  const double* v = findIn(volumes_, soundCategoryName(category));
  return v ? *v : 1.0;
}

void NotificationPrefs::setVolume(SoundCategory category, double value) {
  putIn(volumes_, soundCategoryName(category), std::clamp(value, 0.0, 1.0));
  changed();
}

void NotificationPrefs::setPreview(bool on) {
  preview_ = on;
  changed();
}

bool NotificationPrefs::isMuted(std::string_view id) const { return mutedUntil(id).has_value(); }

std::vector<std::string> NotificationPrefs::mutedIds() const {
  std::vector<std::string> out;
  for (const auto& [id, until] : mutes_)
    if (isMuted(id)) out.push_back(id);
  return out;
}

std::optional<int64_t> NotificationPrefs::mutedUntil(std::string_view id) const {
  const int64_t* until = findIn(mutes_, id);
  if (!until) return std::nullopt;
  if (*until == 0) return int64_t(0);
  if (*until <= nowMs()) return std::nullopt;
  return *until;
}

void NotificationPrefs::mute(const std::string& id, MuteFor duration) {
  auto seconds = muteSeconds(duration);
  const int64_t until = seconds ? nowMs() + *seconds * 1000 : 0;
  mutes_.erase(std::remove_if(mutes_.begin(), mutes_.end(), [&](const auto& m) { return m.first == id; }), mutes_.end());
  mutes_.emplace_back(id, until);
  dropExpired();
  armExpiry();
  changed();
}

void NotificationPrefs::unmute(const std::string& id) {
  mutes_.erase(std::remove_if(mutes_.begin(), mutes_.end(), [&](const auto& m) { return m.first == id; }), mutes_.end());
  dropExpired();
  armExpiry();
  changed();
}

void NotificationPrefs::dropExpired() {
  const int64_t now = nowMs();
  mutes_.erase(std::remove_if(mutes_.begin(), mutes_.end(), [&](const auto& m) { return m.second != 0 && m.second <= now; }),
               mutes_.end());
}

void NotificationPrefs::armExpiry() {
  std::optional<int64_t> next;
  for (const auto& [id, until] : mutes_)
    if (until != 0 && (!next || until < *next)) next = until;
  if (!next) {
    expiry_.cancel();
    return;
  }
  expiry_.start(std::max<int64_t>(0, *next - nowMs()), [this] {
    dropExpired();
    armExpiry();
    changed();
  });
}

std::string NotificationPrefs::serialized() const {
  JsonObject kinds, volumes, mutes;
  for (const auto& [k, v] : kinds_) kinds[k] = v;
  for (const auto& [k, v] : volumes_) volumes[k] = v;
  for (const auto& [k, v] : mutes_) mutes[k] = v;
  JsonObject out;
  out["kinds"] = std::move(kinds);
  out["volumes"] = std::move(volumes);
  out["preview"] = preview_;
  out["mutes"] = std::move(mutes);
  return toJson(Json(std::move(out)));
}

void NotificationPrefs::changed() {
  notifyListeners();
  spawn("notif prefs", store_.setString("notifications", serialized()));
}

}  // namespace tolvek
