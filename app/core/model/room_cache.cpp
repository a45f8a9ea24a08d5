// The room cache record: short keys written in a fixed order, read strictly. A record that
// breaks the format anywhere (not JSON, wrong JSON type, a decimal where an integer is due, an
// enumeration index out of range, a missing required key) is unreadable as a whole; the few
// tolerated deviations are marked where they are read.
//
// A client may hold hundreds of rooms, so records are written straight to text and read with a
// pull reader that fills the models directly, without building a JSON tree in between. The
// toJson()/fromJson() forms of the records go through the same text, so there is one format.
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <span>

#include "base/text.h"
#include "core/model/room.h"

namespace tolvek {

namespace {

// ---- writing ------------------------------------------------------------------------------------

// Appends compact JSON in the printing of toJson(Json): the same escapes, integers as digits.
class RoomCacheOut {
 public:
  // Appends to the caller's string through a reference, so that string must outlive the writer.
  explicit RoomCacheOut(std::string& s) : s_(s) {}

  void open() {
    s_ += '{';
    // The next key is the first of this object and takes no comma.
    first_ = true;
  }
  void close() {
    s_ += '}';
    // The closed object was itself a value, so a key that follows in the enclosing object needs a
    // comma. One flag therefore serves all nesting levels without a stack.
    first_ = false;
  }
  void key(std::string_view k) {
    if (!first_) s_ += ',';
    first_ = false;
    s_ += '"';
    // The key is copied without escaping, so this is for the fixed short names only; ids from
    // outside go through anyKey.
    s_ += k;
    s_ += "\":";
  }
  // A key that may need escaping (user ids, event ids).
  void anyKey(std::string_view k) {
    if (!first_) s_ += ',';
    first_ = false;
    str(k);
    s_ += ':';
  }
  void str(std::string_view v) {
    s_ += '"';
    // run marks the start of the stretch not yet copied, so plain text is appended in blocks
    // rather than byte by byte. For a"b the quote at index 1 flushes "a", run becomes 2, the
    // escape is written, and the tail "b" follows after the loop.
    size_t run = 0;
    for (size_t i = 0; i < v.size(); ++i) {
      const auto c = static_cast<unsigned char>(v[i]);
      // The unsigned value matters here: bytes from 0x80 up pass as plain text, so UTF-8 sequences
      // are copied unchanged instead of looking like negative control characters.
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      s_.append(v.data() + run, i - run);
      run = i + 1;
      switch (c) {
        case '"': s_ += "\\\""; break;
        case '\\': s_ += "\\\\"; break;
        case '\b': s_ += "\\b"; break;
        case '\f': s_ += "\\f"; break;
        case '\n': s_ += "\\n"; break;
        case '\r': s_ += "\\r"; break;
        case '\t': s_ += "\\t"; break;
        default: {
          static constexpr char hex[] = "0123456789abcdef";
          s_ += "\\u00";
          s_ += hex[c >> 4];
          s_ += hex[c & 15];
        }
      }
    }
    // Flushes what follows the last escape, or the whole text when nothing was escaped.
    s_.append(v.data() + run, v.size() - run);
    s_ += '"';
  }
  void num(int64_t v) {
    // The longest 64-bit value, the most negative one, takes 20 characters with its sign, so the
    // conversion fits and its error code needs no check.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    s_.append(buf, r.ptr);
  }
  void boolean(bool b) { s_ += b ? "true" : "false"; }
  void null() { s_ += "null"; }
  // Appends the text unchecked; it must be one complete JSON value or the whole record becomes
  // unreadable.
  void raw(std::string_view json) { s_ += json; }
  void optStr(const std::optional<std::string>& v) { v ? str(*v) : null(); }
  void optNum(const std::optional<int64_t>& v) { v ? num(*v) : null(); }
  void strings(const std::vector<std::string>& list) {
    s_ += '[';
    for (size_t i = 0; i < list.size(); ++i) {
      if (i) s_ += ',';
      str(list[i]);
    }
    s_ += ']';
  }
  // Lists of records: each item opens its own object; first_ is restored for the caller.
  template <typename List, typename Write>
  void list(const List& items, Write write) {
    s_ += '[';
    // Commas between items are tracked in a local because every item that opens an object changes
    // first_.
    bool firstItem = true;
    for (const auto& item : items) {
      if (!firstItem) s_ += ',';
      firstItem = false;
      write(item);
    }
    s_ += ']';
    first_ = false;
  }
  void intObject(const InsertionMap<int64_t>& m) {
    open();
    for (const auto& [k, v] : m) {
      anyKey(k);
      num(v);
    }
    close();
  }

