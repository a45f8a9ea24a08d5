// FakeHomeserver: its state written to a folder and read back, so the demo server keeps what
// its users did (accounts, sign-ins, rooms, messages, uploads) across restarts.
//
// Layout of the folder:
//   state.json         every account, token, room (with its whole timeline), invite link and the
//                      media records, written in one piece
//   media/<id>         the bytes of one media, written once
//   media/<id>.thumb   its thumbnail, when it has one
// Room state and memberships are not stored: they are replayed from the timeline's state events.
#include <set>

#include "base/files.h"
#include "base/text.h"
#include "fake_homeserver_impl.h"

namespace tolvek::fake {

namespace {

// Turns the server's in-memory maps into one JSON document plus media files, and builds them again
// from that folder. Each kind of record has a stored function and a From function that must use
// the same key names; saveTo and loadFrom run those pairs over accounts, rooms and invite links.
// What can be worked out again is left out, such as the token index, which comes back from the
// accounts' own tokens. loadFrom fills local maps first and moves them into the members at the
// end. The number below must match on load, so a changed layout needs a new one.
constexpr int kStateVersion = 1;

JsonArray persistStrings(const auto& values) {
  JsonArray out;
  for (const std::string& v : values) out.emplace_back(v);
  return out;
}

JsonObject persistStringMap(const std::map<std::string, std::string>& m) {
  JsonObject out;
  for (const auto& [k, v] : m) out[k] = v;
  return out;
}

JsonObject persistIntMap(const std::map<std::string, int64_t>& m) {
  JsonObject out;
  for (const auto& [k, v] : m) out[k] = v;
  return out;
}

// Entries whose value is not a string are passed over, and a missing object gives an empty map, so
// a damaged entry costs itself rather than the whole load.
std::map<std::string, std::string> readStringMap(const Json& o, std::string_view key) {
  std::map<std::string, std::string> out;
  if (const JsonObject* m = optObject(o, key)) {
    for (const auto& kv : *m) {
      if (kv.value().is_string()) out[std::string(kv.key())] = std::string(sv(kv.value().get_string()));
    }
  }
  return out;
}

std::map<std::string, int64_t> readIntMap(const Json& o, std::string_view key) {
  std::map<std::string, int64_t> out;
  if (const JsonObject* m = optObject(o, key)) {
    for (const auto& kv : *m) {
      if (auto i = asInt(kv.value())) out[std::string(kv.key())] = *i;
    }
  }
  return out;
}

// A string every stored record has.
std::string storedText(const Json& o, std::string_view key) {
  auto v = optString(o, key);
  // Thrown while loadFrom is still filling its locals, so a record without its id stops the load
  // before the state held is touched.
  if (!v) throw FormatError("state record without " + std::string(key));
  return *v;
}

// An unset value leaves no key, which is how the reader gets an unset optional back; an empty
// string is still written.
void putOptional(JsonObject& o, std::string_view key, const std::optional<std::string>& v) {
  if (v) o[key] = *v;
}

Json storedAccount(const Account& a) {
  JsonObject o;
  o["user_id"] = a.userId;
  o["username"] = a.username;
  o["password"] = a.password;
  putOptional(o, "displayname", a.displayName);
  putOptional(o, "avatar_url", a.avatarUrl);
  putOptional(o, "email", a.email);
  o["email_verified"] = a.emailVerified;
  JsonObject data;
  for (const auto& [type, content] : a.accountData) data[type] = content;
  o["account_data"] = std::move(data);
  // syncAnswer sends a type when its position is above the client's token, so positions must be
  // kept with the contents: one lost on reload would read as 0, and a client at s40 would miss a
  // change made at 45.
  o["account_data_pos"] = persistIntMap(a.accountDataPos);
  o["tokens"] = persistStrings(a.tokens);
  // Goes on counting after a reload: with 2 stored, the next sign-in is DEV3 rather than a second
  // DEV1.
  o["devices"] = a.devices;
  o["plus"] = a.plus;
  o["bot"] = a.bot;
  o["badges"] = persistStrings(a.badges);
  return o;
}

// User id and name are required; the rest falls back to defaults. A missing email_verified reads
// as true, matching /register, which counts an account without an email as verified.
Account accountFrom(const Json& o) {
  Account a;
  a.userId = storedText(o, "user_id");
  a.username = storedText(o, "username");
  a.password = optString(o, "password").value_or("");
  a.displayName = optString(o, "displayname");
  a.avatarUrl = optString(o, "avatar_url");
  a.email = optString(o, "email");
  a.emailVerified = optBool(o, "email_verified").value_or(true);
  if (const JsonObject* data = optObject(o, "account_data")) {
    for (const auto& kv : *data) a.accountData[std::string(kv.key())] = kv.value();
  }
  a.accountDataPos = readIntMap(o, "account_data_pos");
  for (auto& t : stringList(o, "tokens")) a.tokens.insert(std::move(t));
  a.devices = static_cast<int>(optInt(o, "devices").value_or(0));
  a.plus = optBool(o, "plus").value_or(false);
  a.bot = optBool(o, "bot").value_or(false);
  a.badges = stringList(o, "badges");
  return a;
}

// Starts from the form clients see and adds what toJson leaves out. The transaction id and the
// sender's token let the send route recognise a request repeated after a restart and answer with
// the first event's id.
Json storedEvent(const Event& e) {
  Json j = e.toJson();
  JsonObject& o = j.as_object();
  o["pos"] = e.pos;
  putOptional(o, "txn_id", e.txnId);
  if (!e.senderToken.empty()) o["sender_token"] = e.senderToken;
  return j;
}

Event eventFrom(const Json& o, const std::string& roomId) {
  Event e;
  e.eventId = storedText(o, "event_id");
  e.roomId = roomId;
  e.sender = optString(o, "sender").value_or("");
  e.type = storedText(o, "type");
  // Stays unset for a message. An empty key is a real state key, as for m.room.create, so the two
  // must not be merged; roomFrom tells state events apart by this field.
  e.stateKey = optString(o, "state_key");
  e.content = field(o, "content") ? *field(o, "content") : Json(JsonObject{});
  e.ts = optInt(o, "origin_server_ts").value_or(0);
  e.pos = optInt(o, "pos").value_or(0);
  e.txnId = optString(o, "txn_id");
  e.senderToken = optString(o, "sender_token").value_or("");
  return e;
}

Json storedRoom(const Room& r) {
  JsonObject o;
  o["room_id"] = r.roomId;
  o["creator"] = r.creator;
  putOptional(o, "alias", r.alias);
  o["public"] = r.isPublic;
  JsonArray timeline;
  // Written in timeline order, since the state map that roomFrom rebuilds holds indexes into this
  // list and a later event must replace an earlier one.
  for (const Event& e : r.timeline) timeline.push_back(storedEvent(e));
  o["timeline"] = std::move(timeline);
  o["receipts"] = persistStringMap(r.receipts);
  o["receipts_pos"] = r.receiptsPos;
  o["fully_read"] = persistStringMap(r.fullyRead);
  o["fully_read_pos"] = persistIntMap(r.fullyReadPos);
  return o;
}

Room roomFrom(const Json& o) {
  Room r;
  r.roomId = storedText(o, "room_id");
  r.creator = optString(o, "creator").value_or("");
  r.alias = optString(o, "alias");
  r.isPublic = optBool(o, "public").value_or(false);
  if (const JsonArray* timeline = optArray(o, "timeline")) {
    for (const Json& e : *timeline) {
      r.timeline.push_back(eventFrom(e, r.roomId));
      const Event& added = r.timeline.back();
      if (!added.stateKey) continue;
      // Replayed as setState did it.
      r.state[{added.type, *added.stateKey}] = r.timeline.size() - 1;
      if (added.type == "m.room.member") {
        // The last member event of a user wins: a join at position 5 followed by a leave at 9
        // gives leave and 9. Content without a membership counts as leave, as in setState.
        r.membership[*added.stateKey] = optString(added.content, "membership").value_or("leave");
        r.membershipPos[*added.stateKey] = added.pos;
      }
    }
  }
  r.receipts = readStringMap(o, "receipts");
  r.receiptsPos = optInt(o, "receipts_pos").value_or(0);
  r.fullyRead = readStringMap(o, "fully_read");
  r.fullyReadPos = readIntMap(o, "fully_read_pos");
  return r;
}

Json storedInviteLink(const InviteLinkRecord& l) {
  JsonObject o;
  o["code"] = l.code;
  o["room_id"] = l.roomId;
  o["creator"] = l.creator;
  o["uses"] = l.uses;
  // A link without a limit gets no key, so it comes back unlimited instead of with a limit of 0,
  // which usableLink would take as used up.
  if (l.maxUses) o["max_uses"] = *l.maxUses;
  if (l.expiresTs) o["expires_ts"] = *l.expiresTs;
  o["revoked"] = l.revoked;
  return o;
}

InviteLinkRecord inviteLinkFrom(const Json& o) {
  InviteLinkRecord l;
  l.code = storedText(o, "code");
  l.roomId = optString(o, "room_id").value_or("");
  l.creator = optString(o, "creator").value_or("");
  l.uses = optInt(o, "uses").value_or(0);
  l.maxUses = optInt(o, "max_uses");
  l.expiresTs = optInt(o, "expires_ts");
  l.revoked = optBool(o, "revoked").value_or(false);
  return l;
}

// A media id read from the state file names a file of the media folder: it must stay inside.
std::string safeMediaId(const std::string& id) {
  if (!isSafeFileName(id) || startsWith(id, ".")) throw FormatError("unsafe media id: " + id);
  return id;
}

}  // namespace

void FakeHomeserver::saveTo(const std::filesystem::path& dir) const {
  JsonObject state;
  state["version"] = kStateVersion;
  state["server_name"] = serverName_;
  // Both counters are stored so that numbering carries on. Clients hold tokens made from pos_, and
  // ids are made from counter_: starting again at 0 would repeat ids and give new events positions
  // that clients have already passed.
  state["pos"] = pos_;
  state["counter"] = counter_;
  JsonArray accounts;
  for (const auto& [id, a] : accounts_) accounts.push_back(storedAccount(a));
  state["accounts"] = std::move(accounts);
  JsonArray rooms;
  for (const auto& [id, r] : rooms_) rooms.push_back(storedRoom(r));
  state["rooms"] = std::move(rooms);
  JsonArray links;
  for (const auto& [code, l] : inviteLinks) links.push_back(storedInviteLink(l));
  state["invite_links"] = std::move(links);
  state["invite_codes"] = persistStrings(inviteCodes);

  // Media first: the state file never names bytes that are not on disk yet.
  const std::filesystem::path mediaDir = dir / "media";
  JsonObject media;
  for (const auto& [id, m] : media_) {
    const std::filesystem::path file = mediaDir / safeMediaId(id);
    std::error_code ec;
    // putMedia gives each upload an id of its own, so a file already there needs no second write.
    // With the error code passed, exists answers false on a failed check instead of throwing, and
    // the write is tried.
    if (!std::filesystem::exists(file, ec)) writeFileAtomicNow(file, m.bytes);
    // Checked apart from the bytes, because setThumbnail can add a thumbnail after the media
    // itself was saved.
    if (m.thumbnail && !std::filesystem::exists(file.string() + ".thumb", ec)) {
      writeFileAtomicNow(file.string() + ".thumb", *m.thumbnail);
    }
    JsonObject record;
    record["content_type"] = m.contentType;
    record["file_name"] = m.fileName;
    record["thumbnail"] = m.thumbnail.has_value();
    record["thumbnail_type"] = m.thumbnailType;
    record["expired"] = m.expired;
    media[id] = std::move(record);
  }
  state["media"] = std::move(media);
  writeFileAtomicNow(dir / "state.json", toJson(state));
}

// False means the folder has no state.json and nothing was changed; a state of another version or
// server throws. After a successful load the old maps are gone, so Account, Room and Media
// pointers taken before must not be used.
bool FakeHomeserver::loadFrom(const std::filesystem::path& dir) {
  std::optional<std::string> text = tryReadFileNow(dir / "state.json");
  if (!text) return false;
  const Json state = parseJson(*text);
  if (optInt(state, "version") != kStateVersion) throw FormatError("unknown state version");
  // User ids, room ids and media links carry the server name, so state saved under another name
  // would not match the lookups built from serverName_.
  if (optString(state, "server_name") != serverName_) {
    throw FormatError("the state belongs to server " + optString(state, "server_name").value_or("?"));
  }

  std::map<std::string, Account> accounts;
  std::map<std::string, std::string> tokens;
  if (const JsonArray* list = optArray(state, "accounts")) {
    for (const Json& o : *list) {
      Account a = accountFrom(o);
      for (const std::string& t : a.tokens) tokens[t] = a.userId;
      std::string id = a.userId;
      accounts[id] = std::move(a);
    }
  }
  std::map<std::string, Room> rooms;
  if (const JsonArray* list = optArray(state, "rooms")) {
    for (const Json& o : *list) {
      Room r = roomFrom(o);
      std::string id = r.roomId;
      rooms[id] = std::move(r);
    }
  }
  std::map<std::string, InviteLinkRecord> links;
  if (const JsonArray* list = optArray(state, "invite_links")) {
    for (const Json& o : *list) {
      InviteLinkRecord l = inviteLinkFrom(o);
      std::string code = l.code;
      links[code] = std::move(l);
    }
  }
  std::map<std::string, Media> media;
  if (const JsonObject* records = optObject(state, "media")) {
    for (const auto& kv : *records) {
      const std::string id = safeMediaId(std::string(kv.key()));
      const Json& record = kv.value();
      Media m;
      m.bytes = readFileNow(dir / "media" / id);
      m.contentType = optString(record, "content_type").value_or("application/octet-stream");
      m.fileName = optString(record, "file_name").value_or("");
      if (optBool(record, "thumbnail").value_or(false)) m.thumbnail = readFileNow(dir / "media" / (id + ".thumb"));
      m.thumbnailType = optString(record, "thumbnail_type").value_or("image/png");
      m.expired = optBool(record, "expired").value_or(false);
      media[id] = std::move(m);
    }
  }

  // Everything read: only now is the state held replaced.
  accounts_ = std::move(accounts);
  tokens_ = std::move(tokens);
  // One-time sign-in tokens are not in the file; those handed out before belong to the replaced
  // accounts.
  loginTokens_.clear();
  rooms_ = std::move(rooms);
  media_ = std::move(media);
  inviteLinks = std::move(links);
  // Cleared first, so codes held before the load do not stay valid beside the stored ones.
  inviteCodes.clear();
  for (auto& c : stringList(state, "invite_codes")) inviteCodes.insert(std::move(c));
  pos_ = optInt(state, "pos").value_or(0);
  counter_ = optInt(state, "counter").value_or(0);
  return true;
}

}  // namespace tolvek::fake
