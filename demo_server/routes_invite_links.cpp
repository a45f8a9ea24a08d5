// FakeHomeserver: invite links: made by members, previewed and used by anyone signed in.
#include "base/text.h"
#include "fake_homeserver_impl.h"

namespace tolvek::fake {

// Registers the routes that create, list, revoke, preview and use invite links, all working on the
// shared inviteLinks table keyed by code. Managing a link takes membership of its room, while
// previewing and joining go through usableLink, which decides whether a code still works. A
// preview costs nothing; a join that really adds the caller raises the use count, which later
// checks compare with the limit.
void FakeHomeserver::Impl::installInviteLinkRoutes() {
  auto linkJson = [](const InviteLinkRecord& l) {
    JsonObject o;
    o["code"] = l.code;
    o["uses"] = l.uses;
    // Limits that are not set are left out of the JSON, so a missing key means no limit.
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
    // The body is optional: without one the link has neither a use limit nor an expiry.
    if (auto body = objectBody(req)) {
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
      // Revoked links are hidden, but expired and used-up ones are still listed.
      if (l.roomId == r->roomId && !l.revoked) links.push_back(linkJson(l));
    }
    return Reply::ok(JsonObject{{"links", std::move(links)}});
  });
  addAuthed("DELETE", productPath("/invite_links/{}"), [this](RecordedRequest& req, Account& a) {
    auto it = hs.inviteLinks.find(req.params[0]);
    if (it == hs.inviteLinks.end()) return Reply::error(404, "ZENTOR_INVITE_INVALID", "Convite não encontrado");
    std::optional<Reply> refusal;
    // The path names just the code, so the room to check comes from the link. Any joined member
    // may revoke it, not only its creator.
    if (!joinedRoom(it->second.roomId, a, refusal)) return *refusal;
    // The record stays in the table so that later uses are told the link was revoked, not that it
    // is unknown.
    it->second.revoked = true;
    return Reply::ok(JsonObject{});
  });
  // The link of a code when it can still be used, or the refusal.
  auto usableLink = [this](const std::string& code, std::optional<Reply>& refusal) -> InviteLinkRecord* {
    auto it = hs.inviteLinks.find(code);
    if (it == hs.inviteLinks.end()) {
      refusal = Reply::error(404, "ZENTOR_INVITE_INVALID", "Convite não encontrado");
    } else if (it->second.revoked) {
      refusal = Reply::error(410, "ZENTOR_INVITE_REVOKED", "Convite revogado");
    } else if (it->second.expiresTs && *it->second.expiresTs <= g_get_real_time() / 1000) {
      // g_get_real_time counts microseconds, so dividing by 1000 gives the milliseconds of
      // expires_ts. The link ends at that very moment: 5000 is expired once the clock reads 5000.
      refusal = Reply::error(410, "ZENTOR_INVITE_EXPIRED", "Convite expirado");
    } else if (it->second.maxUses && it->second.uses >= *it->second.maxUses) {
      // With max_uses 1, a link at 0 uses still works and one at 1 is refused.
      refusal = Reply::error(410, "ZENTOR_INVITE_EXHAUSTED", "Convite esgotado");
    } else {
      // Points at the stored record, so that the join route can count a use on it.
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
    // The comparison adds 1 for each joined member; invited and departed people are not counted.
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
    if (mine == r->membership.end() || mine->second != "join") {
      // Counted only for someone not yet joined, so opening the link again as a member costs no
      // use.
      ++l->uses;
      hs.setMembership(r->roomId, a.userId, "join");
    }
    return Reply::ok(JsonObject{{"room_id", r->roomId}});
  });
}

}  // namespace tolvek::fake
