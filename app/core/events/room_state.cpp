// Room-state events of messageFromEvent: members, names, pins, power levels, channel tree,
// brand and the rest, and the system lines some of them show.
#include <algorithm>

#include "base/fast_json.h"
#include "core/model/room.h"
#include "core/events/room_events_detail.h"

namespace tolvek {
namespace room_events_detail {

namespace {

// The body stays empty: the event code and its args carry what the line has to say, so the order
// in which a caller lists the args matters. The strings are copied because b only points into the
// event's document.
template <typename View>
Message stateLine(const EventBase<View>& b, MsgKind kind, SystemEvent event, std::vector<std::string> args) {
  MessageInit init;
  init.redacted = b.redacted;
  init.system = event;
  init.systemArgs = std::move(args);
  return Message(std::string(), std::string(b.eventId), kind, std::string(b.sender), b.ts, ownedString(b.txnId),
                 std::move(init));
}

template <typename View>
bool stateKeyIs(const EventBase<View>& b, std::string_view expected) {
  // stateKey is optional, and an absent one equals no string. An event without a state key
  // therefore does not pass for one with the empty key.
  return b.stateKey == expected;
}

// Calls f with the content as a Boost value (an absent content as the empty object), for the
// readers of rarer state that stay on Boost values.
template <typename View, typename F>
void stateWithJson(View content, F&& f) {
  if (content) {
    content.withJson(f);
  } else {
    static const Json empty = JsonObject{};
    f(empty);
  }
}

struct MemberChange {
  SystemEvent event;
  std::vector<std::string> args;
};

// Picks the system line from the step between two memberships; previous is none for a member not
// known before. For a leave the order of the tests decides: a lifted ban usually has another
// sender too, so it must be caught before the sender check or it would read as a removal. Example:
// @a sends leave for @b, who was banned, giving unbanned; had @b been joined, removed. When @b
// sends it, a pending invite gives declinedInvite and a join gives left.
std::optional<MemberChange> memberChange(std::string_view sender, std::string_view target, Membership next,
                                         std::optional<Membership> previous) {
  auto both = [&] { return std::vector<std::string>{std::string(sender), std::string(target)}; };
  auto one = [&] { return std::vector<std::string>{std::string(target)}; };
  switch (next) {
    case Membership::ban:
      return MemberChange{SystemEvent::banned, both()};
    case Membership::join:
      if (previous == Membership::join) return std::nullopt;  // a profile change
      return MemberChange{SystemEvent::joined, one()};
    case Membership::invite:
      return MemberChange{SystemEvent::invited, both()};
    case Membership::leave:
      break;
  }
  if (previous == Membership::ban) return MemberChange{SystemEvent::unbanned, both()};
  if (sender != target) return MemberChange{SystemEvent::removed, both()};
  if (previous == Membership::invite) return MemberChange{SystemEvent::declinedInvite, one()};
  return MemberChange{SystemEvent::left, one()};
}

// m is the member as known (none when new).
template <typename View>
void applyMember(Room& room, Member* m, std::string_view userId, Membership membership, View content) {
  if (!m) {
    // The member gets the id first; only then is it moved away as the list key.
    std::string id(userId);
    Member added(membership, id);
    m = &room.members.append(std::move(id), std::move(added));
  }
  m->membership = membership;
  // The content's fields found in one pass over its entries: a sync reads thousands of members.
  View displayName, avatar, username, bot, badges, plus, direct;
  for (const auto [key, value] : content.entries()) {
    if (jsonKeyIs(key, "displayname")) displayName = value;
    else if (jsonKeyIs(key, "avatar_url")) avatar = value;
    else if (jsonKeyIs(key, "zentor.username")) username = value;
    else if (jsonKeyIs(key, "zentor.bot")) bot = value;
    else if (jsonKeyIs(key, "zentor.badges")) badges = value;
    else if (jsonKeyIs(key, "zentor.plus")) plus = value;
    else if (jsonKeyIs(key, "is_direct")) direct = value;
  }
  auto isTrue = [](View v) { return v.boolean().value_or(false); };
  // A field that is missing or no string keeps the known value, so a leave event without profile
  // data does not wipe the name or avatar.
  if (auto s = displayName.stringView()) m->displayName = *s;
  if (auto s = avatar.stringView()) m->avatar = *s;
  if (auto s = username.stringView()) {
    // The bot flag follows the username: it is rewritten only when the event carries one, and a
    // missing flag then counts as false.
    m->username = *s;
    m->isBot = isTrue(bot);
  }
  if (badges.isArray()) m->badges = badges.strings();
  if (plus) m->isPlus = isTrue(plus);
  // Only ever switched on here; a later member event without the flag does not undo it.
  if (isTrue(direct)) room.isDirect = true;
  m->learn();
}

template <typename View>
std::optional<Message> stateMember(Room& room, View content, const EventBase<View>& b, bool wantLine) {
  const auto key = b.stateKey;
  if (!key) return std::nullopt;
  const std::string_view target = *key;
  Member* known = room.member(target);
  std::optional<Membership> previous;
  // Copied before applyMember runs, since that overwrites the membership behind the same pointer.
  if (known) previous = known->membership;
  Membership next = membershipFromString(content.optStringView("membership").value_or(""));
  auto change = wantLine ? memberChange(b.sender, target, next, previous) : std::nullopt;
  applyMember(room, known, target, next, content);
  if (!change) return std::nullopt;
  return stateLine(b, MsgKind::member, change->event, std::move(change->args));
}

// True while the room is being set up: nothing but membership and room lines so far.
bool stateOnlySetUp(const Room& room) {
  // An empty timeline counts as set-up too, as all_of is true for no elements.
  return std::all_of(room.timeline.begin(), room.timeline.end(), [](const Message& m) {
    return m.kind == MsgKind::member || m.kind == MsgKind::roomChange;
  });
}

template <typename View>
std::optional<std::string> stateNonEmpty(View content, std::string_view key) {
  auto v = content.optString(key);
  if (v && v->empty()) return std::nullopt;
  return v;
}

// Stores the name and decides on its line. The first name given while the room is still being set
// up shows none; a later change shows a rename, and an empty or missing name shows a removal.
// hadName has to be read before the new name is stored.
template <typename View>
std::optional<Message> stateName(Room& room, View content, const EventBase<View>& b, bool wantLine) {
  auto name = stateNonEmpty(content, "name");
  bool hadName = room.name.has_value();
  room.name = name;
  if (!wantLine || (!hadName && name && stateOnlySetUp(room))) return std::nullopt;
  if (name) return stateLine(b, MsgKind::roomChange, SystemEvent::roomRenamed, {std::string(b.sender), *name});
  return stateLine(b, MsgKind::roomChange, SystemEvent::roomNameRemoved, {std::string(b.sender)});
}

template <typename View>
std::optional<Message> statePins(Room& room, View content, const EventBase<View>& b, bool wantLine) {
  if (!stateKeyIs(b, "")) return std::nullopt;
  std::vector<std::string> next = content.stringList("pinned");
  // The old list is taken out before the new one replaces it, because the search below compares
  // the two.
  std::vector<std::string> old = std::move(room.pinned);
  room.pinned = next;
  if (!wantLine) return std::nullopt;
  std::optional<std::string> pinnedId;
  // When the event says what changed, that is used. Otherwise the first id that is new in the list
  // counts: from [a] to [a, b] it is b, while from [a, b] to [a] there is none, so unpinning makes
  // no line.
  if (const View change = content.optObject("zentor.change")) {
    pinnedId = change.optString("pinned");
  } else {
    for (const auto& id : next) {
      if (std::find(old.begin(), old.end(), id) == old.end()) {
        pinnedId = id;
        break;
      }
    }
  }
  // An id that is not in the new list shows nothing, even if the change object names it.
  if (!pinnedId || std::find(next.begin(), next.end(), *pinnedId) == next.end()) return std::nullopt;
  return stateLine(b, MsgKind::roomChange, SystemEvent::pinned, {std::string(b.sender), *pinnedId});
}

template <typename View>
void statePowerLevels(Room& room, View content) {
  // The levels are gathered aside and replace the old map whole, so a user no longer listed falls
  // out of it.
  InsertionMap<int64_t> users;
  for (const auto [id, level] : content.optObject("users").entries()) {
    // A level that is not a number is skipped; so is one too large to be a level at all.
    if (auto n = level.asTruncatedInt()) users.put(std::string(id), *n);
  }
  room.powerUsers = std::move(users);
  // A default that is not a number reads as absent.
  room.powerDefault = content.optTruncatedInt("users_default").value_or(0);
  // An absent level goes back to its default instead of keeping the value of an earlier event.
  room.kickLevel = content.optTruncatedInt("kick").value_or(50);
  room.inviteLevel = content.optTruncatedInt("invite").value_or(0);
  room.stateLevel = content.optTruncatedInt("state_default").value_or(50);
  room.roomMentionLevel = content.field("notifications").optTruncatedInt("room").value_or(kDefaultRoomMentionLevel);
}

// A claim to belong to a group: checked now, collected for later, or refused without rooms.
template <typename View>
void stateParentClaim(Room& room, std::string groupId, const EventBase<View>& b, GroupLookup groups) {
  // The claim owns its strings, since a deferred one is checked after this call.
  GroupClaim claim{room.id, std::move(groupId), std::string(b.sender)};
  // Collecting takes precedence over checking, even when rooms is set as well. A refused claim
  // leaves the current parent as it is.
  if (groups.deferred) {
    groups.deferred->push_back(std::move(claim));
  } else if (groups.rooms && groupClaimAccepted(*groups.rooms, claim)) {
    room.parent = std::move(claim.groupId);
  }
}

}  // namespace

// Finds the branch for the type, changes the room and fills *line where a line is due. True means
// only that the type is known here: state ignored for its key or its malformed content returns
// true as well. On false, eventsApply goes on to try the type as a call membership.
template <typename View>
bool applyStateEvent(Room& room, std::string_view type, View content, const EventBase<View>& b, GroupLookup groups,
                     std::optional<Message>* line) {
  const bool wantLine = line != nullptr;
  std::optional<Message> unused;
  if (!line) line = &unused;
  if (jsonKeyIs(type, "m.room.member")) {
    *line = stateMember(room, content, b, wantLine);
  } else if (jsonKeyIs(type, "m.room.name") || jsonKeyIs(type, "m.room.topic") || jsonKeyIs(type, "m.room.avatar")) {
    // The room's own name, topic and picture are the state under the empty key; under any other
    // key the same types are someone's own data, not the room's.
    if (!stateKeyIs(b, "")) return true;
    if (jsonKeyIs(type, "m.room.name")) {
      *line = stateName(room, content, b, wantLine);
    } else if (jsonKeyIs(type, "m.room.topic")) {
      room.topic = stateNonEmpty(content, "topic");
      if (wantLine) *line = stateLine(b, MsgKind::roomChange, SystemEvent::topicChanged, {std::string(b.sender)});
    } else {
      room.avatar = content.optString("url");
      if (wantLine) *line = stateLine(b, MsgKind::roomChange, SystemEvent::roomAvatarChanged, {std::string(b.sender)});
    }
  } else if (jsonKeyIs(type, "im.ponies.room_emotes")) {
    if (stateKeyIs(b, ""))
      stateWithJson(content, [&](const Json& c) { room.emotes = EmotePack::fromState(c); });
  } else if (jsonKeyIs(type, "m.room.pinned_events")) {
    *line = statePins(room, content, b, wantLine);
  } else if (jsonKeyIs(type, "m.room.create")) {
    room.creator = content.optString("creator");
    // Newer Matrix room versions leave the creator out of the content; there the sender of the
    // create event is the creator.
    if (!room.creator) room.creator = std::string(b.sender);
    room.roomType = content.optString("type");
    if (room.roomType == "zentor.channel") {
      if (auto kind = content.optString("zentor.kind")) room.channelKind = std::move(kind);
      if (auto parent = content.optString("zentor.parent")) stateParentClaim(room, std::move(*parent), b, groups);
    }
  } else if (jsonKeyIs(type, "m.space.parent")) {
    if (const auto key = b.stateKey; key && !key->empty()) stateParentClaim(room, std::string(*key), b, groups);
  } else if (jsonKeyIs(type, "zentor.voice")) {
    if (stateKeyIs(b, "")) {
      auto limit = content.optNumber("limit");
      // Cleared first, so a missing or out-of-range limit removes the old one. The range is tested
      // before the fraction is cut: 25.7 becomes 25, but 0.5 and 100.5 give no limit.
      room.voiceLimit = std::nullopt;
      if (limit && *limit >= 1 && *limit <= 100) room.voiceLimit = static_cast<int64_t>(*limit);
    }
  } else if (jsonKeyIs(type, "zentor.channels")) {
    if (stateKeyIs(b, "")) {
      // A tree whose lists are not lists is skipped whole; the old tree stays.
      stateWithJson(content, [&](const Json& c) {
        try {
          room.structure = GroupStructure::fromJson(room.id, c);
        } catch (const FormatError&) {
        }
      });
    }
  } else if (jsonKeyIs(type, "zentor.group.brand")) {
    if (stateKeyIs(b, "")) {
      stateWithJson(content, [&](const Json& c) {
        // A brand that cannot be read keeps the old one, while one that reads as empty clears it.
        try {
          GroupBrand brand = GroupBrand::fromJson(c);
          room.brand = brand.isEmpty() ? std::nullopt : std::optional<GroupBrand>(std::move(brand));
        } catch (const FormatError&) {
        }
      });
    }
  } else if (jsonKeyIs(type, "m.room.join_rules")) {
    // Only the room's own join rule (state key "") decides whether it is public.
    if (stateKeyIs(b, "")) room.isPublic = content.optStringView("join_rule") == "public";
  } else if (jsonKeyIs(type, "m.room.power_levels")) {
    if (stateKeyIs(b, "")) statePowerLevels(room, content);
  } else {
    return false;
  }
  return true;
}

// The template's body is visible only in this file, so each view type that other files call it
// with needs its instantiation here, or linking fails.
template bool applyStateEvent(Room&, std::string_view, JsonView, const EventBase<JsonView>&, GroupLookup,
                              std::optional<Message>*);
template bool applyStateEvent(Room&, std::string_view, FastJsonView, const EventBase<FastJsonView>&, GroupLookup,
                              std::optional<Message>*);

}  // namespace room_events_detail
}  // namespace tolvek