 private:
  std::string& s_;
  bool first_ = true;
};

// Absent texts are written as null, while empty badges and false flags are left out; the reader
// treats both forms as the default. The membership is stored as its enumerator's number, so
// reordering the enumeration would change the meaning of records already written.
void roomCacheWriteMember(RoomCacheOut& o, const Member& m) {
  o.open();
  o.key("u"), o.str(m.userId);
  o.key("d"), o.optStr(m.displayName);
  o.key("a"), o.optStr(m.avatar);
  o.key("m"), o.num(static_cast<int64_t>(m.membership));
  o.key("un"), o.optStr(m.username);
  // The comma operator keeps both calls under the one condition. Splitting them into two
  // statements without braces would write the value without its key.
  if (!m.badges.empty()) o.key("bd"), o.strings(m.badges);
  if (m.isBot) o.key("bot"), o.boolean(true);
  if (m.isPlus) o.key("plus"), o.boolean(true);
  o.close();
}

void roomCacheWriteMedia(RoomCacheOut& o, const MediaRef& m) {
  o.open();
  o.key("x"), o.str(m.url);
  o.key("m"), o.optStr(m.mimeType);
  o.key("s"), o.optNum(m.size);
  o.key("w"), o.optNum(m.width);
  o.key("h"), o.optNum(m.height);
  o.key("f"), o.optStr(m.fileName);
  // The test is on presence, not on value, so a duration of 0 is still written and comes back as 0
  // rather than as none.
  if (m.duration) o.key("du"), o.num(*m.duration);
  if (m.voice) o.key("vc"), o.boolean(true);
  if (m.expiresAt) o.key("ex"), o.num(*m.expiresAt);
  o.close();
}

void roomCacheWriteReply(RoomCacheOut& o, const ReplyRef& r) {
  o.open();
  o.key("e"), o.str(r.eventId);
  o.key("s"), o.str(r.sender);
  o.key("b"), o.str(r.body);
  o.close();
}

void roomCacheWriteReaction(RoomCacheOut& o, const Reaction& r) {
  o.open();
  o.key("k"), o.str(r.key);
  o.key("ev"), o.open();
  // The events become an object from sender to event id, in the map's own order, which is also the
  // order in which the reader puts them back.
  for (const auto& [sender, id] : r.events) o.anyKey(sender), o.str(id);
  o.close();
  o.close();
}

void roomCacheWriteThread(RoomCacheOut& o, const ThreadSummary& t) {
  o.open();
  o.key("n"), o.num(t.count);
  o.key("s"), o.optStr(t.latestSender);
  o.key("t"), o.num(t.latestTs);
  o.key("e"), o.optStr(t.latestEventId);
  // Written even when false, although the reader takes a missing key as false too.
  o.key("p"), o.boolean(t.participated);
  o.close();
}

void roomCacheWriteMessage(RoomCacheOut& o, const Message& m) {
  o.open();
  o.key("e"), o.str(m.eventId);
  o.key("s"), o.str(m.sender);
  o.key("t"), o.num(m.ts);
  // Stored by number like the membership, so the order of the kinds is part of the format.
  o.key("k"), o.num(static_cast<int64_t>(m.kind));
  o.key("b"), o.str(m.body);
  // The key is written first and exactly one value must follow it, hence the explicit null when
  // there is no media.
  o.key("md");
  if (m.media) {
    roomCacheWriteMedia(o, *m.media);
  } else {
    o.null();
  }
  o.key("x"), o.optStr(m.txnId);
  o.key("p"), o.boolean(m.pending);
  o.key("f"), o.boolean(m.failed);
  o.key("r"), o.boolean(m.redacted);
  o.key("rb"), o.optStr(m.redactedBy);
  o.key("ed"), o.boolean(m.edited);
  o.key("rp");
  if (m.replyTo) {
    roomCacheWriteReply(o, *m.replyTo);
  } else {
    o.null();
  }
  // Stored by name, unlike the kind, which lets the reader meet a name it does not know without
  // rejecting the record.
  if (m.system) o.key("sy"), o.str(systemEventName(*m.system));
  if (!m.systemArgs.empty()) o.key("sa"), o.strings(m.systemArgs);
  if (!m.reactions.empty()) {
    o.key("rx");
    o.list(m.reactions, [&](const Reaction& r) { roomCacheWriteReaction(o, r); });
  }
  // Mentions have a JSON form of their own, so their printed text is embedded as it stands and
  // read back through rawValue().
  if (!m.mentions.isEmpty()) o.key("mn"), o.raw(toJson(m.mentions.toJson()));
  if (m.threadRoot) o.key("th"), o.str(*m.threadRoot);
  if (m.threadFallback) o.key("tf"), o.boolean(true);
  if (m.thread) o.key("ts"), roomCacheWriteThread(o, *m.thread);
  o.close();
}

void roomCacheWriteCallMember(RoomCacheOut& o, const CallMember& c) {
  o.open();
  o.key("u"), o.str(c.userId);
  o.key("d"), o.str(c.deviceId);
  // The call flags are written as the number 1 or not at all; the reader's oneOnly() is the
  // counterpart.
  if (c.muted) o.key("mu"), o.num(1);
  if (c.deafened) o.key("df"), o.num(1);
  if (c.sharing) o.key("sh"), o.num(1);
  if (c.joinedTs) o.key("jt"), o.num(*c.joinedTs);
  if (c.startedTs) o.key("st"), o.num(*c.startedTs);
  o.close();
}

void roomCacheWritePending(RoomCacheOut& o, const PendingReaction& p) {
  o.open();
  o.key("e"), o.str(p.eventId);
  o.key("k"), o.str(p.key);
  o.key("s"), o.str(p.sender);
  o.close();
}

// Writes the keys in a fixed order. The typing list and the pending edits have no key, so a room
// read back starts without them.
void roomCacheWriteRoom(RoomCacheOut& o, const Room& r) {
  o.open();
  o.key("id"), o.str(r.id);
  o.key("n"), o.optStr(r.name);
  o.key("t"), o.optStr(r.topic);
  o.key("a"), o.optStr(r.avatar);
  o.key("d"), o.boolean(r.isDirect);
  o.key("pub"), o.boolean(r.isPublic);
  o.key("m"), o.num(static_cast<int64_t>(r.membership));
  o.key("inv"), o.optStr(r.inviter);
  o.key("mem");
  // Only the members are written, not their map keys. The reader uses each member's userId as the
  // key again, so the two must agree for a room to come back unchanged.
  o.list(r.members, [&](const auto& entry) { roomCacheWriteMember(o, entry.second); });
  // Only the newest messages are kept; a cut timeline has older history but no token that
  // continues it from the oldest kept message.
  const bool cut = r.timeline.size() > kCachedMessages;
  o.key("tl");
  std::span<const Message> kept(r.timeline);
  // With 75 messages and a limit of 60 this skips the first 15 and keeps indexes 15 to 74, still
  // oldest first.
  if (cut) kept = kept.subspan(r.timeline.size() - kCachedMessages);
  o.list(kept, [&](const Message& m) { roomCacheWriteMessage(o, m); });
  // A cut forces true even when the room itself had no more history, since the dropped messages
  // are now the older history.
  o.key("hm"), o.boolean(cut || r.hasMore);
  o.key("pb");
  if (cut) {
    // The room's own token continues from before the dropped messages; storing it here would leave
    // a gap between the fetched history and the oldest kept message.
    o.null();
  } else {
    o.optStr(r.prevBatch);
  }
  o.key("u"), o.num(r.unread);
  o.key("la"), o.num(r.lastActivity);
  o.key("mr"), o.optStr(r.readMarker);
  o.key("pu"), o.intObject(r.powerUsers);
  o.key("pd"), o.num(r.powerDefault);
  o.key("pk"), o.num(r.kickLevel);
  o.key("pi"), o.num(r.inviteLevel);
  o.key("ps"), o.num(r.stateLevel);
  // Left out at the default, and a missing key reads as that same constant. Changing the constant
  // would therefore also change the level of rooms already stored without this key.
  if (r.roomMentionLevel != kDefaultRoomMentionLevel) o.key("pn"), o.num(r.roomMentionLevel);
  o.key("c"), o.optStr(r.creator);
  if (r.roomType) o.key("ty"), o.str(*r.roomType);
  if (r.channelKind) o.key("ck"), o.str(*r.channelKind);
  if (r.parent) o.key("par"), o.str(*r.parent);
  if (r.voiceLimit) o.key("vl"), o.num(*r.voiceLimit);
  if (r.structure) o.key("gs"), o.raw(toJson(r.structure->toJson()));
  // Empty packs and brands are left out, so a room holding an empty one reads back as having none.
  if (r.emotes && !r.emotes->isEmpty()) o.key("em"), o.raw(toJson(r.emotes->toJson()));
  if (r.brand && !r.brand->isEmpty()) o.key("br"), o.raw(toJson(r.brand->toJson()));
  if (!r.call.empty()) {
    o.key("cl");
    o.list(r.call, [&](const CallMember& c) { roomCacheWriteCallMember(o, c); });
  }
  if (!r.pinned.empty()) o.key("pin"), o.strings(r.pinned);
  if (!r.threadReads.empty()) o.key("thr"), o.intObject(r.threadReads);
  if (!r.pendingReactions.empty()) {
    o.key("pr");
    o.open();
    // An object of lists: each target event id is a key, and its pending reactions follow as an
    // array of three-text records.
    for (const auto& [target, list] : r.pendingReactions) {
      o.anyKey(target);
      o.list(list, [&](const PendingReaction& p) { roomCacheWritePending(o, p); });
    }
    o.close();
  }
  o.close();
}

// ---- reading ------------------------------------------------------------------------------------

// A strict pull reader over one JSON text. Every malformed input raises FormatError.
class RoomCacheIn {
 public:
  // The reader keeps pointers into the text and hands out views of it, so the text must outlive
  // both. The end is tracked by pointer, so no terminating zero is needed.
  explicit RoomCacheIn(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // Being noreturn lets value-returning readers end in a call to it. fail("ausente", "u") raises:
  // registro da sala: "u" ausente.
  [[noreturn]] static void fail(std::string_view what, std::string_view key = {}) {
    std::string m = "registro da sala: ";
    if (!key.empty()) {
      m += '"';
      m += key;
      m += "\" ";
    }
    m += what;
    throw FormatError(m);
  }

  char peek() {
    // Skips whitespace and then insists on a character, so a caller may read *p_ or step over it
    // right after a peek without testing for the end again.
    ws();
    if (p_ == end_) fail("texto incompleto");
    return *p_;
  }
  // Consumes a null and returns true, or returns false leaving the value.
  bool null() {
    if (peek() != 'n') return false;
    // The first letter decides: a value starting with n that is not the word null raises an error
    // instead of returning false.
    literal("null");
    return true;
  }
  void finish() {
    // Trailing whitespace is accepted; any other character after the record makes the whole text
    // unreadable.
    ws();
    if (p_ != end_) fail("texto depois do registro");
  }

  // A string value as a view into the text, or into scratch when it has escapes.
  std::string_view strView(std::string_view key, std::string& scratch) {
    // The fast path returns a view without copying when the string has no escapes. The view may
    // lie in scratch, so it holds only until scratch is changed or destroyed; callers that keep
    // the text must copy it.
    if (peek() != '"') fail("não é texto", key);
    ++p_;
    const char* start = p_;
    while (p_ != end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
    if (p_ == end_) fail("texto sem fim");
    if (*p_ == '"') {
      std::string_view v(start, static_cast<size_t>(p_ - start));
      ++p_;
      // The ASCII test comes first so that full UTF-8 validation runs only on strings that contain
      // bytes from 0x80 up.
      if (!isAscii(v) && !isValidUtf8(v)) fail("texto com UTF-8 inválido", key);
      return v;
    }
    // Keeps the plain part already scanned and decodes from the character that stopped the scan.
    // If that was a bare control character, decodeRest rejects it.
    scratch.assign(start, p_);
    decodeRest(scratch);
    // Checked after decoding, because the bytes around the escapes have not been validated yet.
    if (!isValidUtf8(scratch)) fail("texto com UTF-8 inválido", key);
    return scratch;
  }
  std::string str(std::string_view key) {
    std::string scratch;
    std::string_view v = strView(key, scratch);
    // Comparing the addresses tells where the text lies: a decoded string is moved out of scratch,
    // and a view into the record is copied.
    return v.data() == scratch.data() ? std::move(scratch) : std::string(v);
  }
  std::optional<std::string> optStr(std::string_view key) {
    // Null becomes none, which callers cannot tell from a key that was not there; this is what
    // makes a required key holding null count as absent.
    if (null()) return std::nullopt;
    return str(key);
  }
  bool boolean(std::string_view key) {
    char c = peek();
    if (c == 't') return literal("true"), true;
    if (c == 'f') return literal("false"), false;
    // A null flag is tolerated as false; numbers, texts and other kinds are errors.
    if (c == 'n') return literal("null"), false;
    fail("não é booleano", key);
  }
  // Keys written only as true: anything else reads as false.
  bool trueOnly() {
    if (peek() == 't') return literal("true"), true;
    // The value is ignored but still parsed, so broken JSON here fails the record all the same.
    skip();
    return false;
  }
  // Keys written only as the integer 1.
  bool oneOnly() {
    char c = peek();
    if (c != '-' && !isDigit(c)) {
      skip();
      return false;
    }
    Number n = number();
    // 1.0 and 1e0 are reals to number() and give false, not an error.
    return !n.real && n.i == 1;
  }
  int64_t integer(std::string_view key) {
    Number n = number(key);
    // Also catches integers too big for 64 bits, since number() returns those as reals.
    if (n.real) fail("não é inteiro", key);
    return n.i;
  }
  std::optional<int64_t> optInteger(std::string_view key) {
    if (null()) return std::nullopt;
    return integer(key);
  }
  // Keys where any number is accepted and cut towards zero.
  std::optional<int64_t> truncated(std::string_view key) {
    if (null()) return std::nullopt;
    Number n = number(key);
    if (!n.real) return n.i;
    // Converting a double outside the 64-bit range is undefined, so the limit sits just under
    // 2^63, about 9.22e18. It also stops the infinity that a text such as 1e999 produces.
    if (!std::isfinite(n.d) || std::fabs(n.d) >= 9.2e18) fail("fora do intervalo", key);
    // Cuts towards zero: 2.7 gives 2 and -2.7 gives -2.
    return static_cast<int64_t>(std::trunc(n.d));
  }
  template <typename E>
  E enumIndex(std::string_view key, int count) {
    auto i = optInteger(key);
    // Null gives the enumerator numbered 0, whereas a missing key leaves whatever value the caller
    // started with; the two need not be the same.
    if (!i) return static_cast<E>(0);
    // count is exclusive: with a count of 5, the indexes 0 to 4 pass.
    if (*i < 0 || *i >= count) fail("fora da enumeração", key);
    return static_cast<E>(*i);
  }

  // Calls onKey(key) for each member; onKey must consume the value.
  template <typename F>
  void object(std::string_view what, F&& onKey) {
    if (peek() != '{') fail("não é objeto", what);
    ++p_;
    enter();
    // Holds keys that contain escapes. Nested objects have their own, so a key view stays valid
    // while its value is read, but the next key of this object may overwrite it.
    std::string scratch;
    // The empty object is handled apart so that the loop can demand a key after every comma; a
    // trailing comma as in {"a":1,} fails there.
    if (peek() == '}') {
      ++p_;
      leave();
      return;
    }
    while (true) {
      if (peek() != '"') fail("chave inválida", what);
      std::string_view key = strView(what, scratch);
      if (peek() != ':') fail("falta ':'", what);
      ++p_;
      // The callback has to consume exactly one value. Leaving it unread would make the next check
      // see the value where a comma or brace is due.
      onKey(key);
      char c = peek();
      ++p_;
      if (c == '}') break;
      if (c != ',') fail("falta ','", what);
    }
    leave();
  }
  // Calls onItem() for each element; onItem must consume it.
  template <typename F>
  void array(std::string_view what, F&& onItem) {
    if (peek() != '[') fail("não é lista", what);
    ++p_;
    enter();
    // An empty list never calls onItem. After a comma the callback runs unconditionally, so in
    // [1,] it meets the bracket where a value is due and raises the error.
    if (peek() == ']') {
      ++p_;
      leave();
      return;
    }
    while (true) {
      onItem();
      char c = peek();
      ++p_;
      if (c == ']') break;
      if (c != ',') fail("falta ','", what);
    }
    leave();
  }
  // A list of strings where other items are dropped; null is an empty list.
  std::vector<std::string> strings(std::string_view key) {
    std::vector<std::string> out;
    // Other kinds of item are dropped, but the value itself must be a list or null: ["a",3,"b"]
    // gives a and b, while a plain "a" fails.
    if (null()) return out;
    array(key, [&] {
      if (peek() == '"') {
        out.push_back(str(key));
      } else {
        skip();
      }
    });
    return out;
  }
  // Skips one value of any kind, checking it.
  void skip() {
    // Calls itself through object() and array(), whose depth limit bounds the recursion.
    switch (peek()) {
      case '{': object("", [&](std::string_view) { skip(); }); break;
      case '[': array("", [&] { skip(); }); break;
      case '"': {
        std::string scratch;
        // Decodes the string even though the result is dropped, so that bad escapes and invalid
        // UTF-8 are still caught.
        strView("", scratch);
        break;
      }
      case 't': literal("true"); break;
      case 'f': literal("false"); break;
      case 'n': literal("null"); break;
      // Whatever is left must be a number; number() rejects any other character.
      default: number(); break;
    }
  }
  // One value of any kind as its own JSON text.
  std::string_view rawValue() {
    // Moves to the value before start is taken. As skip() stops right after the value's last
    // character, the view has no whitespace at either end, and it stays valid as long as the
    // record text does.
    ws();
    const char* start = p_;
    skip();
    return {start, static_cast<size_t>(p_ - start)};
  }

 private:
  // real selects the field to read: i when false, d when true.
  struct Number {
    bool real = false;
    int64_t i = 0;
    double d = 0;
  };
  // JSON grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  Number number(std::string_view key = {}) {
    ws();
    const char* start = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ == end_ || !isDigit(*p_)) fail("valor inválido", key);
    // A zero ends the integer part. For 012 the number stops after the 0, and the 1 then fails as
    // a missing comma.
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && isDigit(*p_)) ++p_;
    }
    bool real = false;
    if (p_ != end_ && *p_ == '.') {
      real = true;
      ++p_;
      if (p_ == end_ || !isDigit(*p_)) fail("número inválido", key);
      while (p_ != end_ && isDigit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      // The notation decides, not the value: 1e3 is a real although it is whole, just like 1.0
      // above, and integer() rejects both.
      real = true;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !isDigit(*p_)) fail("número inválido", key);
      while (p_ != end_ && isDigit(*p_)) ++p_;
    }
    Number n;
    if (!real) {
      auto r = std::from_chars(start, p_, n.i);
      if (r.ec == std::errc()) return n;
      // Too big for 64 bits: a real, as a JSON reader would see it.
    }
    n.real = true;
    // strtod needs a terminating zero, which the record text may not have at this point, so the
    // digits are copied first.
    std::string text(start, p_);
    n.d = std::strtod(text.c_str(), nullptr);
    return n;
  }
  void ws() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  void literal(std::string_view word) {
    // The remaining length is tested first so that the comparison cannot read past the end of the
    // text.
    if (static_cast<size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
      fail("valor inválido");
    p_ += word.size();
  }
  void enter() {
    // Counts open objects and arrays: 32 levels are accepted and the 33rd fails, before deep input
    // can exhaust the stack through nested calls.
    if (++depth_ > 32) fail("aninhamento profundo demais");
  }
  void leave() { --depth_; }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static bool isAscii(std::string_view v) {
    for (char c : v)
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
  }
  unsigned hex4() {
    // Checked once for all four digits, so the loop can advance without testing for the end.
    if (end_ - p_ < 4) fail("escape inválido");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = *p_++;
      // Each digit shifts the earlier ones up by four bits: 00e9 gives 0xE9.
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        fail("escape inválido");
      }
    }
    return v;
  }
  // Continues a string from an escape or the closing quote, appending to out.
  void decodeRest(std::string& out) {
    // Ends only at an unescaped closing quote, which it consumes; running out of text first is an
    // error.
    while (true) {
      if (p_ == end_) fail("texto sem fim");
      char c = *p_++;
      if (c == '"') return;
      if (static_cast<unsigned char>(c) < 0x20) fail("caractere de controle no texto");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (p_ == end_) fail("texto sem fim");
      switch (*p_++) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        // Accepted because JSON allows it; the writer above leaves slashes unescaped.
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') fail("surrogate sem par");
            p_ += 2;
            unsigned low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail("surrogate sem par");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            // A low surrogate with no high one before it stands for no character and has no valid
            // UTF-8 form.
            fail("surrogate sem par");
          }
          appendUtf8(out, static_cast<char32_t>(cp));
          break;
        }
        default: fail("escape inválido");
      }
    }
  }

  // The next unread character. It only moves forward and does not pass end_, and each read before
  // a dereference relies on that.
  const char* p_;
  const char* end_;
  int depth_ = 0;
};

