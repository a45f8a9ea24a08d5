// Room-state events of messageFromEvent: members, names, pins, power levels, channel tree,
// brand and the rest, and the system lines some of them show.
#include <algorithm>

#include "core/model/room.h"
#include "core/events/room_events_detail.h"

namespace tolvek {
namespace room_events_detail {

namespace {

Message stateLine(const EventBase& b, MsgKind kind, SystemEvent event, std::vector<std::string> args) {
  MessageInit init;
  init.redacted = b.redacted;
  init.system = event;
  init.systemArgs = std::move(args);
  return Message(std::string(), b.eventId, kind, b.sender, b.ts, b.txnId, std::move(init));
}

bool stateKeyIs(const Json& event, std::string_view expected) {
  const auto* k = stateKeyOf(event);
  return k && sv(*k) == expected;
}

struct MemberChange {
  SystemEvent event;
  std::vector<std::string> args;
};

std::optional<MemberChange> memberChange(const std::string& sender, const std::string& target,
                                         Membership next, std::optional<Membership> previous) {
  switch (next) {
    case Membership::ban:
      return MemberChange{SystemEvent::banned, {sender, target}};
    case Membership::join:
      if (previous == Membership::join) return std::nullopt;  // a profile change
      return MemberChange{SystemEvent::joined, {target}};
    case Membership::invite:
      return MemberChange{SystemEvent::invited, {sender, target}};
    case Membership::leave:
      break;
  }
  if (previous == Membership::ban) return MemberChange{SystemEvent::unbanned, {sender, target}};
  if (sender != target) return MemberChange{SystemEvent::removed, {sender, target}};
  if (previous == Membership::invite) return MemberChange{SystemEvent::declinedInvite, {target}};
  return MemberChange{SystemEvent::left, {target}};
}

// m is the member as known (none when new).
void applyMember(Room& room, Member* m, std::string userId, Membership membership, const Json& content) {
  if (!m) {
    Member added(membership, userId);
    m = &room.members.put(std::move(userId), std::move(added));
  }
  m->membership = membership;
  // The content's fields found in one pass over its entries: a sync reads thousands of members.
  const Json *displayName = nullptr, *avatar = nullptr, *username = nullptr, *bot = nullptr, *badges = nullptr,
             *plus = nullptr, *direct = nullptr;
  if (const auto* fields = content.if_object()) {
    for (const auto& entry : *fields) {
      const std::string_view key = sv(entry.key());
      const Json* value = &entry.value();
      if (key == "displayname") displayName = value;
      else if (key == "avatar_url") avatar = value;
      else if (key == "zentor.username") username = value;
      else if (key == "zentor.bot") bot = value;
      else if (key == "zentor.badges") badges = value;
      else if (key == "zentor.plus") plus = value;
      else if (key == "is_direct") direct = value;
    }
  }
  auto isTrue = [](const Json* v) { return v && v->is_bool() && v->get_bool(); };
  if (displayName && displayName->is_string()) m->displayName = sv(displayName->get_string());
  if (avatar && avatar->is_string()) m->avatar = sv(avatar->get_string());
  if (username && username->is_string()) {
    m->username = sv(username->get_string());
    m->isBot = isTrue(bot);
  }
  if (badges && badges->is_array()) m->badges = stringsOf(badges->get_array());
  if (plus) m->isPlus = isTrue(plus);
  if (isTrue(direct)) room.isDirect = true;
  m->learn();
}

std::optional<Message> stateMember(Room& room, const Json& event, const Json& content, const EventBase& b,
                                   bool wantLine) {
  const auto* key = stateKeyOf(event);
  if (!key) return std::nullopt;
  std::string target(sv(*key));
  Member* known = room.member(target);
  std::optional<Membership> previous;
  if (known) previous = known->membership;
  Membership next = membershipFromString(optStringView(content, "membership").value_or(""));
  auto change = wantLine ? memberChange(b.sender, target, next, previous) : std::nullopt;
  applyMember(room, known, std::move(target), next, content);
  if (!change) return std::nullopt;
  return stateLine(b, MsgKind::member, change->event, std::move(change->args));
}

// True while the room is being set up: nothing but membership and room lines so far.
bool stateOnlySetUp(const Room& room) {
  return std::all_of(room.timeline.begin(), room.timeline.end(), [](const Message& m) {
    return m.kind == MsgKind::member || m.kind == MsgKind::roomChange;
  });
}

std::optional<std::string> stateNonEmpty(const Json& content, std::string_view key) {
  auto v = optString(content, key);
  if (v && v->empty()) return std::nullopt;
  return v;
}

std::optional<Message> stateName(Room& room, const Json& content, const EventBase& b, bool wantLine) {
  auto name = stateNonEmpty(content, "name");
  bool hadName = room.name.has_value();
  room.name = name;
  if (!wantLine || (!hadName && name && stateOnlySetUp(room))) return std::nullopt;
  if (name) return stateLine(b, MsgKind::roomChange, SystemEvent::roomRenamed, {b.sender, *name});
  return stateLine(b, MsgKind::roomChange, SystemEvent::roomNameRemoved, {b.sender});
}

std::optional<Message> statePins(Room& room, const Json& event, const Json& content, const EventBase& b,
                                 bool wantLine) {
  if (!stateKeyIs(event, "")) return std::nullopt;
  std::vector<std::string> next = stringList(content, "pinned");
  std::vector<std::string> old = std::move(room.pinned);
  room.pinned = next;
  if (!wantLine) return std::nullopt;
  std::optional<std::string> pinnedId;
  if (const Json* change = field(content, "zentor.change"); change && change->is_object()) {
    pinnedId = optString(*change, "pinned");
  } else {
    for (const auto& id : next) {
      if (std::find(old.begin(), old.end(), id) == old.end()) {
        pinnedId = id;
        break;
      }
    }
  }
  if (!pinnedId || std::find(next.begin(), next.end(), *pinnedId) == next.end()) return std::nullopt;
  return stateLine(b, MsgKind::roomChange, SystemEvent::pinned, {b.sender, *pinnedId});
}

void statePowerLevels(Room& room, const Json& content) {
  InsertionMap<int64_t> users;
  if (const auto* u = optObject(content, "users")) {
    for (const auto& [id, level] : *u) {
      // A level that is not a number is skipped; so is one too large to be a level at all.
      if (auto n = intValue(level)) users.put(std::string(sv(id)), *n);
    }
  }
  room.powerUsers = std::move(users);
  // A default that is not a number reads as absent.
  room.powerDefault = intField(content, "users_default").value_or(0);
  room.kickLevel = intField(content, "kick").value_or(50);
  room.inviteLevel = intField(content, "invite").value_or(0);
  room.stateLevel = intField(content, "state_default").value_or(50);
  const Json* notifications = field(content, "notifications");
  room.roomMentionLevel =
      (notifications ? intField(*notifications, "room") : std::nullopt).value_or(kDefaultRoomMentionLevel);
}

// A claim to belong to a group: checked now, collected for later, or refused without rooms.
void stateParentClaim(Room& room, std::string groupId, const EventBase& b, GroupLookup groups) {
  GroupClaim claim{room.id, std::move(groupId), b.sender};
  if (groups.deferred) {
    groups.deferred->push_back(std::move(claim));
  } else if (groups.rooms && groupClaimAccepted(*groups.rooms, claim)) {
    room.parent = std::move(claim.groupId);
  }
}

}  // namespace

bool applyStateEvent(Room& room, std::string_view type, const Json& event, const Json& content,
                     const EventBase& b, GroupLookup groups, std::optional<Message>* line) {
  const bool wantLine = line != nullptr;
  std::optional<Message> unused;
  if (!line) line = &unused;
  if (type == "m.room.member") {
    *line = stateMember(room, event, content, b, wantLine);
  } else if (type == "m.room.name" || type == "m.room.topic" || type == "m.room.avatar") {
    // The room's own name, topic and picture are the state under the empty key; under any other
    // key the same types are someone's own data, not the room's.
    if (!stateKeyIs(event, "")) return true;
    if (type == "m.room.name") {
      *line = stateName(room, content, b, wantLine);
    } else if (type == "m.room.topic") {
      room.topic = stateNonEmpty(content, "topic");
      if (wantLine) *line = stateLine(b, MsgKind::roomChange, SystemEvent::topicChanged, {b.sender});
    } else {
      room.avatar = optString(content, "url");
      if (wantLine) *line = stateLine(b, MsgKind::roomChange, SystemEvent::roomAvatarChanged, {b.sender});
    }
  } else if (type == "im.ponies.room_emotes") {
    if (stateKeyIs(event, "")) room.emotes = EmotePack::fromState(content);
  } else if (type == "m.room.pinned_events") {
    *line = statePins(room, event, content, b, wantLine);
  } else if (type == "m.room.create") {
    room.creator = optString(content, "creator");
    if (!room.creator) room.creator = b.sender;
    room.roomType = optString(content, "type");
    if (room.roomType == "zentor.channel") {
      if (auto kind = optString(content, "zentor.kind")) room.channelKind = std::move(kind);
      if (auto parent = optString(content, "zentor.parent")) stateParentClaim(room, std::move(*parent), b, groups);
    }
  } else if (type == "m.space.parent") {
    if (const auto* key = stateKeyOf(event); key && !key->empty())
      stateParentClaim(room, std::string(sv(*key)), b, groups);
  } else if (type == "zentor.voice") {
    if (stateKeyIs(event, "")) {
      auto limit = optNumber(content, "limit");
      room.voiceLimit = std::nullopt;
      if (limit && *limit >= 1 && *limit <= 100) room.voiceLimit = static_cast<int64_t>(*limit);
    }
  } else if (type == "zentor.channels") {
    if (stateKeyIs(event, "")) {
      // A tree whose lists are not lists is skipped whole; the old tree stays.
      try {
        room.structure = GroupStructure::fromJson(room.id, content);
      } catch (const FormatError&) {
      }
    }
  } else if (type == "zentor.group.brand") {
    if (stateKeyIs(event, "")) {
      try {
        GroupBrand brand = GroupBrand::fromJson(content);
        room.brand = brand.isEmpty() ? std::nullopt : std::optional<GroupBrand>(std::move(brand));
      } catch (const FormatError&) {
      }
    }
  } else if (type == "m.room.join_rules") {
    // Only the room's own join rule (state key "") decides whether it is public.
    if (stateKeyIs(event, "")) room.isPublic = optString(content, "join_rule") == "public";
  } else if (type == "m.room.power_levels") {
    if (stateKeyIs(event, "")) statePowerLevels(room, content);
  } else {
    return false;
  }
  return true;
}

}  // namespace room_events_detail
}  // namespace tolvek
