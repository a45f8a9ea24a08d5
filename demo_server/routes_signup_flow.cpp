// FakeHomeserver: the product's two-step sign-up (start, invite code, resend, the link's status
// and activation) and the signed-in account's e-mail (status, resend, change).
#include "base/text.h"
#include "fake_homeserver_impl.h"

namespace tolvek::fake {

namespace {

// "a***@mail.com": the first letter of the local part, then stars.
std::string maskedEmail(const std::string& email) {
  const size_t at = email.find('@');
  if (at == std::string::npos || at == 0) return email;
  return email.substr(0, 1) + "***" + email.substr(at);
}

// Uppercase letters fail, so the name must go through asciiLower first. The size is in bytes,
// which equals characters here because only ASCII passes.
bool validName(const std::string& u) {
  return u.size() >= 3 && u.size() <= 20 && u.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos;
}

}  // namespace

// Gives the 403 for a sign-in whose name or e-mail belongs to a sign-up not yet activated, or
// nullopt when none holds it. The name is compared without ASCII case, the e-mail exactly. The
// status in the body lets the client tell a waitlisted sign-up from an invited one.
std::optional<Reply> FakeHomeserver::Impl::reservedSignIn(const std::string& user) {
  for (const auto& [name, s] : hs.signups) {
    if (name == asciiLower(user) || (!s.email.empty() && s.email == user)) {
      JsonObject body{{"errcode", "ZENTOR_ACCOUNT_RESERVED"},
                      {"error", "Conta reservada: defina a senha pelo link do e-mail"},
                      {"status", s.status},
                      {"username", s.username}};
      return Reply::json(403, body);
    }
  }
  return std::nullopt;
}

void FakeHomeserver::Impl::installSignupFlowRoutes() {
  // The sign-up a body names by "username" or "email".
  auto signupOf = [this](const Json& body) -> SignupRecord* {
    // A username decides alone: when it is given but unknown, the e-mail is not tried.
    if (auto name = optString(body, "username")) {
      auto it = hs.signups.find(asciiLower(*name));
      // The pointer leads to the record inside hs.signups, so changes made through it last. It
      // must not be used after that record is erased.
      return it == hs.signups.end() ? nullptr : &it->second;
    }
    const std::string email = optString(body, "email").value_or("");
    for (auto& [_, s] : hs.signups) {
      // A missing or empty e-mail matches no record, not even one that has no address itself.
      if (!email.empty() && s.email == email) return &s;
    }
    return nullptr;
  };

  addBuiltin("POST", productPath("/signup/start"), [this](RecordedRequest& req, SoupServerMessage*) -> std::optional<Reply> {
    auto body = objectBody(req);
    if (!body) return badJson();
    const std::string email = optString(*body, "email").value_or("");
    const std::string name = asciiLower(optString(*body, "username").value_or(""));
    // The only demand on the address is an "@" somewhere in it.
    if (email.find('@') == std::string::npos) return Reply::error(400, "M_INVALID_PARAM", "E-mail inválido");
    if (!validName(name)) return Reply::error(400, "M_INVALID_USERNAME", "Nome de usuário inválido");
    if (hs.account("@" + name + ":" + hs.serverName_) || hs.signups.count(name)) {
      return Reply::error(400, "M_USER_IN_USE", "Nome em uso");
    }
    // The token is made even for a waitlisted sign-up, but the status and activation routes ignore
    // it until the status is "invited". The lowered name is the map key, which the lookups above
    // rely on.
    SignupRecord s{name, email, hs.signupsOpen ? "invited" : "waitlist", "st" + std::to_string(++hs.counter_)};
    hs.signups[name] = s;
    return Reply::ok(JsonObject{{"status", s.status}, {"username", name}});
  });

  addBuiltin("POST", productPath("/signup/invite"), [this, signupOf](RecordedRequest& req, SoupServerMessage*) -> std::optional<Reply> {
    auto body = objectBody(req);
    if (!body) return badJson();
    // Activation removes the sign-up record, so without this check an active account would get the
    // 404 below instead of a clear 409.
    if (auto name = optString(*body, "username"); name && hs.account("@" + asciiLower(*name) + ":" + hs.serverName_)) {
      return Reply::error(409, "ZENTOR_ACCOUNT_ACTIVE", "Conta já ativa");
    }
    SignupRecord* s = signupOf(*body);
    if (!s) return Reply::error(404, "M_NOT_FOUND", "Cadastro não encontrado");
    const std::string code = optString(*body, "code").value_or("");
    // The code is looked at only after the record was found, so a request for an unknown sign-up
    // does not use one up.
    if (!hs.inviteCodes.count(code)) return Reply::error(403, "ZENTOR_INVITE_INVALID", "Código inválido");
    hs.inviteCodes.erase(code);
    // From here on the token made at the start is accepted; no new one is issued.
    s->status = "invited";
    // Only the count goes up; these routes send no mail.
    s->mails++;
    return Reply::ok(JsonObject{});
  });

  addBuiltin("POST", productPath("/signup/resend"), [signupOf](RecordedRequest& req, SoupServerMessage*) -> std::optional<Reply> {
    auto body = objectBody(req);
    if (!body) return badJson();
    SignupRecord* s = signupOf(*body);
    if (!s) return Reply::error(404, "M_NOT_FOUND", "Cadastro não encontrado");
    // Neither the status nor the token changes, so a waitlisted sign-up stays on the list.
    s->mails++;
    return Reply::ok(JsonObject{});
  });

  addBuiltin("GET", productPath("/signup/status"), [this](RecordedRequest& req, SoupServerMessage*) -> std::optional<Reply> {
    const std::string token = req.queryValue("token").value_or("");
    for (const auto& [_, s] : hs.signups) {
      // An unknown token and the token of a waitlisted sign-up get the same error. Looking does
      // not use the token up, so the page can be loaded again before activation.
      if (s.token == token && s.status == "invited") {
        return Reply::ok(JsonObject{{"username", s.username}, {"email_masked", maskedEmail(s.email)}});
      }
    }
    return Reply::error(400, "ZENTOR_TOKEN_INVALID", "Token inválido");
  });

  addBuiltin("POST", productPath("/signup/activate"), [this](RecordedRequest& req, SoupServerMessage*) -> std::optional<Reply> {
    auto body = objectBody(req);
    if (!body) return badJson();
    const std::string token = optString(*body, "token").value_or("");
    for (auto it = hs.signups.begin(); it != hs.signups.end(); ++it) {
      if (it->second.token != token || it->second.status != "invited") continue;
      // Copied because the erase on the next line destroys the record, while its name and e-mail
      // are still needed. The iterator is dead after that, which is fine only because this branch
      // returns.
      SignupRecord s = it->second;
      // The name passes from the pending sign-ups to the accounts, so the token works once; a
      // second activation gets the 400 below.
      hs.signups.erase(it);
      std::string userId = hs.addAccount(s.username, optString(*body, "password").value_or(""));
      Account* a = hs.account(userId);
      a->email = s.email;
      a->emailVerified = true;  // the link came by e-mail
      JsonObject out;
      out["user_id"] = userId;
      out["access_token"] = hs.tokenFor(userId);
      out["device_id"] = "DEV" + std::to_string(++a->devices);
      out["zentor.username"] = s.username;
      out["zentor.email"] = s.email;
      out["zentor.email_verified"] = true;
      return Reply::ok(out);
    }
    return Reply::error(400, "ZENTOR_TOKEN_INVALID", "Token inválido");
  });

  // The signed-in account's e-mail.
  addAuthed("GET", productPath("/email/status"), [](RecordedRequest&, Account& a) {
    // The address goes under "email" when confirmed and under "pending_email" when not, never
    // both. An account without one gets only the flag.
    JsonObject out{{"email_verified", a.emailVerified}};
    if (a.email && a.emailVerified) out["email"] = *a.email;
    if (a.email && !a.emailVerified) out["pending_email"] = *a.email;
    return Reply::ok(out);
  });
  addAuthed("POST", productPath("/email/resend"), [](RecordedRequest&, Account& a) {
    if (!a.email) return Reply::error(400, "M_INVALID_PARAM", "Nenhum e-mail cadastrado");
    // Nothing is changed or counted here; the answer just names the account's address.
    return Reply::ok(JsonObject{{"email", *a.email}});
  });
  addAuthed("PUT", productPath("/email"), [](RecordedRequest& req, Account& a) {
    auto body = objectBody(req);
    if (!body) return badJson();
    const std::string email = optString(*body, "email").value_or("");
    if (email.find('@') == std::string::npos) return Reply::error(400, "M_INVALID_PARAM", "E-mail inválido");
    // A confirmed address stays until the new one is confirmed (which this server never does).
    if (!a.emailVerified) a.email = email;
    // Echoes the address asked for, even when the account keeps its confirmed one.
    return Reply::ok(JsonObject{{"email", email}});
  });
}

}  // namespace tolvek::fake
