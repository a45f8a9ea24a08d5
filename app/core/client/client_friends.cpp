// TolvekClient: friends and friend requests over direct rooms, names and handles of users, the
// profile cache, my own profile and the user directory.
#include <algorithm>

#include "core/api/api.h"
#include "base/app_log.h"
#include "core/model/people.h"
#include "core/model/room.h"
#include "core/client/tolvek_client.h"

namespace tolvek {

namespace {

constexpr std::string_view kFriendsTag = "profile";

// A string member of a profile answer: none when absent or null; FormatError for another type.
std::optional<std::string> friendsProfileText(const Json& answer, std::string_view key) {
  const Json* v = field(answer, key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) throw FormatError("profile: \"" + std::string(key) + "\" is not a string");
  return std::string(v->as_string());
}

}  // namespace

// ---- friends ----

std::vector<Friend> TolvekClient::friends() const { return friendsFrom(rooms, myUserId()); }

// The qualifier is needed: inside the class the plain name finds this method and hides the free
// function.
bool TolvekClient::isFriendRoom(const Room& r) const { return tolvek::isFriendRoom(r, myUserId()); }

// Returns the state after the call. A friend or a pending outgoing request is reported unchanged,
// an incoming request is accepted by joining its room, and a stranger gets a direct room, which
// acts as the request.
Task<FriendState> TolvekClient::addFriend(std::string userId) {
  for (const Friend& f : friends()) {
    if (f.member.userId != userId) continue;
    if (f.state != FriendState::incoming) co_return f.state;
    co_await api().join(f.roomId);
    co_return FriendState::friend_;
  }
  co_await openDm(std::move(userId));
  co_return FriendState::outgoing;
}

Task<std::string> TolvekClient::openDm(std::string userId) {
  if (auto existing = existingDirectRoom(rooms, userId)) {
    // The id is copied before the wait, so the result doesn't depend on the room record
    // afterwards.
    std::string id = existing->id;
    co_await unhideRoom(id);
    co_return id;
  }
  const SessionTicket ticket = requireSession();
  std::string roomId = co_await ticket.api().createRoom(directRoomCreation(userId));
  // The room exists on the server even if the session changed meanwhile, so its id is returned,
  // but this client's state is left alone.
  if (!ticket.current()) co_return roomId;
  putAccountDataLater(kFriendsTag, "m.direct", directAccountData(rooms, myUserId(), roomId, userId));
  directIds.insert(roomId);
  // The sync may have brought the new room before the create answer did; it is direct too.
  if (auto early = room(roomId); early && !early->isDirect) {
    early->isDirect = true;
    roomChanged.emit(roomId);
    notifyListeners();
  }
  co_return roomId;
}

// ---- names ----

std::string TolvekClient::myHandle() const {
  if (session && session->username) return *session->username;
  return handleFor(myUserId(), std::nullopt);
}

std::string TolvekClient::myName() const { return displayname ? *displayname : myHandle(); }

std::string TolvekClient::nameOf(std::string_view userId, const Room* inRoom) const {
  if (session && userId == session->userId) return myName();
  return nameFromRecords(rooms, userId, inRoom);
}

std::string TolvekClient::handleOf(std::string_view userId, const Room* inRoom) const {
  if (session && userId == session->userId) return myHandle();
  return handleFromRecords(rooms, userId, inRoom);
}

const Member* TolvekClient::memberOf(std::string_view userId, const Room* inRoom) const {
  return memberRecordOf(rooms, userId, inRoom);
}

// My own flag decides only when it is true; otherwise the room records are asked, and the profile
// cache last. A record that gives an answer, even false, beats the cache.
bool TolvekClient::isPlusOf(std::string_view userId, const Room* inRoom) const {
  if (session && userId == session->userId && plus) return true;
  if (auto fromRecord = plusFromRecords(rooms, userId, inRoom)) return *fromRecord;
  auto cached = profiles.find(std::string(userId));
  return cached != profiles.end() && cached->second.plus;
}

// ---- profiles ----

void TolvekClient::fetchProfile(const std::string& userId) {
  SessionTicket ticket = currentSession();
  if (!ticket.current()) return;
  // Skips users already cached or being fetched. A failed fetch is cached too, so it isn't
  // repeated on each call while that entry stays.
  if (profiles.count(userId) || profileFetches.count(userId)) return;
  profileFetches.insert(userId);
  // The lambda captures nothing and takes what it needs as parameters, because a coroutine copies
  // its parameters into its frame, while captures would die with the lambda object when
  // fetchProfile returns.
  auto run = [](TolvekClient* self, LifeGuard::Watch alive, SessionTicket ticket, std::string userId) -> Task<void> {
    std::optional<CachedProfile> entry;
    std::optional<std::string> username;
    try {
      Json answer = co_await ticket.api().profile(userId);
      CachedProfile p;
      p.avatarUrl = friendsProfileText(answer, "avatar_url");
      p.displayname = friendsProfileText(answer, "displayname");
      p.plus = readPlus(answer);
      // A username of another type is ignored here, whereas a display name or avatar of a wrong
      // type throws and makes the whole fetch count as failed.
      if (const Json* u = field(answer, "zentor.username"); u && u->is_string()) username = std::string(u->as_string());
      entry = std::move(p);
    } catch (const std::exception& e) {
      logD(kFriendsTag, "perfil " + userId + ": " + e.what());
    }
    // Must come before any use of self, which may have been destroyed during the wait.
    if (!alive) co_return;
    const bool current = ticket.current();
    // A fetch that outlived its session stores nothing, not even a failure.
    if (current) {
      if (entry) {
        People::instance().learn(userId, entry->displayname, username);
        self->profiles[userId] = std::move(*entry);
      } else {
        CachedProfile failed;
        failed.failed = true;
        self->profiles[userId] = failed;
      }
    }
    // Done for success, failure and an ended session alike; otherwise the user would stay marked
    // as being fetched and later calls would return early.
    self->profileFetches.erase(userId);
    self->profileRev.set(self->profileRev.value() + 1);
    if (current) self->notifyListeners();
  };
  spawn(std::string(kFriendsTag), run(this, life_.watch(), std::move(ticket), userId));
}

Task<void> TolvekClient::refreshProfile() {
  const SessionTicket ticket = currentSession();
  if (!ticket.current()) co_return;
  Json answer = co_await ticket.api().profile(myUserId());
  if (!ticket.current()) co_return;
  std::optional<std::string> avatar = friendsProfileText(answer, "avatar_url");
  std::optional<std::string> name = friendsProfileText(answer, "displayname");
  const bool plusFlag = readPlus(answer);
  if (avatar && avatar != avatarUrl) {
    // Awaited before avatarUrl changes, so listeners hear of the new picture only once this step
    // is over. The session is checked again because of the wait.
    co_await primeAvatarInFlight(*avatar);
    if (!ticket.current()) co_return;
  }
  // Nothing is announced when nothing changed. A missing avatar counts as removed and clears the
  // old one, but a missing name keeps the current one.
  if (avatar == avatarUrl && plusFlag == plus && (!name || name == displayname)) co_return;
  avatarUrl = avatar;
  plus = plusFlag;
  if (name) displayname = name;
  profileRev.set(profileRev.value() + 1);
  notifyListeners();
}

Task<void> TolvekClient::setDisplayName(std::string name) {
  const SessionTicket ticket = requireSession();
  co_await ticket.api().setDisplayName(myUserId(), name);
  if (!ticket.current()) co_return;
  // Set after the server accepted the name: a failed request throws above and leaves the old name
  // in place.
  displayname = name;
  notifyListeners();
}

Task<std::vector<UserHit>> TolvekClient::searchUsers(std::string term) {
  co_return co_await api().searchUsers(std::move(term));
}

}  // namespace tolvek
