/*
 * Reads profile answers and runs at most one background fetch per user. fetch records the user in
 * fetches_ and spawns fetchOne, which stores the result, removes that record and then calls ended.
 */
#include "core/client/profile_cache.h"

#include "base/app_log.h"
#include "base/task.h"
#include "core/api/api.h"
#include "core/model/member.h"
#include "core/model/people.h"

namespace tolvek {

namespace {

constexpr std::string_view kTag = "profile";

// A string member of a profile answer: none when absent or null; FormatError for another type.
std::optional<std::string> profileText(const Json& answer, std::string_view key) {
  const Json* v = field(answer, key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) throw FormatError("profile: \"" + std::string(key) + "\" is not a string");
  return std::string(v->as_string());
}

// The two pointers lead into the cache that spawned this coroutine, so after the wait they may be
// used only while alive holds.
Task<void> fetchOne(std::map<std::string, CachedProfile, std::less<>>* profiles,
                    std::set<std::string, std::less<>>* fetches, LifeGuard::Watch alive, SessionTicket ticket,
                    std::string userId, std::function<void(bool)> ended) {
  // Stays empty when the request fails and also when read throws FormatError; both end up as a
  // failed entry.
  std::optional<ProfileAnswer> read;
  try {
    Json answer = co_await ticket.api().profile(userId);
    read = ProfileCache::read(answer);
  } catch (const std::exception& e) {
    logD(kTag, "perfil " + userId + ": " + e.what());
  }
  // The cache is gone here, so ended is not called either.
  if (!alive) co_return;
  const bool current = ticket.current();
  if (current) {
    if (read) {
      People::instance().learn(userId, read->profile.displayname, read->username);
      (*profiles)[userId] = std::move(read->profile);
    } else {
      CachedProfile failed;
      failed.failed = true;
      (*profiles)[userId] = failed;
    }
  }
  // Erased even when the session has changed; otherwise idle() would stay false and the user could
  // not be fetched again. It comes before ended, so that the callback already sees this fetch as
  // finished.
  fetches->erase(userId);
  if (ended) ended(current);
}

}  // namespace

ProfileAnswer ProfileCache::read(const Json& answer) {
  ProfileAnswer out;
  out.profile.avatarUrl = profileText(answer, "avatar_url");
  out.profile.displayname = profileText(answer, "displayname");
  out.profile.plus = readPlus(answer);
  // Unlike the name and picture, a handle of another type is ignored rather than failing the whole
  // answer.
  if (const Json* u = field(answer, "zentor.username"); u && u->is_string()) out.username = std::string(u->as_string());
  return out;
}

const CachedProfile* ProfileCache::find(std::string_view userId) const {
  auto it = profiles_.find(userId);
  return it == profiles_.end() ? nullptr : &it->second;
}

void ProfileCache::fetch(SessionTicket ticket, const std::string& userId, std::function<void(bool current)> ended) {
  if (!ticket.current()) return;
  if (profiles_.contains(userId) || fetches_.contains(userId)) return;
  fetches_.insert(userId);
  spawn(std::string(kTag), fetchOne(&profiles_, &fetches_, life_.watch(), std::move(ticket), userId, std::move(ended)));
}

}  // namespace tolvek