// Record keys are at most four characters: dispatch on them as one number.
constexpr uint64_t roomCacheKey(std::string_view k) {
  // Longer keys all give 0, which no case label uses, so they are skipped as unknown. A new record
  // key must stay within four bytes, or its case would catch every longer key as well.
  if (k.size() > 4) return 0;
  // The length goes above the four character bytes, which keeps different keys apart even if one
  // ends in zero bytes. "un" has length 2, 'u' 0x75 and 'n' 0x6E, giving 0x200006E75.
  uint64_t code = k.size() << 32;
  for (size_t i = 0; i < k.size(); ++i) code |= static_cast<uint64_t>(static_cast<unsigned char>(k[i])) << (8 * i);
  return code;
}

// Optional objects that are ignored when they are not objects.
bool roomCacheIsObject(RoomCacheIn& in) {
  // Leaves an object unread for the caller. Anything else, null included, is consumed, so the
  // caller can simply move on to the next key.
  if (in.peek() == '{') return true;
  in.skip();
  return false;
}

// Keys may come in any order, so the values are collected first and the member is built once all
// are read. If a key is repeated, the last value counts.
Member roomCacheReadMember(RoomCacheIn& in) {
  std::optional<std::string> userId;
  MemberInit init;
  Membership membership = Membership::leave;
  in.object("membro", [&](std::string_view k) {
    switch (roomCacheKey(k)) {
      case roomCacheKey("u"): {
        userId = in.optStr(k);
        break;
      }
      case roomCacheKey("d"): {
        init.displayName = in.optStr(k);
        break;
      }
      case roomCacheKey("a"): {
        init.avatar = in.optStr(k);
        break;
      }
      case roomCacheKey("m"): {
        // A number outside the enumeration fails the whole record rather than falling back to a
        // default.
        membership = in.enumIndex<Membership>(k, kMembershipCount);
        break;
      }
      case roomCacheKey("un"): {
        init.username = in.optStr(k);
        break;
      }
      case roomCacheKey("bd"): {
        init.badges = in.strings(k);
        break;
      }
      case roomCacheKey("bot"): {
        init.isBot = in.trueOnly();
        break;
      }
      case roomCacheKey("plus"): {
        init.isPlus = in.trueOnly();
        break;
      }
      default: in.skip();
    }
  });
  // Reached both when "u" is missing and when it is null; an empty text passes.
  if (!userId) RoomCacheIn::fail("ausente", "u");
  return Member(membership, std::move(*userId), std::move(init));
}

