// TolvekClient: names and handles of users, their profiles, my own name and profile, and the
// user directory.
#include "core/api/api.h"
#include "core/client/tolvek_client.h"
#include "core/model/people.h"
#include "core/model/room.h"

namespace tolvek {

// ---- names ----

std::string TolvekClient::myHandle() const {
  // The session's username wins. Without one the handle is derived from the user id.
  if (session_ && session_->username) return *session_->username;
  return handleFor(myUserId(), std::nullopt);
}

std::string TolvekClient::myName() const { return displayname_ ? *displayname_ : myHandle(); }

std::string TolvekClient::nameOf(std::string_view userId, const Room* inRoom) const {
  if (session_ && userId == session_->userId) return myName();
  return nameFromRecords(rooms_, userId, inRoom);
}

std::string TolvekClient::handleOf(std::string_view userId, const Room* inRoom) const {
  if (session_ && userId == session_->userId) return myHandle();
  return handleFromRecords(rooms_, userId, inRoom);
}

const Member* TolvekClient::memberOf(std::string_view userId, const Room* inRoom) const {
  return memberRecordOf(rooms_, userId, inRoom);
}

bool TolvekClient::isPlusOf(std::string_view userId, const Room* inRoom) const {
  // An own flag that is set decides at once, while an unset one falls through. A room record that
  // knows the answer, even if it is false, beats the cached profile.
  if (session_ && userId == session_->userId && plus_) return true;
  if (auto fromRecord = plusFromRecords(rooms_, userId, inRoom)) return *fromRecord;
  const CachedProfile* cached = profiles_.find(userId);
  return cached && cached->plus;
}

// ---- profiles ----

void TolvekClient::refreshMyName() {
  const std::string me = myUserId();
  for (const auto& [id, r] : rooms_) {
    const Member* mine = r->member(me);
    // The first room whose record of me has a display name supplies the name. Its avatar only
    // fills a gap and never replaces one already known.
    if (!mine || !mine->displayName) continue;
    displayname_ = mine->displayName;
    if (!avatarUrl_) avatarUrl_ = mine->avatar;
    return;
  }
}


void TolvekClient::fetchProfile(const std::string& userId) {
  profiles_.fetch(currentSession(), userId, [this](bool current) {
    // The revision rises even when the session has changed, but listeners are told only for the
    // current one.
    profileRev_.set(profileRev_.value() + 1);
    if (current) notifyListeners();
  });
}

Task<void> TolvekClient::refreshProfile() {
  const SessionTicket ticket = currentSession();
  if (!ticket.current()) co_return;
  Json answer = co_await ticket.api().profile(myUserId());
  if (!ticket.current()) co_return;
  const CachedProfile read = ProfileCache::read(answer).profile;
  const std::optional<std::string>& avatar = read.avatarUrl;
  const std::optional<std::string>& name = read.displayname;
  const bool plusFlag = read.plus;
  // Priming comes before avatarUrl_ is switched, so the new address has its file when listeners
  // hear of it. The wait makes another ticket check necessary.
  if (avatar && avatar != avatarUrl_) {
    co_await primeAvatarInFlight(*avatar);
    if (!ticket.current()) co_return;
  }
  // A missing name counts as no news and keeps the old one. A missing avatar is a change: with a
  // picture set locally, the code goes on and clears it.
  if (avatar == avatarUrl_ && plusFlag == plus_ && (!name || name == displayname_)) co_return;
  avatarUrl_ = avatar;
  plus_ = plusFlag;
  if (name) displayname_ = name;
  profileRev_.set(profileRev_.value() + 1);
  notifyListeners();
}

Task<void> TolvekClient::setDisplayName(std::string name) {
  const SessionTicket ticket = requireSession();
  co_await ticket.api().setDisplayName(myUserId(), name);
  // The server has accepted the name, but it must not be written over the name of another account.
  if (!ticket.current()) co_return;
  displayname_ = name;
  notifyListeners();
}

Task<std::vector<UserHit>> TolvekClient::searchUsers(std::string term) {
  co_return co_await api().searchUsers(std::move(term));
}

}  // namespace tolvek
