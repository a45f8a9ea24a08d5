#include "core/events/sync_apply.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "base/clock.h"
#include "base/fast_json.h"
#include "base/text.h"
#include "core/model/room.h"
#include "core/model/timeline_reserve.h"
#include "core/events/room_events.h"
#include "core/events/room_events_detail.h"

namespace tolvek {

namespace {

// ---- Shape check -----------------------------------------------------------------------------
// The whole response is checked before anything changes, so that a response that fails leaves
// the rooms as they were and the sync loop can ask for the same batch again.

[[noreturn]] void syncBadShape(std::string_view what) { throw FormatError("sync response: " + std::string(what)); }

// The value under key when it is present and not null; throws when it has another kind than
// wanted (an object, or a list).
template <typename View>
View syncIfAny(View v, std::string_view key, bool list, std::string_view what) {
  const View f = v.field(key);
  if (!f || f.isNull()) return View();
  if (list ? !f.isArray() : !f.isObject()) syncBadShape(what);
  return f;
}

// The event lists whose items must all be objects, in the order the check reaches them. Their
// items are checked together once the walk is done: going from one item to the next waits for the
// tape word that says where the item ends, so a list walked alone waits on memory once per event;
// all lists walked side by side wait for many of those words at once.
template <typename View>
class SyncEventLists {
 public:
  void add(View list, std::string_view section) { lists_.push_back({list, section}); }

  // Throws as the check of the first list (in the order added) that holds an item other than an
  // object would have.
  void throwFirstBad() const {
    using Iterator = decltype(View().items().begin());
    struct Cursor {
      Iterator at, end;
      size_t list;
    };
    std::vector<Cursor> cursors;
    cursors.reserve(lists_.size());
    for (size_t i = 0; i < lists_.size(); ++i) {
      const auto items = lists_[i].list.items();
      cursors.push_back({items.begin(), items.end(), i});
    }
    size_t firstBad = SIZE_MAX;
    while (!cursors.empty()) {
      for (size_t k = 0; k < cursors.size();) {
        Cursor& c = cursors[k];
        const bool done = c.list > firstBad || !(c.at != c.end);
        if (!done && !(*c.at).isObject()) firstBad = c.list;
        if (done || c.list == firstBad) {
          c = cursors.back();
          cursors.pop_back();
        } else {
          ++c.at;
          ++k;
        }
      }
    }
    if (firstBad != SIZE_MAX) syncBadShape(lists_[firstBad].section);
  }