MediaRef roomCacheReadMedia(RoomCacheIn& in) {
  MediaRef m;
  // The url is a plain string, so a separate flag is needed to tell an empty url, which is
  // accepted, from an absent one.
  bool hasUrl = false;
  in.object("md", [&](std::string_view k) {
    switch (roomCacheKey(k)) {
      case roomCacheKey("x"): {
        if (auto u = in.optStr(k)) m.url = std::move(*u), hasUrl = true;
        break;
      }
      case roomCacheKey("m"): {
        m.mimeType = in.optStr(k);
        break;
      }
      case roomCacheKey("s"): {
        m.size = in.optInteger(k);
        break;
      }
      case roomCacheKey("w"): {
        m.width = in.optInteger(k);
        break;
      }
      case roomCacheKey("h"): {
        m.height = in.optInteger(k);
        break;
      }
      case roomCacheKey("f"): {
        m.fileName = in.optStr(k);
        break;
      }
      case roomCacheKey("du"): {
        m.duration = in.optInteger(k);
        break;
      }
      case roomCacheKey("vc"): {
        m.voice = in.trueOnly();
        break;
      }
      case roomCacheKey("ex"): {
        m.expiresAt = in.optInteger(k);
        break;
      }
      default: in.skip();
    }
  });
  if (!hasUrl) RoomCacheIn::fail("ausente", "x");
  return m;
}

