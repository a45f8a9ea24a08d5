// FakeHomeserver: sign-up with interactive authentication and the user name check.
#include <algorithm>

#include "base/text.h"
#include "fake_homeserver_impl.h"

namespace tolvek::fake {

void FakeHomeserver::Impl::installSignUpRoutes() {
  // Registration with interactive authentication: the first request is answered 401 with the
  // flows; a repeat with an accepted stage creates the account.
  addBuiltin("POST", v3("/register"), [this](RecordedRequest& req, SoupServerMessage*) -> std::optional<Reply> {
    auto body = objectBody(req);
    if (!body) return badJson();
    // Lowered before any lookup, so "Ana" and "ana" are one name in both the accounts and the
    // pending sign-ups.
    std::string username = asciiLower(optString(*body, "username").value_or(""));
    if (username.empty()) return Reply::error(400, "M_INVALID_USERNAME", "Informe o nome de usuário");
    // A name is also taken while a two-step sign-up holds it. This comes before the stage check,
    // so a taken name does not use up an invite code.
    if (hs.account("@" + username + ":" + hs.serverName_) || hs.signups.count(username)) {
      return Reply::error(400, "M_USER_IN_USE", "Este nome de usuário já existe");
    }
    const JsonObject* auth = optObject(*body, "auth");
    bool accepted = false;
    if (auth) {
      std::string type = optString(*auth, "type").value_or("");
      for (const auto& flow : hs.registerFlows) {
        // A type that no flow lists leaves "accepted" false, so the client gets the 401 with the
        // flows again and no separate error.
        if (std::find(flow.begin(), flow.end(), type) == flow.end()) continue;
        if (type == "zentor.invite_code") {
          std::string code = optString(*auth, "code").value_or("");
          if (!hs.inviteCodes.count(code)) return Reply::error(403, "ZENTOR_INVITE_INVALID", "Código inválido");
          // A code works once: it leaves the set as soon as it is accepted.
          hs.inviteCodes.erase(code);
        }
        accepted = true;
      }
    }
    if (!accepted) {
      JsonArray flows;
      for (const auto& f : hs.registerFlows) {
        JsonArray stages;
        for (const auto& s : f) stages.emplace_back(s);
        flows.push_back(JsonObject{{"stages", std::move(stages)}});
      }
      JsonObject out;
      // The counter is raised first, so each 401 carries a new session value.
      out["session"] = "sess" + std::to_string(++hs.counter_);
      out["flows"] = std::move(flows);
      out["params"] = JsonObject{};
      return Reply::json(401, out);
    }
    std::string userId = hs.addAccount(username, optString(*body, "password").value_or(""));
    Account* a = hs.account(userId);
    a->email = optString(*body, "email");
    // An account without an e-mail has nothing to confirm and counts as verified; one with an
    // e-mail starts unverified, and its status route then lists the address as pending.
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

  addBuiltin("GET", v3("/register/available"), [this](RecordedRequest& req, SoupServerMessage*) -> std::optional<Reply> {
    std::string u = asciiLower(req.queryValue("username").value_or(""));
    // Applied after lowering, so "Ana" passes as "ana", while "ab" (too short) and "ana_1"
    // (underscore) are refused. validName in the two-step sign-up holds the same rule, so the two
    // must change together.
    if (u.size() < 3 || u.size() > 20 || u.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos) {
      return Reply::error(400, "M_INVALID_USERNAME", "Nome de usuário inválido");
    }
    // The same two places as in registration are checked, so a name held by a pending sign-up is
    // not offered.
    if (hs.account("@" + u + ":" + hs.serverName_) || hs.signups.count(u)) {
      return Reply::error(400, "M_USER_IN_USE", "Nome em uso");
    }
    return Reply::ok(JsonObject{{"available", true}});
  });
}

}  // namespace tolvek::fake
