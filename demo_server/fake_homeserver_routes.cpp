// FakeHomeserver: the state helpers and the built-in Matrix routes, the long-polling sync included.
#include <algorithm>

#include "base/clock.h"
#include "base/text.h"
#include "fake_homeserver_impl.h"

namespace tolvek::fake {

namespace {

// Holds the server's state helpers and the Matrix routes that read and change that state. Room and
// account data changes take the next pos_ and then call changed(), which runs syncAnswer for the
// held polls. A sync token is "s" plus a position, so what lies above it is news for that client;
// ids come from the separate counter_. Room.state and Room.membership are indexes over the
// timeline and must be updated together with it, which setState does. Handlers return a reply, or
// an empty optional after hold(), in which case apply() and release() finish the message later.
constexpr std::string_view kV3 = "/_matrix/client/v3";

Reply fakeForbidden(std::string msg = "Você não está nesta sala") {
  return Reply::error(403, "M_FORBIDDEN", std::move(msg));
}
Reply fakeRoomNotFound() { return Reply::error(404, "M_NOT_FOUND", "Sala não encontrada"); }
Reply fakeBadJson() { return Reply::error(400, "M_NOT_JSON", "Corpo inválido"); }

// Callers rely on getting an object: other JSON, such as a bare number, is turned down together
// with text that does not parse.
std::optional<Json> fakeBody(const RecordedRequest& req) {
  auto j = tryParseJson(req.body);
  if (!j || !j->is_object()) return std::nullopt;
  return j;
}

int64_t fakeNowMs() { return g_get_real_time() / 1000; }

// The short form for people invited but not yet in the room: no event id, time or position.
Json fakeStripped(const Event& e) {
  JsonObject o;
  o["type"] = e.type;
  o["state_key"] = e.stateKey.value_or("");
  o["sender"] = e.sender;
  o["content"] = e.content;
  return o;
}

}  // namespace

// ---- Event / Room ----

Json Event::toJson(bool withRoomId) const {
  JsonObject o;
  o["type"] = type;
  o["sender"] = sender;
  o["content"] = content;
  o["event_id"] = eventId;
  o["origin_server_ts"] = ts;
  // Written even when the key is empty, since its presence is what marks a state event.
  if (stateKey) o["state_key"] = *stateKey;
  if (withRoomId) o["room_id"] = roomId;
  return o;
}

const Event* Room::stateEvent(const std::string& type, const std::string& stateKey) const {
  // The map holds an index, as pointers would break when the timeline vector grows. For the same
  // reason the returned pointer must not be kept across a sendEvent or setState for this room.
  auto it = state.find({type, stateKey});
  return it == state.end() ? nullptr : &timeline[it->second];
}

// Counts messages by others after the furthest point the user is known to have read. With the
// receipt on index 4 and the fully-read mark on 6, counting starts at 7.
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
      // A mark naming an event that is not in this timeline is ignored instead of resetting the
      // count.
      if (auto i = indexOf(it->second); i && (!from || *i > *from)) from = i;
    }
  }
  if (!from) {
    // Without a usable mark the user's latest member event is the start, so messages from before
    // they came in are not unread.
    if (auto it = state.find({"m.room.member", userId}); it != state.end()) from = it->second;
  }
  int64_t count = 0;
  for (size_t i = from ? *from + 1 : 0; i < timeline.size(); ++i) {
    count += timeline[i].type == "m.room.message" && timeline[i].sender != userId;
  }
  return count;
}

// ---- state helpers ----

std::string FakeHomeserver::Impl::nextId(std::string_view prefix) {
  // Raised before use: with counter_ at 6 the prefix "inv" gives inv7. One counter serves the
  // different prefixes and keeps the numbers from repeating.
  return std::string(prefix) + std::to_string(++hs.counter_);
}

void FakeHomeserver::changed() { impl_->wakeWaiters(); }

// An account with the same id is replaced, so /register looks for one first. The name is stored as
// given, while /login lowers a bare user name before the lookup, so names passed here need to be
// in lower case.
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

std::string FakeHomeserver::tokenFor(const std::string& userId) {
  Account* a = account(userId);
  if (!a) throw std::runtime_error("fake homeserver: no account " + userId);
  std::string token = "tok_" + a->username + "_" + std::to_string(++counter_);
  // A token lives in two places, the account's set and the index that accountByToken reads. They
  // change together, here and in /logout; saving stores the set alone.
  a->tokens.insert(token);
  tokens_[token] = userId;
  return token;
}

std::string FakeHomeserver::loginTokenFor(const std::string& userId) {
  // The account is not looked up here, so the caller passes the id of an existing one. /login
  // erases the token when it is used.
  std::string t = "login_" + std::to_string(++counter_);
  loginTokens_[t] = userId;
  return t;
}

Account* FakeHomeserver::account(const std::string& userId) {
  auto it = accounts_.find(userId);
  return it == accounts_.end() ? nullptr : &it->second;
}

Account* FakeHomeserver::accountByToken(const std::string& token) {
  auto it = tokens_.find(token);
  // Goes through the id rather than a stored pointer, so the answer is the account now held under
  // it, or null.
  return it == tokens_.end() ? nullptr : account(it->second);
}

Room* FakeHomeserver::room(const std::string& idOrAlias) {
  // Ids are tried first, then aliases by a walk over the rooms. Null when neither matches; code
  // that goes on to store something needs the roomId of the result, as the argument may be an
  // alias.
  if (auto it = rooms_.find(idOrAlias); it != rooms_.end()) return &it->second;
  for (auto& [id, r] : rooms_) {
    if (r.alias && *r.alias == idOrAlias) return &r;
  }
  return nullptr;
}