// Records whose keys are all required texts ("rp", items of "pr").
template <size_t N>
std::array<std::string, N> roomCacheReadTexts(RoomCacheIn& in, std::string_view what,
                                              const std::array<std::string_view, N>& keys) {
  // Slot i belongs to keys[i], so the result comes in the order of keys whatever the order in the
  // text. Callers rely on this when they fill a struct by position.
  std::array<std::optional<std::string>, N> got;
  in.object(what, [&](std::string_view k) {
    for (size_t i = 0; i < N; ++i) {
      if (k == keys[i]) {
        got[i] = in.optStr(k);
        // Leaves the callback only; object() then goes on with the next key.
        return;
      }
    }
    in.skip();
  });
  std::array<std::string, N> out;
  for (size_t i = 0; i < N; ++i) {
    // Checked in the order of keys, so the error names the first one that is absent or null.
    if (!got[i]) RoomCacheIn::fail("ausente", keys[i]);
    out[i] = std::move(*got[i]);
  }
  return out;
}

Reaction roomCacheReadReaction(RoomCacheIn& in) {
  std::optional<std::string> key;
  InsertionMap<std::string> events;
  in.object("rx", [&](std::string_view k) {
    switch (roomCacheKey(k)) {
      case roomCacheKey("k"): {
        key = in.optStr(k);
        break;
      }
      case roomCacheKey("ev"): {
        // A null "ev" gives a reaction without events, just as a missing one does.
        if (in.null()) return;
        in.object(k, [&](std::string_view sender) {
          std::string s(sender);
          // The event id has to be a text; null is not tolerated here, unlike for the object
          // around it.
          events.put(std::move(s), in.str("ev"));
        });
        break;
      }
      default: in.skip();
    }
  });
  if (!key) RoomCacheIn::fail("ausente", "k");
  return Reaction(std::move(*key), std::move(events));
}

