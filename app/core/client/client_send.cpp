// TolvekClient: sending texts with a local echo and retries, editing, sending again and
// redacting.
#include <algorithm>
#include <cstdlib>

#include "core/api/api.h"
#include "base/app_log.h"
#include "base/clock.h"
#include "base/text.h"
#include "core/api/error_text.h"
#include "core/markdown/markdown_output.h"
#include "core/model/mentions.h"
#include "core/model/room.h"
#include "core/model/threads.h"
#include "core/model/timeline_reserve.h"
#include "core/client/tolvek_client.h"

namespace tolvek {

namespace {

// Turns typed text into message events and follows each one until it is sent or has failed.
// sendTextWith puts a local echo into the timeline and spawns deliver, which sends the content and
// then either gives the echo the server's event id, drops it as a duplicate or marks it failed.
// retry rebuilds the content from the echo and goes through deliver again. The transaction id
// links echo, request and retry, and an event id starting with "~" is local and unknown to the
// server. Edits change the loaded message at once and are sent without an echo.
constexpr std::string_view kTag = "send";

// Sending and editing both call this before mentionsIn, so mentions are read from the same text
// that is sent and shown.
std::string canonicalMentions(std::string_view text) {
  return l10nIsPt() ? canonicalMentionText(text, "todos", "aqui") : canonicalMentionText(text, "all", "here");
}

// The text members of a message content: msgtype, body, the markdown HTML when there is
// formatting, and the mentions.
JsonObject textContent(bool emote, const std::string& body, const Mentions& mentions) {
  JsonObject content;
  content["msgtype"] = emote ? "m.emote" : "m.text";
  content["body"] = body;
  for (const auto& [key, value] : markdownFormatted(body)) content[key] = value;
  content["m.mentions"] = mentions.toContent();
  return content;
}

// Gives the value of m.relates_to, not a whole content; the caller puts it under that key.
JsonObject replyForm(const std::string& eventId) {
  JsonObject inReply;
  inReply["event_id"] = eventId;
  JsonObject relation;
  relation["m.in_reply_to"] = std::move(inReply);
  return relation;
}

}  // namespace

JsonObject TolvekClient::replyRelation(const std::optional<std::string>& eventId) {
  // An id starting with "~" belongs to an echo the server does not know, so no relation is made
  // for it.
  if (!eventId || startsWith(*eventId, "~")) return {};
  JsonObject out;
  out["m.relates_to"] = replyForm(*eventId);
  return out;
}

Json TolvekClient::threadRelationFor(const Room& room, const std::string& threadRoot,
                                     const std::optional<std::string>& replyTo) const {
  // The newest message of the thread that the server already has, found by walking back from the
  // end. With $a, $b and a pending echo in the thread, it is $b; with none, it stays empty.
  std::optional<std::string> fallback;
  for (auto it = room.timeline.rbegin(); it != room.timeline.rend(); ++it) {
    if (it->threadRoot && *it->threadRoot == threadRoot && !it->pending && !it->isLocal()) {
      fallback = it->eventId;
      break;
    }
  }
  return threadRelation(threadRoot, fallback, replyTo);
}

// Adds the block only in a direct chat whose other member is a bot, and only if a usable version
// is known; otherwise the content comes back unchanged.
JsonObject TolvekClient::withClientInfo(const std::string& roomId, JsonObject content) const {
  auto r = room(roomId);
  if (!r || !r->isDirect) return content;
  const Member* other = r->other(myUserId());
  if (!other || !other->isBot) return content;
  std::optional<JsonObject> info = clientInfo ? clientInfo() : std::nullopt;
  if (!info) return content;
  std::string version = optString(*info, "version").value_or("");
  if (version.empty() || version == "?") return content;
  JsonObject block;
  block["version"] = version;
  if (auto build = optString(*info, "build")) {
    char* end = nullptr;
    long long value = std::strtoll(build->c_str(), &end, 10);
    // The build goes out as a number, and only if the whole string was read as one: "41" becomes
    // 41, while "41b" stops at the b and the field is left out.
    if (!build->empty() && end && *end == '\0') block["build"] = value;
  }
  block["os"] = optString(*info, "os").value_or("");
  if (auto osVersion = optString(*info, "os_version"); osVersion && !osVersion->empty())
    block["os_version"] = *osVersion;
  content["zentor.client"] = std::move(block);
  return content;
}

void TolvekClient::reportSent(const std::string& roomId, const JsonObject& payload, int64_t rttMs) {
  if (!onTelemetry) return;
  auto r = room(roomId);
  std::string kind = "unknown";
  // Direct is tested first, so a direct room counts as "dm" whatever else it is. A room that has
  // gone by now is reported as "unknown".
  if (r) kind = r->isDirect ? "dm" : r->isChannel() ? "channel" : "group";
  JsonObject props;
  props["room_kind"] = kind;
  props["bytes"] = static_cast<int64_t>(utf16Length(optString(payload, "body").value_or("")));
  props["media"] = payload.contains("url");
  props["rtt_ms"] = rttMs;
  onTelemetry("message_sent", props);
}

void TolvekClient::sendText(std::string roomId, std::string text, std::optional<std::string> replyTo,
                            std::optional<std::string> threadRoot) {
  std::optional<ReplyRef> reply;
  if (replyTo) {
    // Only the id is passed on; sendTextWith fills in sender and body from the loaded message. If
    // the target is not loaded, the text goes out without the reply.
    if (auto r = room(roomId); r && r->findMessage(*replyTo)) reply = ReplyRef{*replyTo};
  }
  sendTextWith(std::move(roomId), std::move(text), std::move(reply), std::move(threadRoot));
}

void TolvekClient::sendTextReplying(std::string roomId, std::string text, ReplyRef reply,
                                    std::optional<std::string> threadRoot) {
  sendTextWith(std::move(roomId), std::move(text), std::move(reply), std::move(threadRoot));
}

void TolvekClient::sendTextWith(std::string roomId, std::string text, std::optional<ReplyRef> stored,
                                std::optional<std::string> threadRoot) {
  std::string body = trimmed(text);
  // Text that is blank after trimming is dropped without an echo.
  if (body.empty()) return;
  auto r = room(roomId);
  if (!r) return;
  body = canonicalMentions(body);
  // The space is part of the test: "/me waves" becomes an emote with the body "waves", while a
  // lone "/me" stays ordinary text.
  const bool emote = startsWith(body, "/me ");
  if (emote) body = body.substr(4);
  const std::string me = myUserId();
  Mentions mentions = mentionsIn(body, *r, me);
  const std::string txnId = outbox_.nextTxn();
  JsonObject content = textContent(emote, body, mentions);

  std::optional<ReplyRef> reply;
  if (stored && !stored->eventId.empty()) {
    // The loaded message is the fresher source; the stored reference stands in when it is gone.
    if (const Message* target = r->findMessage(stored->eventId)) {
      reply = ReplyRef{target->eventId, target->sender, target->body};
    } else if (!startsWith(stored->eventId, "~")) {
      // A stored reference with a local id is left out: its message is no longer loaded and the
      // server would not know the id.
      reply = std::move(*stored);
    }
    if (reply) content["m.relates_to"] = replyForm(reply->eventId);
  }
  bool threadFallback = false;
  // In a thread, this relation replaces the plain reply set above; an explicit reply is handed to
  // threadRelationFor instead, so it is not lost.
  if (threadRoot) {
    std::optional<std::string> explicitTarget;
    if (reply) explicitTarget = reply->eventId;
    Json relation = threadRelationFor(*r, *threadRoot, explicitTarget);
    content["m.relates_to"] = relation;
    if (!reply) {
      // No reply was chosen, so the echo records the message the thread relation points to, or the
      // root if it names none. The flag tells retry that this was not the user's own reply.
      threadFallback = true;
      std::string target = *threadRoot;
      if (const JsonObject* inReply = optObject(relation, "m.in_reply_to"))
        target = optString(*inReply, "event_id").value_or(*threadRoot);
      const Message* found = r->findMessage(target);
      reply = ReplyRef{target, found ? found->sender : "", found ? found->body : ""};
    }
  }

  MessageInit init;
  init.pending = true;
  init.replyTo = reply;
  init.mentions = mentions;
  init.threadRoot = threadRoot;
  init.threadFallback = threadFallback;
  reserveTimeline(r->timeline, 1);
  // The echo's id is "~" plus the transaction id, so "t7" gives "~t7". deliver and retry find the
  // echo again by the transaction id.
  r->timeline.emplace_back(body, "~" + txnId, emote ? MsgKind::emote : MsgKind::text, me, nowMs(), txnId,
                           std::move(init));
  r->lastActivity = nowMs();
  roomChanged_.emit(roomId);
  notifyListeners();
  // The echo is already in the timeline when the delivery starts, so its outcome has something to
  // act on. The caller does not wait for the network.
  spawn(std::string(kTag), deliver(roomId, txnId, std::move(content)));
}

Task<void> TolvekClient::deliver(std::string roomId, std::string txnId, JsonObject content) {
  // A sign-out ends the delivery; the rooms and their echoes went with the session.
  const SessionTicket ticket = currentSession();
  if (!ticket.current()) co_return;
  // Added here and not in sendTextWith, so a retry gets the client block too.
  const JsonObject payload = withClientInfo(roomId, std::move(content));
  Attempt<Outbox::Sent> sent =
      co_await attempt(outbox_.sendWithRetries(ticket, roomId, "m.room.message", txnId, payload));
  // Checked before the result is used: after a sign-out even a failure must not touch the rooms,
  // which may be another account's.
  if (!ticket.current()) co_return;
  if (!sent.value) {
    markFailed(roomId, txnId);
    co_return;
  }
  // Room and echo are looked up anew, because the timeline may have changed during the send and an
  // earlier pointer could dangle.
  auto r = room(roomId);
  if (r) {
    if (Message* echo = r->findEcho(txnId)) {
      if (r->findMessage(sent.value->eventId)) {
        // The server already gave this message to the timeline (a retry of a send that had
        // reached it): the echo goes instead of becoming a second copy.
        std::erase_if(r->timeline, [&](const Message& m) { return &m == echo; });
        roomChanged_.emit(roomId);
      } else {
        // From here on the message can be found by the server's id, which edits and replies need.
        echo->eventId = sent.value->eventId;
      }
    }
  }
  // Reported even if the room or the echo has gone, since the message did reach the server.
  reportSent(roomId, payload, sent.value->rttMs);
}

void TolvekClient::markFailed(const std::string& roomId, const std::string& txnId) {
  if (auto r = room(roomId)) Outbox::markFailed(*r, txnId);
  roomChanged_.emit(roomId);
}

// Keeps the old transaction id. If an earlier attempt did reach the server, the repeat is then
// recognised as the same message instead of being posted twice.
void TolvekClient::retry(std::string roomId, std::string txnId) {
  auto r = room(roomId);
  if (!r) return;
  Message* echo = r->findEcho(txnId);
  if (!echo) return;
  echo->failed = false;
  echo->pending = true;
  roomChanged_.emit(roomId);

  // Text, kind and mentions come from the echo, so the mentions are those worked out at the first
  // send.
  JsonObject content = textContent(echo->kind == MsgKind::emote, echo->body, echo->mentions);
  if (echo->replyTo) content["m.relates_to"] = replyForm(echo->replyTo->eventId);
  if (echo->threadRoot) {
    std::optional<std::string> target;
    if (echo->replyTo) target = echo->replyTo->eventId;
    // For an automatic target the third argument stays empty, so it is not turned into a reply the
    // user chose. For a real reply, target is passed in both places.
    content["m.relates_to"] = threadRelation(*echo->threadRoot, target,
                                             echo->threadFallback ? std::nullopt : target);
  }
  spawn(std::string(kTag), deliver(roomId, txnId, std::move(content)));
}

Task<void> TolvekClient::editMessage(std::string roomId, std::string eventId, std::string text) {
  std::string next = trimmed(text);
  // An echo cannot be edited, because the edit must name an event id the server knows.
  if (next.empty() || startsWith(eventId, "~")) co_return;
  auto r = room(roomId);
  if (!r) co_return;
  const std::string me = myUserId();
  Message* target = r->findMessage(eventId);
  // Only the user's own loaded messages can be edited.
  if (!target || target->sender != me) co_return;
  next = canonicalMentions(next);
  Mentions mentions = mentionsIn(next, *r, me);
  // The new text shows at once. target is not used after the wait below, when the timeline may
  // have moved it.
  target->body = next;
  target->edited = true;
  target->mentions = mentions;
  const bool emote = target->kind == MsgKind::emote;
  roomChanged_.emit(roomId);

  JsonObject formatted = markdownFormatted(next);
  const std::string txnId = outbox_.nextTxn();
  JsonObject newContent;
  newContent["msgtype"] = emote ? "m.emote" : "m.text";
  newContent["body"] = next;
  JsonObject content;
  content["msgtype"] = emote ? "m.emote" : "m.text";
  // The outer body is the fallback for clients that don't know edits, marked with "* "; the clean
  // text goes into m.new_content. An edit to "hi" sends "* hi" outside and "hi" inside.
  content["body"] = "* " + next;
  if (!formatted.empty()) {
    content["format"] = formatted["format"];
    content["formatted_body"] = "* " + optString(formatted, "formatted_body").value_or("");
    newContent["format"] = formatted["format"];
    newContent["formatted_body"] = formatted["formatted_body"];
  }
  content["m.mentions"] = mentions.toContent();
  newContent["m.mentions"] = mentions.toContent();
  content["m.new_content"] = std::move(newContent);
  JsonObject relation;
  relation["rel_type"] = "m.replace";
  relation["event_id"] = eventId;
  content["m.relates_to"] = std::move(relation);

  auto alive = life_.watch();
  bool failed = false;
  std::string failure;
  try {
    co_await api().send(roomId, "m.room.message", txnId, std::move(content));
  } catch (const std::exception& e) {
    failed = true;
    // The text is taken inside the handler, where the exception still exists; the notice is
    // emitted after the life check.
    failure = errorText(e);
  }
  if (!alive || !failed) co_return;
  notices_.emit(tr("Não deu para editar: ", "Couldn't edit the message: ") + failure);
}

Task<void> TolvekClient::redact(std::string roomId, std::string eventId) {
  // The local timeline is not changed here, and errors reach the caller.
  co_await api().redact(roomId, eventId, outbox_.nextTxn());
}

}  // namespace tolvek
