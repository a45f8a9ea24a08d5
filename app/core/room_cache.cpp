// The room cache record: short keys, written in a fixed order, read strictly. A record that
// breaks the format anywhere (wrong JSON type, decimal where an integer is due, enumeration
// index out of range, missing required key) is unreadable as a whole; the few tolerated
// deviations are marked where they are read.
#include <cmath>

#include "core/room.h"

namespace tolvek {

namespace {

// Being noreturn, this lets a reader that returns a value end on the call without a return
// statement. No reader below catches the error, so one bad key ends the reading of the whole room.
[[noreturn]] void roomCacheFail(std::string_view what, std::string_view key) {
  throw FormatError("registro da sala: \"" + std::string(key) + "\" " + std::string(what));
}

// The result refers into v, so the record must stay alive while its fields are read.
const JsonObject& roomCacheObject(const Json& v, std::string_view what) {
  const auto* o = v.if_object();
  if (!o) throw FormatError("registro da sala: " + std::string(what) + " não é objeto");
  return *o;
}

// The value of key, or nullptr when absent or null.
const Json* roomCacheValue(const JsonObject& o, std::string_view key) {
  // Readers that go through here treat null and a missing key alike, which matches the writers:
  // some unset fields are stored as null, others are left out.
  const Json* v = o.if_contains(boost::json::string_view(key.data(), key.size()));
  return v && !v->is_null() ? v : nullptr;
}

// For required keys: null fails just as a missing key does, but an empty string is accepted.
std::string roomCacheString(const JsonObject& o, std::string_view key) {
  const Json* v = roomCacheValue(o, key);
  if (!v) roomCacheFail("ausente", key);
  const auto* s = v->if_string();
  if (!s) roomCacheFail("não é texto", key);
  return std::string(s->data(), s->size());
}

// Only a missing or null value gives nullopt. A value of another type throws, so damage is not
// mistaken for an unset field.
std::optional<std::string> roomCacheOptString(const JsonObject& o, std::string_view key) {
  const Json* v = roomCacheValue(o, key);
  if (!v) return std::nullopt;
  const auto* s = v->if_string();
  if (!s) roomCacheFail("não é texto", key);
  return std::string(s->data(), s->size());
}

// The fallback stands in for a missing or null value only; a stored empty string is returned as it
// is.
std::string roomCacheStringOr(const JsonObject& o, std::string_view key, std::string_view fallback) {
  auto s = roomCacheOptString(o, key);
  return s ? std::move(*s) : std::string(fallback);
}

// Stricter than roomCacheTrueOnly below: a missing key is false, but 1 or "true" throws.
bool roomCacheBool(const JsonObject& o, std::string_view key) {
  const Json* v = roomCacheValue(o, key);
  if (!v) return false;
  if (!v->is_bool()) roomCacheFail("não é booleano", key);
  return v->get_bool();
}

// Keys written only as true: anything but the JSON value true reads as false.
bool roomCacheTrueOnly(const JsonObject& o, std::string_view key) {
  // Reads the object directly, since null needs no special case here: it is not a bool and so
  // gives false.
  const Json* v = o.if_contains(boost::json::string_view(key.data(), key.size()));
  return v && v->is_bool() && v->get_bool();
}

// Keys written only as the integer 1.
bool roomCacheOneOnly(const JsonObject& o, std::string_view key) {
  // An integer can be held as signed or unsigned, so both forms are compared. The JSON value true
  // and the decimal 1.0 give false without an error.
  const Json* v = o.if_contains(boost::json::string_view(key.data(), key.size()));
  if (!v) return false;
  if (const auto* i = v->if_int64()) return *i == 1;
  if (const auto* u = v->if_uint64()) return *u == 1;
  return false;
}

// No number is rounded or wrapped: 5.0 throws because it is held as a double, and
// 9223372036854775808 throws because it is one above INT64_MAX. Null throws too, so callers with
// optional keys filter it out first.
int64_t roomCacheIntOf(const Json& v, std::string_view key) {
  if (const auto* i = v.if_int64()) return *i;
  if (const auto* u = v.if_uint64(); u && *u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(*u);
  roomCacheFail("não é inteiro", key);
}

std::optional<int64_t> roomCacheOptInt(const JsonObject& o, std::string_view key) {
  const Json* v = roomCacheValue(o, key);
  if (!v) return std::nullopt;
  return roomCacheIntOf(*v, key);
}

int64_t roomCacheInt(const JsonObject& o, std::string_view key, int64_t fallback) {
  auto i = roomCacheOptInt(o, key);
  return i ? *i : fallback;
}

// Keys where any number is accepted and cut towards zero.
std::optional<int64_t> roomCacheTruncated(const JsonObject& o, std::string_view key) {
  const Json* v = roomCacheValue(o, key);
  if (!v) return std::nullopt;
  // Doubles have to be handled before roomCacheIntOf, which rejects them.
  if (const auto* d = v->if_double()) {
    // Converting a double outside the int64 range is undefined behaviour, so the bound is tested
    // before the cast. 9.2e18 lies a little below the real limit of about 9.223e18; NaN and
    // infinity are refused as well.
    if (!std::isfinite(*d) || std::fabs(*d) >= 9.2e18) roomCacheFail("fora do intervalo", key);
    // 3.9 becomes 3 and -3.9 becomes -3.
    return static_cast<int64_t>(std::trunc(*d));
  }
  return roomCacheIntOf(*v, key);
}

// Enumerations are stored by index, so reordering the enumerators would change the meaning of
// records already written. count is one past the last valid index: with a count of 4, 0 to 3 pass
// and 4 throws. A missing key gives the enumerator with value 0.
template <typename E>
E roomCacheEnum(const JsonObject& o, std::string_view key, int count) {
  auto i = roomCacheOptInt(o, key);
  if (!i) return static_cast<E>(0);
  if (*i < 0 || *i >= count) roomCacheFail("fora da enumeração", key);
  return static_cast<E>(*i);
}

// nullptr means missing or null, and callers then keep their empty default. Anything else that is
// not a list throws.
const JsonArray* roomCacheArray(const JsonObject& o, std::string_view key) {
  const Json* v = roomCacheValue(o, key);
  if (!v) return nullptr;
  const auto* a = v->if_array();
  if (!a) roomCacheFail("não é lista", key);
  return a;
}

// A list of strings where other items are dropped.
std::vector<std::string> roomCacheStrings(const JsonObject& o, std::string_view key) {
  // The tolerance covers the items, not the list itself: ["a", 3, "b"] gives a and b, while a
  // plain string in place of the list throws.
  std::vector<std::string> out;
  if (const auto* a = roomCacheArray(o, key)) {
    out.reserve(a->size());
    for (const auto& e : *a)
      if (const auto* s = e.if_string()) out.emplace_back(s->data(), s->size());
  }
  return out;
}

// Optional objects that are ignored when they are not objects.
const Json* roomCacheLenientObject(const JsonObject& o, std::string_view key) {
  // The leniency ends at the container. Once the value is an object, the reader it is passed to
  // may still throw on a field inside it.
  const Json* v = roomCacheValue(o, key);
  return v && v->is_object() ? v : nullptr;
}

// Every value must be an integer, and a null value throws too. The error names the key of the
// surrounding map, not the entry that failed.
InsertionMap<int64_t> roomCacheIntMap(const JsonObject& m, std::string_view key) {
  InsertionMap<int64_t> out;
  out.reserve(m.size());
  for (const auto& kv : m) out.put(std::string(kv.key().data(), kv.key().size()), roomCacheIntOf(kv.value(), key));
  return out;
}

// Writes null rather than leaving the key out; roomCacheValue reads both the same way.
Json roomCacheOpt(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }
Json roomCacheOpt(const std::optional<int64_t>& i) { return i ? Json(*i) : Json(nullptr); }

JsonArray roomCacheStringArray(const std::vector<std::string>& list) {
  JsonArray a;
  a.reserve(list.size());
  for (const auto& s : list) a.emplace_back(s);
  return a;
}

// A Boost.JSON object keeps insertion order, so the entries are stored in the order the map yields
// them.
JsonObject roomCacheIntObject(const InsertionMap<int64_t>& m) {
  JsonObject o(m.size());
  for (const auto& [k, v] : m) o[k] = v;
  return o;
}

}  // namespace

// ---- member -----------------------------------------------------------------------------------

Json Member::toJson() const {
  // The order of these assignments is the order of keys in the record. The first five keys are
  // present even when their value is null, while badges and the two flags appear only when set,
  // which keeps the many member records short.
  JsonObject o(8);
  o["u"] = userId;
  o["d"] = roomCacheOpt(displayName);
  o["a"] = roomCacheOpt(avatar);
  o["m"] = static_cast<int64_t>(membership);
  o["un"] = roomCacheOpt(username);
  if (!badges.empty()) o["bd"] = roomCacheStringArray(badges);
  if (isBot) o["bot"] = true;
  if (isPlus) o["plus"] = true;
  return o;
}

// Only the user id is required. A missing membership becomes index 0, and an index outside the
// enumeration throws.
Member Member::fromJson(const Json& record) {
  const JsonObject& o = roomCacheObject(record, "membro");
  std::string userId = roomCacheString(o, "u");
  MemberInit init;
  init.displayName = roomCacheOptString(o, "d");
  init.avatar = roomCacheOptString(o, "a");
  auto membership = roomCacheEnum<Membership>(o, "m", kMembershipCount);
  init.username = roomCacheOptString(o, "un");
  init.badges = roomCacheStrings(o, "bd");
  init.isBot = roomCacheTrueOnly(o, "bot");
  init.isPlus = roomCacheTrueOnly(o, "plus");
  return Member(membership, std::move(userId), std::move(init));
}

// ---- message and its records ------------------------------------------------------------------

Json MediaRef::toJson() const {
  // The first six keys are always written, as null when unset; duration, the voice flag and the
  // expiry are left out when they have nothing to say.
  JsonObject o(9);
  o["x"] = url;
  o["m"] = roomCacheOpt(mimeType);
  o["s"] = roomCacheOpt(size);
  o["w"] = roomCacheOpt(width);
  o["h"] = roomCacheOpt(height);
  o["f"] = roomCacheOpt(fileName);
  if (duration) o["du"] = *duration;
  if (voice) o["vc"] = true;
  if (expiresAt) o["ex"] = *expiresAt;
  return o;
}

MediaRef MediaRef::fromJson(const Json& record) {
  const JsonObject& o = roomCacheObject(record, "mídia");
  MediaRef m;
  m.url = roomCacheString(o, "x");
  m.mimeType = roomCacheOptString(o, "m");
  m.size = roomCacheOptInt(o, "s");
  m.width = roomCacheOptInt(o, "w");
  m.height = roomCacheOptInt(o, "h");
  m.fileName = roomCacheOptString(o, "f");
  m.duration = roomCacheOptInt(o, "du");
  m.voice = roomCacheTrueOnly(o, "vc");
  m.expiresAt = roomCacheOptInt(o, "ex");
  return m;
}

Json ReplyRef::toJson() const {
  JsonObject o(3);
  o["e"] = eventId;
  o["s"] = sender;
  o["b"] = body;
  return o;
}

// All three strings are required. Braced initialisers are evaluated from left to right, so if
// several are missing the error names the first in the order e, s, b.
ReplyRef ReplyRef::fromJson(const Json& record) {
  const JsonObject& o = roomCacheObject(record, "resposta");
  return ReplyRef{roomCacheString(o, "e"), roomCacheString(o, "s"), roomCacheString(o, "b")};
}

Json Reaction::toJson() const {
  JsonObject o(2);
  o["k"] = key;
  // The events become an object keyed by sender, so the format has room for one event id per
  // sender and key.
  JsonObject ev(events.size());
  for (const auto& [sender, id] : events) ev[sender] = id;
  o["ev"] = std::move(ev);
  return o;
}

Reaction Reaction::fromJson(const Json& record) {
  const JsonObject& o = roomCacheObject(record, "reação");
  Reaction r(roomCacheString(o, "k"));
  // A missing or null "ev" gives a reaction without events. If present it must be an object with
  // text values; one value of another type throws.
  if (const Json* ev = roomCacheValue(o, "ev")) {
    const JsonObject& senders = roomCacheObject(*ev, "\"ev\"");
    r.events.reserve(senders.size());
    for (const auto& kv : senders) {
      const auto* id = kv.value().if_string();
      if (!id) roomCacheFail("com evento que não é texto", "ev");
      r.events.put(std::string(kv.key().data(), kv.key().size()), std::string(id->data(), id->size()));
    }
  }
  return r;
}

// All five keys are always written. fromJson requires none of them and falls back to zero, no
// value or false.
Json ThreadSummary::toJson() const {
  JsonObject o(5);
  o["n"] = count;
  o["s"] = roomCacheOpt(latestSender);
  o["t"] = latestTs;
  o["e"] = roomCacheOpt(latestEventId);
  o["p"] = participated;
  return o;
}

ThreadSummary ThreadSummary::fromJson(const Json& record) {
  const JsonObject& o = roomCacheObject(record, "resumo do fio");
  ThreadSummary t;
  t.count = roomCacheInt(o, "n", 0);
  t.latestSender = roomCacheOptString(o, "s");
  t.latestTs = roomCacheInt(o, "t", 0);
  t.latestEventId = roomCacheOptString(o, "e");
  // Written as a plain bool but read leniently: anything other than true means not participated,
  // where roomCacheBool would throw.
  t.participated = roomCacheTrueOnly(o, "p");
  return t;
}

Json Message::toJson() const {
  // 20 is the number of keys a full message can have, 13 fixed and 7 written only when set, so the
  // object need not grow while it is filled.
  JsonObject o(20);
  o["e"] = eventId;
  o["s"] = sender;
  o["t"] = ts;
  // The kind is stored as an index, whereas the system event below is stored by name and does not
  // depend on enumerator order.
  o["k"] = static_cast<int64_t>(kind);
  o["b"] = body;
  o["md"] = media ? media->toJson() : Json(nullptr);
  o["x"] = roomCacheOpt(txnId);
  o["p"] = pending;
  o["f"] = failed;
  o["r"] = redacted;
  o["rb"] = roomCacheOpt(redactedBy);
  o["ed"] = edited;
  o["rp"] = replyTo ? replyTo->toJson() : Json(nullptr);
  if (system) o["sy"] = systemEventName(*system);
  if (!systemArgs.empty()) o["sa"] = roomCacheStringArray(systemArgs);
  if (!reactions.empty()) {
    JsonArray rx;
    rx.reserve(reactions.size());
    for (const auto& r : reactions) rx.push_back(r.toJson());
    o["rx"] = std::move(rx);
  }
  if (!mentions.isEmpty()) o["mn"] = mentions.toJson();
  if (threadRoot) o["th"] = *threadRoot;
  if (threadFallback) o["tf"] = true;
  if (thread) o["ts"] = thread->toJson();
  return o;
}

// The event id, sender and time are required; the other keys have a default. Nested records are
// read by their own fromJson, and an error in one of them fails the whole message.
Message Message::fromJson(const Json& record) {
  const JsonObject& o = roomCacheObject(record, "mensagem");
  std::string eventId = roomCacheString(o, "e");
  std::string sender = roomCacheString(o, "s");
  // Read as optional and then checked, because roomCacheInt would put a fallback time in place of
  // a missing one.
  auto ts = roomCacheOptInt(o, "t");
  if (!ts) roomCacheFail("ausente", "t");
  auto kind = roomCacheEnum<MsgKind>(o, "k", kMsgKindCount);
  std::string body = roomCacheStringOr(o, "b", "");
  MessageInit init;
  // Media is strict: any non-null value that is not a valid media object throws. The thread
  // summary under "ts" differs, as a value that is not an object is skipped there.
  if (const Json* md = roomCacheValue(o, "md")) init.media = MediaRef::fromJson(*md);
  auto txnId = roomCacheOptString(o, "x");
  init.pending = roomCacheBool(o, "p");
  init.failed = roomCacheBool(o, "f");
  init.redacted = roomCacheBool(o, "r");
  init.redactedBy = roomCacheOptString(o, "rb");
  init.edited = roomCacheBool(o, "ed");
  if (const Json* rp = roomCacheValue(o, "rp")) init.replyTo = ReplyRef::fromJson(*rp);
  // An unknown system-event name (from a newer version) leaves the line without a sentence.
  if (auto sy = roomCacheOptString(o, "sy")) init.system = parseSystemEvent(*sy);
  init.systemArgs = roomCacheStrings(o, "sa");
  if (const auto* rx = roomCacheArray(o, "rx")) {
    init.reactions.reserve(rx->size());
    for (const auto& r : *rx) init.reactions.push_back(Reaction::fromJson(r));
  }
  if (const Json* mn = roomCacheValue(o, "mn")) init.mentions = Mentions::fromJson(*mn);
  init.threadRoot = roomCacheOptString(o, "th");
  init.threadFallback = roomCacheTrueOnly(o, "tf");
  if (const Json* t = roomCacheLenientObject(o, "ts")) init.thread = ThreadSummary::fromJson(*t);
  // Body and event id are both strings and stand side by side, so the compiler would not notice if
  // they were swapped. ts was checked above, so reading it here is valid.
  return Message(std::move(body), std::move(eventId), kind, std::move(sender), *ts, std::move(txnId), std::move(init));
}

// ---- call member, pending reaction --------------------------------------------------------------

Json CallMember::toJson() const {
  JsonObject o(7);
  o["u"] = userId;
  o["d"] = deviceId;
  // These flags are the integer 1 and not true, because fromJson reads them with roomCacheOneOnly,
  // which would take true as unset.
  if (muted) o["mu"] = 1;
  if (deafened) o["df"] = 1;
  if (sharing) o["sh"] = 1;
  if (joinedTs) o["jt"] = *joinedTs;
  if (startedTs) o["st"] = *startedTs;
  return o;
}

// Only the user id is required; a missing device id becomes an empty string.
CallMember CallMember::fromJson(const Json& record) {
  const JsonObject& o = roomCacheObject(record, "participante da chamada");
  CallMember c;
  c.userId = roomCacheString(o, "u");
  c.deviceId = roomCacheStringOr(o, "d", "");
  c.muted = roomCacheOneOnly(o, "mu");
  c.deafened = roomCacheOneOnly(o, "df");
  c.sharing = roomCacheOneOnly(o, "sh");
  // The two times may carry decimals and lose them here: 1700.9 is read as 1700. A number out of
  // range still throws.
  c.joinedTs = roomCacheTruncated(o, "jt");
  c.startedTs = roomCacheTruncated(o, "st");
  return c;
}

Json PendingReaction::toJson() const {
  JsonObject o(3);
  o["e"] = eventId;
  o["k"] = key;
  o["s"] = sender;
  return o;
}

// The three keys are all required, so an incomplete entry makes the room record unreadable.
PendingReaction PendingReaction::fromJson(const Json& record) {
  const JsonObject& o = roomCacheObject(record, "reação pendente");
  return PendingReaction{roomCacheString(o, "e"), roomCacheString(o, "k"), roomCacheString(o, "s")};
}

// ---- room ---------------------------------------------------------------------------------------

Json Room::toJson() const {
  JsonObject o(36);
  o["id"] = id;
  o["n"] = roomCacheOpt(name);
  o["t"] = roomCacheOpt(topic);
  o["a"] = roomCacheOpt(avatar);
  o["d"] = isDirect;
  o["pub"] = isPublic;
  o["m"] = static_cast<int64_t>(membership);
  o["inv"] = roomCacheOpt(inviter);
  JsonArray mem;
  mem.reserve(members.size());
  // The map key is not stored, since fromJson rebuilds it from each member's user id. A member
  // filed under any other key would come back under its user id.
  for (const auto& [_, m] : members) mem.push_back(m.toJson());
  o["mem"] = std::move(mem);
  // Only the newest messages are kept; a cut timeline has older history but no token that
  // continues it from the oldest kept message.
  const bool cut = timeline.size() > kCachedMessages;
  JsonArray tl;
  tl.reserve(std::min(timeline.size(), kCachedMessages));
  // The oldest messages are skipped and the rest keep their order. If the limit were 50, a
  // timeline of 120 would start at index 70.
  for (size_t i = cut ? timeline.size() - kCachedMessages : 0; i < timeline.size(); ++i)
    tl.push_back(timeline[i].toJson());
  o["tl"] = std::move(tl);
  // A timeline of exactly the limit is not cut and keeps its own hasMore and prevBatch. After a
  // cut hasMore is true whatever it was, since the dropped messages are now older history.
  o["hm"] = cut ? true : hasMore;
  o["pb"] = cut ? Json(nullptr) : roomCacheOpt(prevBatch);
  o["u"] = unread;
  o["la"] = lastActivity;
  o["mr"] = roomCacheOpt(readMarker);
  o["pu"] = roomCacheIntObject(powerUsers);
  o["pd"] = powerDefault;
  o["pk"] = kickLevel;
  o["pi"] = inviteLevel;
  o["ps"] = stateLevel;
  // Left out at the default, so a room without the key takes whatever the default is when it is
  // read; changing the constant also changes those rooms.
  if (roomMentionLevel != kDefaultRoomMentionLevel) o["pn"] = roomMentionLevel;
  o["c"] = roomCacheOpt(creator);
  if (roomType) o["ty"] = *roomType;
  if (channelKind) o["ck"] = *channelKind;
  if (parent) o["par"] = *parent;
  if (voiceLimit) o["vl"] = *voiceLimit;
  if (structure) o["gs"] = structure->toJson();
  // An empty pack is treated as no pack, here and in fromJson; the same goes for the brand below.
  if (emotes && !emotes->isEmpty()) o["em"] = emotes->toJson();
  if (brand && !brand->isEmpty()) o["br"] = brand->toJson();
  if (!call.empty()) {
    JsonArray cl;
    cl.reserve(call.size());
    for (const auto& c : call) cl.push_back(c.toJson());
    o["cl"] = std::move(cl);
  }
  if (!pinned.empty()) o["pin"] = roomCacheStringArray(pinned);
  if (!threadReads.empty()) o["thr"] = roomCacheIntObject(threadReads);
  if (!pendingReactions.empty()) {
    JsonObject pr(pendingReactions.size());
    // The outer key is repeated as the object's key, and each list keeps its order.
    for (const auto& [target, list] : pendingReactions) {
      JsonArray a;
      a.reserve(list.size());
      for (const auto& p : list) a.push_back(p.toJson());
      pr[target] = std::move(a);
    }
    o["pr"] = std::move(pr);
  }
  return o;
}

// Builds the room field by field and returns it only if every strict read succeeds; an exception
// discards the partly filled room. Only the id is required at this level.
Room Room::fromJson(const Json& record) {
  const JsonObject& o = roomCacheObject(record, "sala");
  Room r(roomCacheString(o, "id"));
  r.name = roomCacheOptString(o, "n");
  r.topic = roomCacheOptString(o, "t");
  r.avatar = roomCacheOptString(o, "a");
  r.isDirect = roomCacheBool(o, "d");
  r.isPublic = roomCacheBool(o, "pub");
  r.membership = roomCacheEnum<Membership>(o, "m", kMembershipCount);
  r.inviter = roomCacheOptString(o, "inv");
  if (const auto* mem = roomCacheArray(o, "mem")) {
    r.members.reserve(mem->size());
    for (const auto& m : *mem) {
      Member member = Member::fromJson(m);
      // The key is copied out before the member is moved. Passing member.userId and the moved
      // member in one call could read the id after it had been moved away.
      std::string key = member.userId;
      r.members.put(std::move(key), std::move(member));
    }
  }
  if (const auto* tl = roomCacheArray(o, "tl")) {
    r.timeline.reserve(tl->size());
    // Messages are appended in stored order, which toJson wrote oldest first. One unreadable
    // message fails the whole room instead of leaving a gap.
    for (const auto& m : *tl) r.timeline.push_back(Message::fromJson(m));
  }
  r.hasMore = roomCacheBool(o, "hm");
  r.prevBatch = roomCacheOptString(o, "pb");
  r.unread = roomCacheInt(o, "u", 0);
  r.lastActivity = roomCacheInt(o, "la", 0);
  r.readMarker = roomCacheOptString(o, "mr");
  // Power levels are strict: a value that is not an object throws, unlike "thr" further down,
  // which is then ignored.
  if (const Json* pu = roomCacheValue(o, "pu")) r.powerUsers = roomCacheIntMap(roomCacheObject(*pu, "\"pu\""), "pu");
  r.powerDefault = roomCacheInt(o, "pd", 0);
  // toJson always writes this level, so 50 applies only to a record where the key is missing or
  // null.
  r.kickLevel = roomCacheInt(o, "pk", 50);
  r.inviteLevel = roomCacheInt(o, "pi", 0);
  r.stateLevel = roomCacheInt(o, "ps", 50);
  r.roomMentionLevel = roomCacheInt(o, "pn", kDefaultRoomMentionLevel);
  r.creator = roomCacheOptString(o, "c");
  r.roomType = roomCacheOptString(o, "ty");
  r.channelKind = roomCacheOptString(o, "ck");
  r.parent = roomCacheOptString(o, "par");
  // Decimals are accepted here and cut, so 12.7 gives 12, while the integer levels above would
  // throw.
  r.voiceLimit = roomCacheTruncated(o, "vl");
  // The structure also needs the room's id, which was set when r was constructed.
  if (const Json* gs = roomCacheLenientObject(o, "gs")) r.structure = GroupStructure::fromJson(r.id, *gs);
  if (const Json* em = roomCacheLenientObject(o, "em")) {
    EmotePack pack = EmotePack::fromJson(*em);
    // Keeps emotes unset for an empty pack, so other code does not meet two forms of having none.
    if (!pack.isEmpty()) r.emotes = std::move(pack);
  }
  if (const Json* br = roomCacheLenientObject(o, "br")) {
    GroupBrand brand = GroupBrand::fromJson(*br);
    if (!brand.isEmpty()) r.brand = std::move(brand);
  }
  if (const auto* cl = roomCacheArray(o, "cl")) {
    r.call.reserve(cl->size());
    for (const auto& c : *cl) r.call.push_back(CallMember::fromJson(c));
  }
  r.pinned = roomCacheStrings(o, "pin");
  // A value that is not an object leaves the map empty, but inside an object each entry must be an
  // integer.
  if (const Json* thr = roomCacheLenientObject(o, "thr")) r.threadReads = roomCacheIntMap(thr->get_object(), "thr");
  if (const Json* pr = roomCacheLenientObject(o, "pr")) {
    for (const auto& kv : pr->get_object()) {
      // Each target must map to a list; null does not count as an empty one and throws.
      const auto* list = kv.value().if_array();
      if (!list) roomCacheFail("com reações que não são lista", "pr");
      std::vector<PendingReaction> pending;
      pending.reserve(list->size());
      for (const auto& p : *list) pending.push_back(PendingReaction::fromJson(p));
      r.pendingReactions.put(std::string(kv.key().data(), kv.key().size()), std::move(pending));
    }
  }
  return r;
}

}  // namespace tolvek
