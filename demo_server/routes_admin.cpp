// FakeHomeserver: the account's badges and invite codes, and the administration of users, bots
// and invite codes. Administration routes refuse accounts that are not administrators.
#include <algorithm>

#include "base/text.h"
#include "fake_homeserver_impl.h"

namespace tolvek::fake {

namespace {

// The user search and the routes that change kind or badges all answer in this form, so a change
// here reaches all three.
JsonObject hitJson(const Account& a) {
  JsonObject o;
  o["user_id"] = a.userId;
  if (a.displayName) o["displayname"] = *a.displayName;
  o["zentor.username"] = a.username;
  o["badges"] = jsonStrings(a.badges);
  o["kind"] = a.bot ? "bot" : "user";
  return o;
}

Reply notAdmin() { return Reply::error(403, "M_FORBIDDEN", "Só administradores"); }

// The badges route accepts only these keys. A new badge has to be added here before an
// administrator can grant it.
bool knownBadge(const std::string& key) {
  return key == "verified" || key == "global_moderator" || key == "developer" || key == "beta";
}

}  // namespace

void FakeHomeserver::Impl::installAdminRoutes() {
  addAuthed("GET", productPath("/account/badges"), [](RecordedRequest&, Account& a) {
    // An account that never chose what to show shows all its badges. A choice of none is a set but
    // empty list, and it stays empty.
    JsonObject out{{"all", jsonStrings(a.badges)}, {"shown", jsonStrings(a.shownBadges.value_or(a.badges))}};
    return Reply::ok(out);
  });
  addAuthed("PUT", productPath("/account/badges"), [](RecordedRequest& req, Account& a) {
    auto body = objectBody(req);
    if (!body) return badJson();
    std::vector<std::string> shown = stringList(*body, "shown");
    if (shown.size() > 3) return Reply::error(400, "M_INVALID_PARAM", "No máximo 3 insígnias");
    // Every entry is checked against the granted badges before anything is stored, so a refused
    // request leaves the earlier choice in place.
    for (const auto& s : shown)
      if (std::find(a.badges.begin(), a.badges.end(), s) == a.badges.end())
        return Reply::error(400, "M_INVALID_PARAM", "Insígnia não concedida");
    a.shownBadges = shown;
    return Reply::ok(JsonObject{{"all", jsonStrings(a.badges)}, {"shown", jsonStrings(shown)}});
  });
  addAuthed("GET", productPath("/invites"), [](RecordedRequest&, Account& a) {
    JsonArray codes;
    for (const Json& c : a.inviteCodes) codes.push_back(c);
    return Reply::ok(JsonObject{{"codes", std::move(codes)}});
  });

  addAuthed("GET", productPath("/admin/users"), [this](RecordedRequest& req, Account& me) {
    if (!me.admin) return notAdmin();
    const std::string q = asciiLower(trimmed(req.queryValue("q").value_or("")));
    JsonArray users;
    // An empty or blank query gives an empty list and not all users. Otherwise the query may match
    // anywhere in the user name, regardless of ASCII case; display names are not searched.
    for (const auto& [id, a] : hs.accounts_)
      if (!q.empty() && asciiLower(a.username).find(q) != std::string::npos) users.push_back(hitJson(a));
    return Reply::ok(JsonObject{{"users", std::move(users)}});
  });
  addAuthed("PUT", productPath("/admin/users/{}/kind"), [this](RecordedRequest& req, Account& me) {
    if (!me.admin) return notAdmin();
    Account* a = hs.account(req.params[0]);
    if (!a) return Reply::error(404, "M_NOT_FOUND", "Usuário não encontrado");
    auto body = objectBody(req);
    // An unreadable body and a missing kind both end up as an empty value, so one check below
    // refuses them together with unknown kinds.
    auto kind = body ? optString(*body, "kind") : std::nullopt;
    if (!kind || (*kind != "bot" && *kind != "user")) return Reply::error(400, "M_INVALID_PARAM", "kind inválido");
    a->bot = *kind == "bot";
    return Reply::ok(hitJson(*a));
  });
  addAuthed("PUT", productPath("/admin/users/{}/badges"), [this](RecordedRequest& req, Account& me) {
    if (!me.admin) return notAdmin();
    Account* a = hs.account(req.params[0]);
    if (!a) return Reply::error(404, "M_NOT_FOUND", "Usuário não encontrado");
    auto body = objectBody(req);
    if (!body) return badJson();
    // The new list replaces the old grants and does not add to them. One unknown key refuses the
    // whole request before anything is changed.
    std::vector<std::string> badges = stringList(*body, "badges");
    for (const auto& b : badges)
      if (!knownBadge(b)) return Reply::error(400, "M_INVALID_PARAM", "Insígnia desconhecida");
    a->badges = badges;
    return Reply::ok(hitJson(*a));
  });
  // A bot account with a fresh token; making the same bot again revokes its earlier tokens.
  addAuthed("POST", productPath("/admin/bots"), [this](RecordedRequest& req, Account& me) {
    if (!me.admin) return notAdmin();
    auto body = objectBody(req);
    auto username = body ? optString(*body, "username") : std::nullopt;
    // Names have 3 to 20 characters, lower-case letters and digits only. Capitals are refused and
    // not folded, so "Bot1" fails while "bot1" passes.
    if (!username || username->size() < 3 || username->size() > 20 ||
        username->find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos)
      return Reply::error(400, "M_INVALID_USERNAME", "Nome de usuário inválido");
    const std::string userId = "@" + *username + ":" + hs.serverName_;
    Account* a = hs.account(userId);
    // Only a bot's name can be taken again. The name of an ordinary user is refused, so that
    // account's tokens and display name are not touched.
    if (a && !a->bot) return Reply::error(400, "M_USER_IN_USE", "Nome em uso");
    if (!a) {
      hs.addAccount(*username, nextId("botpw"));
      // addAccount returns only the id, so the new record has to be looked up before it can be
      // marked as a bot.
      a = hs.account(userId);
      a->bot = true;
    }
    // The account's set is the list of what to remove from tokens_, so it is cleared only after
    // this loop. Both steps must come before tokenFor, or the new token would be revoked too.
    for (const auto& t : a->tokens) hs.tokens_.erase(t);
    a->tokens.clear();
    // The body is known to be present here, since the user name was read from it. Without a
    // display name in the request, an existing bot keeps its own.
    if (auto name = optString(*body, "displayname")) a->displayName = *name;
    const std::string token = hs.tokenFor(userId);
    JsonObject out{{"user_id", userId}, {"zentor.username", *username}, {"access_token", token},
                   {"device_id", "BOT" + std::to_string(a->devices++)}, {"created", true}};
    return Reply::ok(out);
  });

  addAuthed("GET", productPath("/admin/invites"), [this](RecordedRequest&, Account& me) {
    if (!me.admin) return notAdmin();
    JsonArray codes;
    for (const Json& c : hs.adminInvites) codes.push_back(c);
    return Reply::ok(JsonObject{{"codes", std::move(codes)}});
  });
  addAuthed("POST", productPath("/admin/invites"), [this](RecordedRequest& req, Account& me) {
    if (!me.admin) return notAdmin();
    auto body = objectBody(req);
    if (!body) return badJson();
    auto uses = optInt(*body, "uses");
    auto count = optInt(*body, "count");
    // Both numbers are required: 1 to 10000 uses for each code, and 1 to 100 codes in a request.
    if (!uses || *uses < 1 || *uses > 10000 || !count || *count < 1 || *count > 100)
      return Reply::error(400, "M_INVALID_PARAM", "uses ou count inválido");
    auto label = optString(*body, "label");
    JsonArray made;
    std::vector<Json> fresh;
    for (int64_t i = 0; i < *count; ++i) {
      // Eight letters and digits from the server's counter.
      std::string code;
      // The running number counts the stored codes plus those made in this request, so each pass
      // gets a new one. The multiplier is odd and eight base-32 digits span 2 to the 40th, so
      // different running numbers below that give different codes.
      uint64_t n = uint64_t(hs.adminInvites.size() + fresh.size() + 1) * 2654435761u;
      const char* alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
      // Takes base-32 digits from the low end. For the first code of an empty list n is
      // 2654435761, whose remainder by 32 is 17, so it begins with "T". The alphabet must keep
      // exactly 32 characters.
      for (int k = 0; k < 8; ++k, n /= 32) code += alphabet[n % 32];
      JsonObject c{{"code", code}, {"uses", 0}, {"max_uses", *uses}, {"active", true}, {"created_by", me.userId},
                   {"created_by_username", me.username}, {"redeemed_by", JsonArray{}}};
      if (label) c["label"] = *label;
      fresh.push_back(c);
      made.push_back(c);
    }
    // The new batch goes in front of older codes and keeps its own order. The codes are collected
    // in fresh first, so the size used for the running number stays fixed during the loop.
    hs.adminInvites.insert(hs.adminInvites.begin(), fresh.begin(), fresh.end());
    return Reply::ok(JsonObject{{"codes", std::move(made)}});
  });
  addAuthed("DELETE", productPath("/admin/invites/{}"), [this](RecordedRequest& req, Account& me) {
    if (!me.admin) return notAdmin();
    for (Json& c : hs.adminInvites) {
      if (optString(c, "code") == req.params[0]) {
        // The code is switched off but stays in the list. Administrators still see it, and the
        // list's size, from which new codes are derived, does not shrink. Deleting it again gives
        // the same answer.
        c.as_object()["active"] = false;
        return Reply::ok(c);
      }
    }
    return Reply::error(404, "ZENTOR_INVITE_INVALID", "Convite não encontrado");
  });
}

}  // namespace tolvek::fake
