// FakeHomeserver: the long-polling sync and the answers it gives.
#include <set>
#include <string>

#include "base/text.h"
#include "fake_homeserver_impl.h"

namespace tolvek::fake {

namespace {

// What one user's sync says about one room: the positions it covers and how events are written.
struct RoomView {
  // This and the token are references, so a view must not outlive the strings passed to
  // syncAnswer. It is built anew for each room and used only within that pass of the loop.
  const std::string& userId;
  const std::string& token;  // the token of the request: its own sends carry their transaction id
  int64_t from;              // events after this position are new
  bool fresh;                // the room is new to this sync: all of it is sent
  int limit;                 // timeline events at most
  int64_t streamPosition;
  std::map<std::string, Json> threads;  // thread root -> its bundled summary

  // The transaction id goes only to the access token that sent the event, so that client can match
  // it with its own pending message; the same user on another token does not get it.
  Json event(const Event& e) const {
    Json j = e.toJson();
    if (!e.senderToken.empty() && e.senderToken == token && e.txnId) {
      j.as_object()["unsigned"] = JsonObject{{"transaction_id", *e.txnId}};
    }
    if (auto t = threads.find(e.eventId); t != threads.end()) {
      // "unsigned" may already hold the transaction id, so it is created only when absent and the
      // relations are added beside it.
      if (!j.as_object().contains("unsigned")) j.as_object()["unsigned"] = JsonObject{};
      j.as_object()["unsigned"].as_object()["m.relations"] = JsonObject{{"m.thread", t->second}};
    }
    return j;
  }
};

// An event without a state key is written with an empty one.
Json strippedState(const Event& e) {
  JsonObject o;
  o["type"] = e.type;
  o["state_key"] = e.stateKey.value_or("");
  o["sender"] = e.sender;
  o["content"] = e.content;
  return o;
}

// What an invitee sees of a room, as homeservers send it: the room's preview state, stripped
// (type, state key, sender and content; no event id, no time), with the inviter's membership,
// then the invite event itself in full.
JsonArray inviteState(const Room& room, const RoomView& v) {
  static const std::set<std::string> kPreview = {"m.room.create", "m.room.join_rules", "m.room.canonical_alias",
                                                 "m.room.avatar", "m.room.encryption", "m.room.name",
                                                 "m.room.topic"};
  // Null when the room has no member event for the user; then no inviter is looked for and no full
  // event is added at the end.
  const Event* invite = room.stateEvent("m.room.member", v.userId);
  JsonArray events;
  // The state map holds indexes into the timeline, so an event removed or moved there would make
  // these entries point at the wrong one.
  for (const auto& [key, index] : room.state) {
    const auto& [type, stateKey] = key;
    // The last test covers a member event the user sent about themselves, which would otherwise
    // appear twice: stripped here and in full below.
    const bool inviter = invite && type == "m.room.member" && stateKey == invite->sender && stateKey != v.userId;
    if ((kPreview.contains(type) && stateKey.empty()) || inviter) events.push_back(strippedState(room.timeline[index]));
  }
  if (invite) events.push_back(v.event(*invite));
  return events;
}

// Typing and receipts are sent when they changed (or on a first sync when there are any).
JsonArray ephemeralEvents(const Room& room, const RoomView& v) {
  JsonArray ephemeral;
  // Comes down to "changed, or fresh with somebody typing". A change to an empty list is sent as
  // well, because that is how the client learns that typing stopped.
  if ((v.fresh || room.typingPos > v.from) && (room.typingPos > v.from || !room.typing.empty())) {
    JsonArray ids;
    for (const auto& u : room.typing) ids.emplace_back(u);
    ephemeral.push_back(JsonObject{{"type", "m.typing"}, {"content", JsonObject{{"user_ids", std::move(ids)}}}});
  }
  // One changed receipt sends all of the room's receipts again, not only the new one.
  if ((v.fresh || room.receiptsPos > v.from) && !room.receipts.empty()) {
    JsonObject content;
    for (const auto& [u, eventId] : room.receipts) {
      // Turns the map from user to event into one from event to users. Two users who read the same
      // event share one entry, which only the first of them creates.
      if (!content.contains(eventId)) content[eventId] = JsonObject{{"m.read", JsonObject{}}};
      content[eventId].as_object()["m.read"].as_object()[u] = JsonObject{{"ts", 0}};
    }
    ephemeral.push_back(JsonObject{{"type", "m.receipt"}, {"content", std::move(content)}});
  }
  return ephemeral;
}

// A joined room's entry, or none when nothing in it is new.
std::optional<Json> joinedEntry(Room& room, const RoomView& v) {
  // Pointers into the timeline, valid because nothing is appended while the entry is built.
  std::vector<const Event*> newer;
  for (const Event& e : room.timeline) {
    if (v.fresh || e.pos > v.from) newer.push_back(&e);
  }
  JsonArray ephemeral = ephemeralEvents(room, v);
  JsonArray roomAccountData;
  // The lookup in fullyReadPos may insert a zero, which is why the room is not const here.
  if (auto fr = room.fullyRead.find(v.userId);
      fr != room.fullyRead.end() && (v.fresh || room.fullyReadPos[v.userId] > v.from)) {
    roomAccountData.push_back(JsonObject{{"type", "m.fully_read"}, {"content", JsonObject{{"event_id", fr->second}}}});
  }
  // With no entry the room does not count as news, so a long poll can go on waiting.
  if (newer.empty() && ephemeral.empty() && roomAccountData.empty()) return std::nullopt;
  // Keeps the newest events: 50 new ones with a limit of 30 give a start of 20, and "limited"
  // tells the client that older ones were left out.
  size_t start = newer.size() > static_cast<size_t>(v.limit) ? newer.size() - v.limit : 0;
  JsonArray timeline, state;
  if (v.fresh) {
    // State before the timeline window: the current state events not in it.
    std::set<std::string> inWindow;
    // A state event inside the window reaches the client through the timeline, so it is left out
    // of "state" and not sent twice.
    for (size_t i = start; i < newer.size(); ++i) inWindow.insert(newer[i]->eventId);
    for (const auto& [key, index] : room.state) {
      if (!inWindow.count(room.timeline[index].eventId)) state.push_back(v.event(room.timeline[index]));
    }
  }
  for (size_t i = start; i < newer.size(); ++i) timeline.push_back(v.event(*newer[i]));
  JsonObject r;
  // prev_batch carries the position of the oldest event sent. With no events, as when only typing
  // changed, it is one past the stream position: 41 gives "p42".
  r["timeline"] = JsonObject{{"events", std::move(timeline)},
                             {"limited", start > 0},
                             {"prev_batch", "p" + std::to_string(newer.empty() ? v.streamPosition + 1 : newer[start]->pos)}};
  r["state"] = JsonObject{{"events", std::move(state)}};
  r["account_data"] = JsonObject{{"events", std::move(roomAccountData)}};
  r["ephemeral"] = JsonObject{{"events", std::move(ephemeral)}};
  r["unread_notifications"] = JsonObject{{"notification_count", room.unreadFor(v.userId)}, {"highlight_count", 0}};
  return Json(std::move(r));
}

}  // namespace

// Works in two passes: the first collects the replies by root over the whole timeline, so the
// count is the total and not just what is new; the second finds each root event. A root that is
// not in the timeline gets no summary.
std::map<std::string, Json> threadSummaries(const Room& room, const std::string& userId) {
  struct Summary {
    const Event* latest = nullptr;
    int64_t count = 0;
    bool participated = false;
  };
  std::map<std::string, Summary> byRoot;
  for (const Event& e : room.timeline) {
    const JsonObject* rel = optObject(e.content, "m.relates_to");
    if (!rel || optString(*rel, "rel_type") != "m.thread") continue;
    auto root = optString(*rel, "event_id");
    if (!root) continue;
    Summary& s = byRoot[*root];
    // Each later reply overwrites this, so the last one in timeline order stays.
    s.latest = &e;
    s.count++;
    s.participated = s.participated || e.sender == userId;
  }
  std::map<std::string, Json> out;
  for (const auto& [root, s] : byRoot) {
    for (const Event& e : room.timeline) {
      if (e.eventId != root) continue;
      // The root is not counted, but its sender takes part: a root by one user with two replies by
      // another gives a count of 2 and "participated" true for both.
      out[root] = JsonObject{{"latest_event", s.latest->toJson(true)},
                             {"count", s.count},
                             {"current_user_participated", s.participated || e.sender == userId}};
      break;
    }
  }
  return out;
}

// Builds the answer for one user, or nullopt when nothing is new and force is false. Callers that
// pass true may dereference the result unchecked. Without since, the positions start from 0 and
// account data is sent whole.
std::optional<Json> FakeHomeserver::Impl::syncAnswer(const std::string& userId, const std::string& token,
                                                     std::optional<int64_t> since, int limit, bool force) {
  Account* acc = hs.account(userId);
  const int64_t from = since.value_or(0);
  bool any = false;
  JsonObject join, invite, leave;
  for (auto& [id, room] : hs.rooms_) {
    auto m = room.membership.find(userId);
    if (m == room.membership.end()) continue;
    const int64_t memberPos = room.membershipPos[userId];
    // A membership that changed after the token makes the room fresh: someone who syncs from 10
    // and joined at 12 gets its earlier events too, not only those after 10. Thread summaries are
    // worked out for joined rooms alone; other views get none.
    const RoomView view{userId, token, from, !since || memberPos > from, limit, hs.pos_,
                        m->second == "join" ? threadSummaries(room, userId) : std::map<std::string, Json>{}};
    if (m->second == "join") {
      if (auto entry = joinedEntry(room, view)) {
        any = true;
        join[id] = std::move(*entry);
      }
    } else if (m->second == "invite" && view.fresh) {
      // Sent once: the next token lies past the membership's position, so the room is no longer
      // fresh and the invite is not repeated.
      any = true;
      invite[id] = JsonObject{{"invite_state", JsonObject{{"events", inviteState(room, view)}}}};
    } else if ((m->second == "leave" || m->second == "ban") && since && memberPos > from) {
      // A first sync does not mention rooms left earlier. The entry holds just the user's own
      // membership event, not what was said around it.
      any = true;
      JsonArray events;
      if (const Event* e = room.stateEvent("m.room.member", userId)) events.push_back(view.event(*e));
      leave[id] = JsonObject{{"timeline", JsonObject{{"events", std::move(events)}}}};
    }
  }
  JsonArray accountData;
  if (acc) {
    for (const auto& [type, content] : acc->accountData) {
      // Each type has its own position, so one changed type does not send the others again.
      if (!since || acc->accountDataPos[type] > from) {
        accountData.push_back(JsonObject{{"type", type}, {"content", content}});
        any = true;
      }
    }
  }
  JsonArray presence;
  for (const auto& [who, entry] : hs.presence_) {
    // The entry pairs the presence with the position of its last change. Users are not told of
    // their own.
    if (who == userId || entry.second <= from) continue;
    presence.push_back(JsonObject{{"type", "m.presence"}, {"sender", who}, {"content", JsonObject{{"presence", entry.first}}}});
    any = true;
  }
  if (!any && !force) return std::nullopt;
  JsonObject out;
  // Taken from the current position, so what this answer covers is not new to the next sync.
  out["next_batch"] = "s" + std::to_string(hs.pos_);
  out["rooms"] = JsonObject{{"join", std::move(join)}, {"invite", std::move(invite)}, {"leave", std::move(leave)}};
  out["account_data"] = JsonObject{{"events", std::move(accountData)}};
  out["presence"] = JsonObject{{"events", std::move(presence)}};
  return Json(std::move(out));
}

// To be called after a change: it asks syncAnswer again for every held request, without force, and
// answers those that now have something new. The rest keep waiting with their timers running.
void FakeHomeserver::Impl::wakeWaiters() {
  for (auto it = waiters.begin(); it != waiters.end();) {
    auto answer = syncAnswer(it->userId, it->token, it->since, it->timelineLimit, false);
    if (!answer) {
      ++it;
      continue;
    }
    // Copied out because the erase below destroys the waiter that holds it.
    SoupServerMessage* msg = it->msg;
    // Stops the timer, which also frees its Expire data. Left running, it would fire later for a
    // request already answered.
    g_source_remove(it->timeoutSource);
    // The waiter leaves the list before the reply goes out, so the same message cannot be answered
    // twice.
    it = waiters.erase(it);
    apply(msg, Reply::ok(*answer));
    release(msg);
  }
}

void FakeHomeserver::Impl::installSyncRoutes() {
  // The long poll: answers at once when something is new for the user since the token, else
  // holds the request until something happens or the time-out passes.
  addBuiltin("GET", v3("/sync"), [this](RecordedRequest& req, SoupServerMessage* msg) -> std::optional<Reply> {
    std::optional<Reply> refusal;
    Account* a = authed(req, refusal);
    if (!a) return refusal;
    std::optional<int64_t> since;
    if (auto s = req.queryValue("since")) {
      // Tokens have the form of next_batch: "s12" means position 12, and "s" alone is refused.
      if (s->size() < 2 || (*s)[0] != 's') return Reply::error(400, "M_INVALID_PARAM", "since inválido");
      since = std::stoll(s->substr(1));
    }
    int limit = 30;
    if (auto f = req.queryValue("filter")) {
      // Only the timeline limit of an inline JSON filter is used. Text that does not parse, such
      // as a filter id, leaves the limit at 30.
      if (auto fj = tryParseJson(*f)) {
        const Json* r = field(*fj, "room");
        const Json* t = r ? field(*r, "timeline") : nullptr;
        if (t) limit = static_cast<int>(optInt(*t, "limit").value_or(30));
      }
    }
    int64_t timeout = 0;
    if (auto t = req.queryValue("timeout")) timeout = std::stoll(*t);
    std::string token = accessToken(req);
    // Forced when the client will not wait or has no token yet. Past the next line the time-out is
    // therefore above zero and since is set, which the dereference in the waiter needs.
    auto answer = syncAnswer(a->userId, token, since, limit, timeout <= 0 || !since);
    if (answer) return Reply::ok(*answer);
    // Each hold is paired with one release, made by whichever answers first: wakeWaiters or the
    // timer.
    hold(msg);
    SyncWaiter w{msg, a->userId, token, *since, limit, 0};
    // Carries the message and not an iterator, because the list may have changed by the time the
    // timer fires; the callback finds its waiter by comparing messages.
    struct Expire {
      Impl* impl;
      SoupServerMessage* msg;
    };
    w.timeoutSource = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(timeout),
        [](gpointer p) -> gboolean {
          auto* e = static_cast<Expire*>(p);
          auto& ws = e->impl->waiters;
          for (auto it = ws.begin(); it != ws.end(); ++it) {
            if (it->msg != e->msg) continue;
            // Forced, so there is an answer to dereference even when nothing happened; the client
            // then gets an empty one with a current token.
            auto answer = e->impl->syncAnswer(it->userId, it->token, it->since, it->timelineLimit, true);
            ws.erase(it);
            e->impl->apply(e->msg, Reply::ok(*answer));
            e->impl->release(e->msg);
            break;
          }
          // GLib removes the source on this return value and then deletes the Expire data, so the
          // callback does neither itself.
          return G_SOURCE_REMOVE;
        },
        new Expire{this, msg}, [](gpointer p) { delete static_cast<Expire*>(p); });
    waiters.push_back(w);
    // No reply yet: the held message is answered later, by wakeWaiters or by the timer.
    return std::nullopt;
  });
}

}  // namespace tolvek::fake
