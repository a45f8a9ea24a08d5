// TolvekClient: pins, typing, read markers and thread read marks, older history, and threads or
// single events fetched from the server.
#include <algorithm>

#include "base/app_log.h"
#include "base/text.h"
#include "core/api/api.h"
#include "core/api/error_text.h"
#include "core/client/tolvek_client.h"
#include "core/events/room_events.h"
#include "core/events/sync_apply.h"
#include "core/model/room.h"

namespace tolvek {

namespace {

// Log tag and task name shared by the background sends and saves below.
constexpr std::string_view kTag = "react";
// Upper bound on the requests fetchThread makes for replies: a thread of seven pages yields its
// first five.
constexpr int kThreadPages = 5;

}  // namespace

// ---- pins ----

Task<void> TolvekClient::setPinned(std::string roomId, std::string eventId, bool pinned) {
  // The pins change in the room at once, the server is told afterwards, and the old list comes
  // back with a notice if the request fails. An unknown room or an id starting with "~" changes
  // nothing.
  auto r = room(roomId);
  if (!r || startsWith(eventId, "~")) co_return;
  const std::vector<std::string> old = r->pinned;
  std::vector<std::string> next;
  for (const auto& id : old)
    if (id != eventId) next.push_back(id);
  if (pinned) next.push_back(eventId);
  const bool had = std::find(old.begin(), old.end(), eventId) != old.end();
  // Nothing to do when the event already is as asked. With old [a, b], pinning a gives [b, a]:
  // same size, and had equals pinned, so the order stays too. Unpinning c also keeps the size,
  // with both flags false.
  if (next.size() == old.size() && had == pinned) co_return;
  const SessionTicket ticket = currentSession();
  // Checked before the room is touched, so without a session no pin is shown that could not be
  // sent.
  if (!ticket.current()) co_return;
  r->pinned = next;
  roomChanged_.emit(roomId);

  JsonObject change;
  change[pinned ? "pinned" : "unpinned"] = eventId;
  JsonObject content;
  // A state event replaces the one before it, so the whole list is sent; the single change travels
  // beside it.
  content["pinned"] = jsonStrings(next);
  content["zentor.change"] = std::move(change);

  Attempt<Json> sent =
      co_await attempt(ticket.api().sendState(roomId, "m.room.pinned_events", "", std::move(content)));
  // Success needs no more work, as the list is already in place. After a change of session the
  // rollback and the notice are skipped as well.
  if (!ticket.current() || !sent.failure) co_return;
  r->pinned = old;
  roomChanged_.emit(roomId);
  notices_.emit(tr("Não deu para fixar: ", "Couldn't pin: ") + errorText(sent.failure));
}

// ---- typing and read state ----

void TolvekClient::setTyping(std::string roomId, bool typing) {
  const SessionTicket ticket = currentSession();
  if (!ticket.current()) return;
  // The lambda captures nothing on purpose: the coroutine can outlive this call, and its
  // parameters live in its own frame while captures would go away with the lambda. The shared
  // pointer keeps the Api alive until the request ends.
  auto send = [](std::shared_ptr<Api> api, std::string room, std::string me, bool flag) -> Task<void> {
    try {
      co_await api->typing(room, me, flag);
    } catch (const std::exception& e) {
      logD(kTag, std::string("typing: ") + e.what());
    }
  };
  spawn(std::string(kTag), send(ticket.sharedApi(), std::move(roomId), myUserId(), typing));
}

void TolvekClient::markRead(std::string roomId) {
  auto r = room(roomId);
  if (!r) return;
  const Message* newest = nullptr;
  // Walks back from the newest message to one that is neither pending nor local, since its id is
  // what the receipt names.
  for (auto it = r->timeline.rbegin(); it != r->timeline.rend(); ++it) {
    if (!it->pending && !it->isLocal()) {
      newest = &*it;
      break;
    }
  }
  if (!newest) return;
  const std::string eventId = newest->eventId;
  if (r->readMarker == eventId && r->unread == 0) return;
  // The local marker and count change before any request, so they hold without a session too; a
  // failed receipt is only logged and does not bring the unread count back.
  r->readMarker = eventId;
  r->unread = 0;
  notifyListeners();
  const SessionTicket ticket = currentSession();
  if (!ticket.current()) return;
  auto post = [](std::shared_ptr<Api> api, std::string room, std::string event) -> Task<void> {
    try {
      co_await api->readReceipt(room, event);
    } catch (const std::exception& e) {
      logD(kTag, std::string("read markers: ") + e.what());
    }
  };
  spawn(std::string(kTag), post(ticket.sharedApi(), std::move(roomId), eventId));
}

void TolvekClient::markThreadRead(std::string roomId, std::string threadRoot) {
  auto r = room(roomId);
  if (!r) return;
  // Zero stands for "no reply found"; otherwise this becomes the latest timestamp among the loaded
  // replies of the thread.
  int64_t newest = 0;
  for (const auto& m : r->timeline)
    if (m.threadRoot == threadRoot) newest = std::max(newest, m.ts);
  // Without a loaded reply there is nothing to have seen.
  if (newest == 0) return;
  // The mark only moves forward: with 500 stored, a newest reply at 500 or 400 ends here, while
  // one at 700 is stored, saved and announced.
  if (const int64_t* seen = r->threadReads.find(threadRoot); seen && *seen >= newest) return;
  r->threadReads.put(threadRoot, newest);
  spawn(std::string(kTag), store.save({r.get()}, {}, std::nullopt));
  roomChanged_.emit(roomId);
}

// ---- history, threads and single events ----

Task<int> TolvekClient::loadMore(std::string roomId) {
  auto r = room(roomId);
  if (!r) co_return 0;
  // An empty timeline is still asked for, even without a token; only a room with messages, no
  // token and no further history stops here.
  if (!r->hasMore && !r->prevBatch && !r->timeline.empty()) co_return 0;
  const SessionTicket ticket = requireSession();
  const std::optional<std::string> from = r->prevBatch;
  Json answer = co_await ticket.api().messages(roomId, from);
  // A sync with a gap replaced the timeline (or another page moved it on) meanwhile: this page
  // would hide the gap behind messages that do not join up. Paging goes on from the new token.
  if (!ticket.current() || room(roomId) != r || r->prevBatch != from) co_return 0;
  // Reached only if the room is still the same object and its token did not move during the wait,
  // so the page joins the messages already held.
  const int added = applyHistory(*r, answer);
  roomChanged_.emit(roomId);
  co_return added;
}

// Takes the root from the loaded timeline or else from the server, then collects replies page by
// page. A root that comes back empty does not stop the replies, but an exception from any request
// reaches the caller.
Task<TolvekClient::ThreadPage> TolvekClient::fetchThread(std::string roomId, std::string threadRoot) {
  ThreadPage out;
  auto r = room(roomId);
  if (!r) co_return out;
  auto alive = life_.watch();
  if (const Message* loaded = r->findMessage(threadRoot)) {
    // Copied, because the timeline may change during the waits below and the pointer must not be
    // used after them.
    out.root = *loaded;
  } else {
    out.root = co_await fetchMessage(roomId, threadRoot);
    if (!alive) co_return out;
  }
  std::optional<std::string> from;
  for (int page = 0; page < kThreadPages; ++page) {
    Json answer = co_await api().threadReplies(roomId, threadRoot, from);
    // The watch is asked after each wait, before api() is used again; replies gathered so far are
    // still returned.
    if (!alive) co_return out;
    if (const JsonArray* chunk = optArray(answer, "chunk")) {
      for (const Json& e : *chunk) {
        if (!e.is_object() || !eventTypeIs(e, "m.room.message")) continue;
        if (auto m = messageFromEvent(*r, e)) out.replies.push_back(std::move(*m));
      }
    }
    from = optString(answer, "next_batch");
    // A page without a token is the last one, so a short thread ends before the page limit.
    if (!from) break;
  }
  co_return out;
}

// Asks for the context around the event but reads only the event itself. The result is empty for
// an unknown room, an answer without an event object, or an event that messageFromEvent does not
// turn into a message.
Task<std::optional<Message>> TolvekClient::fetchMessage(std::string roomId, std::string eventId) {
  auto r = room(roomId);
  if (!r) co_return std::nullopt;
  auto alive = life_.watch();
  Json answer = co_await api().roomContext(roomId, eventId, 1);
  if (!alive) co_return std::nullopt;
  const Json* event = field(answer, "event");
  if (!event || !event->is_object()) co_return std::nullopt;
  Json copy = *event;
  co_return messageFromEvent(*r, copy);
}

}  // namespace tolvek
