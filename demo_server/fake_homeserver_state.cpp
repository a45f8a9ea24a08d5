// FakeHomeserver: the state helpers tests call to arrange accounts, rooms, events and media.
#include "base/text.h"
#include "fake_homeserver_impl.h"

namespace tolvek::fake {

// ---- Event / Room ----

Json Event::toJson(bool withRoomId) const {
  JsonObject o;
  o["type"] = type;
  o["sender"] = sender;
  o["content"] = content;
  o["event_id"] = eventId;
  o["origin_server_ts"] = ts;
  // A state key that is present but empty, as with "m.room.create", still makes this a state
  // event, so the test is for presence and not for emptiness.
  if (stateKey) o["state_key"] = *stateKey;
  if (withRoomId) o["room_id"] = roomId;
  return o;
}

// The state map holds indexes into timeline, so the pointer returned refers to the timeline entry
// itself and not to a copy. Null means that no event was ever set for this type and state key.
const Event* Room::stateEvent(const std::string& type, const std::string& stateKey) const {
  auto it = state.find({type, stateKey});
  return it == state.end() ? nullptr : &timeline[it->second];
}

// Counts the messages from others that follow the later of the user's two marks, receipt and fully
// read. With the receipt at index 2 and the fully read mark at index 4, counting starts at index
// 5.
int64_t Room::unreadFor(const std::string& userId) const {
  auto indexOf = [this](const std::string& eventId) -> std::optional<size_t> {
    for (size_t i = 0; i < timeline.size(); ++i) {
      if (timeline[i].eventId == eventId) return i;
    }
    return std::nullopt;
  };
  std::optional<size_t> from;
  for (const auto* marks : {&receipts, &fullyRead}) {
    if (auto it = marks->find(userId); it != marks->end()) {
      // A mark that names an event outside this timeline is ignored, because indexOf finds nothing
      // for it. Of the marks that are found, the higher index wins, so an older mark never brings
      // read messages back.
      if (auto i = indexOf(it->second); i && (!from || *i > *from)) from = i;
    }
  }
  if (!from) {
    // With no usable mark, the user's current member event is the starting point, which keeps
    // messages from before it out of the count. With no member event either, the whole timeline is
    // counted.
    if (auto it = state.find({"m.room.member", userId}); it != state.end()) from = it->second;
  }
  int64_t count = 0;
  for (size_t i = from ? *from + 1 : 0; i < timeline.size(); ++i) {
    // The condition adds 0 or 1. State changes and the user's own messages add nothing.
    count += timeline[i].type == "m.room.message" && timeline[i].sender != userId;
  }
  return count;
}

// ---- state helpers ----

std::string FakeHomeserver::Impl::nextId(std::string_view prefix) {
  // The counter is shared with access tokens, event ids and media ids, so numbers under one prefix
  // may have gaps. With the counter at 7, the prefix "t" gives "t8".
  return std::string(prefix) + std::to_string(++hs.counter_);
}

// State helpers call this last, once their change is complete, because waiters are woken and the
// callback runs before it returns. Waiters come first, so the callback runs after they have been
// woken.
void FakeHomeserver::changed() {
  impl_->wakeWaiters();
  if (onStateChanged) onStateChanged();
}

// A set eventTime takes the place of the wall clock, which gives tests fixed timestamps for events
// and media ids.
int64_t stampMs(const FakeHomeserver& hs) { return hs.eventTime.value_or(wallClockMs()); }

// Accounts are keyed by the full id, so "ana" is stored as "@ana:" plus the server name. Adding
// the same user name again replaces the whole record, and settings such as badges start over.
std::string FakeHomeserver::addAccount(const std::string& username, const std::string& password,
                                       std::optional<std::string> displayName) {
  std::string userId = "@" + username + ":" + serverName_;
  Account a;
  a.userId = userId;
  a.username = username;
  a.password = password;
  a.displayName = std::move(displayName);
  accounts_[userId] = std::move(a);
  return userId;
}

// Records the token twice: in tokens_ to find the user of a request, and in the account's own set
// so that all of its tokens can be revoked together. Code that adds or removes a token must keep
// both in step.
std::string FakeHomeserver::tokenFor(const std::string& userId) {
  Account* a = account(userId);
  if (!a) throw std::runtime_error("fake homeserver: no account " + userId);
  std::string token = "tok_" + a->username + "_" + std::to_string(++counter_);
  a->tokens.insert(token);
  tokens_[token] = userId;
  return token;
}

// The token works only for the login route, which removes the entry when it is used. It is kept
// apart from tokens_, so it cannot serve as an access token.
std::string FakeHomeserver::loginTokenFor(const std::string& userId) {
  std::string t = "login_" + std::to_string(++counter_);
  loginTokens_[t] = userId;
  return t;
}

Account* FakeHomeserver::account(const std::string& userId) {
  auto it = accounts_.find(userId);
  return it == accounts_.end() ? nullptr : &it->second;
}

// Goes from token to user id and from there to the account, so the result is null both for an
// unknown token and for a token whose account is not in accounts_.
Account* FakeHomeserver::accountByToken(const std::string& token) {
  auto it = tokens_.find(token);
  return it == tokens_.end() ? nullptr : account(it->second);
}

// Tries the room id first and only then scans the aliases. An alias must be given in its full
// stored form, "#name:server", since the comparison is exact.
Room* FakeHomeserver::room(const std::string& idOrAlias) {
  if (auto it = rooms_.find(idOrAlias); it != rooms_.end()) return &it->second;
  for (auto& [id, r] : rooms_) {
    if (r.alias && *r.alias == idOrAlias) return &r;
  }
  return nullptr;
}

std::string FakeHomeserver::sendEvent(const std::string& roomId, const std::string& sender, const std::string& type,
                                      const Json& content, std::optional<std::string> txnId,
                                      std::string senderToken) {
  Room* r = room(roomId);
  if (!r) throw std::runtime_error("fake homeserver: no room " + roomId);
  Event e;
  e.eventId = "$" + std::to_string(++counter_) + "-" + serverName_;
  // The argument may be an alias, so the event takes the id stored in the room.
  e.roomId = r->roomId;
  e.sender = sender;
  e.type = type;
  e.content = content;
  e.ts = stampMs(*this);
  // Events, account data, typing, presence and read markers all draw from pos_, which puts every
  // kind of change into one rising order.
  e.pos = ++pos_;
  e.txnId = std::move(txnId);
  e.senderToken = std::move(senderToken);
  r->timeline.push_back(std::move(e));
  // The id is copied before changed() runs, because the callback may append more events and the
  // last entry would then be a different one.
  std::string id = r->timeline.back().eventId;
  // Held sync polls are answered from here, so the event must be whole by now.
  changed();
  return id;
}

std::string FakeHomeserver::sendText(const std::string& roomId, const std::string& sender, const std::string& body) {
  JsonObject c;
  c["msgtype"] = "m.text";
  c["body"] = body;
  return sendEvent(roomId, sender, "m.room.message", c);
}

// Does the work of sendEvent for events with a state key, and also keeps the room's lookup tables
// current. It carries no transaction id or sender token.
std::string FakeHomeserver::setState(const std::string& roomId, const std::string& sender, const std::string& type,
                                     const std::string& stateKey, const Json& content) {
  Room* r = room(roomId);
  if (!r) throw std::runtime_error("fake homeserver: no room " + roomId);
  Event e;
  e.eventId = "$" + std::to_string(++counter_) + "-" + serverName_;
  e.roomId = r->roomId;
  e.sender = sender;
  e.type = type;
  e.stateKey = stateKey;
  e.content = content;
  e.ts = stampMs(*this);
  e.pos = ++pos_;
  r->timeline.push_back(std::move(e));
  // The index must be taken after the append. With four events already present, the new one sits
  // at index 4. Earlier events for the same key stay in the timeline, but stateEvent no longer
  // finds them.
  r->state[{type, stateKey}] = r->timeline.size() - 1;
  if (type == "m.room.member") {
    // The state key of a member event is the user it concerns, who may differ from the sender.
    // Content without a membership value counts as "leave".
    r->membership[stateKey] = optString(content, "membership").value_or("leave");
    // pos_ has not moved since the event took its value, so this equals the event's own position.
    r->membershipPos[stateKey] = pos_;
  }
  std::string id = r->timeline.back().eventId;
  changed();
  return id;
}

void FakeHomeserver::setMembership(const std::string& roomId, const std::string& userId,
                                   const std::string& membership, const std::string& sender) {
  JsonObject c;
  c["membership"] = membership;
  // The profile is copied into the event only on a join, and as it stands at that moment. A user
  // without an account here can still be given a membership, just without profile fields.
  if (Account* a = account(userId); a && membership == "join") {
    if (a->displayName) c["displayname"] = *a->displayName;
    if (a->avatarUrl) c["avatar_url"] = *a->avatarUrl;
    if (a->bot) {
      // Bots are marked in their member events; the flag travels with the user name.
      c["zentor.username"] = a->username;
      c["zentor.bot"] = true;
    }
  }
  // An empty sender means that the user acts alone, as in a join or a leave. Invites and kicks
  // pass the other user as sender.
  setState(roomId, sender.empty() ? userId : sender, "m.room.member", userId, c);
}

std::string FakeHomeserver::createRoom(const std::string& creator, const std::string& name, bool isPublic,
                                       std::optional<std::string> aliasLocalpart) {
  return createRoomWithId(newRoomId(), creator, name, isPublic,
                          std::move(aliasLocalpart));
}

std::string FakeHomeserver::createRoomWithId(const std::string& roomId, const std::string& creator,
                                             const std::string& name, bool isPublic,
                                             std::optional<std::string> aliasLocalpart) {
  return createRoomWith(roomId, creator, name, isPublic, std::move(aliasLocalpart), {});
}

std::string FakeHomeserver::createRoomWith(const std::string& roomId, const std::string& creator,
                                           const std::string& name, bool isPublic,
                                           std::optional<std::string> aliasLocalpart, JsonObject extraCreate) {
  Room r;
  r.roomId = roomId;
  r.creator = creator;
  r.isPublic = isPublic;
  if (aliasLocalpart) r.alias = "#" + *aliasLocalpart + ":" + serverName_;
  std::string id = r.roomId;
  // The room must be stored before the first setState, which looks it up by id and throws if it is
  // missing. The id was copied out beforehand because r is moved from here.
  rooms_[id] = std::move(r);
  JsonObject create;
  create["creator"] = creator;
  create["room_version"] = "10";
  // The extra fields go in after the defaults, so a caller can override "creator" or
  // "room_version" as well as add new keys.
  for (const auto& kv : extraCreate) create[kv.key()] = kv.value();
  // Each of these calls announces its own change, so a held poll can see the room partly built. A
  // room without a name gets four events, and a named one gets five.
  setState(id, creator, "m.room.create", "", create);
  setMembership(id, creator, "join");
  JsonObject power;
  power["users"] = JsonObject{{creator, 100}};
  power["users_default"] = 0;
  setState(id, creator, "m.room.power_levels", "", power);
  setState(id, creator, "m.room.join_rules", "", JsonObject{{"join_rule", isPublic ? "public" : "invite"}});
  if (!name.empty()) setState(id, creator, "m.room.name", "", JsonObject{{"name", name}});
  return id;
}

void FakeHomeserver::setAccountData(const std::string& userId, const std::string& type, const Json& content) {
  Account* a = account(userId);
  if (!a) throw std::runtime_error("fake homeserver: no account " + userId);
  a->accountData[type] = content;
  // The position is kept per type, so a change to one type can be told from the others, which keep
  // their older positions.
  a->accountDataPos[type] = ++pos_;
  changed();
}

void FakeHomeserver::setTyping(const std::string& roomId, const std::string& userId, bool typing) {
  Room* r = room(roomId);
  if (!r) throw std::runtime_error("fake homeserver: no room " + roomId);
  if (typing) {
    r->typing.insert(userId);
  } else {
    r->typing.erase(userId);
  }
  // The position moves even when the set did not change, so a repeated call still counts as news.
  r->typingPos = ++pos_;
  changed();
}

void FakeHomeserver::setPresence(const std::string& userId, const std::string& presence) {
  presence_[userId] = {presence, ++pos_};
  changed();
}

void FakeHomeserver::setReadMarkers(const std::string& roomId, const std::string& userId,
                                    std::optional<std::string> fullyRead, std::optional<std::string> read) {
  Room* r = room(roomId);
  if (!r) throw std::runtime_error("fake homeserver: no room " + roomId);
  // An absent marker leaves the stored one as it was. The fully read position is kept per user,
  // while receipts share a single position for the room. Event ids are not checked here; unreadFor
  // skips those it cannot find.
  if (fullyRead) {
    r->fullyRead[userId] = *fullyRead;
    r->fullyReadPos[userId] = ++pos_;
  }
  if (read) {
    r->receipts[userId] = *read;
    r->receiptsPos = ++pos_;
  }
  changed();
}

std::string FakeHomeserver::putMedia(std::string bytes, std::string contentType, std::string fileName) {
  // The counter makes the id unique, and the time adds only its last five digits. With the counter
  // at 12 and the time at 1700000012345, the id is "m12_12345".
  std::string id = "m" + std::to_string(++counter_) + "_" + std::to_string(stampMs(*this) % 100000);
  Media m;
  m.bytes = std::move(bytes);
  m.contentType = std::move(contentType);
  m.fileName = std::move(fileName);
  media_[id] = std::move(m);
  return "mxc://" + serverName_ + "/" + id;
}

const Media* FakeHomeserver::media(const std::string& mediaId) const {
  auto it = media_.find(mediaId);
  return it == media_.end() ? nullptr : &it->second;
}

// Lets callers pass either the address returned by putMedia or the bare id. An address of another
// server keeps its prefix, and so matches no stored id.
std::string FakeHomeserver::Impl::mediaIdOf(const std::string& media) const {
  const std::string prefix = "mxc://" + hs.serverName_ + "/";
  return startsWith(media, prefix) ? media.substr(prefix.size()) : media;
}

void FakeHomeserver::setThumbnail(const std::string& media, std::string bytes, std::string contentType) {
  auto it = media_.find(impl_->mediaIdOf(media));
  if (it == media_.end()) throw std::runtime_error("fake homeserver: no media " + media);
  it->second.thumbnail = std::move(bytes);
  it->second.thumbnailType = std::move(contentType);
}

void FakeHomeserver::expireMedia(const std::string& media) {
  auto it = media_.find(impl_->mediaIdOf(media));
  if (it == media_.end()) throw std::runtime_error("fake homeserver: no media " + media);
  // Only the flag is set. The entry and its bytes stay, so media() still finds it.
  it->second.expired = true;
}

}  // namespace tolvek::fake
