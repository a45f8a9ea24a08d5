// FakeHomeserver: rooms: creating and joining, membership, sending, state, redactions, typing,
// read markers, history, context and thread replies.
#include <algorithm>

#include "base/text.h"
#include "fake_homeserver_impl.h"

namespace tolvek::fake {

// Registers the room routes: creation, membership, sending, state, redaction, typing, read markers
// and history. Most handlers first pass joinedRoom, which gives the room or fills in a refusal,
// and then act through the server's setState, setMembership or sendEvent. The timeline is the
// shared record: the state map holds indexes into it, retries are recognised by scanning it, and
// the history routes read from it by position or event id.
void FakeHomeserver::Impl::installRoomRoutes() {
  addAuthed("POST", v3("/createRoom"), [this](RecordedRequest& req, Account& a) {
    auto body = objectBody(req);
    if (!body) return badJson();
    const std::string preset = optString(*body, "preset").value_or("");
    const bool isPublic = optString(*body, "visibility") == "public" || preset == "public_chat";
    const std::vector<std::string> invitees = stringList(*body, "invite");
    // Invitees are checked before the room is made, so an unknown one does not leave a half-built
    // room.
    for (const std::string& invitee : invitees) {
      if (!hs.account(invitee)) return Reply::error(404, "M_NOT_FOUND", "Uma das pessoas convidadas não existe");
    }
    // The creation content goes into the create event as it is made: a sync waiting now must
    // not hand out the room without its type.
    JsonObject creation;
    if (const JsonObject* cc = optObject(*body, "creation_content")) creation = *cc;
    std::string id = hs.createRoomWith(hs.newRoomId(), a.userId,
                                       optString(*body, "name").value_or(""), isPublic,
                                       optString(*body, "room_alias_name"), std::move(creation));
    Room* r = hs.room(id);
    // Power levels: invitees of a trusted private chat are as powerful as the creator; an
    // override is merged last.
    const JsonObject* override = optObject(*body, "power_level_content_override");
    if (preset == "trusted_private_chat" || override) {
      // Edits a copy of the levels made with the room; the current event stays as it is until
      // setState replaces it.
      Json power = r->stateEvent("m.room.power_levels")->content;
      if (preset == "trusted_private_chat") {
        for (const std::string& invitee : invitees) power.as_object()["users"].as_object()[invitee] = 100;
      }
      if (override) {
        // The merge is one level deep: an override with "users" replaces that whole map, including
        // the invitees' entries set just above.
        for (const auto& kv : *override) power.as_object()[kv.key()] = kv.value();
      }
      hs.setState(id, a.userId, "m.room.power_levels", "", power);
    }
    if (auto topic = optString(*body, "topic")) hs.setState(id, a.userId, "m.room.topic", "", JsonObject{{"topic", *topic}});
    // Applied after name, power levels and topic, so an entry here for the same type and state key
    // wins.
    if (const JsonArray* initial = optArray(*body, "initial_state")) {
      for (const Json& e : *initial) {
        if (!e.is_object()) continue;
        // A missing state key means the empty one, and missing content becomes an empty object.
        hs.setState(id, a.userId, optString(e, "type").value_or(""), optString(e, "state_key").value_or(""),
                    field(e, "content") ? *field(e, "content") : Json(JsonObject{}));
      }
    }
    const bool direct = optBool(*body, "is_direct").value_or(false);
    for (const std::string& invitee : invitees) {
      JsonObject member;
      member["membership"] = "invite";
      // Invitations are written as full member events because the is_direct mark has to travel in
      // their content.
      if (direct) member["is_direct"] = true;
      hs.setState(id, a.userId, "m.room.member", invitee, member);
    }
    return Reply::ok(JsonObject{{"room_id", id}});
  });

  addAuthed("POST", v3("/join/{}"), [this](RecordedRequest& req, Account& a) {
    Room* r = hs.room(req.params[0]);
    if (!r) return roomNotFound();
    auto m = r->membership.find(a.userId);
    const bool invited = m != r->membership.end() && m->second == "invite";
    // A private room opens to those invited and to those already in it.
    if (!r->isPublic && !invited && !(m != r->membership.end() && m->second == "join")) return forbidden();
    // Joining again succeeds without adding another member event.
    if (m == r->membership.end() || m->second != "join") hs.setMembership(r->roomId, a.userId, "join");
    return Reply::ok(JsonObject{{"room_id", r->roomId}});
  });

  // One maker serves four routes. Leave and forget act on the caller and need no membership;
  // invite and kick act on the user_id in the body and need a joined caller.
  auto membershipChange = [this](const std::string& what) {
    return [this, what](RecordedRequest& req, Account& a) -> Reply {
      Room* r = hs.room(req.params[0]);
      if (!r) return roomNotFound();
      if (what == "leave") {
        hs.setMembership(r->roomId, a.userId, "leave");
        return Reply::ok(JsonObject{});
      }
      // Forgetting is accepted without changing the room.
      if (what == "forget") return Reply::ok(JsonObject{});
      std::optional<Reply> refusal;
      if (!joinedRoom(req.params[0], a, refusal)) return *refusal;
      auto body = objectBody(req);
      if (!body) return badJson();
      std::string target = optString(*body, "user_id").value_or("");
      if (!hs.account(target)) return Reply::error(404, "M_NOT_FOUND", "Usuário não encontrado");
      // A kick is the target's membership set to "leave", with the caller passed along as the one
      // who did it.
      hs.setMembership(r->roomId, target, what == "invite" ? "invite" : "leave", a.userId);
      return Reply::ok(JsonObject{});
    };
  };
  addAuthed("POST", v3("/rooms/{}/leave"), membershipChange("leave"));
  addAuthed("POST", v3("/rooms/{}/forget"), membershipChange("forget"));
  addAuthed("POST", v3("/rooms/{}/invite"), membershipChange("invite"));
  addAuthed("POST", v3("/rooms/{}/kick"), membershipChange("kick"));

  // Sending: the same transaction id from the same token gives the same event.
  addAuthed("PUT", v3("/rooms/{}/send/{}/{}"), [this](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* r = joinedRoom(req.params[0], a, refusal);
    if (!r) return *refusal;
    auto body = objectBody(req);
    if (!body) return badJson();
    std::string token = accessToken(req);
    // This scan has to come before sendEvent, or a client's retry would post the message twice.
    // The token is part of the match, so two sessions may use the same transaction id.
    for (const Event& e : r->timeline) {
      if (e.txnId == req.params[2] && e.senderToken == token) return Reply::ok(JsonObject{{"event_id", e.eventId}});
    }
    // The transaction id and token go along with the event so that the scan above can find it on a
    // retry.
    std::string id = hs.sendEvent(r->roomId, a.userId, req.params[1], *body, req.params[2], token);
    return Reply::ok(JsonObject{{"event_id", id}});
  });

  addAuthed("PUT", v3("/rooms/{}/state/{}/{}"), [this](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* r = joinedRoom(req.params[0], a, refusal);
    if (!r) return *refusal;
    auto body = objectBody(req);
    if (!body) return badJson();
    std::string id = hs.setState(r->roomId, a.userId, req.params[1], req.params[2], *body);
    return Reply::ok(JsonObject{{"event_id", id}});
  });

  // One state event's content; the empty state key may come with or without the last "/".
  auto stateContent = [this](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* r = joinedRoom(req.params[0], a, refusal);
    if (!r) return *refusal;
    // The shorter route has two parameters, room and type, so the third is read only when it is
    // there.
    const Event* e = r->stateEvent(req.params[1], req.params.size() > 2 ? req.params[2] : "");
    if (!e) return Reply::error(404, "M_NOT_FOUND", "Evento não encontrado");
    return Reply::ok(e->content);
  };
  addAuthed("GET", v3("/rooms/{}/state/{}/{}"), stateContent);
  addAuthed("GET", v3("/rooms/{}/state/{}"), stateContent);

  addAuthed("GET", v3("/rooms/{}/state"), [this](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* r = joinedRoom(req.params[0], a, refusal);
    if (!r) return *refusal;
    JsonArray out;
    // State is stored as indexes into the timeline, so events must not be removed from it or
    // reordered.
    for (const auto& [key, index] : r->state) out.push_back(r->timeline[index].toJson(true));
    return Reply::ok(out);
  });

  addAuthed("PUT", v3("/rooms/{}/redact/{}/{}"), [this](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* r = joinedRoom(req.params[0], a, refusal);
    if (!r) return *refusal;
    auto target = std::find_if(r->timeline.begin(), r->timeline.end(),
                               [&](const Event& e) { return e.eventId == req.params[1]; });
    if (target == r->timeline.end()) return Reply::error(404, "M_NOT_FOUND", "Evento não encontrado");
    // Messages may be redacted by their sender or by the room's creator; power levels are not
    // consulted.
    if (target->sender != a.userId && r->creator != a.userId) {
      return forbidden("Sem permissão para apagar esta mensagem");
    }
    // The event is emptied in place, not erased, which keeps timeline indexes and positions valid.
    target->content = JsonObject{};
    JsonObject c;
    c["redacts"] = req.params[1];
    std::string token = accessToken(req);
    // The redaction is an event of its own, which tells clients that already have the message to
    // drop it.
    std::string id = hs.sendEvent(r->roomId, a.userId, "m.room.redaction", c, req.params[2], token);
    return Reply::ok(JsonObject{{"event_id", id}});
  });

  addAuthed("PUT", v3("/rooms/{}/typing/{}"), [this](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    if (!joinedRoom(req.params[0], a, refusal)) return *refusal;
    if (req.params[1] != a.userId) return forbidden("Não é você");
    auto body = objectBody(req);
    if (!body) return badJson();
    // A body without the flag counts as having stopped typing.
    hs.setTyping(req.params[0], a.userId, optBool(*body, "typing").value_or(false));
    return Reply::ok(JsonObject{});
  });

  addAuthed("POST", v3("/rooms/{}/read_markers"), [this](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* r = joinedRoom(req.params[0], a, refusal);
    if (!r) return *refusal;
    auto body = objectBody(req);
    if (!body) return badJson();
    auto read = optString(*body, "m.read");
    // The private receipt is used only when no public one is sent.
    if (!read) read = optString(*body, "m.read.private");
    hs.setReadMarkers(r->roomId, a.userId, optString(*body, "m.fully_read"), read);
    return Reply::ok(JsonObject{});
  });

  // Back-pagination: tokens are "p<position>"; events before the position, newest first.
  addAuthed("GET", v3("/rooms/{}/messages"), [this](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* r = joinedRoom(req.params[0], a, refusal);
    if (!r) return *refusal;
    int64_t before = INT64_MAX;
    // "p42" gives 42. Without a token the bound stays at the largest number, so the page starts at
    // the newest event.
    if (auto f = req.queryValue("from"); f && f->size() > 1) before = std::stoll(f->substr(1));
    int64_t limit = std::stoll(req.queryValue("limit").value_or("10"));
    JsonArray chunk;
    int64_t last = before;
    const std::map<std::string, Json> threads = threadSummaries(*r, a.userId);
    for (auto it = r->timeline.rbegin(); it != r->timeline.rend() && static_cast<int64_t>(chunk.size()) < limit; ++it) {
      // Skipped events do not count towards the limit. The bound is exclusive, so the event a
      // token names is not sent twice.
      if (it->pos >= before) continue;
      Json event = it->toJson(true);
      // Events with a thread summary carry it along, so the client can show the thread without
      // fetching its replies.
      if (auto t = threads.find(it->eventId); t != threads.end()) {
        event.as_object()["unsigned"] = JsonObject{{"m.relations", JsonObject{{"m.thread", t->second}}}};
      }
      chunk.push_back(std::move(event));
      last = it->pos;
    }
    JsonObject out;
    out["chunk"] = std::move(chunk);
    out["start"] = req.queryValue("from").value_or("p" + std::to_string(INT64_MAX));
    // The oldest position sent starts the next page. With positions 1 to 5, "p4" and limit 2 give
    // 3 and 2 with end "p2"; the next page gives 1 and no end, which stops the client. An empty
    // page has no end either.
    if (last != before && last > 1) out["end"] = "p" + std::to_string(last);
    return Reply::ok(out);
  });

  addAuthed("GET", v3("/rooms/{}/context/{}"), [this](RecordedRequest& req, Account& a) {
    std::optional<Reply> refusal;
    Room* r = joinedRoom(req.params[0], a, refusal);
    if (!r) return *refusal;
    // Half the limit on each side of the event; the ones before it nearest first.
    int64_t half = 5;
    if (auto limit = req.queryValue("limit")) {
      try {
        // The limit is held to 0 to 100 and halved rounding down: 7 gives 3 a side, 500 gives 50.
        // Text that is not a number keeps the default of 5.
        half = std::clamp<int64_t>(std::stoll(*limit), 0, 100) / 2;
      } catch (...) {
      }
    }
    const auto& tl = r->timeline;
    for (size_t i = 0; i < tl.size(); ++i) {
      if (tl[i].eventId != req.params[1]) continue;
      JsonArray before, after;
      // k stays one above the index read, so the unsigned counter stops at 0 without wrapping. For
      // an event at index 3 and half 2, this sends 2 and 1, and the loop below sends 4 and 5.
      for (size_t k = i; k > 0 && int64_t(before.size()) < half; --k) before.push_back(tl[k - 1].toJson(true));
      for (size_t k = i + 1; k < tl.size() && int64_t(after.size()) < half; ++k) after.push_back(tl[k].toJson(true));
      return Reply::ok(JsonObject{{"event", tl[i].toJson(true)}, {"events_before", std::move(before)},
                                  {"events_after", std::move(after)}, {"state", JsonArray{}}});
    }
    return Reply::error(404, "M_NOT_FOUND", "Evento não encontrado");
  });

  addBuiltin("GET", "/_matrix/client/v1/rooms/{}/relations/{}/m.thread",
      [this](RecordedRequest& req, SoupServerMessage*) -> std::optional<Reply> {
        std::optional<Reply> refusal;
        // This route is not added through addAuthed, so it does the sign-in check itself and
        // returns the refusal as filled in.
        Account* a = authed(req, refusal);
        if (!a) return refusal;
        Room* r = joinedRoom(req.params[0], *a, refusal);
        if (!r) return refusal;
        JsonArray chunk;
        // Replies come in timeline order and all at once, without paging. The thread's first
        // message is not among them unless it carries the relation itself.
        for (const Event& e : r->timeline) {
          const JsonObject* rel = optObject(e.content, "m.relates_to");
          if (rel && optString(*rel, "rel_type") == "m.thread" && optString(*rel, "event_id") == req.params[1]) {
            chunk.push_back(e.toJson(true));
          }
        }
        return Reply::ok(JsonObject{{"chunk", std::move(chunk)}});
      });
}

}  // namespace tolvek::fake