 private:
  struct List {
    View list;
    std::string_view section;
  };
  std::vector<List> lists_;
};

// "<section>.events": a list (when present) whose items are objects when objects are required
// (those are handed to lists).
template <typename View>
void syncCheckEvents(View holder, std::string_view section, SyncEventLists<View>* lists) {
  const View s = syncIfAny(holder, section, false, section);
  if (!s) return;
  const View events = syncIfAny(s, "events", true, section);
  if (lists && events) lists->add(events, section);
}

template <typename View>
void syncCheckReceipts(View ephemeral) {
  for (const View e : ephemeral.optArray("events").items()) {
    if (!e.typeIs("m.receipt")) continue;
    for (const auto [_, receipt] : e.optObject("content").entries()) {
      for (std::string_view key : {"m.read", "m.read.private"}) {
        const View r = receipt.field(key);
        if (r && !r.isNull() && !r.isObject()) syncBadShape("receipt");
      }
    }
  }
}

template <typename View>
void syncCheckWalk(View response, SyncEventLists<View>& lists) {
  syncCheckEvents<View>(response, "account_data", nullptr);
  const View rooms = response.optObject("rooms");
  if (!rooms) return;
  for (const auto [_, room] : rooms.optObject("join").entries()) {
    if (!room.isObject()) syncBadShape("joined room");
    syncCheckEvents(room, "state", &lists);
    syncCheckEvents(room, "timeline", &lists);
    syncCheckEvents<View>(room, "account_data", nullptr);
    const View n = room.optObject("unread_notifications").field("notification_count");
    if (n && !n.isNull() && !n.isNumber()) syncBadShape("notification_count");
    if (const View ephemeral = room.optObject("ephemeral")) syncCheckReceipts(ephemeral);
  }
  for (const auto [_, room] : rooms.optObject("invite").entries()) {
    if (room.isObject()) syncCheckEvents(room, "invite_state", &lists);
  }
}

// Throws the first fault in reading order: a list's items count where the list was reached.
template <typename View>
void syncCheckShape(View response) {
  SyncEventLists<View> lists;
  try {
    syncCheckWalk(response, lists);
  } catch (const FormatError&) {
    lists.throwFirstBad();  // a list reached before the fault may hold one of its own
    throw;
  }
  lists.throwFirstBad();
}

// ---- Applying ----------------------------------------------------------------------------------

// The events of "<section>.events" (none when that is not a list).
template <typename View>
auto syncEvents(View holder, std::string_view section) {
  return holder.field(section).optArray("events").items();
}

Room& syncRoomOf(RoomMap& rooms, std::string_view id) {
  if (auto* r = rooms.find(id); r && *r) return **r;
  return *rooms.put(std::string(id), std::make_shared<Room>(std::string(id)));
}

// Ids are listed as they come; applySync drops repeats once at the end (a room may be both
// joined and invited in one response), not with a search per room.
void syncAddId(std::vector<std::string>& ids, std::string_view id) { ids.emplace_back(id); }

void syncDropRepeatedIds(std::vector<std::string>& ids) {
  std::vector<bool> first(ids.size());
  {
    std::unordered_set<std::string_view> seen;  // views into ids: no id moves while it lives
    for (size_t i = 0; i < ids.size(); ++i) first[i] = seen.insert(ids[i]).second;
  }
  size_t kept = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!first[i]) continue;
    if (kept != i) ids[kept] = std::move(ids[i]);
    ++kept;
  }
  ids.resize(kept);
}

// Moves the reactions and edits that waited for message onto it.
void attachPending(Room& room, Message& message) {
  if (room.pendingEdits.empty() && room.pendingReactions.empty()) return;  // the usual case
  attachPendingEdits(room, message);
  auto* waiting = room.pendingReactions.find(message.eventId);
  if (!waiting) return;
  std::vector<PendingReaction> list = std::move(*waiting);
  room.pendingReactions.erase(message.eventId);
  for (const auto& p : list) message.addReaction(p.key, p.sender, p.eventId);
}

void keepReactions(const Message& old, Message& message) {
  for (const auto& r : old.reactions)
    for (const auto& [sender, eventId] : r.events) message.addReaction(r.key, sender, eventId);
}

