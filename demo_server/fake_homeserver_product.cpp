// FakeHomeserver: the product's own routes: groups of channels, call regions with their probes,
// call tokens.
#include <algorithm>

#include "base/text.h"
#include "fake_homeserver_impl.h"

namespace tolvek::fake {

namespace {

// Registers the product's own routes on top of the shared server state. addAuthed resolves the
// bearer token to an account, joinedRoom checks membership, and the handler then reads the body
// and answers. A group's layout is one state event of type "zentor.channels" in the group room:
// handlers take a copy with productTree, edit it through the helpers below and write it back whole
// with setState, which also wakes held sync polls. An edit that is not written back is lost.
// Invite links live in hs.inviteLinks, and a code passes usableLink before it is previewed or
// used.
constexpr std::string_view kProduct = "/_matrix/client/unstable/zentor";

std::string productPath(std::string_view tail) { return std::string(kProduct) + std::string(tail); }

// Empty both for text that is not JSON and for JSON of another kind, such as [1], so handlers can
// treat the result as an object.
std::optional<Json> productBody(const RecordedRequest& req) {
  auto j = tryParseJson(req.body);
  if (!j || !j->is_object()) return std::nullopt;
  return j;
}

Reply productBadJson() { return Reply::error(400, "M_NOT_JSON", "Corpo inválido"); }

// The group's tree as the "zentor.channels" state holds it: root, categories, names.
Json productTree(const Room& group) {
  if (const Event* e = group.stateEvent("zentor.channels"); e && e->content.is_object()) return e->content;
  // A room that has no tree yet starts with itself as the sole top-level channel.
  return JsonObject{{"root", JsonArray{group.roomId}}, {"categories", JsonArray{}}, {"names", JsonObject{}}};
}

// Puts an empty array where the key is missing or holds something else, so the tree may grow by
// this call. The reference points into the tree, and adding another key to the same object can
// move its members; take the reference again after such a change.
JsonArray& productList(Json& tree, std::string_view key) {
  JsonObject& o = tree.as_object();
  if (!o.contains(key) || !o[key].is_array()) o[key] = JsonArray{};
  return o[key].as_array();
}

// Removes repeated entries too. erase returns the next element, so the iterator is moved on by
// hand just when nothing was erased.
void productErase(JsonArray& list, const std::string& id) {
  for (auto it = list.begin(); it != list.end();) {
    if (it->is_string() && it->get_string() == id) {
      it = list.erase(it);
    } else {
      ++it;
    }
  }
}

// The pointer leads into the given tree: changing the category changes that tree, and the tree
// must outlive the pointer. Null when no category has the id.
JsonObject* productCategory(Json& tree, const std::string& id) {
  for (Json& c : productList(tree, "categories")) {
    if (c.is_object() && optString(c, "id") == id) return &c.as_object();
  }
  return nullptr;
}

}  // namespace

void FakeHomeserver::Impl::addBuiltin(std::string method, std::string pattern, BuiltinHandler handler) {
  builtins.push_back({std::move(method), std::move(pattern), std::move(handler)});
}

void FakeHomeserver::Impl::addAuthed(std::string method, std::string pattern, AuthedFn fn) {
  addBuiltin(std::move(method), std::move(pattern),
             [this, fn = std::move(fn)](RecordedRequest& req, SoupServerMessage*) -> std::optional<Reply> {
               std::optional<Reply> refusal;
               Account* a = authed(req, refusal);
               // authed fills refusal whenever it gives null, so what is returned here holds a
               // 401. An empty optional is what the sync route returns for a request it holds
               // open.
               if (!a) return refusal;
               return fn(req, *a);
             });
}

// Fills refusal exactly when it returns null, which is why callers may dereference it then. The id
// may also be an alias, as room() takes both, so use the roomId of the result from there on.
Room* FakeHomeserver::Impl::joinedRoom(const std::string& id, const Account& a, std::optional<Reply>& refusal) {
  Room* r = hs.room(id);
  if (!r) {
    refusal = Reply::error(404, "M_NOT_FOUND", "Sala não encontrada");
    return nullptr;
  }
  auto m = r->membership.find(a.userId);
  if (m == r->membership.end() || m->second != "join") {
    refusal = Reply::error(403, "M_FORBIDDEN", "Você não está nesta sala");
    return nullptr;
  }
  return r;
}

// Must keep the shape of the /_probe/{} route, whose parameter is matched against the region id.
std::string FakeHomeserver::probeUrl(const std::string& regionId) const {
  return baseUrl() + "/_probe/" + regionId;
}

std::string FakeHomeserver::createChannel(const std::string& groupId, const std::string& creator,
                                          const std::string& name, const std::string& kind,
                                          std::optional<std::string> categoryId) {
  Room* group = room(groupId);
  if (!group) throw std::runtime_error("fake homeserver: no room " + groupId);
  // The caller may have passed an alias; the parent link and the tree need the real room id.
  const std::string gid = group->roomId;
  Json tree = productTree(*group);
  // The target list is settled before the room is made, so an unknown category throws without
  // leaving behind a room that no tree mentions.
  JsonArray* target = &productList(tree, "root");
  if (categoryId) {
    JsonObject* c = productCategory(tree, *categoryId);
    if (!c) throw std::runtime_error("fake homeserver: no category " + *categoryId);
    if (!c->contains("channels") || !(*c)["channels"].is_array()) (*c)["channels"] = JsonArray{};
    target = &(*c)["channels"].as_array();
  }
  const std::string id = createRoom(creator, name);
  Room* channel = room(id);
  // createRoom has already stored the create event, so its content is completed in place through
  // its timeline index. This has to come before the next setState: that call appends to the
  // timeline, which can move the events and leave this reference dangling.
  Event& create = channel->timeline[channel->state[{"m.room.create", ""}]];
  create.content.as_object()["type"] = "zentor.channel";
  create.content.as_object()["zentor.kind"] = kind;
  create.content.as_object()["zentor.parent"] = gid;
  setState(id, creator, "m.space.parent", gid, JsonObject{{"canonical", true}});
  // The tree is published last, when the channel room exists and names its parent, so a client
  // that reads the new tree can find the room.
  target->emplace_back(id);
  setState(gid, creator, "zentor.channels", "", tree);
  return id;
}

void FakeHomeserver::Impl::installProductRoutes() {
  // Probes answer after their region's delay, or never.
  addBuiltin("GET", "/_probe/{}", [this](RecordedRequest& req, SoupServerMessage*) -> std::optional<Reply> {
    for (const CallRegion& region : hs.callRegions) {
      if (region.id != req.params[0]) continue;
      if (!region.probeAnswers) return Reply::hanging();
      return Reply::delayed(region.probeDelayMs, Reply::text(200, "ok"));
    }
    return Reply::error(404, "M_NOT_FOUND", "Região desconhecida");
  });

  addAuthed("GET", productPath("/rtc/regions"), [this](RecordedRequest&, Account&) {
    JsonArray regions;
    for (const CallRegion& r : hs.callRegions) {
      regions.push_back(JsonObject{{"id", r.id},
                                   {"name", r.name},
                                   {"url", hs.callServerUrl + "/" + r.id},
                                   {"probe_url", hs.probeUrl(r.id)}});
    }
    return Reply::ok(JsonObject{{"regions", std::move(regions)}});
  });

  // A token for a joined room; a null region lets the server pick its first one.
  addAuthed("POST", productPath("/rtc/token"), [this](RecordedRequest& req, Account& a) {
    auto body = productBody(req);
    if (!body) return productBadJson();
    std::optional<Reply> refusal;
    Room* r = joinedRoom(optString(*body, "room_id").value_or(""), a, refusal);
    if (!r) return *refusal;
    // Has to come before front(), which needs a region to exist.
    if (hs.callRegions.empty()) return Reply::error(400, "M_UNKNOWN", "Este servidor não tem voz configurada");
    const Json* asked = field(*body, "region");
    std::string region = hs.callRegions.front().id;
    // A missing or null region keeps the first one. A string must match a known id, and a number
    // or an object is refused as a bad body.
    if (asked && !asked->is_null()) {
      if (!asked->is_string()) return productBadJson();
      region = std::string(sv(asked->get_string()));
      const bool known = std::any_of(hs.callRegions.begin(), hs.callRegions.end(),
                                     [&](const CallRegion& c) { return c.id == region; });
      if (!known) return Reply::error(400, "M_INVALID_PARAM", "Região desconhecida");
    }
    // With counter_ at 41 and the user name user1 the token is rtc_t42_user1; the counter makes
    // repeated requests give different tokens.
    return Reply::ok(JsonObject{{"url", hs.callServerUrl + "/" + region},
                                {"token", "rtc_" + nextId("t") + "_" + a.username},
                                {"region", region}});
  });

  // Invite links: made by members, previewed and used by anyone signed in.
  auto linkJson = [](const InviteLinkRecord& l) {
    JsonObject o;
    o["code"] = l.code;
    o["uses"] = l.uses;
    // Limits appear just for links that have them; room, creator and the revoked flag are not
    // told.
    if (l.maxUses) o["max_uses"] = *l.maxUses;
    if (l.expiresTs) o["expires_ts"] = *l.expiresTs;
    return o;
  };
  addAuthed("POST", productPath("/rooms/{}/invite_links"), [this, linkJson](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* r = joinedRoom(req.params[0], a, refusal);
    if (!r) return *refusal;
    InviteLinkRecord l;
    l.code = nextId("inv");
    l.roomId = r->roomId;
    l.creator = a.userId;
    // The body may be missing or unreadable: the link then has no limit on uses or time.
    if (auto body = productBody(req)) {
      l.maxUses = optInt(*body, "max_uses");
      l.expiresTs = optInt(*body, "expires_ts");
    }
    hs.inviteLinks[l.code] = l;
    return Reply::ok(linkJson(l));
  });
  addAuthed("GET", productPath("/rooms/{}/invite_links"), [this, linkJson](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* r = joinedRoom(req.params[0], a, refusal);
    if (!r) return *refusal;
    JsonArray links;
    for (const auto& [code, l] : hs.inviteLinks) {
      // Expired and used-up links are still listed; just the revoked ones are left out.
      if (l.roomId == r->roomId && !l.revoked) links.push_back(linkJson(l));
    }
    return Reply::ok(JsonObject{{"links", std::move(links)}});
  });
  addAuthed("DELETE", productPath("/invite_links/{}"), [this](RecordedRequest& req, Account& a) {
    auto it = hs.inviteLinks.find(req.params[0]);
    if (it == hs.inviteLinks.end()) return Reply::error(404, "ZENTOR_INVITE_INVALID", "Convite não encontrado");
    std::optional<Reply> refusal;
    if (!joinedRoom(it->second.roomId, a, refusal)) return *refusal;
    // Flagged rather than erased, so that a later use of the code gets the 410 for a revoked link
    // instead of the 404 for an unknown one. Revoking twice gives the same answer.
    it->second.revoked = true;
    return Reply::ok(JsonObject{});
  });
  // The link of a code when it can still be used, or the refusal.
  auto usableLink = [this](const std::string& code, std::optional<Reply>& refusal) -> InviteLinkRecord* {
    // The first matching reason decides, so a link both revoked and expired is reported as
    // revoked. g_get_real_time counts microseconds, hence the division to reach the milliseconds
    // of expiresTs; the link ends at that very millisecond. With max_uses 2, a count of 0 or 1
    // passes and 2 is refused.
    auto it = hs.inviteLinks.find(code);
    if (it == hs.inviteLinks.end()) {
      refusal = Reply::error(404, "ZENTOR_INVITE_INVALID", "Convite não encontrado");
    } else if (it->second.revoked) {
      refusal = Reply::error(410, "ZENTOR_INVITE_REVOKED", "Convite revogado");
    } else if (it->second.expiresTs && *it->second.expiresTs <= g_get_real_time() / 1000) {
      refusal = Reply::error(410, "ZENTOR_INVITE_EXPIRED", "Convite expirado");
    } else if (it->second.maxUses && it->second.uses >= *it->second.maxUses) {
      refusal = Reply::error(410, "ZENTOR_INVITE_EXHAUSTED", "Convite esgotado");
    } else {
      return &it->second;
    }
    return nullptr;
  };
  addAuthed("GET", productPath("/invites/{}"), [this, usableLink](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    InviteLinkRecord* l = usableLink(req.params[0], refusal);
    if (!l) return *refusal;
    Room* r = hs.room(l->roomId);
    if (!r) return Reply::error(404, "M_NOT_FOUND", "Sala não encontrada");
    JsonObject o;
    o["kind"] = "group";
    if (const Event* name = r->stateEvent("m.room.name")) {
      if (auto n = optString(name->content, "name")) o["name"] = *n;
    }
    if (const Event* topic = r->stateEvent("m.room.topic")) {
      if (auto t = optString(topic->content, "topic")) o["topic"] = *t;
    }
    if (const Event* avatar = r->stateEvent("m.room.avatar")) {
      if (auto u = optString(avatar->content, "url")) o["avatar_url"] = *u;
    }
    int64_t joined = 0;
    for (const auto& [u, m] : r->membership) joined += m == "join";
    o["member_count"] = joined;
    auto mine = r->membership.find(a.userId);
    o["already_member"] = mine != r->membership.end() && mine->second == "join";
    o["room_id"] = r->roomId;
    return Reply::ok(o);
  });
  addAuthed("POST", productPath("/invites/{}/join"), [this, usableLink](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    InviteLinkRecord* l = usableLink(req.params[0], refusal);
    if (!l) return *refusal;
    Room* r = hs.room(l->roomId);
    if (!r) return Reply::error(404, "M_NOT_FOUND", "Sala não encontrada");
    auto mine = r->membership.find(a.userId);
    // A member who opens the link again gets the room id without spending a use or adding a member
    // event.
    if (mine == r->membership.end() || mine->second != "join") {
      ++l->uses;
      // The link takes the place of an invite: whether the room is public is not asked.
      hs.setMembership(r->roomId, a.userId, "join");
    }
    return Reply::ok(JsonObject{{"room_id", r->roomId}});
  });

  // Groups: the caller must have joined the group room. Changes land in its "zentor.channels".
  auto groupOf = [this](RecordedRequest& req, Account& a, std::optional<Reply>& refusal) {
    return joinedRoom(req.params[0], a, refusal);
  };

  addAuthed("POST", productPath("/groups/{}/channels"), [this, groupOf](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* group = groupOf(req, a, refusal);
    if (!group) return *refusal;
    auto body = productBody(req);
    if (!body) return productBadJson();
    const std::string kind = optString(*body, "kind").value_or("text");
    if (kind != "text" && kind != "voice") return Reply::error(400, "M_INVALID_PARAM", "Tipo de canal inválido");
    auto category = optString(*body, "category_id");
    if (category) {
      // createChannel throws on an unknown category; looking first turns that into a 404 for the
      // client.
      Json tree = productTree(*group);
      if (!productCategory(tree, *category)) return Reply::error(404, "M_NOT_FOUND", "Categoria não encontrada");
    }
    std::string id =
        hs.createChannel(group->roomId, a.userId, optString(*body, "name").value_or(""), kind, category);
    return Reply::ok(JsonObject{{"room_id", id}});
  });

  addAuthed("POST", productPath("/groups/{}/categories"), [this, groupOf](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* group = groupOf(req, a, refusal);
    if (!group) return *refusal;
    auto body = productBody(req);
    if (!body) return productBadJson();
    Json tree = productTree(*group);
    std::string id = nextId("cat");
    productList(tree, "categories")
        .push_back(JsonObject{{"id", id}, {"name", optString(*body, "name").value_or("")}, {"channels", JsonArray{}}});
    hs.setState(group->roomId, a.userId, "zentor.channels", "", tree);
    return Reply::ok(JsonObject{{"id", id}});
  });

  addAuthed("PATCH", productPath("/groups/{}/channels/{}"), [this, groupOf](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* group = groupOf(req, a, refusal);
    if (!group) return *refusal;
    auto body = productBody(req);
    if (!body) return productBadJson();
    const std::string name = optString(*body, "name").value_or("");
    if (req.params[1] == group->roomId) {
      // The general channel is the group room itself: its name lives in the tree.
      Json tree = productTree(*group);
      // The tree can come from a state event that a client wrote, so a missing or odd "names" is
      // replaced before it is indexed.
      if (!tree.as_object().contains("names") || !tree.as_object()["names"].is_object()) {
        tree.as_object()["names"] = JsonObject{};
      }
      tree.as_object()["names"].as_object()[group->roomId] = name;
      hs.setState(group->roomId, a.userId, "zentor.channels", "", tree);
      return Reply::ok(JsonObject{});
    }
    Room* channel = hs.room(req.params[1]);
    if (!channel) return Reply::error(404, "M_NOT_FOUND", "Sala não encontrada");
    // Any other channel is a room of its own, and its name is an ordinary m.room.name event there.
    hs.setState(channel->roomId, a.userId, "m.room.name", "", JsonObject{{"name", name}});
    return Reply::ok(JsonObject{});
  });

  addAuthed("DELETE", productPath("/groups/{}/channels/{}"), [this, groupOf](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* group = groupOf(req, a, refusal);
    if (!group) return *refusal;
    Json tree = productTree(*group);
    // Takes the channel out of the tree and leaves its room, timeline and members as they are. An
    // id that is nowhere in the tree still gets a 200.
    productErase(productList(tree, "root"), req.params[1]);
    for (Json& c : productList(tree, "categories")) {
      if (c.is_object() && c.as_object().contains("channels") && c.as_object()["channels"].is_array()) {
        productErase(c.as_object()["channels"].as_array(), req.params[1]);
      }
    }
    hs.setState(group->roomId, a.userId, "zentor.channels", "", tree);
    return Reply::ok(JsonObject{});
  });

  addAuthed("PATCH", productPath("/groups/{}/categories/{}"), [this, groupOf](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* group = groupOf(req, a, refusal);
    if (!group) return *refusal;
    auto body = productBody(req);
    if (!body) return productBadJson();
    Json tree = productTree(*group);
    JsonObject* c = productCategory(tree, req.params[1]);
    if (!c) return Reply::error(404, "M_NOT_FOUND", "Categoria não encontrada");
    (*c)["name"] = optString(*body, "name").value_or("");
    hs.setState(group->roomId, a.userId, "zentor.channels", "", tree);
    return Reply::ok(JsonObject{});
  });

  // A deleted category's channels move to the top level.
  addAuthed("DELETE", productPath("/groups/{}/categories/{}"), [this, groupOf](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* group = groupOf(req, a, refusal);
    if (!group) return *refusal;
    Json tree = productTree(*group);
    JsonArray& categories = productList(tree, "categories");
    for (auto it = categories.begin(); it != categories.end(); ++it) {
      if (!it->is_object() || optString(*it, "id") != req.params[1]) continue;
      // Copied before the erase, which destroys the category along with its list.
      JsonArray moved;
      if (const JsonArray* channels = optArray(*it, "channels")) moved = *channels;
      categories.erase(it);
      // They keep their order at the end: root [A] and a category holding B and C give root [A, B,
      // C]. The erased iterator is not used again, since the return leaves the loop.
      for (Json& id : moved) productList(tree, "root").push_back(std::move(id));
      hs.setState(group->roomId, a.userId, "zentor.channels", "", tree);
      return Reply::ok(JsonObject{});
    }
    return Reply::error(404, "M_NOT_FOUND", "Categoria não encontrada");
  });

  // The client sends the tree without names; the server keeps its own.
  addAuthed("PUT", productPath("/groups/{}/structure"), [this, groupOf](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* group = groupOf(req, a, refusal);
    if (!group) return *refusal;
    auto body = productBody(req);
    // Both lists have to be there, as each replaces the stored one completely.
    if (!body || !optArray(*body, "root") || !optArray(*body, "categories")) return productBadJson();
    Json tree = productTree(*group);
    tree.as_object()["root"] = *optArray(*body, "root");
    tree.as_object()["categories"] = *optArray(*body, "categories");
    hs.setState(group->roomId, a.userId, "zentor.channels", "", tree);
    return Reply::ok(JsonObject{});
  });
}

}  // namespace tolvek::fake