// Appends an event without a state key, so the room's state stays as it was. The transaction id
// and sender token are kept for the retry check in the send route and for the sender's own sync.
std::string FakeHomeserver::sendEvent(const std::string& roomId, const std::string& sender, const std::string& type,
                                      const Json& content, std::optional<std::string> txnId,
                                      std::string senderToken) {
  Room* r = room(roomId);
  if (!r) throw std::runtime_error("fake homeserver: no room " + roomId);
  Event e;
  e.eventId = "$" + std::to_string(++counter_) + "-" + serverName_;
  e.roomId = r->roomId;
  e.sender = sender;
  e.type = type;
  e.content = content;
  e.ts = fakeNowMs();
  e.pos = ++pos_;
  e.txnId = std::move(txnId);
  e.senderToken = std::move(senderToken);
  r->timeline.push_back(std::move(e));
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

// Does what sendEvent does and also makes the event the current state for its type and key; the
// earlier one stays in the timeline as history. roomFrom repeats these map updates on load, so a
// change here has to be made there too.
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
  e.ts = fakeNowMs();
  e.pos = ++pos_;
  r->timeline.push_back(std::move(e));
  // Needs the event in the timeline already, as the index is that of the last element.
  r->state[{type, stateKey}] = r->timeline.size() - 1;
  // The membership maps are a shortcut for the checks in the routes and for syncAnswer. They are
  // set before changed(), because the polls answered there read them.
  if (type == "m.room.member") {
    r->membership[stateKey] = optString(content, "membership").value_or("leave");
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
  // The profile is copied in on a join only; an invite or a leave carries just the membership.
  if (Account* a = account(userId); a && membership == "join") {
    if (a->displayName) c["displayname"] = *a->displayName;
    if (a->bot) {
      // Bots are marked in their member events; the flag travels with the user name.
      c["zentor.username"] = a->username;
      c["zentor.bot"] = true;
    }
  }
  // An empty sender means users act for themselves, as on join and leave; an invite or a kick
  // names who did it.
  setState(roomId, sender.empty() ? userId : sender, "m.room.member", userId, c);
}

std::string FakeHomeserver::createRoom(const std::string& creator, const std::string& name, bool isPublic,
                                       std::optional<std::string> aliasLocalpart) {
  Room r;
  r.roomId = "!" + std::to_string(++counter_) + "r:" + serverName_;
  r.creator = creator;
  r.isPublic = isPublic;
  if (aliasLocalpart) r.alias = "#" + *aliasLocalpart + ":" + serverName_;
  std::string id = r.roomId;
  // Stored before the first event, since setState finds the room by id and throws otherwise.
  rooms_[id] = std::move(r);
  JsonObject create;
  create["creator"] = creator;
  create["room_version"] = "10";
  // The create event comes first so the timeline opens with it, and the creator joins before the
  // remaining settings are sent.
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
  // Moves on when someone stops as well, since clients learn that from a new, possibly empty,
  // list.
  r->typingPos = ++pos_;
  changed();
}

void FakeHomeserver::setReadMarkers(const std::string& roomId, const std::string& userId,
                                    std::optional<std::string> fullyRead, std::optional<std::string> read) {
  Room* r = room(roomId);
  if (!r) throw std::runtime_error("fake homeserver: no room " + roomId);
  // The two marks are independent and take a position each. The fully-read mark has a position per
  // user because syncAnswer shows it to its owner alone, while receipts go to the whole room and
  // share one.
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
  // With counter_ raised to 12 and a clock ending in 34567 the id is m12_34567. The counter alone
  // keeps ids apart.
  std::string id = "m" + std::to_string(++counter_) + "_" + std::to_string(fakeNowMs() % 100000);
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

std::string FakeHomeserver::Impl::mediaIdOf(const std::string& media) const {
  const std::string prefix = "mxc://" + hs.serverName_ + "/";
  // A full link of this server is cut down to the media id, and a bare id comes back as it is. A
  // link to another server is returned whole and so matches no stored id.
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
  // The bytes stay; the flag makes the download routes answer with the expired error.
  it->second.expired = true;
}

// ---- auth ----

Account* FakeHomeserver::Impl::authed(const RecordedRequest& req, std::optional<Reply>& refusal) {
  auto h = req.header("authorization");
  // The scheme with its space is 7 characters, hence the substr below. Clients can tell a missing
  // token from an unknown one by the error code. Both paths that return null set refusal, which
  // the callers depend on.
  if (!h || !startsWith(*h, "Bearer ")) {
    refusal = Reply::error(401, "M_MISSING_TOKEN", "Token de acesso ausente");
    return nullptr;
  }
  Account* a = hs.accountByToken(h->substr(7));
  if (!a) refusal = Reply::error(401, "M_UNKNOWN_TOKEN", "Token de acesso inválido");
  return a;
}

// ---- sync ----

std::optional<Json> FakeHomeserver::Impl::syncAnswer(const std::string& userId, const std::string& token,
                                                     std::optional<int64_t> since, int limit, bool force) {
  // Builds one sync reply for the user, or nothing when there is no news and force is off. since
  // is empty on a first sync, where from is 0. The token identifies the asking client, which
  // decides who gets transaction ids.
  Account* acc = hs.account(userId);
  const int64_t from = since.value_or(0);
  bool any = false;
  JsonObject join, invite, leave;
  for (auto& [id, room] : hs.rooms_) {
    auto m = room.membership.find(userId);
    if (m == room.membership.end()) continue;
    const int64_t memberPos = room.membershipPos[userId];
    // A room is sent from scratch on a first sync and when the user's member event is newer than
    // the token. That covers a join after a leave, and also a changed display name, which writes a
    // new member event.
    const bool fresh = !since || memberPos > from;
    auto eventJson = [&](const Event& e) {
      Json j = e.toJson();
      // The transaction id goes back to the token that sent the event and to no other, so that
      // client can match the event with its own pending copy.
      if (!e.senderToken.empty() && e.senderToken == token && e.txnId) {
        j.as_object()["unsigned"] = JsonObject{{"transaction_id", *e.txnId}};
      }
      return j;
    };
    if (m->second == "join") {
      std::vector<const Event*> newer;
      for (const Event& e : room.timeline) {
        if (fresh || e.pos > from) newer.push_back(&e);
      }
      // Typing and receipts are sent when they changed (or on a first sync when there are any).
      JsonArray ephemeral;
      // With a token of s20 and typing last changed at 25, an empty list is still sent, which
      // tells the client that typing has stopped.
      if ((fresh || room.typingPos > from) && (room.typingPos > from || !room.typing.empty())) {
        JsonArray ids;
        for (const auto& u : room.typing) ids.emplace_back(u);
        ephemeral.push_back(JsonObject{{"type", "m.typing"}, {"content", JsonObject{{"user_ids", std::move(ids)}}}});
      }
      if ((fresh || room.receiptsPos > from) && !room.receipts.empty()) {
        JsonObject content;
        for (const auto& [u, eventId] : room.receipts) {
          // Receipts are grouped by event: two users on the same event share one entry and differ
          // by user id inside m.read. The whole map is sent whenever one of them changed.
          if (!content.contains(eventId)) content[eventId] = JsonObject{{"m.read", JsonObject{}}};
          content[eventId].as_object()["m.read"].as_object()[u] = JsonObject{{"ts", 0}};
        }
        ephemeral.push_back(JsonObject{{"type", "m.receipt"}, {"content", std::move(content)}});
      }
      JsonArray roomAccountData;
      if (auto fr = room.fullyRead.find(userId);
          fr != room.fullyRead.end() && (fresh || room.fullyReadPos[userId] > from)) {
        roomAccountData.push_back(
            JsonObject{{"type", "m.fully_read"}, {"content", JsonObject{{"event_id", fr->second}}}});
      }
      // Rooms without news are left out of the reply; a fresh room has at least its member event
      // and gets past this.
      if (newer.empty() && ephemeral.empty() && roomAccountData.empty()) continue;
      any = true;
      // Keeps the newest events: 50 new ones with a limit of 30 give start 20, and limited tells
      // the client there is a gap.
      size_t start = newer.size() > static_cast<size_t>(limit) ? newer.size() - limit : 0;
      JsonArray timeline, state;
      if (fresh) {
        // State before the timeline window: the current state events not in it.
        std::set<std::string> inWindow;
        for (size_t i = start; i < newer.size(); ++i) inWindow.insert(newer[i]->eventId);
        for (const auto& [key, index] : room.state) {
          if (!inWindow.count(room.timeline[index].eventId)) state.push_back(eventJson(room.timeline[index]));
        }
      }
      for (size_t i = start; i < newer.size(); ++i) timeline.push_back(eventJson(*newer[i]));
      JsonObject r;
      // prev_batch carries the position of the first event sent, and /messages returns events
      // below that position, so paging back continues without a repeat. With no events it is one
      // past the newest position, which reaches the whole timeline.
      r["timeline"] = JsonObject{{"events", std::move(timeline)},
                                 {"limited", start > 0},
                                 {"prev_batch", "p" + std::to_string(newer.empty() ? hs.pos_ + 1 : newer[start]->pos)}};
      r["state"] = JsonObject{{"events", std::move(state)}};
      r["account_data"] = JsonObject{{"events", std::move(roomAccountData)}};
      r["ephemeral"] = JsonObject{{"events", std::move(ephemeral)}};
      r["unread_notifications"] = JsonObject{{"notification_count", room.unreadFor(userId)}, {"highlight_count", 0}};
      join[id] = std::move(r);
    } else if (m->second == "invite" && fresh) {
      any = true;
      // An invited user gets the current state in stripped form and no messages, as long as the
      // token is older than the invite.
      JsonArray stripped;
      for (const auto& [key, index] : room.state) stripped.push_back(fakeStripped(room.timeline[index]));
      invite[id] = JsonObject{{"invite_state", JsonObject{{"events", std::move(stripped)}}}};
    } else if ((m->second == "leave" || m->second == "ban") && since && memberPos > from) {
      any = true;
      JsonArray events;
      if (const Event* e = room.stateEvent("m.room.member", userId)) events.push_back(eventJson(*e));
      leave[id] = JsonObject{{"timeline", JsonObject{{"events", std::move(events)}}}};
    }
  }
  JsonArray accountData;
  if (acc) {
    for (const auto& [type, content] : acc->accountData) {
      if (!since || acc->accountDataPos[type] > from) {
        accountData.push_back(JsonObject{{"type", type}, {"content", content}});
        any = true;
      }
    }
  }
  // Returning nothing is what makes the sync route hold the request. A forced reply may be empty,
  // yet still carries next_batch.
  if (!any && !force) return std::nullopt;
  JsonObject out;
  // The position reached now: what happens after this reply gets a higher one and shows up in the
  // next sync.
  out["next_batch"] = "s" + std::to_string(hs.pos_);
  out["rooms"] = JsonObject{{"join", std::move(join)}, {"invite", std::move(invite)}, {"leave", std::move(leave)}};
  out["account_data"] = JsonObject{{"events", std::move(accountData)}};
  out["presence"] = JsonObject{{"events", JsonArray{}}};
  return Json(std::move(out));
}

// Runs on changed() and asks syncAnswer about the held polls; those without news for their user
// stay in the list with their timer running.
void FakeHomeserver::Impl::wakeWaiters() {
  for (auto it = waiters.begin(); it != waiters.end();) {
    auto answer = syncAnswer(it->userId, it->token, it->since, it->timelineLimit, false);
    if (!answer) {
      ++it;
      continue;
    }
    // msg is copied because the erase destroys the entry. Removing the timeout source keeps its
    // callback from answering the same message later, and GLib then runs the destroy function that
    // frees its Expire record.
    SoupServerMessage* msg = it->msg;
    g_source_remove(it->timeoutSource);
    it = waiters.erase(it);
    apply(msg, Reply::ok(*answer));
    release(msg);
  }
}

// ---- built-in routes ----

void FakeHomeserver::Impl::installRoutes() {
  auto add = [this](std::string method, std::string pattern, BuiltinHandler h) {
    builtins.push_back({std::move(method), std::move(pattern), std::move(h)});
  };
  auto v3 = [](std::string_view tail) { return std::string(kV3) + std::string(tail); };
  // Wraps a handler that needs the signed-in account.
  using AuthedFn = std::function<Reply(RecordedRequest&, Account&)>;
  auto authedRoute = [this, add](std::string method, std::string pattern, AuthedFn fn) {
    add(std::move(method), std::move(pattern),
        [this, fn](RecordedRequest& req, SoupServerMessage*) -> std::optional<Reply> {
          std::optional<Reply> refusal;
          Account* a = authed(req, refusal);
          // refusal is set when authed gives null, so the wrapper hands back a 401 and the inner
          // function can count on an account.
          if (!a) return refusal;
          return fn(req, *a);
        });
  };
  // A room the caller has joined, or the refusal.
  auto joinedRoom = [this](const std::string& id, const Account& a, std::optional<Reply>& refusal) -> Room* {
    Room* r = hs.room(id);
    if (!r) {
      refusal = fakeRoomNotFound();
      return nullptr;
    }
    // A user who was invited, left or was banned has an entry here too, so finding one is not
    // enough.
    auto m = r->membership.find(a.userId);
    if (m == r->membership.end() || m->second != "join") {
      refusal = fakeForbidden();
      return nullptr;
    }
    return r;
  };

  add("GET", "/.well-known/matrix/client", [this](RecordedRequest&, SoupServerMessage*) -> std::optional<Reply> {
    if (!hs.wellKnown) return Reply::error(404, "M_NOT_FOUND", "Not found");
    return Reply::ok(*hs.wellKnown);
  });
  add("GET", "/_matrix/client/versions", [this](RecordedRequest&, SoupServerMessage*) -> std::optional<Reply> {
    return Reply::ok(JsonObject{{"versions", JsonArray{"v1.11"}}, {"unstable_features", hs.unstableFeatures}});
  });

  // Sign-in: password (user name or full id) or a one-time login token.
  add("POST", v3("/login"), [this](RecordedRequest& req, SoupServerMessage*) -> std::optional<Reply> {
    auto body = fakeBody(req);
    if (!body) return fakeBadJson();
    std::string type = optString(*body, "type").value_or("");
    Account* a = nullptr;
    if (type == "m.login.password") {
      std::string user;
      if (const JsonObject* id = optObject(*body, "identifier")) user = optString(*id, "user").value_or("");
      // A bare name is lowered and completed, so User1 becomes @user1 on this server; a full id is
      // used as typed.
      std::string userId = startsWith(user, "@") ? user : "@" + asciiLower(user) + ":" + hs.serverName_;
      a = hs.account(userId);
      if (!a || a->password != optString(*body, "password").value_or("")) {
        return Reply::error(403, "M_FORBIDDEN", "Usuário ou senha incorretos");
      }
    } else if (type == "m.login.token") {
      auto it = hs.loginTokens_.find(optString(*body, "token").value_or(""));
      if (it == hs.loginTokens_.end()) return Reply::error(403, "M_FORBIDDEN", "Token de login inválido ou expirado");
      a = hs.account(it->second);
      // Erased after the account id was read through it, and gone from then on: a second sign-in
      // with the token gets the 403.
      hs.loginTokens_.erase(it);
    } else {
      return Reply::error(400, "M_UNKNOWN", "Tipo de login desconhecido");
    }
    std::string token = hs.tokenFor(a->userId);
    JsonObject out;
    out["user_id"] = a->userId;
    out["access_token"] = token;
    out["device_id"] = "DEV" + std::to_string(++a->devices);
    out["zentor.username"] = a->username;
    if (a->email) out["zentor.email"] = *a->email;
    out["zentor.email_verified"] = a->emailVerified;
    return Reply::ok(out);
  });

  // Registration with interactive authentication: the first request is answered 401 with the
  // flows; a repeat with an accepted stage creates the account.
  add("POST", v3("/register"), [this](RecordedRequest& req, SoupServerMessage*) -> std::optional<Reply> {
    auto body = fakeBody(req);
    if (!body) return fakeBadJson();
    std::string username = asciiLower(optString(*body, "username").value_or(""));
    if (username.empty()) return Reply::error(400, "M_INVALID_USERNAME", "Informe o nome de usuário");
    // Checked ahead of the authentication stages, so a taken name costs no invite code; addAccount
    // would replace the existing account.
    if (hs.account("@" + username + ":" + hs.serverName_)) {
      return Reply::error(400, "M_USER_IN_USE", "Este nome de usuário já existe");
    }
    const JsonObject* auth = optObject(*body, "auth");
    bool accepted = false;
    if (auth) {
      std::string type = optString(*auth, "type").value_or("");
      for (const auto& flow : hs.registerFlows) {
        // One stage is enough: a flow that contains the given type counts as passed, whatever
        // other stages it lists.
        if (std::find(flow.begin(), flow.end(), type) == flow.end()) continue;
        if (type == "zentor.invite_code") {
          std::string code = optString(*auth, "code").value_or("");
          if (!hs.inviteCodes.count(code)) return Reply::error(403, "ZENTOR_INVITE_INVALID", "Código inválido");
          // A code works once. It leaves the set before the account is made.
          hs.inviteCodes.erase(code);
        }
        accepted = true;
      }
    }
    // Reached without auth or with a type that no flow lists; the reply shows the client its
    // choices.
    if (!accepted) {
      JsonArray flows;
      for (const auto& f : hs.registerFlows) {
        JsonArray stages;
        for (const auto& s : f) stages.emplace_back(s);
        flows.push_back(JsonObject{{"stages", std::move(stages)}});
      }
      JsonObject out;
      out["session"] = "sess" + std::to_string(++hs.counter_);
      out["flows"] = std::move(flows);
      out["params"] = JsonObject{};
      return Reply::json(401, out);
    }
    std::string userId = hs.addAccount(username, optString(*body, "password").value_or(""));
    Account* a = hs.account(userId);
    a->email = optString(*body, "email");
    // An account without an email has nothing to verify and counts as verified.
    a->emailVerified = !a->email;
    std::string token = hs.tokenFor(userId);
    JsonObject out;
    out["user_id"] = userId;
    out["access_token"] = token;
    out["device_id"] = "DEV" + std::to_string(++a->devices);
    out["zentor.username"] = username;
    if (a->email) out["zentor.email"] = *a->email;
    out["zentor.email_verified"] = a->emailVerified;
    return Reply::ok(out);
  });

  add("GET", v3("/register/available"), [this](RecordedRequest& req, SoupServerMessage*) -> std::optional<Reply> {
    std::string u = asciiLower(req.queryValue("username").value_or(""));
    // From 3 to 20 characters of a-z and 0-9, judged after lowering, so capitals are accepted as
    // their small forms.
    if (u.size() < 3 || u.size() > 20 || u.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos) {
      return Reply::error(400, "M_INVALID_USERNAME", "Nome de usuário inválido");
    }
    if (hs.account("@" + u + ":" + hs.serverName_)) return Reply::error(400, "M_USER_IN_USE", "Nome em uso");
    return Reply::ok(JsonObject{{"available", true}});
  });

  add("POST", v3("/logout"), [this](RecordedRequest& req, SoupServerMessage*) -> std::optional<Reply> {
    std::optional<Reply> refusal;
    Account* a = authed(req, refusal);
    if (!a) return refusal;
    // authed has already seen the header with its prefix, so it can be dereferenced and cut here.
    std::string token = req.header("authorization")->substr(7);
    a->tokens.erase(token);
    hs.tokens_.erase(token);
    return Reply::ok(JsonObject{});
  });

  authedRoute("GET", v3("/account/whoami"), [](RecordedRequest&, Account& a) {
    return Reply::ok(JsonObject{{"user_id", a.userId}, {"device_id", "DEV" + std::to_string(a.devices)}});
  });

  // The long poll: answers at once when something is new for the user since the token, else
  // holds the request until something happens or the time-out passes.
  add("GET", v3("/sync"), [this](RecordedRequest& req, SoupServerMessage* msg) -> std::optional<Reply> {
    std::optional<Reply> refusal;
    Account* a = authed(req, refusal);
    if (!a) return refusal;
    std::optional<int64_t> since;
    if (auto s = req.queryValue("since")) {
      // A token like s42 becomes 42; the letter alone or another first letter is refused.
      if (s->size() < 2 || (*s)[0] != 's') return Reply::error(400, "M_INVALID_PARAM", "since inválido");
      since = std::stoll(s->substr(1));
    }
    // 30 events per room unless the filter, sent as inline JSON, sets room.timeline.limit.
    int limit = 30;
    if (auto f = req.queryValue("filter")) {
      if (auto fj = tryParseJson(*f)) {
        const Json* r = field(*fj, "room");
        const Json* t = r ? field(*r, "timeline") : nullptr;
        if (t) limit = static_cast<int>(optInt(*t, "limit").value_or(30));
      }
    }
    int64_t timeout = 0;
    if (auto t = req.queryValue("timeout")) timeout = std::stoll(*t);
    std::string token = req.header("authorization")->substr(7);
    // Without a token or a time-out the reply is forced, so answer is then set. Past the next line
    // since therefore holds a value, which the waiter below relies on.
    auto answer = syncAnswer(a->userId, token, since, limit, timeout <= 0 || !since);
    if (answer) return Reply::ok(*answer);
    hold(msg);
    // Keeps what syncAnswer needs to run again later, with ids in place of the Account pointer.
    // The final 0 is replaced by the timer's id, which wakeWaiters needs to cancel it.
    SyncWaiter w{msg, a->userId, token, *since, limit, 0};
    // The timer's own data, owned by the GLib source and deleted by its destroy function whether
    // the timer fires or is removed.
    struct Expire {
      Impl* impl;
      SoupServerMessage* msg;
    };
    w.timeoutSource = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(timeout),
        [](gpointer p) -> gboolean {
          auto* e = static_cast<Expire*>(p);
          auto& ws = e->impl->waiters;
          // Looks the entry up by message, since the list may have changed after the timer was
          // set.
          for (auto it = ws.begin(); it != ws.end(); ++it) {
            if (it->msg != e->msg) continue;
            // Forced, so a poll that timed out gets a reply with next_batch even when it is empty,
            // and the dereference below has a value.
            auto answer = e->impl->syncAnswer(it->userId, it->token, it->since, it->timelineLimit, true);
            ws.erase(it);
            e->impl->apply(e->msg, Reply::ok(*answer));
            e->impl->release(e->msg);
            break;
          }
          return G_SOURCE_REMOVE;
        },
        new Expire{this, msg}, [](gpointer p) { delete static_cast<Expire*>(p); });
    waiters.push_back(w);
    // Nothing to send yet: the reply comes from wakeWaiters or from the timer.
    return std::nullopt;
  });

  authedRoute("POST", v3("/createRoom"), [this](RecordedRequest& req, Account& a) {
    auto body = fakeBody(req);
    if (!body) return fakeBadJson();
    const std::string preset = optString(*body, "preset").value_or("");
    const bool isPublic = optString(*body, "visibility") == "public" || preset == "public_chat";
    const std::vector<std::string> invitees = stringList(*body, "invite");
    // Checked before the room is made, so a request with an unknown person leaves no room behind.
    for (const std::string& invitee : invitees) {
      if (!hs.account(invitee)) return Reply::error(404, "M_NOT_FOUND", "Uma das pessoas convidadas não existe");
    }
    std::string id = hs.createRoom(a.userId, optString(*body, "name").value_or(""), isPublic,
                                   optString(*body, "room_alias_name"));
    Room* r = hs.room(id);
    if (const JsonObject* cc = optObject(*body, "creation_content")) {
      // Merged into the stored create event. The reference holds until the next setState, which
      // can move the timeline's events.
      Event& create = r->timeline[r->state[{"m.room.create", ""}]];
      for (const auto& kv : *cc) create.content.as_object()[kv.key()] = kv.value();
    }
    // Power levels: invitees of a trusted private chat are as powerful as the creator; an
    // override is merged last.
    const JsonObject* override = optObject(*body, "power_level_content_override");
    if (preset == "trusted_private_chat" || override) {
      Json power = r->stateEvent("m.room.power_levels")->content;
      if (preset == "trusted_private_chat") {
        for (const std::string& invitee : invitees) power.as_object()["users"].as_object()[invitee] = 100;
      }
      if (override) {
        // Whole top-level keys are replaced: an override with its own users map drops the levels
        // given to the creator and invitees above.
        for (const auto& kv : *override) power.as_object()[kv.key()] = kv.value();
      }
      hs.setState(id, a.userId, "m.room.power_levels", "", power);
    }
    if (auto topic = optString(*body, "topic")) hs.setState(id, a.userId, "m.room.topic", "", JsonObject{{"topic", *topic}});
    if (const JsonArray* initial = optArray(*body, "initial_state")) {
      // Applied after the name and topic, so an entry of the same type and key replaces them.
      for (const Json& e : *initial) {
        if (!e.is_object()) continue;
        hs.setState(id, a.userId, optString(e, "type").value_or(""), optString(e, "state_key").value_or(""),
                    field(e, "content") ? *field(e, "content") : Json(JsonObject{}));
      }
    }
    const bool direct = optBool(*body, "is_direct").value_or(false);
    // Invites go out last. syncAnswer sends an invited user the room's state as it stands when the
    // invite is news, so what is set afterwards might not reach them.
    for (const std::string& invitee : invitees) {
      JsonObject member;
      member["membership"] = "invite";
      if (direct) member["is_direct"] = true;
      hs.setState(id, a.userId, "m.room.member", invitee, member);
    }
    return Reply::ok(JsonObject{{"room_id", id}});
  });

  authedRoute("POST", v3("/join/{}"), [this](RecordedRequest& req, Account& a) {
    Room* r = hs.room(req.params[0]);
    if (!r) return fakeRoomNotFound();
    auto m = r->membership.find(a.userId);
    const bool invited = m != r->membership.end() && m->second == "invite";
    // A private room needs an invite or an existing membership. Someone who already joined gets
    // the id back and no second member event is written.
    if (!r->isPublic && !invited && !(m != r->membership.end() && m->second == "join")) return fakeForbidden();
    if (m == r->membership.end() || m->second != "join") hs.setMembership(r->roomId, a.userId, "join");
    return Reply::ok(JsonObject{{"room_id", r->roomId}});
  });

  // Builds the handlers for four routes that differ by what. Leaving needs no joined membership,
  // so an invite can be turned down this way; forgetting changes nothing; inviting and kicking are
  // for joined members and write the target's member event with the caller as sender.
  auto membershipChange = [this, joinedRoom](const std::string& what) {
    return [this, joinedRoom, what](RecordedRequest& req, Account& a) -> Reply {
      Room* r = hs.room(req.params[0]);
      if (!r) return fakeRoomNotFound();
      if (what == "leave") {
        hs.setMembership(r->roomId, a.userId, "leave");
        return Reply::ok(JsonObject{});
      }
      if (what == "forget") return Reply::ok(JsonObject{});
      std::optional<Reply> refusal;
      if (!joinedRoom(req.params[0], a, refusal)) return *refusal;
      auto body = fakeBody(req);
      if (!body) return fakeBadJson();
      std::string target = optString(*body, "user_id").value_or("");
      if (!hs.account(target)) return Reply::error(404, "M_NOT_FOUND", "Usuário não encontrado");
      hs.setMembership(r->roomId, target, what == "invite" ? "invite" : "leave", a.userId);
      return Reply::ok(JsonObject{});
    };
  };
  authedRoute("POST", v3("/rooms/{}/leave"), membershipChange("leave"));
  authedRoute("POST", v3("/rooms/{}/forget"), membershipChange("forget"));
  authedRoute("POST", v3("/rooms/{}/invite"), membershipChange("invite"));
  authedRoute("POST", v3("/rooms/{}/kick"), membershipChange("kick"));

  // Sending: the same transaction id from the same token gives the same event.
  authedRoute("PUT", v3("/rooms/{}/send/{}/{}"), [this, joinedRoom](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* r = joinedRoom(req.params[0], a, refusal);
    if (!r) return *refusal;
    auto body = fakeBody(req);
    if (!body) return fakeBadJson();
    std::string token = req.header("authorization")->substr(7);
    for (const Event& e : r->timeline) {
      // A client that repeats a request gets the first event's id instead of a duplicate. Both
      // parts have to match, as two clients may choose the same transaction id.
      if (e.txnId == req.params[2] && e.senderToken == token) return Reply::ok(JsonObject{{"event_id", e.eventId}});
    }
    std::string id = hs.sendEvent(r->roomId, a.userId, req.params[1], *body, req.params[2], token);
    return Reply::ok(JsonObject{{"event_id", id}});
  });

  authedRoute("PUT", v3("/rooms/{}/state/{}/{}"), [this, joinedRoom](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* r = joinedRoom(req.params[0], a, refusal);
    if (!r) return *refusal;
    auto body = fakeBody(req);
    if (!body) return fakeBadJson();
    std::string id = hs.setState(r->roomId, a.userId, req.params[1], req.params[2], *body);
    return Reply::ok(JsonObject{{"event_id", id}});
  });

  // One state event's content; the empty state key may come with or without the last "/".
  auto stateContent = [joinedRoom](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* r = joinedRoom(req.params[0], a, refusal);
    if (!r) return *refusal;
    // The shorter route has no third parameter, which stands for the empty key.
    const Event* e = r->stateEvent(req.params[1], req.params.size() > 2 ? req.params[2] : "");
    if (!e) return Reply::error(404, "M_NOT_FOUND", "Evento não encontrado");
    return Reply::ok(e->content);
  };
  authedRoute("GET", v3("/rooms/{}/state/{}/{}"), stateContent);
  authedRoute("GET", v3("/rooms/{}/state/{}"), stateContent);

  authedRoute("GET", v3("/rooms/{}/state"), [joinedRoom](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* r = joinedRoom(req.params[0], a, refusal);
    if (!r) return *refusal;
    JsonArray out;
    for (const auto& [key, index] : r->state) out.push_back(r->timeline[index].toJson(true));
    return Reply::ok(out);
  });

  authedRoute("PUT", v3("/rooms/{}/redact/{}/{}"), [this, joinedRoom](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* r = joinedRoom(req.params[0], a, refusal);
    if (!r) return *refusal;
    auto target = std::find_if(r->timeline.begin(), r->timeline.end(),
                               [&](const Event& e) { return e.eventId == req.params[1]; });
    if (target == r->timeline.end()) return Reply::error(404, "M_NOT_FOUND", "Evento não encontrado");
    // Open to the event's sender and to the room's creator; power levels are not consulted.
    if (target->sender != a.userId && r->creator != a.userId) {
      return fakeForbidden("Sem permissão para apagar esta mensagem");
    }
    // Emptied in place: the event keeps its id and position, so a client already past it learns of
    // the change from the redaction event sent below.
    target->content = JsonObject{};
    JsonObject c;
    c["redacts"] = req.params[1];
    std::string token = req.header("authorization")->substr(7);
    std::string id = hs.sendEvent(r->roomId, a.userId, "m.room.redaction", c, req.params[2], token);
    return Reply::ok(JsonObject{{"event_id", id}});
  });

  authedRoute("PUT", v3("/rooms/{}/typing/{}"), [this, joinedRoom](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    if (!joinedRoom(req.params[0], a, refusal)) return *refusal;
    if (req.params[1] != a.userId) return fakeForbidden("Não é você");
    auto body = fakeBody(req);
    if (!body) return fakeBadJson();
    hs.setTyping(req.params[0], a.userId, optBool(*body, "typing").value_or(false));
    return Reply::ok(JsonObject{});
  });

  authedRoute("POST", v3("/rooms/{}/read_markers"), [this, joinedRoom](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* r = joinedRoom(req.params[0], a, refusal);
    if (!r) return *refusal;
    auto body = fakeBody(req);
    if (!body) return fakeBadJson();
    auto read = optString(*body, "m.read");
    // The private form counts when the public one is missing.
    if (!read) read = optString(*body, "m.read.private");
    hs.setReadMarkers(r->roomId, a.userId, optString(*body, "m.fully_read"), read);
    return Reply::ok(JsonObject{});
  });

  // Back-pagination: tokens are "p<position>"; events before the position, newest first.
  authedRoute("GET", v3("/rooms/{}/messages"), [joinedRoom](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* r = joinedRoom(req.params[0], a, refusal);
    if (!r) return *refusal;
    int64_t before = INT64_MAX;
    // Cuts off one letter and reads the rest as a position, so a sync token works here as well as
    // a p token.
    if (auto f = req.queryValue("from"); f && f->size() > 1) before = std::stoll(f->substr(1));
    int64_t limit = std::stoll(req.queryValue("limit").value_or("10"));
    JsonArray chunk;
    int64_t last = before;
    for (auto it = r->timeline.rbegin(); it != r->timeline.rend() && static_cast<int64_t>(chunk.size()) < limit; ++it) {
      // Events at the position itself are skipped too, so the one that from was made from is not
      // sent again.
      if (it->pos >= before) continue;
      chunk.push_back(it->toJson(true));
      last = it->pos;
    }
    JsonObject out;
    out["chunk"] = std::move(chunk);
    out["start"] = req.queryValue("from").value_or("p" + std::to_string(INT64_MAX));
    // No end is given when nothing was found or the oldest event sent sits at position 1. For
    // events at 3, 5 and 9, from p9 with limit 1 gives the event at 5 and end p5.
    if (last != before && last > 1) out["end"] = "p" + std::to_string(last);
    return Reply::ok(out);
  });

  authedRoute("GET", v3("/rooms/{}/context/{}"), [joinedRoom](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* r = joinedRoom(req.params[0], a, refusal);
    if (!r) return *refusal;
    for (const Event& e : r->timeline) {
      if (e.eventId == req.params[1]) {
        return Reply::ok(JsonObject{{"event", e.toJson(true)}, {"events_before", JsonArray{}},
                                    {"events_after", JsonArray{}}, {"state", JsonArray{}}});
      }
    }
    return Reply::error(404, "M_NOT_FOUND", "Evento não encontrado");
  });

  add("GET", "/_matrix/client/v1/rooms/{}/relations/{}/m.thread",
      [this, joinedRoom](RecordedRequest& req, SoupServerMessage*) -> std::optional<Reply> {
        std::optional<Reply> refusal;
        Account* a = authed(req, refusal);
        if (!a) return refusal;
        Room* r = joinedRoom(req.params[0], *a, refusal);
        if (!r) return refusal;
        JsonArray chunk;
        for (const Event& e : r->timeline) {
          const JsonObject* rel = optObject(e.content, "m.relates_to");
          if (rel && optString(*rel, "rel_type") == "m.thread" && optString(*rel, "event_id") == req.params[1]) {
            chunk.push_back(e.toJson(true));
          }
        }
        return Reply::ok(JsonObject{{"chunk", std::move(chunk)}});
      });

  // Profiles and account data.
  add("GET", v3("/profile/{}"), [this](RecordedRequest& req, SoupServerMessage*) -> std::optional<Reply> {
    Account* a = hs.account(req.params[0]);
    if (!a) return Reply::error(404, "M_NOT_FOUND", "Usuário não encontrado");
    JsonObject out;
    if (a->displayName) out["displayname"] = *a->displayName;
    if (a->avatarUrl) out["avatar_url"] = *a->avatarUrl;
    out["zentor.username"] = a->username;
    if (a->plus) out["zentor.plus"] = true;
    return Reply::ok(out);
  });
  auto profileField = [this](const std::string& key) {
    return [this, key](RecordedRequest& req, Account& a) -> Reply {
      if (req.params[0] != a.userId) return fakeForbidden("Não é você");
      auto body = fakeBody(req);
      if (!body) return fakeBadJson();
      auto value = optString(*body, key);
      if (key == "displayname") a.displayName = value;
      // An empty link clears the avatar, as does a missing one; an empty display name is kept as
      // given.
      if (key == "avatar_url") a.avatarUrl = value && !value->empty() ? value : std::nullopt;
      // Other users see a profile through member events, so a new one goes into each joined room.
      // Each is a setState of its own and wakes held polls.
      for (auto& [id, r] : hs.rooms_) {
        auto m = r.membership.find(a.userId);
        if (m != r.membership.end() && m->second == "join") {
          JsonObject c;
          c["membership"] = "join";
          if (a.displayName) c["displayname"] = *a.displayName;
          if (a.avatarUrl) c["avatar_url"] = *a.avatarUrl;
          if (a.bot) {
            c["zentor.username"] = a.username;
            c["zentor.bot"] = true;
          }
          hs.setState(id, a.userId, "m.room.member", a.userId, c);
        }
      }
      return Reply::ok(JsonObject{});
    };
  };
  authedRoute("PUT", v3("/profile/{}/displayname"), profileField("displayname"));
  authedRoute("PUT", v3("/profile/{}/avatar_url"), profileField("avatar_url"));

  authedRoute("PUT", v3("/user/{}/account_data/{}"), [this](RecordedRequest& req, Account& a) {
    if (req.params[0] != a.userId) return fakeForbidden("Não é você");
    auto body = fakeBody(req);
    if (!body) return fakeBadJson();
    hs.setAccountData(a.userId, req.params[1], *body);
    return Reply::ok(JsonObject{});
  });

  authedRoute("GET", v3("/user/{}/account_data/{}"), [](RecordedRequest& req, Account& a) {
    if (req.params[0] != a.userId) return fakeForbidden("Não é você");
    auto it = a.accountData.find(req.params[1]);
    if (it == a.accountData.end()) return Reply::error(404, "M_NOT_FOUND", "Dados de conta não encontrados");
    return Reply::ok(it->second);
  });

  // Directories. Public rooms come in room id order, a page of "limit" at a time; "since" is
  // the index of the page's first room.
  authedRoute("POST", v3("/publicRooms"), [this](RecordedRequest& req, Account&) {
    auto body = fakeBody(req);
    std::string term;
    size_t first = 0;
    // No limit given, zero or a negative number puts everything on one page.
    size_t limit = SIZE_MAX;
    if (body) {
      if (const JsonObject* f = optObject(*body, "filter")) term = asciiLower(optString(*f, "generic_search_term").value_or(""));
      if (auto l = optInt(*body, "limit"); l && *l > 0) limit = static_cast<size_t>(*l);
      if (auto since = optString(*body, "since")) {
        // Takes the form pr40 alone: at least one digit after the prefix, so stoll below has a
        // number to read.
        if (since->size() < 3 || since->compare(0, 2, "pr") != 0 ||
            since->find_first_not_of("0123456789", 2) != std::string::npos) {
          return Reply::error(400, "M_INVALID_PARAM", "since inválido");
        }
        first = static_cast<size_t>(std::stoll(since->substr(2)));
      }
    }
    JsonArray chunk;
    size_t matched = 0;
    bool more = false;
    for (auto& [id, r] : hs.rooms_) {
      if (!r.isPublic) continue;
      const Event* name = r.stateEvent("m.room.name");
      std::string n = name ? optString(name->content, "name").value_or("") : "";
      if (!term.empty() && asciiLower(n).find(term) == std::string::npos) continue;
      // matched counts the rooms that pass the filter, so a page start of 40 skips 40 matches, not
      // 40 rooms.
      if (matched++ < first) continue;
      // Asked when one more match turns up, so next_batch is offered just when another page has
      // something in it.
      if (chunk.size() == limit) {
        more = true;
        break;
      }
      int64_t joined = 0;
      for (const auto& [u, m] : r.membership) joined += m == "join";
      JsonObject e;
      e["room_id"] = id;
      if (!n.empty()) e["name"] = n;
      if (const Event* topic = r.stateEvent("m.room.topic")) {
        if (auto t = optString(topic->content, "topic")) e["topic"] = *t;
      }
      if (const Event* avatar = r.stateEvent("m.room.avatar")) {
        if (auto u = optString(avatar->content, "url")) e["avatar_url"] = *u;
      }
      if (r.alias) e["canonical_alias"] = *r.alias;
      e["num_joined_members"] = joined;
      chunk.push_back(std::move(e));
    }
    JsonObject out;
    out["chunk"] = std::move(chunk);
    if (more) out["next_batch"] = "pr" + std::to_string(first + limit);
    return Reply::ok(out);
  });

  authedRoute("POST", v3("/user_directory/search"), [this](RecordedRequest& req, Account&) {
    auto body = fakeBody(req);
    if (!body) return fakeBadJson();
    std::string term = asciiLower(optString(*body, "search_term").value_or(""));
    // Negative limits become 0 before the cast, which would otherwise make them huge.
    const size_t limit = static_cast<size_t>(std::max<int64_t>(optInt(*body, "limit").value_or(10), 0));
    JsonArray results;
    bool limited = false;
    for (auto& [id, a] : hs.accounts_) {
      // An empty term is found in every name and so lists everyone up to the limit.
      if (asciiLower(a.username).find(term) == std::string::npos &&
          asciiLower(a.displayName.value_or("")).find(term) == std::string::npos) {
        continue;
      }
      if (results.size() == limit) {
        limited = true;
        break;
      }
      JsonObject e;
      e["user_id"] = id;
      if (a.displayName) e["display_name"] = *a.displayName;
      if (a.avatarUrl) e["avatar_url"] = *a.avatarUrl;
      e["zentor.username"] = a.username;
      if (!a.badges.empty()) {
        JsonArray badges;
        for (const auto& b : a.badges) badges.emplace_back(b);
        e["zentor.badges"] = std::move(badges);
      }
      if (a.bot) e["zentor.bot"] = true;
      results.push_back(std::move(e));
    }
    return Reply::ok(JsonObject{{"results", std::move(results)}, {"limited", limited}});
  });

  // Media.
  authedRoute("POST", "/_matrix/media/v3/upload", [this](RecordedRequest& req, Account&) {
    if (req.body.empty()) return Reply::error(400, "M_BAD_JSON", "Arquivo vazio");
    std::string uri = hs.putMedia(req.body, req.header("content-type").value_or("application/octet-stream"),
                                  req.queryValue("filename").value_or(""));
    JsonObject out;
    out["content_uri"] = uri;
    // The time is told to the client; putMedia does not record it, and expireMedia is what marks a
    // media expired.
    if (hs.uploadKeepMs) out["zentor.expires_at"] = fakeNowMs() + *hs.uploadKeepMs;
    return Reply::ok(out);
  });
  auto serveMedia = [this](bool thumbnail) {
    return [this, thumbnail](RecordedRequest& req, Account&) -> Reply {
      // Media ids are held without the server name, so a link to another server must not be
      // answered with a local media of the same id.
      if (req.params[0] != hs.serverName_) return Reply::error(404, "M_NOT_FOUND", "Mídia não encontrada");
      const Media* m = hs.media(req.params[1]);
      if (!m) return Reply::error(404, "M_NOT_FOUND", "Mídia não encontrada");
      if (m->expired) return Reply::error(404, "ZENTOR_MEDIA_EXPIRED", "Mídia expirada");
      // Without a thumbnail the full bytes are served, so the thumbnail route still has something
      // to show.
      if (thumbnail && m->thumbnail) return Reply::text(200, *m->thumbnail, m->thumbnailType);
      return Reply::text(200, m->bytes, m->contentType);
    };
  };
  authedRoute("GET", "/_matrix/client/v1/media/download/{}/{}", serveMedia(false));
  authedRoute("GET", "/_matrix/client/v1/media/thumbnail/{}/{}", serveMedia(true));
  authedRoute("GET", "/_matrix/client/v1/media/config", [this](RecordedRequest&, Account&) {
    return Reply::ok(hs.mediaConfig);
  });

  // Problem reports (answered with a report number) and usage batches; both need a JSON object.
  authedRoute("POST", "/_matrix/client/unstable/zentor/diagnostics", [this](RecordedRequest& req, Account&) {
    auto body = fakeBody(req);
    if (!body || !body->is_object()) return fakeBadJson();
    // Raises counter_ directly, so report numbers share the run of the other ids.
    return Reply::ok(JsonObject{{"report_id", "R" + std::to_string(++hs.counter_)}});
  });
  authedRoute("POST", "/_matrix/client/unstable/zentor/telemetry", [](RecordedRequest& req, Account&) {
    auto body = fakeBody(req);
    if (!body || !body->is_object()) return fakeBadJson();
    return Reply::ok(JsonObject{});
  });

  installProductRoutes();
}

}  // namespace tolvek::fake
