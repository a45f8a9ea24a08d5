// FakeHomeserver: profiles (a change of name or picture reaches every joined room) and account data.
#include "base/text.h"
#include "fake_homeserver_impl.h"

namespace tolvek::fake {

// Serves profiles and per-user account data. Reading a profile needs no sign-in, while the writing
// routes and the account data accept only the caller's own user id. A profile change is stored on
// the account and then copied into the member event of each room the user has joined, since rooms
// carry their own copy of name and picture.
void FakeHomeserver::Impl::installProfileRoutes() {
  // Profiles and account data.
  addBuiltin("GET", v3("/profile/{}"), [this](RecordedRequest& req, SoupServerMessage*) -> std::optional<Reply> {
    Account* a = hs.account(req.params[0]);
    if (!a) return Reply::error(404, "M_NOT_FOUND", "Usuário não encontrado");
    JsonObject out;
    if (a->displayName) out["displayname"] = *a->displayName;
    if (a->avatarUrl) out["avatar_url"] = *a->avatarUrl;
    out["zentor.username"] = a->username;
    if (a->plus) out["zentor.plus"] = true;
    return Reply::ok(out);
  });
  // Makes the handler for one field. The key is captured by value because the handler outlives
  // this call.
  auto profileField = [this](const std::string& key) {
    return [this, key](RecordedRequest& req, Account& a) -> Reply {
      if (req.params[0] != a.userId) return forbidden("Não é você");
      auto body = objectBody(req);
      if (!body) return badJson();
      auto value = optString(*body, key);
      // A body without the field clears the name.
      if (key == "displayname") a.displayName = value;
      // An empty address counts as no picture, so both "" and a missing field clear it.
      if (key == "avatar_url") a.avatarUrl = value && !value->empty() ? value : std::nullopt;
      for (auto& [id, r] : hs.rooms_) {
        auto m = r.membership.find(a.userId);
        if (m != r.membership.end() && m->second == "join") {
          // The new event replaces the old member content whole, so both fields are written even
          // though one changed. Leaving one out would drop it from the room.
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
  addAuthed("PUT", v3("/profile/{}/displayname"), profileField("displayname"));
  addAuthed("PUT", v3("/profile/{}/avatar_url"), profileField("avatar_url"));

  addAuthed("PUT", v3("/user/{}/account_data/{}"), [this](RecordedRequest& req, Account& a) {
    if (req.params[0] != a.userId) return forbidden("Não é você");
    auto body = objectBody(req);
    if (!body) return badJson();
    hs.setAccountData(a.userId, req.params[1], *body);
    return Reply::ok(JsonObject{});
  });

  addAuthed("GET", v3("/user/{}/account_data/{}"), [](RecordedRequest& req, Account& a) {
    if (req.params[0] != a.userId) return forbidden("Não é você");
    auto it = a.accountData.find(req.params[1]);
    if (it == a.accountData.end()) return Reply::error(404, "M_NOT_FOUND", "Dados de conta não encontrados");
    return Reply::ok(it->second);
  });
}

}  // namespace tolvek::fake