// No key is required: an empty object gives a summary with the struct's defaults, and null numbers
// read as 0.
ThreadSummary roomCacheReadThread(RoomCacheIn& in) {
  ThreadSummary t;
  in.object("ts", [&](std::string_view k) {
    switch (roomCacheKey(k)) {
      case roomCacheKey("n"): {
        t.count = in.optInteger(k).value_or(0);
        break;
      }
      case roomCacheKey("s"): {
        t.latestSender = in.optStr(k);
        break;
      }
      case roomCacheKey("t"): {
        t.latestTs = in.optInteger(k).value_or(0);
        break;
      }
      case roomCacheKey("e"): {
        t.latestEventId = in.optStr(k);
        break;
      }
      case roomCacheKey("p"): {
        t.participated = in.trueOnly();
        break;
      }
      default: in.skip();
    }
  });
  return t;
}

// Only the event id, the sender and the time are required. The other keys have defaults, such as a
// missing kind reading as text and a missing or null body as empty, so records written without the
// optional keys still load.
Message roomCacheReadMessage(RoomCacheIn& in) {
  std::optional<std::string> eventId, sender, txnId;
  std::optional<int64_t> ts;
  MsgKind kind = MsgKind::text;
  std::string body;
  MessageInit init;
  in.object("tl", [&](std::string_view k) {
    switch (roomCacheKey(k)) {
      case roomCacheKey("e"): {
        eventId = in.optStr(k);
        break;
      }
      case roomCacheKey("s"): {
        sender = in.optStr(k);
        break;
      }
      case roomCacheKey("t"): {
        ts = in.optInteger(k);
        break;
      }
      case roomCacheKey("k"): {
        kind = in.enumIndex<MsgKind>(k, kMsgKindCount);
        break;
      }
      case roomCacheKey("b"): {
        body = in.optStr(k).value_or("");
        break;
      }
      case roomCacheKey("md"): {
        // null() has consumed the value when it returns true; otherwise the value is still whole
        // for the media reader.
        if (!in.null()) init.media = roomCacheReadMedia(in);
        break;
      }
      case roomCacheKey("x"): {
        txnId = in.optStr(k);
        break;
      }
      case roomCacheKey("p"): {
        init.pending = in.boolean(k);
        break;
      }
      case roomCacheKey("f"): {
        init.failed = in.boolean(k);
        break;
      }
      case roomCacheKey("r"): {
        init.redacted = in.boolean(k);
        break;
      }
      case roomCacheKey("rb"): {
        init.redactedBy = in.optStr(k);
        break;
      }
      case roomCacheKey("ed"): {
        init.edited = in.boolean(k);
        break;
      }
      case roomCacheKey("rp"): {
        if (in.null()) return;
        // The keys are listed in the order in which the next line fills ReplyRef; changing one
        // list without the other would swap texts without any error.
        auto t = roomCacheReadTexts<3>(in, k, {"e", "s", "b"});
        init.replyTo = ReplyRef{std::move(t[0]), std::move(t[1]), std::move(t[2])};
        break;
      }
      case roomCacheKey("sy"): {
        // An unknown name (from a newer version) leaves the line without a sentence.
        if (auto name = in.optStr(k)) init.system = parseSystemEvent(*name);
        break;
      }
      case roomCacheKey("sa"): {
        init.systemArgs = in.strings(k);
        break;
      }
      case roomCacheKey("rx"): {
        if (in.null()) return;
        in.array(k, [&] { init.reactions.push_back(roomCacheReadReaction(in)); });
        break;
      }
      case roomCacheKey("mn"): {
        // Cuts out the value's text and builds a JSON tree for this part alone, since Mentions
        // reads from a tree. Malformed text is already rejected by rawValue().
        init.mentions = Mentions::fromJson(parseJson(in.rawValue()));
        break;
      }
      case roomCacheKey("th"): {
        init.threadRoot = in.optStr(k);
        break;
      }
      case roomCacheKey("tf"): {
        init.threadFallback = in.trueOnly();
        break;
      }
      case roomCacheKey("ts"): {
        // Another kind of value is ignored and the message has no thread, but an object with a
        // field of the wrong type still fails the record.
        if (roomCacheIsObject(in)) init.thread = roomCacheReadThread(in);
        break;
      }
      default: in.skip();
    }
  });
  // Required keys can be checked only now, as they may stand anywhere in the object.
  if (!eventId) RoomCacheIn::fail("ausente", "e");
  if (!sender) RoomCacheIn::fail("ausente", "s");
  if (!ts) RoomCacheIn::fail("ausente", "t");
  return Message(std::move(body), std::move(*eventId), kind, std::move(*sender), *ts, std::move(txnId),
                 std::move(init));
}

