// Api: the catalogue of requests beyond the primitives. Every id, type, key and code placed in a
// path goes through endpointSeg, so it stays one path segment whatever it holds.
#include "core/api/api.h"
#include "base/text.h"
#include "core/model/group_structure.h"
#include "l10n/l10n_choice.h"
#include "core/model/media_policy.h"

namespace tolvek {

namespace {

// Shared prefix of every path built by endpointZ.
constexpr std::string_view kZentor = "/_matrix/client/unstable/zentor";

std::string endpointSeg(std::string_view s) { return encodePathSegment(s); }

// The tail must start with "/" because none is inserted, and it is not encoded. Variable parts are
// therefore added afterwards, as in endpointZ("/groups/") + endpointSeg(groupId) + "/channels".
std::string endpointZ(std::string_view tail) { return std::string(kZentor) + std::string(tail); }

// Turns an answer of any other JSON type, such as an array or null, into a FormatError, so callers
// that return a JsonObject never pass one on. The value is taken by copy or move so that its
// object can be moved out.
JsonObject endpointObject(Json v) {
  if (!v.is_object()) throw FormatError("answer is not a JSON object");
  return std::move(v.as_object());
}

// Used for both listing and creating codes, as both answers carry a "codes" array. A missing array
// gives an empty list, and entries that are not objects are skipped.
std::vector<AdminInviteCode> endpointInviteCodes(const Json& answer) {
  std::vector<AdminInviteCode> out;
  if (const JsonArray* list = optArray(answer, "codes")) {
    for (const Json& e : *list) {
      if (e.is_object()) out.push_back(AdminInviteCode::fromJson(e));
    }
  }
  return out;
}

}  // namespace

// An "@" anywhere makes the text an e-mail: "ana@host" gives {"email": ...}, "ana" gives
// {"username": ...}. Exactly one of the two keys is set.
JsonObject Api::accountField(std::string_view text) {
  JsonObject o;
  if (text.find('@') != std::string_view::npos) {
    o["email"] = text;
  } else {
    o["username"] = text;
  }
  return o;
}

// ---- sign-in and registration ----

Task<Session> Api::login(std::string baseUrl, std::string user, std::string password, std::string deviceName) {
  JsonObject body;
  body["type"] = "m.login.password";
  JsonObject id;
  id["type"] = "m.id.user";
  id["user"] = user;
  body["identifier"] = std::move(id);
  body["password"] = password;
  body["initial_device_display_name"] = deviceName;
  // There is no session yet, so the request goes through a temporary Api made from the address
  // alone. It lives in this coroutine's frame and so outlasts the await.
  Api anon(baseUrl);
  Json answer = co_await anon.post("/_matrix/client/v3/login", std::move(body));
  co_return sessionFrom(baseUrl, answer);
}

Task<Session> Api::loginWithToken(std::string baseUrl, std::string loginToken, std::string deviceName) {
  // Differs from login only in the credentials: a one-piece token replaces the identifier and
  // password. The path and the handling of the answer are the same.
  JsonObject body;
  body["type"] = "m.login.token";
  body["token"] = loginToken;
  body["initial_device_display_name"] = deviceName;
  Api anon(baseUrl);
  Json answer = co_await anon.post("/_matrix/client/v3/login", std::move(body));
  co_return sessionFrom(baseUrl, answer);
}

Task<Session> Api::registerAccount(std::string baseUrl, std::string username, std::string password,
                                   std::string deviceName, std::string inviteCode, std::string email) {
  Api anon(baseUrl);
  // registerOn holds anon by reference. Awaiting it here, rather than returning its task, keeps
  // anon alive until both rounds are over.
  co_return co_await registerOn(anon, std::move(username), std::move(password), std::move(deviceName),
                                std::move(inviteCode), std::move(email));
}

// Registers in up to two rounds. The first request carries no auth and may succeed at once; a 401
// answer lists the stages the server accepts, and the second request repeats the same fields with
// one of them filled in. The caller must keep api alive until the task ends.
Task<Session> Api::registerOn(Api& api, std::string username, std::string password, std::string deviceName,
                              std::string inviteCode, std::string email) {
  // Trimming makes a code or e-mail of blanks count as not given.
  const std::string code = trimmed(inviteCode);
  const std::string mail = trimmed(email);
  JsonObject first;
  first["username"] = username;
  if (!mail.empty()) first["email"] = mail;
  first["password"] = password;
  first["initial_device_display_name"] = deviceName;

  // The error is carried out of the handler because C++ does not allow co_await inside a catch
  // block, and the second request has to be awaited.
  std::optional<ApiException> asked;
  try {
    // first is passed without a move, since the second round is built from it.
    Json answer = co_await api.post("/_matrix/client/v3/register", first);
    co_return sessionFrom(api.hs, answer);
  } catch (const ApiException& e) {
    // Only 401 starts the second round; any other refusal, such as a taken name, goes straight to
    // the caller.
    if (e.status != 401) throw;
    asked = e;
  }

  // The server asks for an authentication stage.
  std::set<std::string> stages;
  // A 401 without a body becomes an empty object, which yields no stages and ends in the generic
  // error below.
  const Json body = asked->body.value_or(JsonObject{});
  // Stages from all flows are merged into one set, so their grouping and order are lost. Flows
  // [["m.login.dummy"], ["zentor.invite_code"]] give both names. Malformed flows and stages are
  // skipped.
  if (const JsonArray* flows = optArray(body, "flows")) {
    for (const Json& flow : *flows) {
      if (!flow.is_object()) continue;
      if (const JsonArray* list = optArray(flow, "stages")) {
        for (const Json& s : *list) {
          if (s.is_string()) stages.insert(std::string(sv(s.get_string())));
        }
      }
    }
  }
  JsonObject auth;
  // The dummy stage is preferred because it needs nothing from the user. When it is offered, an
  // invite code that was entered is not sent.
  if (stages.count("m.login.dummy")) {
    auth["type"] = "m.login.dummy";
  } else if (stages.count("zentor.invite_code")) {
    if (code.empty()) {
      // Raised before any second request, with its own error code, so a caller can tell a missing
      // invite code from a rejected one.
      throw ApiException(401, "ZENTOR_INVITE_REQUIRED", tr("Informe o código de convite.", "Enter your invite code."));
    }
    auth["type"] = "zentor.invite_code";
    auth["code"] = code;
  } else {
    // The server asked for stages that this client cannot complete.
    throw ApiException(401, "M_FORBIDDEN", tr("Erro 401", "Error 401"));
  }
  // The session value ties the second request to the first one's authentication attempt, so it is
  // sent back unchanged when the server gave one.
  if (auto session = optString(body, "session")) auth["session"] = *session;
  JsonObject second = first;
  second["auth"] = std::move(auth);
  // This call is outside the try block, so a second 401 reaches the caller and does not start
  // another round.
  Json answer = co_await api.post("/_matrix/client/v3/register", std::move(second));
  co_return sessionFrom(api.hs, answer);
}

Task<void> Api::logout() { co_await post("/_matrix/client/v3/logout", JsonObject{}); }

Task<JsonObject> Api::whoami() { co_return endpointObject(co_await get("/_matrix/client/v3/account/whoami")); }

// ---- the product's sign-up flow ----

Task<std::set<std::string>> Api::features(std::string baseUrl) {
  Api anon(baseUrl);
  Json answer = co_await anon.get("/_matrix/client/versions");
  std::set<std::string> out;
  if (const JsonObject* f = optObject(answer, "unstable_features")) {
    for (const auto& kv : *f) {
      // Only flags set to boolean true are kept. One that is false, or given as 1 or "true", is
      // absent from the set, so callers need only test for membership.
      if (kv.value().is_bool() && kv.value().get_bool()) out.insert(std::string(kv.key()));
    }
  }
  co_return out;
}

// There is no return value: completing normally means the name can be used, and a refusal can only
// show as an exception from the request.
Task<void> Api::usernameAvailable(std::string baseUrl, std::string username) {
  Api anon(baseUrl);
  QueryList q{{"username", username}};
  co_await anon.get("/_matrix/client/v3/register/available", std::move(q));
}

// All four parameters are strings, so swapped arguments still compile. Note that username comes
// last here, after lang, although it goes second into the body.
Task<SignupStart> Api::signupStart(std::string baseUrl, std::string email, std::string lang, std::string username) {
  JsonObject body;
  body["email"] = email;
  body["username"] = username;
  body["lang"] = lang;
  Api anon(baseUrl);
  Json answer = co_await anon.post(endpointZ("/signup/start"), std::move(body));
  // A missing status is read as "waitlist", and a missing username falls back to the one
  // requested. An answer of {} for "ana" gives {"waitlist", "ana"}.
  co_return SignupStart{optString(answer, "status").value_or("waitlist"),
                        optString(answer, "username").value_or(username)};
}

Task<SignupStatus> Api::signupStatus(std::string baseUrl, std::string token) {
  Api anon(baseUrl);
  QueryList q{{"token", token}};
  Json answer = co_await anon.get(endpointZ("/signup/status"), std::move(q));
  co_return SignupStatus::fromJson(answer);
}

Task<Session> Api::signupActivate(std::string baseUrl, std::string token, std::string password,
                                  std::string deviceName) {
  JsonObject body;
  body["token"] = token;
  body["password"] = password;
  body["initial_device_display_name"] = deviceName;
  Api anon(baseUrl);
  Json answer = co_await anon.post(endpointZ("/signup/activate"), std::move(body));
  // The activation answer has the shape of a login answer, so finishing the sign-up also signs the
  // user in without a separate login call.
  co_return sessionFrom(baseUrl, answer);
}

Task<void> Api::signupResend(std::string baseUrl, std::string account) {
  Api anon(baseUrl);
  co_await anon.post(endpointZ("/signup/resend"), accountField(account));
}

Task<void> Api::signupInvite(std::string baseUrl, std::string account, std::string code) {
  // The code joins the account key in one object, for example {"username": "ana", "code": "X"}.
  JsonObject body = accountField(account);
  body["code"] = code;
  Api anon(baseUrl);
  co_await anon.post(endpointZ("/signup/invite"), std::move(body));
}

// ---- e-mail ----

Task<EmailStatus> Api::emailStatus() { co_return EmailStatus::fromJson(co_await get(endpointZ("/email/status"))); }

// Returns the address as the server reports it, or nullopt if the answer has none. The caller's
// own input is never substituted.
Task<std::optional<std::string>> Api::setEmail(std::string email) {
  JsonObject body;
  body["email"] = trimmed(email);
  Json answer = co_await put(endpointZ("/email"), std::move(body));
  co_return optString(answer, "email");
}

Task<std::optional<std::string>> Api::resendEmail() {
  Json answer = co_await post(endpointZ("/email/resend"), JsonObject{});
  co_return optString(answer, "email");
}

// ---- profile and account data ----

Task<JsonObject> Api::profile(std::string userId) {
  co_return endpointObject(co_await get("/_matrix/client/v3/profile/" + endpointSeg(userId)));
}

Task<void> Api::setDisplayName(std::string userId, std::string name) {
  JsonObject body;
  body["displayname"] = name;
  co_await put("/_matrix/client/v3/profile/" + endpointSeg(userId) + "/displayname", std::move(body));
}

Task<void> Api::setAvatar(std::string userId, std::string contentUri) {
  JsonObject body;
  // Only the reference is stored; no media is uploaded by this call.
  body["avatar_url"] = contentUri;
  co_await put("/_matrix/client/v3/profile/" + endpointSeg(userId) + "/avatar_url", std::move(body));
}

// The content replaces everything stored under this type, so a caller that wants to change one key
// must send the others along with it.
Task<void> Api::setAccountData(std::string userId, std::string type, JsonObject content) {
  co_await put("/_matrix/client/v3/user/" + endpointSeg(userId) + "/account_data/" + endpointSeg(type),
               std::move(content));
}

// ---- badges and invite codes ----

Task<MyBadges> Api::myBadges() { co_return MyBadges::fromJson(co_await get(endpointZ("/account/badges"))); }

Task<MyBadges> Api::setMyBadges(std::vector<std::string> badgeIds) {
  JsonObject body;
  // The key is sent even when the list is empty, so hiding all badges is an explicit request.
  body["shown"] = jsonStrings(badgeIds);
  co_return MyBadges::fromJson(co_await put(endpointZ("/account/badges"), std::move(body)));
}

// Reads the same "codes" array as endpointInviteCodes but keeps the raw objects. They are copied,
// because answer ends with this coroutine.
Task<std::vector<JsonObject>> Api::invites() {
  Json answer = co_await get(endpointZ("/invites"));
  std::vector<JsonObject> out;
  if (const JsonArray* codes = optArray(answer, "codes")) {
    for (const Json& c : *codes) {
      if (c.is_object()) out.push_back(c.as_object());
    }
  }
  co_return out;
}

// ---- administration ----

Task<std::vector<AdminInviteCode>> Api::adminInvites() {
  co_return endpointInviteCodes(co_await get(endpointZ("/admin/invites")));
}

Task<std::vector<AdminInviteCode>> Api::adminCreateInvites(int64_t count, std::string label, int64_t uses) {
  JsonObject body;
  body["uses"] = uses;
  body["count"] = count;
  // A blank label is left out of the body and not sent as an empty string.
  if (std::string l = trimmed(label); !l.empty()) body["label"] = l;
  co_return endpointInviteCodes(co_await post(endpointZ("/admin/invites"), std::move(body)));
}

// The DELETE answers with the record of the code, which is parsed and returned so the caller can
// update its list without fetching it again.
Task<AdminInviteCode> Api::adminDeactivateInvite(std::string code) {
  co_return AdminInviteCode::fromJson(co_await del(endpointZ("/admin/invites/") + endpointSeg(code)));
}

Task<std::vector<AdminUserHit>> Api::adminSearchUsers(std::string text) {
  QueryList q{{"q", text}};
  Json answer = co_await get(endpointZ("/admin/users"), std::move(q));
  std::vector<AdminUserHit> out;
  if (const JsonArray* users = optArray(answer, "users")) {
    for (const Json& u : *users) {
      if (u.is_object()) out.push_back(AdminUserHit::fromJson(u));
    }
  }
  co_return out;
}

Task<AdminUserHit> Api::adminSetBot(std::string userId, bool isBot) {
  JsonObject body;
  // The flag works both ways: false sends "user", which turns a bot account back into an ordinary
  // one.
  body["kind"] = isBot ? "bot" : "user";
  co_return AdminUserHit::fromJson(
      co_await put(endpointZ("/admin/users/") + endpointSeg(userId) + "/kind", std::move(body)));
}

Task<AdminUserHit> Api::adminSetBadges(std::string userId, std::vector<std::string> badgeIds) {
  JsonObject body;
  body["badges"] = jsonStrings(badgeIds);
  co_return AdminUserHit::fromJson(
      co_await put(endpointZ("/admin/users/") + endpointSeg(userId) + "/badges", std::move(body)));
}

Task<BotCredentials> Api::adminCreateBot(std::string username, std::string displayName) {
  JsonObject body;
  body["username"] = trimmed(username);
  // The display name is optional and left out when blank, whereas username is sent in every case.
  if (std::string d = trimmed(displayName); !d.empty()) body["displayname"] = d;
  co_return BotCredentials::fromJson(co_await post(endpointZ("/admin/bots"), std::move(body)));
}

// ---- timeline and events ----

Task<JsonObject> Api::messages(std::string roomId, std::optional<std::string> from) {
  // Direction "b" walks backwards in time, 40 events a page. Without from the walk starts at the
  // newest event; with it, at the token of an earlier page.
  QueryList q{{"dir", "b"}, {"limit", "40"}};
  if (from) q.emplace_back("from", *from);
  co_return endpointObject(co_await get("/_matrix/client/v3/rooms/" + endpointSeg(roomId) + "/messages", q));
}

// The transaction id makes a retry harmless: sending again with the same txnId gives back the
// first event, while a fresh id would post a duplicate. A caller that retries must therefore keep
// the id.
Task<std::string> Api::send(std::string roomId, std::string eventType, std::string txnId, JsonObject content) {
  Json answer = co_await put("/_matrix/client/v3/rooms/" + endpointSeg(roomId) + "/send/" + endpointSeg(eventType) +
                                 "/" + endpointSeg(txnId),
                             std::move(content));
  co_return requiredText(answer, "event_id");
}

// Needs no transaction id, because a state event is addressed by its type and key and a new write
// replaces the current value. An empty stateKey is valid and leaves the path ending in "/", as in
// ".../state/m.room.name/".
Task<Json> Api::sendState(std::string roomId, std::string eventType, std::string stateKey, JsonObject content) {
  co_return co_await put("/_matrix/client/v3/rooms/" + endpointSeg(roomId) + "/state/" + endpointSeg(eventType) +
                             "/" + endpointSeg(stateKey),
                         std::move(content));
}

// The txnId guards retries as it does in send. The body is empty, so no reason is recorded.
Task<void> Api::redact(std::string roomId, std::string eventId, std::string txnId) {
  co_await put("/_matrix/client/v3/rooms/" + endpointSeg(roomId) + "/redact/" + endpointSeg(eventId) + "/" +
                   endpointSeg(txnId),
               JsonObject{});
}

Task<void> Api::typing(std::string roomId, std::string userId, bool isTyping) {
  JsonObject body;
  body["typing"] = isTyping;
  // In milliseconds: the notice lapses after 20 seconds, so a caller must repeat it while the user
  // keeps typing.
  body["timeout"] = 20000;
  co_await put("/_matrix/client/v3/rooms/" + endpointSeg(roomId) + "/typing/" + endpointSeg(userId),
               std::move(body));
}

Task<void> Api::readReceipt(std::string roomId, std::string eventId) {
  JsonObject body;
  // Both markers move to the same event in one request: the receipt that others can see and the
  // user's own fully-read position.
  body["m.read"] = eventId;
  body["m.fully_read"] = eventId;
  co_await post("/_matrix/client/v3/rooms/" + endpointSeg(roomId) + "/read_markers", std::move(body));
}

Task<JsonObject> Api::threadReplies(std::string roomId, std::string rootEventId, std::optional<std::string> from) {
  // Direction "f" runs oldest first, the opposite of messages, so further pages hold later
  // replies.
  QueryList q{{"dir", "f"}, {"limit", "100"}};
  if (from) q.emplace_back("from", *from);
  co_return endpointObject(co_await get("/_matrix/client/v1/rooms/" + endpointSeg(roomId) + "/relations/" +
                                            endpointSeg(rootEventId) + "/m.thread",
                                        q));
}

Task<JsonObject> Api::roomContext(std::string roomId, std::string eventId, int64_t limit) {
  // The limit covers the events before and after taken together; the event itself is not counted.
  QueryList q{{"limit", std::to_string(limit)}};
  co_return endpointObject(co_await get(
      "/_matrix/client/v3/rooms/" + endpointSeg(roomId) + "/context/" + endpointSeg(eventId), std::move(q)));
}

// Only builds the path and sends nothing, so it is not a task; the caller makes the request.
std::string Api::roomStatePath(std::string_view roomId) {
  return "/_matrix/client/v3/rooms/" + endpointSeg(roomId) + "/state";
}

// ---- rooms and membership ----

Task<std::string> Api::createRoom(JsonObject creation) {
  co_return requiredText(co_await post("/_matrix/client/v3/createRoom", std::move(creation)), "room_id");
}

// Accepts an id or an alias. An alias such as "#sala:host" depends on the encoding, since a bare
// "#" would start a URL fragment and cut the path short.
Task<void> Api::join(std::string roomIdOrAlias) {
  co_await post("/_matrix/client/v3/join/" + endpointSeg(roomIdOrAlias), JsonObject{});
}

Task<void> Api::leave(std::string roomId) {
  co_await post("/_matrix/client/v3/rooms/" + endpointSeg(roomId) + "/leave", JsonObject{});
}

// The server expects the user to have left the room already, so leave has to complete first.
Task<void> Api::forget(std::string roomId) {
  co_await post("/_matrix/client/v3/rooms/" + endpointSeg(roomId) + "/forget", JsonObject{});
}

Task<void> Api::invite(std::string roomId, std::string userId) {
  JsonObject body;
  body["user_id"] = userId;
  co_await post("/_matrix/client/v3/rooms/" + endpointSeg(roomId) + "/invite", std::move(body));
}

Task<void> Api::kick(std::string roomId, std::string userId) {
  JsonObject body;
  body["user_id"] = userId;
  co_await post("/_matrix/client/v3/rooms/" + endpointSeg(roomId) + "/kick", std::move(body));
}

// ---- directories ----

Task<PublicRoomsPage> Api::publicRooms(std::optional<std::string> search, std::optional<std::string> since) {
  JsonObject body;
  body["limit"] = 25;
  // since is the next value of the previous page; without it the listing starts from the
  // beginning.
  if (since) body["since"] = *since;
  if (search) {
    // A blank search term leaves the filter out, which lists the whole directory instead of
    // searching for an empty string.
    if (std::string term = trimmed(*search); !term.empty()) {
      JsonObject filter;
      filter["generic_search_term"] = term;
      body["filter"] = std::move(filter);
    }
  }
  Json answer = co_await post("/_matrix/client/v3/publicRooms", std::move(body));
  PublicRoomsPage page;
  // Stays empty when the server sends no next_batch, which marks the last page.
  page.next = optString(answer, "next_batch");
  if (const JsonArray* chunk = optArray(answer, "chunk")) {
    for (const Json& e : *chunk) {
      if (e.is_object()) page.rooms.push_back(PublicRoom::fromJson(e));
    }
  }
  co_return page;
}

Task<std::vector<UserHit>> Api::searchUsers(std::string text) {
  JsonObject body;
  body["search_term"] = text;
  // At most 20 hits are requested, and there is no paging here: a narrower text is the way to
  // reach others.
  body["limit"] = 20;
  Json answer = co_await post("/_matrix/client/v3/user_directory/search", std::move(body));
  std::vector<UserHit> out;
  if (const JsonArray* results = optArray(answer, "results")) {
    for (const Json& e : *results) out.push_back(UserHit::fromJson(e));
  }
  co_return out;
}

// ---- groups ----

Task<std::string> Api::createChannel(std::string groupId, std::optional<std::string> categoryId, std::string kind,
                                     std::string name) {
  JsonObject body;
  body["name"] = name;
  body["kind"] = kind;
  // Without a category the key is omitted altogether, not sent as null.
  if (categoryId) body["category_id"] = *categoryId;
  // A channel is identified by a room id, so the result can be passed to the room calls above. A
  // category has only a plain "id", as createCategory shows.
  co_return requiredText(co_await post(endpointZ("/groups/") + endpointSeg(groupId) + "/channels", std::move(body)),
                         "room_id");
}

Task<std::string> Api::createCategory(std::string groupId, std::string name) {
  JsonObject body;
  body["name"] = name;
  co_return requiredText(
      co_await post(endpointZ("/groups/") + endpointSeg(groupId) + "/categories", std::move(body)), "id");
}

Task<void> Api::renameChannel(std::string groupId, std::string channelId, std::string name) {
  JsonObject body;
  body["name"] = name;
  // PATCH with the name alone, so kind and category need not be known or sent again.
  co_await patch(endpointZ("/groups/") + endpointSeg(groupId) + "/channels/" + endpointSeg(channelId),
                 std::move(body));
}

Task<void> Api::deleteChannel(std::string groupId, std::string channelId) {
  co_await del(endpointZ("/groups/") + endpointSeg(groupId) + "/channels/" + endpointSeg(channelId));
}

Task<void> Api::renameCategory(std::string groupId, std::string categoryId, std::string name) {
  JsonObject body;
  body["name"] = name;
  co_await patch(endpointZ("/groups/") + endpointSeg(groupId) + "/categories/" + endpointSeg(categoryId),
                 std::move(body));
}

// The request says nothing about channels still inside the category; what becomes of them is up to
// the server.
Task<void> Api::deleteCategory(std::string groupId, std::string categoryId) {
  co_await del(endpointZ("/groups/") + endpointSeg(groupId) + "/categories/" + endpointSeg(categoryId));
}

// Sends the complete tree in the order of the vectors, so a category missing from structure is
// missing from the request too. Unlike the other arguments here, structure is a reference, and the
// caller must keep it alive until the body has been built.
Task<void> Api::putGroupStructure(std::string groupId, const GroupStructure& structure) {
  // Exactly the tree: the names map is the server's to keep.
  JsonObject body;
  body["root"] = jsonStrings(structure.root);
  JsonArray categories;
  for (const GroupCategory& c : structure.categories) categories.push_back(c.toJson());
  body["categories"] = std::move(categories);
  co_await put(endpointZ("/groups/") + endpointSeg(groupId) + "/structure", std::move(body));
}

// ---- invite links ----

Task<InviteLink> Api::createRoomInviteLink(std::string roomId) {
  co_return InviteLink::fromJson(
      co_await post(endpointZ("/rooms/") + endpointSeg(roomId) + "/invite_links", JsonObject{}));
}

Task<std::vector<InviteLink>> Api::roomInviteLinks(std::string roomId) {
  co_return parseInviteLinks(co_await get(endpointZ("/rooms/") + endpointSeg(roomId) + "/invite_links"));
}

// The code alone identifies the link, so no room id is needed.
Task<void> Api::revokeInviteLink(std::string code) {
  co_await del(endpointZ("/invite_links/") + endpointSeg(code));
}

Task<InvitePreview> Api::invitePreview(std::string code) {
  Json answer = co_await get(endpointZ("/invites/") + endpointSeg(code));
  // The code that was asked for is handed over with the answer, so the preview does not depend on
  // the server repeating it.
  co_return InvitePreview::fromJson(code, answer);
}

Task<JsonObject> Api::joinInvite(std::string code) {
  co_return endpointObject(co_await post(endpointZ("/invites/") + endpointSeg(code) + "/join", JsonObject{}));
}

// Accepts a bare array or an object holding the list under "links", "items" or "invite_links",
// tried in that order. {"items": [...]} is thus read like [...]. Any other shape gives an empty
// list, not an error.
std::vector<InviteLink> Api::parseInviteLinks(const Json& answer) {
  const JsonArray* list = nullptr;
  if (answer.is_array()) {
    // list points into answer and copies nothing, so it is valid only while answer lives.
    list = &answer.get_array();
  } else if (answer.is_object()) {
    list = optArray(answer, "links");
    if (!list) list = optArray(answer, "items");
    if (!list) list = optArray(answer, "invite_links");
  }
  std::vector<InviteLink> out;
  if (!list) return out;
  for (const Json& e : *list) {
    if (e.is_object()) out.push_back(InviteLink::fromJson(e));
  }
  return out;
}

// ---- search and link previews ----

Task<JsonObject> Api::search(SearchQuery s) {
  QueryList q{{"scope", s.scope}};
  // Unset filters are left out of the query, so the server sees only restrictions that were
  // chosen. scope, q, limit and order are sent every time.
  if (s.id) q.emplace_back("id", *s.id);
  q.emplace_back("q", s.q);
  if (s.from) q.emplace_back("from", *s.from);
  q.emplace_back("limit", "25");
  q.emplace_back("order", s.order);
  if (s.sender) q.emplace_back("sender", *s.sender);
  if (s.before) q.emplace_back("before", std::to_string(*s.before));
  if (s.after) q.emplace_back("after", std::to_string(*s.after));
  if (s.has) q.emplace_back("has", *s.has);
  co_return endpointObject(co_await get(endpointZ("/search"), q));
}

Task<JsonObject> Api::linkPreview(std::string pageUrl) {
  // The page address travels as a query value to the homeserver; this call does not contact the
  // page itself.
  QueryList q{{"url", pageUrl}};
  co_return endpointObject(co_await get(endpointZ("/preview"), std::move(q)));
}

// ---- media ----

Task<std::optional<MediaPolicy>> Api::mediaPolicy() {
  // An empty result comes from parse; a failed request leaves as an exception, so the two cases
  // stay distinct.
  co_return MediaPolicy::parse(co_await get("/_matrix/client/v1/media/config"));
}

// ---- calls ----

Task<std::vector<RtcRegion>> Api::rtcRegions() {
  Json answer = co_await get(endpointZ("/rtc/regions"));
  std::vector<RtcRegion> out;
  if (const JsonArray* regions = optArray(answer, "regions")) {
    for (const Json& r : *regions) out.push_back(RtcRegion::fromJson(r));
  }
  co_return out;
}

Task<RtcToken> Api::rtcToken(std::string roomId, std::optional<std::string> regionId) {
  JsonObject body;
  body["room_id"] = roomId;
  // With no region chosen the key is still sent, as an explicit null, unlike category_id in
  // createChannel.
  body["region"] = regionId ? Json(*regionId) : Json(nullptr);
  co_return RtcToken::fromJson(co_await post(endpointZ("/rtc/token"), std::move(body)));
}

// ---- reports ----

Task<void> Api::sendDiagnostics(JsonObject report) { co_await post(endpointZ("/diagnostics"), std::move(report)); }

// Posts to the same endpoint as sendDiagnostics but keeps the report id. An empty string means the
// server accepted the report without naming one, so check for that before showing it.
Task<std::string> Api::sendDiagnosticsWithId(JsonObject report) {
  Json answer = co_await post(endpointZ("/diagnostics"), std::move(report));
  co_return optString(answer, "report_id").value_or("");
}

// The answer is discarded, but a failure still reaches whoever awaits the task.
Task<void> Api::sendTelemetry(JsonObject batch) { co_await post(endpointZ("/telemetry"), std::move(batch)); }

}  // namespace tolvek
