#include "core/events/room_events.h"

#include <algorithm>
#include <cmath>

#include "base/fast_json.h"
#include "core/model/room.h"
#include "core/events/room_events_detail.h"

namespace tolvek {

using room_events_detail::EventBase;

namespace {

// mentions is a content's "m.mentions" value.
template <typename View>
Mentions eventsMentionsIn(View mentions, bool hereActive) {
  Mentions m = Mentions::fromMentionsView(mentions);
  if (m.here && !hereActive) m.here = false;
  return m;
}

template <typename View>
Mentions eventsMentionsOf(View content, bool hereActive) {
  return eventsMentionsIn(content.field("m.mentions"), hereActive);
}

template <typename View>
bool eventsRelType(View relation, std::string_view type) {
  auto t = relation.optStringView("rel_type");
  return t && *t == type;
}

// The top-level fields of an event that every kind reads, found in one pass over its entries
// (a sync applies tens of thousands of events; a lookup per field searches the entries again).
template <typename View>
struct EventFields {
  View type, eventId, sender, stateKey, ts, unsignedData, content;
};

template <typename View>
EventFields<View> eventsFieldsOf(View event) {
  EventFields<View> f;
  for (const auto [key, value] : event.entries()) {
    switch (key.size()) {
      case 4:
        if (jsonKeyIs(key, "type")) f.type = value;
        break;
      case 6:
        if (jsonKeyIs(key, "sender")) f.sender = value;
        break;
      case 7:
        if (jsonKeyIs(key, "content")) f.content = value;
        break;
      case 8:
        if (jsonKeyIs(key, "event_id")) f.eventId = value;
        else if (jsonKeyIs(key, "unsigned")) f.unsignedData = value;
        break;
      case 9:
        if (jsonKeyIs(key, "state_key")) f.stateKey = value;
        break;
      case 16:
        if (jsonKeyIs(key, "origin_server_ts")) f.ts = value;
        break;
      default:
        break;
    }
  }
  return f;
}

template <typename View>
EventBase<View> eventsReadBase(const EventFields<View>& f, std::string_view eventId) {
  EventBase<View> b;
  b.eventId = eventId;
  if (auto sender = f.sender.stringView()) b.sender = *sender;
  b.stateKey = f.stateKey.stringView();
  // A timestamp that is not a number reads as absent: one odd event must not cost the message.
  b.ts = f.ts.asTruncatedInt().value_or(0);
  if (const View u = f.unsignedData; u.isObject()) {
    b.unsignedData = u;
    View because;
    for (const auto [key, value] : u.entries()) {
      if (jsonKeyIs(key, "transaction_id")) b.txnId = value.stringView();
      else if (jsonKeyIs(key, "redacted_because")) because = value;
      else if (jsonKeyIs(key, "m.relations")) b.relations = value;
    }
    if (because) {
      b.redacted = true;
      b.redactedBy = because.optStringView("sender");
    }
  }
  return b;
}

// The content when it is an object; else an absent view, which reads as an empty object.
template <typename View>
View eventsContentOf(const EventFields<View>& f) {
  return f.content.isObject() ? f.content : View();
}

// Thread values of a message event; rel is its content's relation.
template <typename View>
void eventsReadThread(const EventBase<View>& b, View rel, MessageInit& init) {
  if (eventsRelType(rel, "m.thread")) {
    init.threadRoot = rel.optString("event_id");
    if (init.threadRoot) {
      auto fb = rel.optBool("is_falling_back");
      init.threadFallback = fb && *fb;
    }
  }
  if (b.relations.isObject()) init.thread = ThreadSummary::fromUnsignedView(b.unsignedData);
}

// Made in place in the optional that is handed on to the timeline (every move of a message costs).
template <typename View>
std::optional<Message> eventsMake(const EventBase<View>& b, std::string body, MsgKind kind, MessageInit&& init) {
  init.redacted = b.redacted;
  init.redactedBy = room_events_detail::ownedString(b.redactedBy);
  return std::optional<Message>(std::in_place, std::move(body), std::string(b.eventId), kind, std::string(b.sender),
                                b.ts, room_events_detail::ownedString(b.txnId), std::move(init));
}

// The new text and mentions of an edit's content ("m.new_content"); none without a text.
template <typename View>
std::optional<std::pair<std::string, Mentions>> eventsEditText(View content, bool hereActive) {
  const View newContent = content.optObject("m.new_content");
  if (!newContent) return std::nullopt;
  auto text = newContent.optString("body");
  if (!text) return std::nullopt;
  return std::pair{std::move(*text), eventsMentionsOf(newContent, hereActive)};
}

void eventsReplaceText(Message& m, std::string body, Mentions mentions) {
  m.body = std::move(body);
  m.edited = true;
  m.mentions = std::move(mentions);
}

// An edit: changes the target's text when the target is loaded and has the same sender. A target
// that is not loaded yet may still come (older history arrives newest first, so its edits come
// before it): the edit waits for it.
template <typename View>
void eventsApplyEdit(Room& room, View content, View relation, const EventBase<View>& b, bool hereActive) {
  auto target = relation.optString("event_id");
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
  list.push_back(
      PendingEdit{std::string(b.eventId), std::string(b.sender), b.ts, std::move(edit->first), std::move(edit->second)});
}

// The latest edit that the server bundled with a message ("unsigned" "m.relations" "m.replace"),
// when it is by the message's sender. Servers that follow the current protocol bundle the edit
// event whole; older ones bundled only its id, time and sender and served the new content in the
// original's place, so then only the mark is set.
template <typename View>
void eventsBundledEdit(const EventBase<View>& b, Message& m, bool hereActive) {
  const View edit = b.relations.field("m.replace");
  if (!edit.isObject() || edit.optStringView("sender") != m.sender) return;
  const View content = edit.field("content");
  if (!content) {
    m.edited = true;
  } else if (auto text = eventsEditText(content, hereActive)) {
    eventsReplaceText(m, std::move(text->first), std::move(text->second));
  }
}

// The fields of a message's content that its line reads, found in one pass over its entries.
template <typename View>
struct MessageFields {
  View body, msgtype, url, info, fileName, relation, mentions, voice, expiresAt;
};

template <typename View>
MessageFields<View> eventsMessageFieldsOf(View content) {
  MessageFields<View> f;
  for (const auto [key, value] : content.entries()) {
    switch (key.size()) {
      case 3:
        if (jsonKeyIs(key, "url")) f.url = value;
        break;
      case 4:
        if (jsonKeyIs(key, "body")) f.body = value;
        else if (jsonKeyIs(key, "info")) f.info = value;
        break;
      case 7:
        if (jsonKeyIs(key, "msgtype")) f.msgtype = value;
        break;
      case 8:
        if (jsonKeyIs(key, "filename")) f.fileName = value;
        break;
      case 10:
        if (jsonKeyIs(key, "m.mentions")) f.mentions = value;
        break;
      case 12:
        if (jsonKeyIs(key, "m.relates_to")) f.relation = value;
        break;
      case 17:
        if (jsonKeyIs(key, "zentor.expires_at")) f.expiresAt = value;
        break;
      case 24:
        if (jsonKeyIs(key, "org.matrix.msc3245.voice")) f.voice = value;
        break;
      default:
        break;
    }
  }
  return f;
}

template <typename View>
View eventsIfObject(View v) {
  return v.isObject() ? v : View();
}

// A message event that is not deleted and no edit: its line.
template <typename View>
std::optional<Message> eventsTextMessage(Room& room, const MessageFields<View>& f, View rel, const EventBase<View>& b,
                                         bool hereActive) {
  MessageInit init;
  std::string_view bodyText = f.body.stringView().value_or("");
  if (auto replied = rel.field("m.in_reply_to").optString("event_id")) {
    // Other clients quote the replied message above a blank line; the quote is ours to draw.
    if (bodyText.starts_with("> ")) {
      if (auto cut = bodyText.find("\n\n"); cut != std::string_view::npos) bodyText.remove_prefix(cut + 2);
    }
    ReplyRef ref{std::move(*replied), "", ""};
    if (const Message* m = room.findMessage(ref.eventId)) {
      ref.sender = m->sender;
      ref.body = m->body;
    }
    init.replyTo = std::move(ref);
  }

  std::string body(bodyText);
  const std::string_view msgtype = f.msgtype.stringView().value_or("m.text");
  if (auto url = f.url.stringView()) {
    const View info = eventsIfObject(f.info);
    MediaRef media;
    media.url = *url;
    media.mimeType = info.optString("mimetype");
    media.size = info.optTruncatedInt("size");
    media.width = info.optTruncatedInt("w");
    media.height = info.optTruncatedInt("h");
    media.duration = info.optTruncatedInt("duration");
    media.fileName = f.fileName.asString();
    if (!media.fileName) media.fileName = body;
    media.voice = f.voice.isObject();
    media.expiresAt = f.expiresAt.asTruncatedInt();
    init.media = std::move(media);
  }
  MsgKind kind = MsgKind::text;
  bool hasMedia = init.media.has_value();
  if (jsonKeyIs(msgtype, "m.notice")) kind = MsgKind::notice;
  else if (jsonKeyIs(msgtype, "m.emote")) kind = MsgKind::emote;
  else if (jsonKeyIs(msgtype, "m.image") && hasMedia) kind = MsgKind::image;
  else if (jsonKeyIs(msgtype, "m.file") && hasMedia) kind = MsgKind::file;
  else if (jsonKeyIs(msgtype, "m.audio") && hasMedia) kind = MsgKind::audio;
  else if (jsonKeyIs(msgtype, "m.video") && hasMedia) kind = MsgKind::video;

  eventsReadThread(b, rel, init);
  init.mentions = eventsMentionsIn(f.mentions, hereActive);
  std::optional<Message> message = eventsMake(b, std::move(body), kind, std::move(init));
  eventsBundledEdit(b, *message, hereActive);
  return message;  // the only return: the optional is the caller's
}

template <typename View>
std::optional<Message> eventsRoomMessage(Room& room, View content, const EventBase<View>& b, bool hereActive) {
  const MessageFields<View> f = eventsMessageFieldsOf(content);
  const View rel = eventsIfObject(f.relation);
  if (b.redacted) {
    // A deleted edit is still an edit: it never shows as a line of its own.
    if (eventsRelType(rel, "m.replace")) return std::nullopt;
    MessageInit init;
    eventsReadThread(b, rel, init);
    return eventsMake(b, std::string(), MsgKind::text, std::move(init));
  }
  if (eventsRelType(rel, "m.replace")) {
    eventsApplyEdit(room, content, rel, b, hereActive);
    return std::nullopt;
  }
  return eventsTextMessage(room, f, rel, b, hereActive);
}

template <typename View>
std::optional<Message> eventsSticker(View content, const EventBase<View>& b) {
  MessageInit init;
  if (auto url = content.optString("url")) {
    MediaRef media;
    media.url = std::move(*url);
    init.media = std::move(media);
  }
  eventsReadThread(b, content.optObject("m.relates_to"), init);
  return eventsMake(b, content.optString("body").value_or(""), MsgKind::image, std::move(init));
}

template <typename View>
void eventsReaction(Room& room, View content, const EventBase<View>& b) {
  if (b.redacted) return;
  const View rel = content.optObject("m.relates_to");
  if (!eventsRelType(rel, "m.annotation")) return;
  auto target = rel.optString("event_id");
  auto key = rel.optString("key");
  if (!target || !key || key->empty()) return;
  const std::string sender(b.sender), eventId(b.eventId);
  if (Message* m = room.findMessage(*target)) {
    m->addReaction(*key, sender, eventId);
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
  list.push_back(PendingReaction{eventId, *key, sender});
}

// messageFromEvent, or only its changes to the room when the message is not wanted (then nothing
// is made that only the message would hold).
template <typename View>
std::optional<Message> eventsApply(Room& room, View event, bool hereActive, GroupLookup groups, bool wantMessage) {
  const EventFields<View> f = eventsFieldsOf(event);
  const auto type = f.type.stringView();
  const auto eventId = f.eventId.stringView();
  if (!type || !eventId) return std::nullopt;
  const EventBase<View> b = eventsReadBase(f, *eventId);
  const View content = eventsContentOf(f);

  if (jsonKeyIs(*type, "m.room.message")) {
    if (wantMessage) return eventsRoomMessage(room, content, b, hereActive);
    // Of the messages, only an edit changes the room (its target's text, or the edits waiting).
    const View rel = content.optObject("m.relates_to");
    if (!b.redacted && eventsRelType(rel, "m.replace")) eventsApplyEdit(room, content, rel, b, hereActive);
    return std::nullopt;
  }
  if (jsonKeyIs(*type, "m.sticker")) return wantMessage ? eventsSticker(content, b) : std::nullopt;
  if (jsonKeyIs(*type, "m.reaction")) {
    eventsReaction(room, content, b);
    return std::nullopt;
  }
  std::optional<Message> line;
  if (room_events_detail::applyStateEvent(room, *type, content, b, groups, wantMessage ? &line : nullptr)) return line;
  if (jsonKeyIs(*type, "org.matrix.msc3401.call.member")) room_events_detail::applyCallMember(room, content, b);
  return std::nullopt;
}

}  // namespace

namespace room_events_detail {

template <typename View>
std::optional<Message> eventMessage(Room& room, View event, bool hereActive, GroupLookup groups) {
  return eventsApply(room, event, hereActive, groups, true);
}

template <typename View>
void eventToRoom(Room& room, View event, GroupLookup groups) {
  eventsApply(room, event, true, groups, false);
}

template <typename View>
void strippedStateToRoom(Room& room, View event, GroupLookup groups) {
  const EventFields<View> f = eventsFieldsOf(event);
  const auto type = f.type.stringView();
  if (!type || !f.stateKey.isString()) return;
  const EventBase<View> b = eventsReadBase(f, f.eventId.stringView().value_or(""));
  applyStateEvent(room, *type, eventsContentOf(f), b, groups, nullptr);
}

template std::optional<Message> eventMessage(Room&, JsonView, bool, GroupLookup);
template std::optional<Message> eventMessage(Room&, FastJsonView, bool, GroupLookup);
template void eventToRoom(Room&, JsonView, GroupLookup);
template void eventToRoom(Room&, FastJsonView, GroupLookup);
template void strippedStateToRoom(Room&, JsonView, GroupLookup);
template void strippedStateToRoom(Room&, FastJsonView, GroupLookup);

}  // namespace room_events_detail

std::optional<Message> messageFromEvent(Room& room, const Json& event, bool hereActive, GroupLookup groups) {
  return room_events_detail::eventMessage(room, JsonView(event), hereActive, groups);
}

void applyEventToRoom(Room& room, const Json& event, GroupLookup groups) {
  room_events_detail::eventToRoom(room, JsonView(event), groups);
}

void applyStrippedState(Room& room, const Json& event, GroupLookup groups) {
  room_events_detail::strippedStateToRoom(room, JsonView(event), groups);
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

template <typename View>
void applyCallMember(Room& room, View content, const EventBase<View>& b) {
  const auto stateKey = b.stateKey;
  if (!stateKey) return;
  // Named variables, not a structured binding: the lambda below captures them, which clang
  // (the fuzz build) accepts only from version 16.
  const auto key = parseCallMemberKey(*stateKey);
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

  const View first = content.optArray("memberships").front();
  if (!first) return;
  CallMember m;
  m.userId = userId;
  m.deviceId = deviceId;
  m.joinedTs = first.optTruncatedInt("created_ts");
  m.startedTs = first.optTruncatedInt("zentor.started");
  if (!m.startedTs && previous && (!m.joinedTs || m.joinedTs == previous->joinedTs)) m.startedTs = previous->startedTs;
  if (!m.startedTs) m.startedTs = b.ts;
  auto isTrue = [&](std::string_view key) {
    auto v = first.optBool(key);
    return v && *v;
  };
  m.muted = isTrue("zentor.muted");
  m.deafened = isTrue("zentor.deafened");
  m.sharing = isTrue("zentor.sharing");
  room.call.push_back(std::move(m));
}

template void applyCallMember(Room&, JsonView, const EventBase<JsonView>&);
template void applyCallMember(Room&, FastJsonView, const EventBase<FastJsonView>&);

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