CallMember roomCacheReadCallMember(RoomCacheIn& in) {
  CallMember c;
  bool hasUser = false;
  in.object("cl", [&](std::string_view k) {
    switch (roomCacheKey(k)) {
      case roomCacheKey("u"): {
        // Sets the text and the flag together, only for a value that is not null; the check after
        // the object relies on the flag.
        if (auto u = in.optStr(k)) c.userId = std::move(*u), hasUser = true;
        break;
      }
      case roomCacheKey("d"): {
        // The device id is optional when reading, though the writer puts it in every time.
        c.deviceId = in.optStr(k).value_or("");
        break;
      }
      case roomCacheKey("mu"): {
        c.muted = in.oneOnly();
        break;
      }
      case roomCacheKey("df"): {
        c.deafened = in.oneOnly();
        break;
      }
      case roomCacheKey("sh"): {
        c.sharing = in.oneOnly();
        break;
      }
      case roomCacheKey("jt"): {
        // More lenient than other times in the record: a decimal is accepted and cut, so 1500.9
        // reads as 1500.
        c.joinedTs = in.truncated(k);
        break;
      }
      case roomCacheKey("st"): {
        c.startedTs = in.truncated(k);
        break;
      }
      default: in.skip();
    }
  });
  if (!hasUser) RoomCacheIn::fail("ausente", "u");
  return c;
}

InsertionMap<int64_t> roomCacheReadIntMap(RoomCacheIn& in, std::string_view key) {
  InsertionMap<int64_t> out;
  in.object(key, [&](std::string_view k) {
    std::string id(k);
    // Each value must be an integer; null fails as well. Errors name the map's key, not the
    // entry's.
    out.put(std::move(id), in.integer(key));
  });
  return out;
}

Room roomCacheReadRoom(RoomCacheIn& in) {
  std::optional<std::string> id;
  // The empty id is a placeholder until the object has been read; the real one replaces it at the
  // end.
  Room r("");
  // A view into the record text, not a copy, so it has to be used while that text is alive, as it
  // is below.
  std::optional<std::string_view> structureText;
  in.object("sala", [&](std::string_view k) {
    switch (roomCacheKey(k)) {
      case roomCacheKey("id"): {
        id = in.optStr(k);
        break;
      }
      case roomCacheKey("n"): {
        r.name = in.optStr(k);
        break;
      }
      case roomCacheKey("t"): {
        r.topic = in.optStr(k);
        break;
      }
      case roomCacheKey("a"): {
        r.avatar = in.optStr(k);
        break;
      }
      case roomCacheKey("d"): {
        r.isDirect = in.boolean(k);
        break;
      }
      case roomCacheKey("pub"): {
        r.isPublic = in.boolean(k);
        break;
      }
      case roomCacheKey("m"): {
        r.membership = in.enumIndex<Membership>(k, kMembershipCount);
        break;
      }
      case roomCacheKey("inv"): {
        r.inviter = in.optStr(k);
        break;
      }
      case roomCacheKey("mem"): {
        if (in.null()) return;
        in.array(k, [&] {
          Member m = roomCacheReadMember(in);
          // Copied before the member is moved: the order in which arguments are evaluated is not
          // fixed, so reading m.userId in the same call could find it already moved from.
          std::string userId = m.userId;
          r.members.put(std::move(userId), std::move(m));
        });
        break;
      }
      case roomCacheKey("tl"): {
        if (in.null()) return;
        // The writer stores at most this many, so the list normally grows without reallocating. It
        // is no limit: a longer list is still read in full.
        r.timeline.reserve(kCachedMessages);
        in.array(k, [&] { r.timeline.push_back(roomCacheReadMessage(in)); });
        break;
      }
      case roomCacheKey("hm"): {
        r.hasMore = in.boolean(k);
        break;
      }
      case roomCacheKey("pb"): {
        r.prevBatch = in.optStr(k);
        break;
      }
      case roomCacheKey("u"): {
        r.unread = in.optInteger(k).value_or(0);
        break;
      }
      case roomCacheKey("la"): {
        r.lastActivity = in.optInteger(k).value_or(0);
        break;
      }
      case roomCacheKey("mr"): {
        r.readMarker = in.optStr(k);
        break;
      }
      case roomCacheKey("pu"): {
        // Null leaves the map empty, but other kinds fail, unlike "thr" below, which ignores
        // whatever is not an object.
        if (!in.null()) r.powerUsers = roomCacheReadIntMap(in, k);
        break;
      }
      case roomCacheKey("pd"): {
        // The fallbacks for null levels repeat the initial values in Room (0, 50, 0 and 50), so a
        // null and a missing key give the same permissions. Change them together.
        r.powerDefault = in.optInteger(k).value_or(0);
        break;
      }
      case roomCacheKey("pk"): {
        r.kickLevel = in.optInteger(k).value_or(50);
        break;
      }
      case roomCacheKey("pi"): {
        r.inviteLevel = in.optInteger(k).value_or(0);
        break;
      }
      case roomCacheKey("ps"): {
        r.stateLevel = in.optInteger(k).value_or(50);
        break;
      }
      case roomCacheKey("pn"): {
        r.roomMentionLevel = in.optInteger(k).value_or(kDefaultRoomMentionLevel);
        break;
      }
      case roomCacheKey("c"): {
        r.creator = in.optStr(k);
        break;
      }
      case roomCacheKey("ty"): {
        r.roomType = in.optStr(k);
        break;
      }
      case roomCacheKey("ck"): {
        r.channelKind = in.optStr(k);
        break;
      }
      case roomCacheKey("par"): {
        r.parent = in.optStr(k);
        break;
      }
      case roomCacheKey("vl"): {
        r.voiceLimit = in.truncated(k);
        break;
      }
      case roomCacheKey("gs"): {
        // Read once the room id is known, wherever "id" stands.
        if (roomCacheIsObject(in)) structureText = in.rawValue();
        break;
      }
      case roomCacheKey("em"): {
        if (!roomCacheIsObject(in)) return;
        EmotePack pack = EmotePack::fromJson(parseJson(in.rawValue()));
        // An empty pack is dropped so that the field stays unset, matching the writer, which
        // leaves empty ones out.
        if (!pack.isEmpty()) r.emotes = std::move(pack);
        break;
      }
      case roomCacheKey("br"): {
        if (!roomCacheIsObject(in)) return;
        GroupBrand brand = GroupBrand::fromJson(parseJson(in.rawValue()));
        if (!brand.isEmpty()) r.brand = std::move(brand);
        break;
      }
      case roomCacheKey("cl"): {
        // These returns leave the callback for this key only; the room goes on being read.
        if (in.null()) return;
        in.array(k, [&] { r.call.push_back(roomCacheReadCallMember(in)); });
        break;
      }
      case roomCacheKey("pin"): {
        r.pinned = in.strings(k);
        break;
      }
      case roomCacheKey("thr"): {
        if (roomCacheIsObject(in)) r.threadReads = roomCacheReadIntMap(in, k);
        break;
      }
      case roomCacheKey("pr"): {
        if (!roomCacheIsObject(in)) return;
        in.object(k, [&](std::string_view target) {
          std::string t(target);
          std::vector<PendingReaction> list;
          in.array("pr", [&] {
            // The order e, k, s matches the fields filled on the next line, and differs from the
            // e, s, b used for replies.
            auto p = roomCacheReadTexts<3>(in, "pr", {"e", "k", "s"});
            list.push_back(PendingReaction{std::move(p[0]), std::move(p[1]), std::move(p[2])});
          });
          r.pendingReactions.put(std::move(t), std::move(list));
        });
        break;
      }
      default: in.skip();
    }
  });
  if (!id) RoomCacheIn::fail("ausente", "id");
  r.id = std::move(*id);
  // Done last because the structure needs the room id, and "gs" may come before "id" in the text.
  if (structureText) r.structure = GroupStructure::fromJson(r.id, parseJson(*structureText));
  return r;
}

