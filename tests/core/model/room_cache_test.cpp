/*
 * Pins down the JSON record that stores a room: what is written, what is left out, what the reader
 * forgives and what it refuses with FormatError. One fixture fills a room for the round-trip
 * tests, and two helpers make variants of its record by replacing a single key, in the room or in
 * its first message. Reading a record also feeds the process-wide People cache, so a check on
 * names has to clear that cache first.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/people.h"
#include "core/model/room.h"

using namespace tolvek;

namespace {
// A room with every stored field set, the way a busy group channel looks.
Room cacheFullRoom() {
  // The values strain the format: quotes, a newline, a control character and emoji need escaping
  // or multi-byte text, and one power level is negative. A newly stored field should be set here
  // too, to something other than its default, or the round trip cannot notice that it is lost.
  Room r("!full:h");
  r.name = "Geral \"quoted\"\n";
  r.topic = "tópico ✓ \x01 tab\t";
  r.avatar = "mxc://h/room";
  r.isDirect = true;
  r.isPublic = true;
  r.membership = Membership::join;
  r.inviter = "@inviter:h";
  MemberInit a;
  a.displayName = "Ana";
  a.avatar = "mxc://h/ana";
  a.username = "ana";
  a.badges = {"staff", "early"};
  a.isBot = true;
  a.isPlus = true;
  r.members.put("@ana:h", Member(Membership::ban, "@ana:h", a));
  r.members.put("@bob:h", Member(Membership::invite, "@bob:h"));
  MessageInit rich;
  rich.media = MediaRef{"mxc://h/v", "audio/ogg", 2048, 10, 20, "voz.ogg", 3500, true, 1800000000000};
  rich.redactedBy = "@mod:h";
  rich.edited = true;
  rich.replyTo = ReplyRef{"$orig", "@bob:h", "antes"};
  rich.system = SystemEvent::roomRenamed;
  rich.systemArgs = {"@ana:h", "Nome"};
  rich.mentions = Mentions{{"@bob:h"}, true, true};
  rich.threadRoot = "$root";
  rich.threadFallback = true;
  rich.thread = ThreadSummary{3, "@bob:h", 1234, "$last", true};
  // cacheWithMessage edits the first message of the timeline, so this one, with its many optional
  // parts, has to stay first.
  Message m("corpo 😀", "$m1", MsgKind::audio, "@ana:h", 1000, "tvk1", rich);
  m.addReaction("👍", "@bob:h", "$r1");
  m.addReaction(":party:", "@ana:h", "~tvk9");
  r.timeline.push_back(std::move(m));
  MessageInit echo;
  echo.pending = true;
  r.timeline.push_back(Message("still sending", "~tvk2", MsgKind::text, "@ana:h", 2000, "tvk2", echo));
  MessageInit failed;
  failed.failed = true;
  failed.redacted = true;
  r.timeline.push_back(Message("", "$m3", MsgKind::roomChange, "@bob:h", 3000, std::nullopt, failed));
  r.prevBatch = "t123";
  r.hasMore = true;
  r.unread = 7;
  r.lastActivity = 3000;
  r.readMarker = "$m1";
  r.call.push_back(CallMember{"@ana:h", "DEV1", 500, true, true, true, 600});
  // Unlike the member above, this one has false flags and no times, which covers the values the
  // record leaves out.
  r.call.push_back(CallMember{"@bob:h", "", std::nullopt, false, false, false, std::nullopt});
  r.voiceLimit = 8;
  r.pendingReactions.put("$later", {PendingReaction{"$pr1", "🔥", "@bob:h"}});
  r.powerUsers.put("@ana:h", 100);
  r.powerUsers.put("@bob:h", -5);
  r.powerDefault = 1;
  r.kickLevel = 60;
  r.inviteLevel = 2;
  r.stateLevel = 70;
  r.roomMentionLevel = 80;
  r.creator = "@ana:h";
  r.roomType = "zentor.channel";
  r.channelKind = "voice";
  r.parent = "!group:h";
  r.structure = GroupStructure::fromJson("!full:h", parseJson(R"({"root":["!c:h"],"categories":[{"id":"k","name":"K","channels":["!d:h"]}]})"));
  r.emotes = EmotePack().with("wave", "mxc://h/wave");
  r.brand = GroupBrand{"#FF0000", CommunityPageTheme{"#000000", "#111111", GradientDirection::diagonal, "#222222"},
                       "mxc://h/banner"};
  r.pinned = {"$m1", "$m3"};
  r.threadReads.put("$root", 1500);
  return r;
}

// Ids and times follow the index, with $e0 the oldest, so a cut shows which end was dropped.
// hasMore is false and prevBatch is set, so a change to either in the record is visible.
Room cacheRoomWithMessages(size_t n) {
  Room r("!many:h");
  r.hasMore = false;
  r.prevBatch = "tok";
  for (size_t i = 0; i < n; ++i)
    r.timeline.push_back(Message("m" + std::to_string(i), "$e" + std::to_string(i), MsgKind::text, "@a:h",
                                 static_cast<int64_t>(i), std::nullopt));
  return r;
}

// The record of a plain room with one key replaced (or added) by raw JSON text.
std::string cacheWith(const std::string& key, const std::string& raw) {
  // raw is parsed as JSON, so text needs its own quotes: 50 gives a number and "50" a string. The
  // full room's record is readable before the change, so a refusal comes from the replaced key.
  Json record = parseJson(cacheFullRoom().toCacheText());
  record.as_object()[key] = parseJson(raw);
  return toJson(record);
}
std::string cacheWithMessage(const std::string& key, const std::string& raw) {
  Json record = parseJson(cacheFullRoom().toCacheText());
  record.as_object()["tl"].as_array()[0].as_object()[key] = parseJson(raw);
  return toJson(record);
}
}  // namespace

TEST(RoomCache, RoundTripsEveryStoredField) {
  Room room = cacheFullRoom();
  room.setTyping({"@bob:h"}, 5);
  Room back = Room::fromCacheText(room.toCacheText());
  room.setTyping({}, 0);  // typing is never stored
  EXPECT_EQ(back, room);
  EXPECT_EQ(Room::fromJson(room.toJson()), room);
  // The JSON form and the text form are one format, byte for byte.
  EXPECT_EQ(toJson(room.toJson()), room.toCacheText());
  // Reading a record teaches People the members' names.
  People::instance().clear();
  // The reads above already taught the name; only the clear just before makes the check depend on
  // this read.
  Room::fromCacheText(room.toCacheText());
  EXPECT_EQ(People::instance().nameOf("@ana:h"), "Ana");
}

// Any member can put U+0000 into a text the room stores (a body, a name, a reaction key, a
// topic); it is written as "\u0000" and must read back, or the whole room is lost at the next start.
TEST(RoomCache, RoundTripsTextsHoldingNul) {
  using namespace std::string_literals;
  // The s suffix keeps all three bytes. Without it the text would end at the NUL and become "a",
  // and the topic below would be empty, so the test would prove nothing.
  const std::string nul = "a\0b"s;
  Room room = cacheFullRoom();
  room.name = nul;
  room.topic = "\0"s;
  MemberInit init;
  init.displayName = "Eve" + nul;
  room.members.put("@eve:h", Member(Membership::join, "@eve:h", init));
  Message m("corpo" + nul, "$nul", MsgKind::text, "@eve:h", 4000, std::nullopt);
  m.addReaction(nul, "@eve:h", "$r" + nul);
  room.timeline.push_back(std::move(m));
  const std::string text = room.toCacheText();
  EXPECT_NE(text.find(R"(a\u0000b)"), std::string::npos);
  EXPECT_EQ(Room::fromCacheText(text), room);
}

// Membership and kind are stored by index (invite 1, join 2, roomChange 8), so reordering those
// enums would change what stored records mean; the system event is stored by name. Unset fields
// differ by key: topic and avatar are written as null, while pack, brand, pins and voice limit are
// left out, as are a call member's false flags and missing times.
TEST(RoomCache, WritesKeysInOrderWithEnumsByIndex) {
  Room r("!a:b");
  r.membership = Membership::join;
  r.members.put("@x:b", Member(Membership::invite, "@x:b"));
  r.timeline.push_back(Message("", "$s", MsgKind::roomChange, "@x:b", 9, std::nullopt, {.system = SystemEvent::pinned}));
  r.call.push_back(CallMember{"@x:b", "D", std::nullopt, true, false, false, std::nullopt});
  EXPECT_EQ(r.toCacheText(),
            R"({"id":"!a:b","n":null,"t":null,"a":null,"d":false,"pub":false,"m":2,"inv":null,)"
            R"("mem":[{"u":"@x:b","d":null,"a":null,"m":1,"un":null}],)"
            R"("tl":[{"e":"$s","s":"@x:b","t":9,"k":8,"b":"","md":null,"x":null,"p":false,"f":false,"r":false,)"
            R"("rb":null,"ed":false,"rp":null,"sy":"pinned"}],"hm":false,"pb":null,"u":0,"la":0,"mr":null,)"
            R"("pu":{},"pd":0,"pk":50,"pi":0,"ps":50,"c":null,"cl":[{"u":"@x:b","d":"D","mu":1}]})");
}

TEST(RoomCache, KeepsTheNewestSixtyMessages) {
  Room sixty = cacheRoomWithMessages(60);
  Json s = parseJson(sixty.toCacheText());
  EXPECT_EQ(s.at("tl").as_array().size(), 60u);
  EXPECT_EQ(s.at("hm"), Json(false));
  EXPECT_EQ(s.at("pb"), Json("tok"));

  Room more = cacheRoomWithMessages(61);
  Json m = parseJson(more.toCacheText());
  ASSERT_EQ(m.at("tl").as_array().size(), 60u);
  // Of $e0 to $e60 only $e0 falls away. The record then reports more history and drops the token,
  // since paging back from "tok" would pass over the message that was cut.
  EXPECT_EQ(m.at("tl").as_array()[0].at("e"), Json("$e1"));
  EXPECT_EQ(m.at("tl").as_array()[59].at("e"), Json("$e60"));
  EXPECT_EQ(m.at("hm"), Json(true));
  EXPECT_TRUE(m.at("pb").is_null());
  EXPECT_EQ(more.timeline.size(), 61u);  // the room in memory is not cut
  EXPECT_EQ(more.prevBatch, "tok");
}

TEST(RoomCache, EmptyPackAndBrandAreNotStored) {
  Room r("!r:h");
  // Both are set but hold nothing. The record does not keep that difference, so they come back as
  // not set.
  r.emotes = EmotePack();
  r.brand = GroupBrand{};
  std::string text = r.toCacheText();
  EXPECT_EQ(text.find("\"em\""), std::string::npos);
  EXPECT_EQ(text.find("\"br\""), std::string::npos);
  Room back = Room::fromCacheText(text);
  EXPECT_FALSE(back.emotes);
  EXPECT_FALSE(back.brand);
  // Written by someone else: still read back as no pack and no brand.
  Room fromOther = Room::fromCacheText(R"({"id":"!r:h","em":{},"br":{"x":1}})");
  EXPECT_FALSE(fromOther.emotes);
  EXPECT_FALSE(fromOther.brand);
}

TEST(RoomCache, ReadsTheToleratedDeviations) {
  // A call flag is on for the integer 1, while true and 1.0 read as off.
  EXPECT_TRUE(Room::fromCacheText(R"({"id":"!r:h","cl":[{"u":"@a:h","mu":1,"df":true,"sh":1.0}]})").call[0].muted);
  auto c = Room::fromCacheText(R"({"id":"!r:h","cl":[{"u":"@a:h","df":true,"sh":1.0,"jt":12.7,"st":-3.9}]})").call[0];
  EXPECT_FALSE(c.deafened);
  EXPECT_FALSE(c.sharing);
  // Times lose their fraction toward zero: 12.7 gives 12, and -3.9 gives -3, not -4.
  EXPECT_EQ(c.joinedTs, 12);
  EXPECT_EQ(c.startedTs, -3);
  EXPECT_EQ(c.deviceId, "");
  // The voice limit accepts 3.0, a form that is refused for the unread count in UnreadableRecords.
  EXPECT_EQ(Room::fromCacheText(R"({"id":"!r:h","vl":3.0})").voiceLimit, 3);
  EXPECT_EQ(Room::fromCacheText(R"({"id":"!r:h","pin":["$a",3,null,"$b"]})").pinned,
            (std::vector<std::string>{"$a", "$b"}));
  // For these optional keys a value of the wrong outer type is ignored, while a fault inside a
  // value of the right type, such as a text root in "gs" or a text time in "thr", is refused.
  EXPECT_FALSE(Room::fromCacheText(R"({"id":"!r:h","gs":"tree"})").structure);
  EXPECT_TRUE(Room::fromCacheText(R"({"id":"!r:h","thr":[1],"pr":"x","em":[],"br":7})").threadReads.empty());

  // A null membership reads as leave and a null "pu" does not fail; the absent kick, state and
  // mention levels become 50.
  Room defaults = Room::fromCacheText(R"({"pu":null,"id":"!r:h","m":null})");
  EXPECT_EQ(defaults.kickLevel, 50);
  EXPECT_EQ(defaults.stateLevel, 50);
  EXPECT_EQ(defaults.roomMentionLevel, 50);
  EXPECT_EQ(defaults.membership, Membership::leave);

  // Returns a copy of the message, since the room it came from is gone once the lambda ends.
  auto msg = [](const std::string& raw) { return Room::fromCacheText(raw).timeline.at(0); };
  EXPECT_EQ(msg(R"({"id":"!r:h","tl":[{"e":"$e","s":"@a:h","t":1,"sy":"pinned"}]})").system, SystemEvent::pinned);
  // An unknown system name leaves system empty but keeps the message, its kind (7 is member) and
  // its text arguments; the number among them is skipped.
  Message unknown = msg(R"({"id":"!r:h","tl":[{"e":"$e","s":"@a:h","t":1,"k":7,"sy":"kickedOut","sa":["@a:h",1]}]})");
  EXPECT_EQ(unknown.system, std::nullopt);
  EXPECT_EQ(unknown.kind, MsgKind::member);
  EXPECT_EQ(unknown.systemArgs, std::vector<std::string>{"@a:h"});
  // A thread summary that is text and a fallback flag given as 1 are dropped without losing the
  // message.
  Message lenient = msg(R"({"id":"!r:h","tl":[{"e":"$e","s":"@a:h","t":1,"ts":"x","tf":1,"mn":{"u":["@b:h",2]}}]})");
  EXPECT_FALSE(lenient.thread);
  EXPECT_FALSE(lenient.threadFallback);
  EXPECT_EQ(lenient.mentions, (Mentions{{"@b:h"}, false, false}));
  // Escapes, including a surrogate pair, read back as UTF-8.
  EXPECT_EQ(msg(R"({"id":"!r:h","tl":[{"e":"$e","s":"@a:h","t":1,"b":"a\"\n\u00e9\ud83d\ude00\/"}]})").body,
            "a\"\né😀/");
}

TEST(RoomCache, UnreadableRecords) {
  // Each case pairs a label with a record that must throw. 4 and -1 lie just outside the
  // membership indexes, and 10 lies outside those of the kinds. The invalid byte and the control
  // character need ordinary literals, because a raw literal would keep \xff as four characters and
  // test a bad escape instead. The last case nests 40 lists, more than the reader allows.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not JSON", R"({"id":"!r:h")"},
      {"a list", R"([{"id":"!r:h"}])"},
      {"text after the record", R"({"id":"!r:h"} x)"},
      {"no id", R"({"n":"x"})"},
      {"integer field as text", cacheWith("pk", R"("50")")},
      {"integer field as 3.0", cacheWith("u", "3.0")},
      {"integer with exponent", cacheWith("la", "1e3")},
      {"boolean as 1", cacheWith("d", "1")},
      {"membership out of range", cacheWith("m", "4")},
      {"negative membership", cacheWith("m", "-1")},
      {"members not a list", cacheWith("mem", "{}")},
      {"power user not an integer", cacheWith("pu", R"({"@a:h":1.5})")},
      {"thread read not an integer", cacheWith("thr", R"({"$r":"x"})")},
      {"group tree with a text root", cacheWith("gs", R"({"root":"!a:h"})")},
      {"brand with a malformed theme", cacheWith("br", R"({"theme":{"background":"#000","secondary":1}})")},
      {"pending reaction without sender", cacheWith("pr", R"({"$t":[{"e":"$p","k":"x"}]})")},
      {"pins not a list", cacheWith("pin", R"("$a")")},
      {"call member without user", cacheWith("cl", R"([{"d":"D"}])")},
      {"voice limit as text", cacheWith("vl", R"("3")")},
      {"kind 10", cacheWithMessage("k", "10")},
      {"message time 3.0", cacheWithMessage("t", "3.0")},
      {"message without time", cacheWithMessage("t", "null")},
      {"media without url", cacheWithMessage("md", R"({"m":"image/png"})")},
      {"media size as text", cacheWithMessage("md", R"({"x":"mxc://h/a","s":"5"})")},
      {"reply without body", cacheWithMessage("rp", R"({"e":"$x","s":"@a:h"})")},
      {"reaction with a number id", cacheWithMessage("rx", R"([{"k":"x","ev":{"@a:h":1}}])")},
      {"mentions ids not a list", cacheWithMessage("mn", R"({"u":"@a:h"})")},
      {"thread count 1.0", cacheWithMessage("ts", R"({"n":1.0})")},
      {"system name as number", cacheWithMessage("sy", "3")},
      {"lone surrogate", R"({"id":"!r:\ud800"})"},
      {"invalid UTF-8", "{\"id\":\"!r:\xff\"}"},
      {"raw control character", "{\"id\":\"!r\x01:h\"}"},
      {"nested too deep", R"({"id":"!r:h","x":)" + std::string(40, '[') + std::string(40, ']') + "}"},
  };
  for (const auto& [what, text] : cases) {
    EXPECT_THROW(Room::fromCacheText(text), FormatError) << what;
  }
  // The same record without the fault reads.
  EXPECT_NO_THROW(Room::fromCacheText(cacheWith("pk", "50")));
}