// The positions of a room's timeline messages by event id while one sync's timeline events are
// pushed: what Room::findMessage answers, without a search of the timeline per message. Positions
// are checked against the timeline on every lookup, so one whose message was replaced by another
// event's is passed over; every position that holds an id is in the index. A batch of a few events
// (the usual incremental sync) searches instead: indexing a long timeline costs more than that.
class SyncTimelineIndex {
 public:
  // Room for the timeline as it is and more messages to come.
  SyncTimelineIndex(const std::vector<Message>& timeline, size_t more)
      : timeline_(timeline), indexed_(more >= kIndexedBatch) {
    if (!indexed_) return;
    size_t capacity = 16;
    while (capacity < (timeline.size() + more) * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
    for (size_t i = 0; i < timeline.size(); ++i) add(i, textHash(timeline[i].eventId));
  }

  // The first message with this id (whose textHash is hash), as Room::findMessage finds it.
  Message* find(std::vector<Message>& timeline, std::string_view eventId, size_t hash) const {
    if (!indexed_) {
      for (auto& m : timeline)
        if (m.eventId == eventId) return &m;
      return nullptr;
    }
    const uint32_t tag = tagOf(hash);
    size_t first = SIZE_MAX;
    for (size_t s = hash & mask();; s = (s + 1) & mask()) {
      const Slot slot = slots_[s];
      if (slot.position == 0) break;
      const size_t i = slot.position - 1;
      if (slot.tag == tag && i < first && timeline[i].eventId == eventId) first = i;
    }
    return first == SIZE_MAX ? nullptr : &timeline[first];
  }
  // The hash find and add take for an id (none needed while searching).
  size_t hashOf(std::string_view eventId) const { return indexed_ ? textHash(eventId) : 0; }
  // Indexes the message now at position i, whose id's textHash is hash.
  void add(size_t i, size_t hash) {
    if (!indexed_) return;
    if ((count_ + 1) * 2 > slots_.size()) grow();
    place(hash, i);
  }

 private:
  struct Slot {
    uint32_t position = 0;  // plus one; 0 while free
    uint32_t tag = 0;       // the top half of the id's hash
  };
  static uint32_t tagOf(size_t hash) { return static_cast<uint32_t>(static_cast<uint64_t>(hash) >> 32); }
  size_t mask() const { return slots_.size() - 1; }
  void place(size_t hash, size_t i) {
    size_t s = hash & mask();
    while (slots_[s].position != 0) s = (s + 1) & mask();
    slots_[s] = Slot{static_cast<uint32_t>(i + 1), tagOf(hash)};
    ++count_;
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    count_ = 0;
    for (const Slot& slot : old)
      if (slot.position != 0) place(textHash(timeline_[slot.position - 1].eventId), slot.position - 1);
  }

  // Batches from this size on are indexed.
  static constexpr size_t kIndexedBatch = 8;

  const std::vector<Message>& timeline_;
  const bool indexed_;
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

// Takes the message by reference: a sync moves tens of thousands of them, each move costs.
void pushMessage(Room& room, Message&& message, SyncTimelineIndex& ids) {
  attachPending(room, message);
  // My echo, still sending or failed (a copy that reached the server after all), or an earlier
  // copy of the same event.
  const size_t hash = ids.hashOf(message.eventId);
  Message* found = message.txnId ? room.findEcho(*message.txnId) : nullptr;
  if (!found) found = ids.find(room.timeline, message.eventId, hash);
  if (found) {
    keepReactions(*found, message);
    message.pending = false;
    *found = std::move(message);
    ids.add(static_cast<size_t>(found - room.timeline.data()), hash);
    return;
  }
  room.lastActivity = std::max(room.lastActivity, message.ts);
  if (std::find(room.typing.begin(), room.typing.end(), message.sender) != room.typing.end()) {
    std::vector<std::string> rest;
    for (const auto& id : room.typing)
      if (id != message.sender) rest.push_back(id);
    room.setTyping(std::move(rest), room.typingAt);
  }
  room.timeline.push_back(std::move(message));
  ids.add(room.timeline.size() - 1, hash);
}

template <typename View>
void applyRedaction(Room& room, View event) {
  auto redacts = event.optString("redacts");
  if (!redacts) redacts = event.field("content").optString("redacts");
  if (!redacts) return;
  if (Message* m = room.findMessage(*redacts)) {
    m->redacted = true;
    m->redactedBy = event.optString("sender");
    m->body.clear();
    m->media.reset();
    m->kind = MsgKind::text;
    m->reactions.clear();
    return;
  }
  for (auto& m : room.timeline) {
    for (const auto& r : m.reactions) {
      for (const auto& [sender, eventId] : r.events) {
        if (eventId == *redacts) {
          std::string key = r.key, who = sender;
          m.removeReaction(key, who);
          return;
        }
      }
    }
  }
  std::vector<std::string> emptied;
  for (auto& [target, list] : room.pendingReactions) {
    std::erase_if(list, [&](const PendingReaction& p) { return p.eventId == *redacts; });
    if (list.empty()) emptied.push_back(target);
  }
  for (const auto& target : emptied) room.pendingReactions.erase(target);
  // A deleted edit that still waits for its message never applies.
  emptied.clear();
  for (auto& [target, list] : room.pendingEdits) {
    std::erase_if(list, [&](const PendingEdit& p) { return p.eventId == *redacts; });
    if (list.empty()) emptied.push_back(target);
  }
  for (const auto& target : emptied) room.pendingEdits.erase(target);
}

template <typename View>
void applyEphemeral(Room& room, View events, const std::string& me) {
  for (const View e : events.items()) {
    auto type = e.optStringView("type");
    if (!type) continue;
    const View content = e.field("content");
    if (*type == "m.typing") {
      std::vector<std::string> ids;
      for (auto& id : content.stringList("user_ids"))
        if (id != me) ids.push_back(std::move(id));
      room.setTyping(std::move(ids), nowMs());
    } else if (*type == "m.receipt") {
      for (const auto entry : content.entries()) {
        // Named, not bound: the lambda captures it, which clang (the fuzz build) accepts only
        // from version 16.
        const View receipt = entry.second;
        auto mine = [&](std::string_view key) { return receipt.optObject(key).contains(me); };
        if (mine("m.read") || mine("m.read.private")) room.readMarker = std::string(entry.first);
      }
    }
  }
}

template <typename View>
void syncJoined(RoomMap& rooms, std::string_view id, View data, const std::string& me,
                const std::set<std::string>& directIds, bool hereActive, Applied& applied,
                std::vector<GroupClaim>& claims, const std::set<std::string, std::less<>>& removing) {
  Room& room = syncRoomOf(rooms, id);
  if (room.membership != Membership::join) {
    room.membership = Membership::join;
    room.inviter.reset();
    applied.changed = true;
  }
  GroupLookup groups{&rooms, &claims};

  const View timeline = data.field("timeline");
  auto limited = timeline.optBool("limited");
  std::optional<std::string> prevBatch = timeline.optString("prev_batch");
  if (limited && *limited) {
    // The new events do not continue the old ones: server copies go, but my own unsent or
    // failed messages stay, or the text I typed would vanish without a word.
    std::erase_if(room.timeline, [](const Message& m) { return !m.pending && !m.failed; });
    room.prevBatch = std::move(prevBatch);
    room.hasMore = room.prevBatch.has_value();
  } else if (room.timeline.empty() && !room.prevBatch && room.hasMore) {
    room.prevBatch = std::move(prevBatch);
  }

  const auto state = syncEvents(data, "state");
  if (room.members.empty()) {
    // The state before the window is mostly members: room for them at once, not in doublings.
    size_t members = 0;
    for (const View e : state) members += e.typeIs("m.room.member");
    room.members.reserve(members);
  }
  for (const View e : state) room_events_detail::eventToRoom(room, e, groups);

  const View timelineEvents = timeline.optArray("events");
  const size_t count = timelineEvents.size();
  if (count) reserveTimeline(room.timeline, count);
  SyncTimelineIndex ids(room.timeline, count);
  for (const View e : timelineEvents.items()) {
    auto type = e.optStringView("type");
    if (type == "m.room.redaction") {
      applyRedaction(room, e);
      continue;
    }
    if (type == "m.reaction" && !removing.empty()) {
      if (auto eventId = e.optStringView("event_id"); eventId && removing.contains(*eventId)) continue;
    }
    if (type == "m.room.create") {
      room.hasMore = false;
      room.prevBatch.reset();
    }
    if (auto m = room_events_detail::eventMessage(room, e, hereActive, groups)) pushMessage(room, std::move(*m), ids);
  }

  applyEphemeral(room, data.field("ephemeral").optArray("events"), me);

  for (const View e : syncEvents(data, "account_data")) {
    if (!e.typeIs("m.fully_read")) continue;
    if (auto marker = e.field("content").optString("event_id")) room.readMarker = std::move(marker);
  }

  if (const View n = data.field("unread_notifications").field("notification_count"); n.isNumber()) {
    // A real is cut towards zero; a count beyond what an integer holds reads as none.
    int64_t unread = n.asTruncatedInt().value_or(0);
    if (unread != room.unread) {
      room.unread = unread;
      applied.changed = true;
    }
  }

  if (directIds.contains(room.id)) room.isDirect = true;
  syncAddId(applied.roomIds, id);
  applied.changed = true;
}

template <typename View>
void syncInvited(RoomMap& rooms, std::string_view id, View data, const std::string& me, Applied& applied,
                 std::vector<GroupClaim>& claims) {
  Room& room = syncRoomOf(rooms, id);
  room.membership = Membership::invite;
  GroupLookup groups{&rooms, &claims};
  for (const View e : syncEvents(data, "invite_state")) {
    if (e.typeIs("m.room.member") && e.optStringView("state_key") == me) {
      room.inviter = e.optString("sender");
      int64_t at = e.optInt("origin_server_ts").value_or(0);
      room.lastActivity = std::max(room.lastActivity, at);
    }
    // Invite state is stripped: no event ids, which messageFromEvent requires, and no lines.
    room_events_detail::strippedStateToRoom(room, e, groups);
  }
  // Nothing in stripped state carries a time: an invitation nothing dates counts from its arrival.
  if (room.lastActivity == 0) room.lastActivity = nowMs();
  syncAddId(applied.roomIds, id);
  applied.changed = true;
}

// Before an old membership event is read, the target's membership is put back to what it was
// before that event (the event's prev_content), so that the line describes that change and not
// the difference to today's state. The members are restored after the page anyway.
void historyRewindMember(Room& room, const Json& event) {
  auto target = optString(event, "state_key");
  if (!target) return;
  std::optional<std::string> before;
  if (const Json* u = field(event, "unsigned")) {
    if (const Json* prev = field(*u, "prev_content")) before = optString(*prev, "membership");
  }
  if (!before) {
    room.members.erase(*target);
    return;
  }
  Membership m = membershipFromString(*before);
  if (Member* member = room.member(*target)) member->membership = m;
  else room.members.put(*target, Member(m, *target));
}

// The room state that an old page must leave as it is.
struct HistoryKept {
  InsertionMap<Member> members;
  std::optional<std::string> name, topic, avatar, parent, creator, roomType, channelKind;
  std::optional<GroupStructure> structure;
  std::optional<EmotePack> emotes;
  std::optional<GroupBrand> brand;
  std::vector<std::string> pinned;
  std::vector<CallMember> call;
  bool isDirect = false, isPublic = false;
  std::optional<int64_t> voiceLimit;
  InsertionMap<int64_t> powerUsers;
  int64_t powerDefault = 0, kickLevel = 0, inviteLevel = 0, stateLevel = 0, roomMentionLevel = 0;

  [[gnu::noinline]] explicit HistoryKept(const Room& r)
      : members(r.members), name(r.name), topic(r.topic), avatar(r.avatar), parent(r.parent),
        creator(r.creator), roomType(r.roomType), channelKind(r.channelKind), structure(r.structure),
        emotes(r.emotes), brand(r.brand), pinned(r.pinned), call(r.call), isDirect(r.isDirect),
        isPublic(r.isPublic), voiceLimit(r.voiceLimit), powerUsers(r.powerUsers), powerDefault(r.powerDefault),
        kickLevel(r.kickLevel), inviteLevel(r.inviteLevel), stateLevel(r.stateLevel),
        roomMentionLevel(r.roomMentionLevel) {}

  [[gnu::noinline]] void restore(Room& r) {
    r.members = std::move(members);
    r.name = std::move(name);
    r.topic = std::move(topic);
    r.avatar = std::move(avatar);
    r.parent = std::move(parent);
    r.structure = std::move(structure);
    r.emotes = std::move(emotes);
    r.brand = std::move(brand);
    r.pinned = std::move(pinned);
    r.call = std::move(call);
    r.isDirect = isDirect;
    r.isPublic = isPublic;
    r.voiceLimit = voiceLimit;
    r.powerUsers = std::move(powerUsers);
    r.powerDefault = powerDefault;
    r.kickLevel = kickLevel;
    r.inviteLevel = inviteLevel;
    r.stateLevel = stateLevel;
    r.roomMentionLevel = roomMentionLevel;
    // The creation facts never change; an old page may only fill them in while unknown.
    if (creator) r.creator = std::move(creator);
    if (roomType) r.roomType = std::move(roomType);
    if (channelKind) r.channelKind = std::move(channelKind);
  }
};

// A page that reaches the room's creation: the name given while the room was set up (before
// anything but membership and room lines) shows no rename line, as it does live.
void historyDropSetUpName(std::vector<Message>& oldestFirst) {
  for (auto it = oldestFirst.begin(); it != oldestFirst.end(); ++it) {
    if (it->kind != MsgKind::member && it->kind != MsgKind::roomChange) return;
    if (it->system == SystemEvent::roomNameRemoved) return;
    if (it->system == SystemEvent::roomRenamed) {
      oldestFirst.erase(it);
      return;
    }
  }
}

}  // namespace

namespace {

template <typename View>
Applied syncApply(RoomMap& rooms, View response, const std::string& me, std::set<std::string>& directIds,
                  bool hereActive, const std::set<std::string, std::less<>>& removing) {
  syncCheckShape(response);
  Applied applied;

  for (const View e : syncEvents(response, "account_data")) {
    if (!e.typeIs("m.direct")) continue;
    const View content = e.optObject("content");
    if (!content) continue;
    directIds.clear();
    for (const auto [_, list] : content.entries()) {
      for (const View roomId : list.items())
        if (auto s = roomId.asString()) directIds.insert(std::move(*s));
    }
    applied.changed = true;
  }

  std::vector<GroupClaim> claims;
  if (const View sections = response.optObject("rooms")) {
    for (const auto [id, data] : sections.optObject("join").entries())
      syncJoined(rooms, id, data, me, directIds, hereActive, applied, claims, removing);
    for (const auto [id, data] : sections.optObject("invite").entries())
      syncInvited(rooms, id, data, me, applied, claims);
    std::unordered_set<std::string_view> left;
    for (const auto [id, _] : sections.optObject("leave").entries()) {
      if (rooms.contains(id) && left.insert(id).second) applied.leftIds.emplace_back(id);
    }
    if (!left.empty()) {
      rooms.eraseIf([&](const std::string& id) { return left.contains(id); });
      applied.changed = true;
    }
  }
  syncDropRepeatedIds(applied.roomIds);
  // Group claims are checked once every room of the response is in, in the order they came.
  for (const auto& claim : claims) applyGroupClaim(rooms, claim);
  return applied;
}

}  // namespace

Applied applySync(RoomMap& rooms, const Json& response, const std::string& me, std::set<std::string>& directIds,
                  bool hereActive, const std::set<std::string, std::less<>>& removing) {
  return syncApply(rooms, JsonView(response), me, directIds, hereActive, removing);
}

Applied applySync(RoomMap& rooms, const FastJsonDocument& response, const std::string& me,
                  std::set<std::string>& directIds, bool hereActive,
                  const std::set<std::string, std::less<>>& removing) {
  return response.visit(
      [&](auto root) { return syncApply(rooms, root, me, directIds, hereActive, removing); });
}

int applyHistory(Room& room, const Json& response) {
  const Json* chunkValue = field(response, "chunk");
  if (chunkValue && !chunkValue->is_null() && !chunkValue->is_array())
    throw FormatError("history page: chunk is not a list");
  static const JsonArray noEvents;
  const JsonArray& chunk = chunkValue && chunkValue->is_array() ? chunkValue->get_array() : noEvents;

  std::set<std::string, std::less<>> known;
  for (const auto& m : room.timeline) known.insert(m.eventId);

  // Older state events must not overwrite the room's current state.
  HistoryKept kept(room);

  std::vector<Message> added;
  bool reachedStart = false;
  for (const auto& e : chunk) {
    auto type = optString(e, "type");
    if (type == "m.room.redaction") continue;
    if (type == "m.room.create") reachedStart = true;
    if (type == "m.room.member") historyRewindMember(room, e);
    auto m = messageFromEvent(room, e);
    if (!m || known.contains(m->eventId)) continue;
    known.insert(m->eventId);
    attachPending(room, *m);
    added.push_back(std::move(*m));
  }

  kept.restore(room);

  for (auto& m : added) attachPending(room, m);
  std::reverse(added.begin(), added.end());
  if (reachedStart) historyDropSetUpName(added);
  int count = static_cast<int>(added.size());
  added.insert(added.end(), std::make_move_iterator(room.timeline.begin()), std::make_move_iterator(room.timeline.end()));
  room.timeline = std::move(added);

  room.prevBatch = reachedStart ? std::nullopt : optString(response, "end");
  room.hasMore = room.prevBatch.has_value();
  return count;
}

int applyCallState(Room& room, const JsonArray& stateEvents) {
  room.call.clear();
  for (const auto& e : stateEvents) {
    if (!e.is_object() || !eventTypeIs(e, "org.matrix.msc3401.call.member")) continue;
    messageFromEvent(room, e);
  }
  return static_cast<int>(room.call.size());
}

}  // namespace tolvek