// Reads one whole text with the given record reader.
template <typename Read>
auto roomCacheReadText(std::string_view text, Read read) {
  // Runs one record reader over the text and then demands that nothing follows it. The models own
  // their strings, so the result stays valid after the text is gone.
  RoomCacheIn in(text);
  auto value = read(in);
  in.finish();
  return value;
}

template <typename Write, typename T>
std::string roomCacheText(Write write, const T& value) {
  std::string s;
  // The writer appends straight into s, which is complete once write returns.
  RoomCacheOut out(s);
  write(out, value);
  return s;
}

}  // namespace

// ---- the records' JSON forms ------------------------------------------------------------------

std::string Room::toCacheText() const {
  std::string s;
  // A starting size to avoid repeated growth, not a limit: ten messages reserve 4,096 + 2,560 =
  // 6,656 bytes.
  s.reserve(4096 + timeline.size() * 256);
  RoomCacheOut out(s);
  roomCacheWriteRoom(out, *this);
  return s;
}

Room Room::fromCacheText(std::string_view text) { return roomCacheReadText(text, roomCacheReadRoom); }

// Goes through the text form and parses it again, so a new key has to be added only to the writer
// and reader above. It costs more than toCacheText().
Json Room::toJson() const { return parseJson(toCacheText()); }
// The qualified name is needed: inside a member function, plain toJson would find the class's own
// method. The printed text is a temporary that lives until the call has returned the room.
Room Room::fromJson(const Json& record) { return fromCacheText(tolvek::toJson(record)); }

Json Member::toJson() const { return parseJson(roomCacheText(roomCacheWriteMember, *this)); }
Member Member::fromJson(const Json& record) { return roomCacheReadText(tolvek::toJson(record), roomCacheReadMember); }

Json Message::toJson() const { return parseJson(roomCacheText(roomCacheWriteMessage, *this)); }
Message Message::fromJson(const Json& record) {
  return roomCacheReadText(tolvek::toJson(record), roomCacheReadMessage);
}

Json MediaRef::toJson() const { return parseJson(roomCacheText(roomCacheWriteMedia, *this)); }
// Stricter than inside a message, where null stands for no media: here the record must be an
// object with a url.
MediaRef MediaRef::fromJson(const Json& record) {
  return roomCacheReadText(tolvek::toJson(record), roomCacheReadMedia);
}

Json ReplyRef::toJson() const { return parseJson(roomCacheText(roomCacheWriteReply, *this)); }
ReplyRef ReplyRef::fromJson(const Json& record) {
  // The lambda supplies the record name and the keys, since roomCacheReadText passes nothing but
  // the reader.
  auto t = roomCacheReadText(tolvek::toJson(record), [](RoomCacheIn& in) {
    return roomCacheReadTexts<3>(in, "rp", {"e", "s", "b"});
  });
  return ReplyRef{std::move(t[0]), std::move(t[1]), std::move(t[2])};
}

Json Reaction::toJson() const { return parseJson(roomCacheText(roomCacheWriteReaction, *this)); }
Reaction Reaction::fromJson(const Json& record) {
  return roomCacheReadText(tolvek::toJson(record), roomCacheReadReaction);
}

Json ThreadSummary::toJson() const { return parseJson(roomCacheText(roomCacheWriteThread, *this)); }
// A record that is not an object raises FormatError here; only the message reader ignores such a
// value.
ThreadSummary ThreadSummary::fromJson(const Json& record) {
  return roomCacheReadText(tolvek::toJson(record), roomCacheReadThread);
}

Json CallMember::toJson() const { return parseJson(roomCacheText(roomCacheWriteCallMember, *this)); }
CallMember CallMember::fromJson(const Json& record) {
  return roomCacheReadText(tolvek::toJson(record), roomCacheReadCallMember);
}

Json PendingReaction::toJson() const { return parseJson(roomCacheText(roomCacheWritePending, *this)); }
PendingReaction PendingReaction::fromJson(const Json& record) {
  auto t = roomCacheReadText(tolvek::toJson(record), [](RoomCacheIn& in) {
    // Must list the same keys in the same order as the "pr" case of the room reader, as both fill
    // PendingReaction by position.
    return roomCacheReadTexts<3>(in, "pr", {"e", "k", "s"});
  });
  return PendingReaction{std::move(t[0]), std::move(t[1]), std::move(t[2])};
}

}  // namespace tolvek
