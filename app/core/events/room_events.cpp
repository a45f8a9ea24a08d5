#include "core/events/room_events.h"

#include <algorithm>
#include <cmath>

#include "core/model/room.h"
#include "core/events/room_events_detail.h"

namespace tolvek {

using room_events_detail::EventBase;

namespace room_events_detail {

std::optional<int64_t> intValue(const Json& v) { return asTruncatedInt(v); }

std::optional<int64_t> intField(const Json& object, std::string_view key) {
  const Json* f = field(object, key);
  return f ? intValue(*f) : std::nullopt;
}

const boost::json::string* stateKeyOf(const Json& event) {
  const Json* k = field(event, "state_key");
  return k ? k->if_string() : nullptr;
}

}  // namespace room_events_detail

namespace {

using room_events_detail::intField;

const Json& eventsEmptyObject() {
  static const Json empty = JsonObject{};
  return empty;
}

// The object under key, or the shared empty object.
const Json& eventsObjectOr(const Json& v, std::string_view key) {
  const Json* f = field(v, key);
  return f && f->is_object() ? *f : eventsEmptyObject();
}

Mentions eventsMentionsOf(const Json& content, bool hereActive) {
  Mentions m = Mentions::fromContent(content);
  if (m.here && !hereActive) m.here = false;
  return m;
}

// The relation of a content, when it is an object.
const Json* eventsRelation(const Json& content) {
  const Json* r = field(content, "m.relates_to");
  return r && r->is_object() ? r : nullptr;
}

bool eventsRelType(const Json* relation, std::string_view type) {
  if (!relation) return false;
  auto t = optStringView(*relation, "rel_type");
  return t && *t == type;
}

// The top-level fields of an event that every kind reads, found in one pass over its entries
// (a sync applies tens of thousands of events; a lookup per field searches the entries again).
struct EventFields {
  const Json* type = nullptr;
  const Json* eventId = nullptr;
  const Json* sender = nullptr;
  const Json* ts = nullptr;
  const Json* unsignedData = nullptr;
  const Json* content = nullptr;
};

EventFields eventsFieldsOf(const Json& event) {
  EventFields f;
  const auto* object = event.if_object();
  if (!object) return f;
  for (const auto& entry : *object) {
    const std::string_view key(entry.key().data(), entry.key().size());
    const Json* value = &entry.value();
    switch (key.size()) {
      case 4:
        if (key == "type") f.type = value;
        break;
      case 6:
        if (key == "sender") f.sender = value;
        break;
      case 7:
        if (key == "content") f.content = value;
        break;
      case 8:
        if (key == "event_id") f.eventId = value;
        else if (key == "unsigned") f.unsignedData = value;
        break;
      case 16:
        if (key == "origin_server_ts") f.ts = value;
        break;
      default:
        break;
    }
  }
  return f;
}

EventBase eventsReadBase(const EventFields& f, std::string eventId) {
  EventBase b;
  b.eventId = std::move(eventId);
  if (f.sender && f.sender->is_string()) b.sender = sv(f.sender->get_string());
  // A timestamp that is not a number reads as absent: one odd event must not cost the message.
  b.ts = (f.ts ? room_events_detail::intValue(*f.ts) : std::nullopt).value_or(0);
  if (const Json* u = f.unsignedData; u && u->is_object()) {
    b.unsignedData = u;
    b.txnId = optString(*u, "transaction_id");
    if (const Json* because = field(*u, "redacted_because")) {
      b.redacted = true;
      b.redactedBy = optString(*because, "sender");
    }
  }
  return b;
}

const Json& eventsContentOf(const EventFields& f) {
  return f.content && f.content->is_object() ? *f.content : eventsEmptyObject();
}

// Thread values of a message event; rel is its content's relation.
void eventsReadThread(const EventBase& b, const Json* rel, MessageInit& init) {
  if (eventsRelType(rel, "m.thread")) {
    init.threadRoot = optString(*rel, "event_id");
    if (init.threadRoot) {
      auto fb = optBool(*rel, "is_falling_back");
      init.threadFallback = fb && *fb;
    }
  }
  if (b.unsignedData) init.thread = ThreadSummary::fromUnsigned(*b.unsignedData);
}

// Moves the event's values into the message: b keeps only its unsigned data.
Message eventsMake(EventBase& b, std::string body, MsgKind kind, MessageInit&& init) {
  init.redacted = b.redacted;
  init.redactedBy = std::move(b.redactedBy);
  return Message(std::move(body), std::move(b.eventId), kind, std::move(b.sender), b.ts, std::move(b.txnId),
                 std::move(init));
}

// The new text and mentions of an edit's content ("m.new_content"); none without a text.
std::optional<std::pair<std::string, Mentions>> eventsEditText(const Json& content, bool hereActive) {
  const Json* newContent = field(content, "m.new_content");
  if (!newContent || !newContent->is_object()) return std::nullopt;
  auto text = optString(*newContent, "body");
  if (!text) return std::nullopt;
  return std::pair{std::move(*text), eventsMentionsOf(*newContent, hereActive)};
}

void eventsReplaceText(Message& m, std::string body, Mentions mentions) {
  m.body = std::move(body);
  m.edited = true;
  m.mentions = std::move(mentions);
}

// An edit: changes the target's text when the target is loaded and has the same sender. A target
// that is not loaded yet may still come (older history arrives newest first, so its edits come
// before it): the edit waits for it.
void eventsApplyEdit(Room& room, const Json& content, const Json& relation, const EventBase& b, bool hereActive) {
  auto target = optString(relation, "event_id");
  auto edit = eventsEditText(content, hereActive);
  if (!target || !edit) return;
  if (Message* m = room.findMessage(*target)) {
    if (m->sender == b.sender && !m->redacted) eventsReplaceText(*m, std::move(edit->first), std::move(edit->second));
    return;
  }
  auto& pending = room.pendingEdits;
  if (!pending.contains(*target) && pending.size() > kPendingEditTargets) {
    std::string oldest = pending.begin()->first;
    pending.erase(oldest);
  }
  auto& list = pending[*target];
  for (const auto& p : list)
    if (p.eventId == b.eventId) return;
  list.push_back(PendingEdit{b.eventId, b.sender, b.ts, std::move(edit->first), std::move(edit->second)});
}

// The latest edit that the server bundled with a message ("unsigned" "m.relations" "m.replace"),
// when it is by the message's sender. Servers that follow the current protocol bundle the edit
// event whole; older ones bundled only its id, time and sender and served the new content in the
// original's place, so then only the mark is set.
void eventsBundledEdit(const EventBase& b, Message& m, bool hereActive) {
  const Json* u = b.unsignedData;
  const Json* relations = u ? field(*u, "m.relations") : nullptr;
  const Json* edit = relations ? field(*relations, "m.replace") : nullptr;
  if (!edit || !edit->is_object() || optStringView(*edit, "sender") != m.sender) return;
  const Json* content = field(*edit, "content");
  if (!content) {
    m.edited = true;
  } else if (auto text = eventsEditText(*content, hereActive)) {
    eventsReplaceText(m, std::move(text->first), std::move(text->second));
  }
}

std::optional<Message> eventsRoomMessage(Room& room, const Json& content, EventBase& b, bool hereActive) {
  const Json* rel = eventsRelation(content);
  if (b.redacted) {
    // A deleted edit is still an edit: it never shows as a line of its own.
    if (eventsRelType(rel, "m.replace")) return std::nullopt;
    MessageInit init;
    eventsReadThread(b, rel, init);
    return eventsMake(b, std::string(), MsgKind::text, std::move(init));
  }
  if (eventsRelType(rel, "m.replace")) {
    eventsApplyEdit(room, content, *rel, b, hereActive);
    return std::nullopt;
  }

  MessageInit init;
  std::string body = optString(content, "body").value_or("");
  if (rel) {
    const Json* inReply = field(*rel, "m.in_reply_to");
    if (auto replied = inReply ? optString(*inReply, "event_id") : std::nullopt) {
      // Other clients quote the replied message above a blank line; the quote is ours to draw.
      if (body.starts_with("> ")) {
        if (auto cut = body.find("\n\n"); cut != std::string::npos) body.erase(0, cut + 2);
      }
      ReplyRef ref{std::move(*replied), "", ""};
      if (const Message* m = room.findMessage(ref.eventId)) {
        ref.sender = m->sender;
        ref.body = m->body;
      }
      init.replyTo = std::move(ref);
    }
  }

  const std::string_view msgtype = optStringView(content, "msgtype").value_or("m.text");
  if (auto url = optString(content, "url")) {
    const Json& info = eventsObjectOr(content, "info");
    MediaRef media;
    media.url = std::move(*url);
    media.mimeType = optString(info, "mimetype");
    media.size = intField(info, "size");
    media.width = intField(info, "w");
    media.height = intField(info, "h");
    media.duration = intField(info, "duration");
    media.fileName = optString(content, "filename");
    if (!media.fileName) media.fileName = body;
    media.voice = optObject(content, "org.matrix.msc3245.voice") != nullptr;
    media.expiresAt = intField(content, "zentor.expires_at");
    init.media = std::move(media);
  }
  MsgKind kind = MsgKind::text;
  bool hasMedia = init.media.has_value();
  if (msgtype == "m.notice") kind = MsgKind::notice;
  else if (msgtype == "m.emote") kind = MsgKind::emote;
  else if (msgtype == "m.image" && hasMedia) kind = MsgKind::image;
  else if (msgtype == "m.file" && hasMedia) kind = MsgKind::file;
  else if (msgtype == "m.audio" && hasMedia) kind = MsgKind::audio;
  else if (msgtype == "m.video" && hasMedia) kind = MsgKind::video;

  eventsReadThread(b, rel, init);
  init.mentions = eventsMentionsOf(content, hereActive);
  Message message = eventsMake(b, std::move(body), kind, std::move(init));
  eventsBundledEdit(b, message, hereActive);
  return message;
}

Message eventsSticker(const Json& content, EventBase& b) {
  MessageInit init;
  if (auto url = optString(content, "url")) {
    MediaRef media;
    media.url = std::move(*url);
    init.media = std::move(media);
  }
  eventsReadThread(b, eventsRelation(content), init);
  return eventsMake(b, optString(content, "body").value_or(""), MsgKind::image, std::move(init));
}

void eventsReaction(Room& room, const Json& content, const EventBase& b) {
  if (b.redacted) return;
  const Json* rel = eventsRelation(content);
  if (!eventsRelType(rel, "m.annotation")) return;
  auto target = optString(*rel, "event_id");
  auto key = optString(*rel, "key");
  if (!target || !key || key->empty()) return;
  if (Message* m = room.findMessage(*target)) {
    m->addReaction(*key, b.sender, b.eventId);
    return;
  }
  auto& pending = room.pendingReactions;
  if (!pending.contains(*target) && pending.size() > kPendingReactionTargets) {
    std::string oldest = pending.begin()->first;
    pending.erase(oldest);
  }
  auto& list = pending[*target];
  for (const auto& p : list)
    if (p.eventId == b.eventId) return;
  list.push_back(PendingReaction{b.eventId, *key, b.sender});
}

// messageFromEvent, or only its changes to the room when the message is not wanted (then nothing
// is made that only the message would hold).
std::optional<Message> eventsApply(Room& room, const Json& event, bool hereActive, GroupLookup groups,
                                   bool wantMessage) {
  const EventFields f = eventsFieldsOf(event);
  if (!f.type || !f.type->is_string() || !f.eventId || !f.eventId->is_string()) return std::nullopt;
  std::string_view type = sv(f.type->get_string());
  EventBase b = eventsReadBase(f, std::string(sv(f.eventId->get_string())));
  const Json& content = eventsContentOf(f);

  if (type == "m.room.message") {
    if (wantMessage) return eventsRoomMessage(room, content, b, hereActive);
    // Of the messages, only an edit changes the room (its target's text, or the edits waiting).
    const Json* rel = eventsRelation(content);
    if (!b.redacted && eventsRelType(rel, "m.replace")) eventsApplyEdit(room, content, *rel, b, hereActive);
    return std::nullopt;
  }
  if (type == "m.sticker") return wantMessage ? std::optional<Message>(eventsSticker(content, b)) : std::nullopt;
  if (type == "m.reaction") {
    eventsReaction(room, content, b);
    return std::nullopt;
  }
  std::optional<Message> line;
  if (room_events_detail::applyStateEvent(room, type, event, content, b, groups, wantMessage ? &line : nullptr))
    return line;
  if (type == "org.matrix.msc3401.call.member") room_events_detail::applyCallMember(room, event, content, b);
  return std::nullopt;
}

}  // namespace

std::optional<Message> messageFromEvent(Room& room, const Json& event, bool hereActive, GroupLookup groups) {
  return eventsApply(room, event, hereActive, groups, true);
}

void applyEventToRoom(Room& room, const Json& event, GroupLookup groups) {
  eventsApply(room, event, true, groups, false);
}

void applyStrippedState(Room& room, const Json& event, GroupLookup groups) {
  const EventFields f = eventsFieldsOf(event);
  if (!f.type || !f.type->is_string() || !room_events_detail::stateKeyOf(event)) return;
  const bool hasId = f.eventId && f.eventId->is_string();
  EventBase b = eventsReadBase(f, hasId ? std::string(sv(f.eventId->get_string())) : std::string());
  room_events_detail::applyStateEvent(room, sv(f.type->get_string()), event, eventsContentOf(f), b, groups, nullptr);
}

void attachPendingEdits(Room& room, Message& message) {
  auto* waiting = room.pendingEdits.find(message.eventId);
  if (!waiting) return;
  std::vector<PendingEdit> edits = std::move(*waiting);
  room.pendingEdits.erase(message.eventId);
  if (message.redacted || message.edited) return;
  // The latest edit wins: the later server time, then the greater event id.
  const PendingEdit* newest = nullptr;
  for (const auto& e : edits) {
    if (e.sender != message.sender) continue;
    if (!newest || e.ts > newest->ts || (e.ts == newest->ts && e.eventId > newest->eventId)) newest = &e;
  }
  if (newest) eventsReplaceText(message, newest->body, newest->mentions);
}

std::pair<std::string, std::string> parseCallMemberKey(std::string_view key) {
  if (key.starts_with('_')) key.remove_prefix(1);
  size_t sep = std::string_view::npos;
  if (size_t colon = key.find(':'); colon != std::string_view::npos) sep = key.find('_', colon);
  else sep = key.rfind('_');
  if (sep == std::string_view::npos) return {std::string(key), std::string()};
  return {std::string(key.substr(0, sep)), std::string(key.substr(sep + 1))};
}

namespace room_events_detail {

void applyCallMember(Room& room, const Json& event, const Json& content, const EventBase& b) {
  const auto* stateKey = stateKeyOf(event);
  if (!stateKey) return;
  // Named variables, not a structured binding: the lambda below captures them, which clang
  // (the fuzz build) accepts only from version 16.
  const auto key = parseCallMemberKey(sv(*stateKey));
  const std::string& userId = key.first;
  const std::string& deviceId = key.second;
  // Anyone may write state under any key the server lets through; only a user's own
  // membership counts, or one member could put others into (or out of) a call.
  if (userId != b.sender) return;

  std::optional<CallMember> previous;
  for (const auto& c : room.call) {
    if (c.userId == userId && c.deviceId == deviceId) {
      previous = c;
      break;
    }
  }
  std::erase_if(room.call, [&](const CallMember& c) { return c.userId == userId && c.deviceId == deviceId; });

  const auto* memberships = optArray(content, "memberships");
  if (!memberships || memberships->empty()) return;
  const Json& first = (*memberships)[0];
  CallMember m;
  m.userId = userId;
  m.deviceId = deviceId;
  m.joinedTs = intField(first, "created_ts");
  m.startedTs = intField(first, "zentor.started");
  if (!m.startedTs && previous && (!m.joinedTs || m.joinedTs == previous->joinedTs)) m.startedTs = previous->startedTs;
  if (!m.startedTs) m.startedTs = b.ts;
  auto isTrue = [&](std::string_view key) {
    auto v = optBool(first, key);
    return v && *v;
  };
  m.muted = isTrue("zentor.muted");
  m.deafened = isTrue("zentor.deafened");
  m.sharing = isTrue("zentor.sharing");
  room.call.push_back(std::move(m));
}

}  // namespace room_events_detail

bool groupClaimAccepted(const RoomMap& rooms, const GroupClaim& claim) {
  if (claim.groupId == claim.roomId) return false;
  const auto* group = rooms.find(claim.groupId);
  if (!group || !*group) return false;
  const Room& g = **group;
  if (g.structure && g.structure->contains(claim.roomId)) return true;
  return g.canEdit(claim.sender);
}

bool applyGroupClaim(const RoomMap& rooms, const GroupClaim& claim) {
  const auto* room = rooms.find(claim.roomId);
  if (!room || !*room || !groupClaimAccepted(rooms, claim)) return false;
  (*room)->parent = claim.groupId;
  return true;
}

}  // namespace tolvek
