// ProfileCache: what the client knows of other users' profiles (name, picture, plus), fetched
// from the server once per user and kept for the session.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/life_guard.h"
#include "core/client/session_ticket.h"

namespace tolvek {

// What the profile cache knows of another user.
struct CachedProfile {
  std::optional<std::string> avatarUrl;
  std::optional<std::string> displayname;
  bool plus = false;
  bool failed = false;  // the last fetch failed
};

// A profile answer read: the cached entry and the user's handle when the server names it.
struct ProfileAnswer {
  CachedProfile profile;
  std::optional<std::string> username;
};

class ProfileCache {
 public:
  ProfileCache() = default;
  ProfileCache(const ProfileCache&) = delete;
  ProfileCache& operator=(const ProfileCache&) = delete;

  // A profile answer: "avatar_url" and "displayname" are strings, or absent or null; any other
  // type throws FormatError. "zentor.plus" and "zentor.username" are read where present.
  static ProfileAnswer read(const Json& answer);

  const CachedProfile* find(std::string_view userId) const;
  // No fetch is running.
  bool idle() const { return fetches_.empty(); }

  // Fetches userId's profile with the ticket's session in the background, unless it is known or
  // already being fetched. A failed fetch is kept as failed and not tried again. A fetch that
  // outlives its session keeps nothing, not even a failure. ended(current) runs once the fetch
  // is over, current telling whether it ended in its own session.
  void fetch(SessionTicket ticket, const std::string& userId, std::function<void(bool current)> ended);

  // Forgets every profile; fetches still running end without keeping anything.
  void clear() { profiles_.clear(); }

 private:
  std::map<std::string, CachedProfile, std::less<>> profiles_;
  std::set<std::string, std::less<>> fetches_;
  LifeGuard life_;
};

}  // namespace tolvek
