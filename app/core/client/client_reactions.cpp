// TolvekClient: my reactions with their instant local effect, the recent emoji, pins, typing,
// read markers, thread read marks, older history and single events or threads fetched from the
// server.
#include <algorithm>

#include "core/api/api.h"
#include "base/app_log.h"
#include "base/text.h"
#include "core/api/error_text.h"
#include "core/model/room.h"
#include "core/events/room_events.h"
#include "core/events/sync_apply.h"
#include "core/client/tolvek_client.h"

namespace tolvek {

namespace {

// Applies user actions to the room model first and tells the server afterwards. Reactions and pins
// are undone with a notice if the request fails, while typing and read receipts run in the
// background and only log errors. After a wait the code checks the session ticket or the client's
// life, and the reaction code also finds the message again because the timeline may have changed.
// The loading methods fetch older pages, threads and single events, and turn the server's events
// into messages.
constexpr std::string_view kReactTag = "react";
constexpr size_t kReactStoredRecent = 4;
// At most 4 emoji are stored, and the list shown is filled up with defaults. With 4 stored ones
// that include none of the 3 defaults, the result has 7 entries, below this limit of 8.
constexpr size_t kReactRecentLimit = 8;
constexpr int kReactThreadPages = 5;

// My event id under key on a message, or none.
std::optional<std::string> reactMyEntry(const Message& m, std::string_view key, const std::string& me) {
  const Reaction* r = m.reaction(key);
  if (!r) return std::nullopt;
  const std::string* id = r->events.find(me);
  if (!id) return std::nullopt;
  return *id;
}

const std::vector<std::string>& reactDefaultEmojis() {
  static const std::vector<std::string> defaults{"\u2764\uFE0F", "\U0001F44D", "\U0001F602"};
  return defaults;
}

}  // namespace

// ---- reactions ----

Task<void> TolvekClient::react(std::string roomId, std::string eventId, std::string key) {
  auto r = room(roomId);
  if (!r || startsWith(eventId, "~")) co_return;
  Message* m = r->findMessage(eventId);
  if (!m || m->redacted) co_return;
  const std::string me = myUserId();
  // Reacting again with the same key takes the reaction back. While the first request still runs
  // the entry is a "~" placeholder, which unreact ignores, so a quick second tap changes nothing.
  if (reactMyEntry(*m, key, me)) {
    co_await unreact(std::move(roomId), std::move(eventId), std::move(key));
    co_return;
  }
  const SessionTicket ticket = currentSession();
  if (!ticket.current()) co_return;
  const std::string txnId = nextTxn();
  const std::string local = "~" + txnId;
  // The placeholder id shows the reaction at once and marks the entry as belonging to this
  // request.
  m->addReaction(key, me, local);
  roomChanged.emit(roomId);
  spawn(std::string(kReactTag), touchRecent(key));

  JsonObject relation;
  relation["rel_type"] = "m.annotation";
  relation["event_id"] = eventId;
  relation["key"] = key;
  JsonObject content;
  content["m.relates_to"] = std::move(relation);

  Attempt<std::string> sent = co_await attempt(ticket.api().send(roomId, "m.reaction", txnId, std::move(content)));
  if (!ticket.current()) co_return;
  // The message may have moved in the timeline (or be gone) while the request ran.
  Message* target = r->findMessage(eventId);
  // The entry is touched only if it still holds this request's placeholder. If something else
  // replaced or removed it during the wait, that newer state stays.
  const bool stillMine = target && reactMyEntry(*target, key, me) == local;
  if (sent.value) {
    // The server's event id replaces the placeholder. unreact needs this id to redact the
    // reaction.
    if (stillMine) target->addReaction(key, me, *sent.value);
    co_return;
  }
  if (stillMine) target->removeReaction(key, me);
  roomChanged.emit(roomId);
  notices.emit(tr("Não deu para reagir: ", "Couldn't add the reaction: ") + errorText(sent.failure));
}

Task<void> TolvekClient::unreact(std::string roomId, std::string eventId, std::string key) {
  auto r = room(roomId);
  if (!r) co_return;
  Message* m = r->findMessage(eventId);
  if (!m) co_return;
  const std::string me = myUserId();
  std::optional<std::string> mine = reactMyEntry(*m, key, me);
  if (!mine || startsWith(*mine, "~")) co_return;
  const SessionTicket ticket = currentSession();
  if (!ticket.current()) co_return;
  m->removeReaction(key, me);
  roomChanged.emit(roomId);

  // The id stays in this set while the redaction runs. The ticket is checked before the erase, so
  // an answer from an ended session does not alter the set.
  reactionsBeingRemoved_.insert(*mine);
  std::exception_ptr failure = co_await attempt(ticket.api().redact(roomId, *mine, nextTxn()));
  if (!ticket.current()) co_return;
  reactionsBeingRemoved_.erase(*mine);
  if (!failure) co_return;
  // The reaction returns under its old event id, so a later attempt to remove it can still redact
  // the right event.
  if (Message* target = r->findMessage(eventId)) target->addReaction(key, me, *mine);
  roomChanged.emit(roomId);
  notices.emit(tr("Não deu para tirar a reação: ", "Couldn't remove the reaction: ") + errorText(failure));
}

std::vector<std::string> TolvekClient::recentEmojis() const {
  std::vector<std::string> out;
  if (auto stored = store.getString("recent_emojis"); stored && !stored->empty()) out = split(*stored, "\n");
  for (const auto& d : reactDefaultEmojis()) {
    if (out.size() >= kReactRecentLimit) break;
    if (std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
  }
  return out;
}

Task<void> TolvekClient::touchRecent(std::string key) {
  std::vector<std::string> list = recentEmojis();
  if (auto it = std::find(list.begin(), list.end(), key); it != list.end()) list.erase(it);
  // The list started from already includes defaults, so these can be stored too. With nothing
  // stored, a new emoji goes before the 3 defaults and all 4 are saved. The next new one pushes
  // out the last.
  list.insert(list.begin(), key);
  if (list.size() > kReactStoredRecent) list.resize(kReactStoredRecent);
  co_await storeSetting("recent_emojis", join(list, "\n"));
}

// ---- pins ----

Task<void> TolvekClient::setPinned(std::string roomId, std::string eventId, bool pinned) {
  auto r = room(roomId);
  if (!r || startsWith(eventId, "~")) co_return;
  const std::vector<std::string> old = r->pinned;
  std::vector<std::string> next;
  for (const auto& id : old)
    if (id != eventId) next.push_back(id);
  if (pinned) next.push_back(eventId);
  const bool had = std::find(old.begin(), old.end(), eventId) != old.end();
  // Nothing is sent when the state would not change. With A and B pinned, pinning A again gives B,
  // A: the size is still 2 and A was pinned, so the old order stays. Unpinning an unknown C also
  // stops here.
  if (next.size() == old.size() && had == pinned) co_return;
  const SessionTicket ticket = currentSession();
  if (!ticket.current()) co_return;
  r->pinned = next;
  roomChanged.emit(roomId);

  JsonObject change;
  change[pinned ? "pinned" : "unpinned"] = eventId;
  JsonObject content;
  content["pinned"] = jsonStrings(next);
  content["zentor.change"] = std::move(change);

  Attempt<Json> sent =
      co_await attempt(ticket.api().sendState(roomId, "m.room.pinned_events", "", std::move(content)));
  if (!ticket.current() || !sent.failure) co_return;
  r->pinned = old;
  roomChanged.emit(roomId);
  notices.emit(tr("Não deu para fixar: ", "Couldn't pin: ") + errorText(sent.failure));
}

// ---- typing and read state ----

void TolvekClient::setTyping(std::string roomId, bool typing) {
  const SessionTicket ticket = currentSession();
  if (!ticket.current()) return;
  // The lambda is a coroutine without captures. Captures would live in the lambda object, which is
  // gone when this method returns, while parameters are kept in the coroutine's own frame.
  auto send = [](std::shared_ptr<Api> api, std::string room, std::string me, bool flag) -> Task<void> {
    try {
      co_await api->typing(room, me, flag);
    } catch (const std::exception& e) {
      logD(kReactTag, std::string("typing: ") + e.what());
    }
  };
  spawn(std::string(kReactTag), send(ticket.sharedApi(), std::move(roomId), myUserId(), typing));
}

void TolvekClient::markRead(std::string roomId) {
  auto r = room(roomId);
  if (!r) return;
  const Message* newest = nullptr;
  for (auto it = r->timeline.rbegin(); it != r->timeline.rend(); ++it) {
    // Pending and local messages are skipped because the receipt must name an event the server
    // knows.
    if (!it->pending && !it->isLocal()) {
      newest = &*it;
      break;
    }
  }
  if (!newest) return;
  const std::string eventId = newest->eventId;
  // Both conditions are needed: a marker already on the newest message with unread still above 0
  // must go on to clear the count.
  if (r->readMarker == eventId && r->unread == 0) return;
  r->readMarker = eventId;
  r->unread = 0;
  notifyListeners();
  const SessionTicket ticket = currentSession();
  // The local read state is updated even without a session. Only the receipt depends on one.
  if (!ticket.current()) return;
  auto post = [](std::shared_ptr<Api> api, std::string room, std::string event) -> Task<void> {
    try {
      co_await api->readReceipt(room, event);
    } catch (const std::exception& e) {
      logD(kReactTag, std::string("read markers: ") + e.what());
    }
  };
  spawn(std::string(kReactTag), post(ticket.sharedApi(), std::move(roomId), eventId));
}

void TolvekClient::markThreadRead(std::string roomId, std::string threadRoot) {
  auto r = room(roomId);
  if (!r) return;
  int64_t newest = 0;
  for (const auto& m : r->timeline)
    if (m.threadRoot == threadRoot) newest = std::max(newest, m.ts);
  // Without a loaded reply there is nothing to have seen.
  if (newest == 0) return;
  // The mark only moves forward. With 500 stored and 400 as the newest loaded reply, nothing is
  // written.
  if (const int64_t* seen = r->threadReads.find(threadRoot); seen && *seen >= newest) return;
  r->threadReads.put(threadRoot, newest);
  spawn(std::string(kReactTag), store.save({r.get()}, {}, std::nullopt));
  roomChanged.emit(roomId);
}

// ---- history, threads and single events ----

Task<int> TolvekClient::loadMore(std::string roomId) {
  auto r = room(roomId);
  if (!r) co_return 0;
  // An empty timeline is still requested even without a token or the has-more flag, since nothing
  // has been loaded that could prove the end.
  if (!r->hasMore && !r->prevBatch && !r->timeline.empty()) co_return 0;
  const SessionTicket ticket = requireSession();
  // The token is remembered to detect a change during the request. A page is applied only if the
  // room still stands at the token it was asked with.
  const std::optional<std::string> from = r->prevBatch;
  Json answer = co_await ticket.api().messages(roomId, from);
  // A sync with a gap replaced the timeline (or another page moved it on) meanwhile: this page
  // would hide the gap behind messages that do not join up. Paging goes on from the new token.
  if (!ticket.current() || room(roomId) != r || r->prevBatch != from) co_return 0;
  const int added = applyHistory(*r, answer);
  roomChanged.emit(roomId);
  co_return added;
}

Task<TolvekClient::ThreadPage> TolvekClient::fetchThread(std::string roomId, std::string threadRoot) {
  ThreadPage out;
  auto r = room(roomId);
  if (!r) co_return out;
  auto alive = life_.watch();
  if (const Message* loaded = r->findMessage(threadRoot)) {
    out.root = *loaded;
  } else {
    out.root = co_await fetchMessage(roomId, threadRoot);
    if (!alive) co_return out;
  }
  std::optional<std::string> from;
  // At most 5 pages are read, so a longer thread comes back incomplete. The first request has no
  // token, and an answer without next_batch ends the loop early.
  for (int page = 0; page < kReactThreadPages; ++page) {
    Json answer = co_await api().threadReplies(roomId, threadRoot, from);
    // If the client is gone, the replies collected so far are returned instead of an error.
    if (!alive) co_return out;
    if (const JsonArray* chunk = optArray(answer, "chunk")) {
      for (const Json& e : *chunk) {
        if (!e.is_object() || !eventTypeIs(e, "m.room.message")) continue;
        if (auto m = messageFromEvent(*r, e)) out.replies.push_back(std::move(*m));
      }
    }
    from = optString(answer, "next_batch");
    if (!from) break;
  }
  co_return out;
}

Task<std::optional<Message>> TolvekClient::fetchMessage(std::string roomId, std::string eventId) {
  auto r = room(roomId);
  if (!r) co_return std::nullopt;
  auto alive = life_.watch();
  Json answer = co_await api().roomContext(roomId, eventId, 1);
  if (!alive) co_return std::nullopt;
  // Only the event itself is taken from the context answer. A missing or malformed one gives no
  // message.
  const Json* event = field(answer, "event");
  if (!event || !event->is_object()) co_return std::nullopt;
  Json copy = *event;
  co_return messageFromEvent(*r, copy);
}

}  // namespace tolvek
