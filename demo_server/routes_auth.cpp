// FakeHomeserver: discovery, sign-in with a password or a login token, sign-out and whoami.
#include "base/text.h"
#include "fake_homeserver_impl.h"

namespace tolvek::fake {

// Returns the account of the request's access token, or null with refusal filled in for the caller
// to send. On success refusal is left untouched, so callers test the pointer.
Account* FakeHomeserver::Impl::authed(const RecordedRequest& req, std::optional<Reply>& refusal) {
  auto h = req.header("authorization");
  if (!h || !startsWith(*h, "Bearer ")) {
    refusal = Reply::error(401, "M_MISSING_TOKEN", "Token de acesso ausente");
    return nullptr;
  }
  // Skips the seven characters of "Bearer ", including the space. The check above is
  // case-sensitive, so "bearer " is treated as a missing token.
  Account* a = hs.accountByToken(h->substr(7));
  if (!a) refusal = Reply::error(401, "M_UNKNOWN_TOKEN", "Token de acesso inválido");
  return a;
}

void FakeHomeserver::Impl::installAuthRoutes() {
  addBuiltin("GET", "/.well-known/matrix/client", [this](RecordedRequest&, SoupServerMessage*) -> std::optional<Reply> {
    if (!hs.wellKnown) return Reply::error(404, "M_NOT_FOUND", "Not found");
    return Reply::ok(*hs.wellKnown);
  });
  addBuiltin("GET", "/_matrix/client/versions", [this](RecordedRequest&, SoupServerMessage*) -> std::optional<Reply> {
    return Reply::ok(JsonObject{{"versions", JsonArray{"v1.11"}}, {"unstable_features", hs.unstableFeatures}});
  });

  // Sign-in: password (user name or full id) or a one-time login token.
  addBuiltin("POST", v3("/login"), [this](RecordedRequest& req, SoupServerMessage*) -> std::optional<Reply> {
    auto body = objectBody(req);
    if (!body) return badJson();
    std::string type = optString(*body, "type").value_or("");
    Account* a = nullptr;
    if (type == "m.login.password") {
      std::string user;
      if (const JsonObject* id = optObject(*body, "identifier")) user = optString(*id, "user").value_or("");
      // A name that starts with "@" is taken as a full id, unchanged. Other names are lower-cased
      // and completed, so "Ana" becomes "@ana:" plus the server name.
      std::string userId = startsWith(user, "@") ? user : "@" + asciiLower(user) + ":" + hs.serverName_;
      a = hs.account(userId);
      if (!a) {
        // Reserved names are looked at only when no account matches, so an existing account takes
        // precedence over a reserved name.
        if (auto reserved = reservedSignIn(user)) return reserved;
      }
      // An unknown user and a wrong password get the same answer. The null test must stay first,
      // since the password is read through the pointer.
      if (!a || a->password != optString(*body, "password").value_or("")) {
        return Reply::error(403, "M_FORBIDDEN", "Usuário ou senha incorretos");
      }
    } else if (type == "m.login.token") {
      auto it = hs.loginTokens_.find(optString(*body, "token").value_or(""));
      if (it == hs.loginTokens_.end()) return Reply::error(403, "M_FORBIDDEN", "Token de login inválido ou expirado");
      // The user id is read through the iterator before the erase, which invalidates it. Erasing
      // the entry is what limits a login token to one use.
      a = hs.account(it->second);
      hs.loginTokens_.erase(it);
    } else {
      return Reply::error(400, "M_UNKNOWN", "Tipo de login desconhecido");
    }
    std::string token = hs.tokenFor(a->userId);
    JsonObject out;
    out["user_id"] = a->userId;
    out["access_token"] = token;
    // The count is raised first, so an account with one device so far gets "DEV2".
    out["device_id"] = "DEV" + std::to_string(++a->devices);
    out["zentor.username"] = a->username;
    if (a->email) out["zentor.email"] = *a->email;
    out["zentor.email_verified"] = a->emailVerified;
    return Reply::ok(out);
  });


  // Calls authed itself, as this route is not registered through addAuthed. Only the token that
  // came with the request is dropped, and the account's other sessions stay signed in.
  addBuiltin("POST", v3("/logout"), [this](RecordedRequest& req, SoupServerMessage*) -> std::optional<Reply> {
    std::optional<Reply> refusal;
    Account* a = authed(req, refusal);
    if (!a) return refusal;
    std::string token = accessToken(req);
    // The token has to leave both the account's set and the server's table. The table decides
    // whether a request is accepted.
    a->tokens.erase(token);
    hs.tokens_.erase(token);
    return Reply::ok(JsonObject{});
  });

  addAuthed("GET", v3("/account/whoami"), [](RecordedRequest&, Account& a) {
    JsonObject out{{"user_id", a.userId}, {"device_id", "DEV" + std::to_string(a.devices)}};
    out["zentor.username"] = a.username;
    // The address appears only when the account has one, while the verified flag is sent in either
    // case.
    if (a.email) out["zentor.email"] = *a.email;
    out["zentor.email_verified"] = a.emailVerified;
    out["zentor.admin"] = a.admin;
    out["zentor.badges_all"] = jsonStrings(a.badges);
    return Reply::ok(out);
  });
}

}  // namespace tolvek::fake
