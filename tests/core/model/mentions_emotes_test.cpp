/*
 * Checks emote packs, mention data and highlight decisions as plain values. Packs and mentions are
 * parsed from JSON, compared and written back, so the reading and writing rules are pinned side by
 * side. The mention tests share one small room: mentionsIn covers the sending side, turning typed
 * text into user ids and room flags, and highlightOf covers the receiving side, weighing a
 * message's sender, kind, reply target, mention data and body for one user.
 */
#include <gtest/gtest.h>

#include "core/model/emote_pack.h"
#include "core/model/mentions.h"
#include "core/model/room.h"

using namespace tolvek;

namespace {
// Ids and user names differ (@k:h is Kite), so a match by id instead of user name would show up.
// Kite is also a prefix of kite_b, and the last two members are not joined.
Room mentionRoom(bool direct = false) {
  Room room("!r:h");
  room.isDirect = direct;
  auto add = [&](const std::string& id, Membership m, std::optional<std::string> username) {
    MemberInit init;
    init.username = std::move(username);
    room.members.put(id, Member(m, id, std::move(init)));
  };
  add("@me:h", Membership::join, "me");
  add("@k:h", Membership::join, "Kite");
  add("@kb:h", Membership::join, "kite_b");
  add("@gone:h", Membership::leave, "gone");
  add("@inv:h", Membership::invite, "inv");
  return room;
}

Message said(const std::string& sender, const std::string& body, Mentions mentions = {},
             MsgKind kind = MsgKind::text) {
  MessageInit init;
  init.mentions = std::move(mentions);
  return Message(body, "$e", kind, sender, 1, std::nullopt, std::move(init));
}
}  // namespace

TEST(EmotePack, ReadsStateSortsAndEdits) {
  auto pack = EmotePack::fromState(parseJson(
      R"({"images":{"b":{"url":"mxc://h/x"},"bb":{"url":"mxc://h/bb"},"A1":{"url":"mxc://h/a"},)"
      R"("a_1":{"url":"mxc://h/a1"},"no-dash":{"url":"mxc://h/d"},"ção":{"url":"mxc://h/c"},)"
      R"("http":{"url":"https://h/x"},"num":{"url":5},"flat":"mxc://h/f",)"
      R"("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx":{"url":"mxc://h/long"}}})"));
  EXPECT_EQ(pack.list(), (std::vector<Emote>{{"A1", "mxc://h/a"}, {"a_1", "mxc://h/a1"}, {"bb", "mxc://h/bb"}}));
  EXPECT_TRUE(EmotePack::fromState(parseJson(R"({"images":[1]})")).isEmpty());

  // with replaces the address of a_1 and adds Zz; without drops bb and ignores a name that is not
  // there. Zz then comes before a_1 because upper case sorts first in byte order.
  auto edited = pack.with("a_1", "mxc://h/new").with("Zz", "mxc://h/z").without("bb").without("missing");
  EXPECT_EQ(toJson(edited.toJson()), R"({"A1":"mxc://h/a","Zz":"mxc://h/z","a_1":"mxc://h/new"})");
  EXPECT_EQ(pack.size(), 3u);  // immutable
  EXPECT_EQ(toJson(EmotePack::empty().toState("Sala")), R"({"images":{},"pack":{"display_name":"Sala"}})");
  EXPECT_EQ(toJson(EmotePack().with("ok", "mxc://h/o").toState("G")),
            R"({"images":{"ok":{"url":"mxc://h/o","usage":["emoticon"]}},"pack":{"display_name":"G"}})");

  // Cache form takes everything, turning non-text values into text.
  EXPECT_EQ(toJson(EmotePack::fromJson(parseJson(R"({"b":"u","a":3})")).toJson()), R"({"a":"3","b":"u"})");
  // The communities list: no name rule, later names win, malformed items skipped.
  EXPECT_EQ(toJson(EmotePack::fromList(parseJson(
                R"([{"name":"x-y","url":"u1"},{"name":5,"url":"u"},{"name":"x-y","url":"u2"},3])")).toJson()),
            R"({"x-y":"u2"})");
}

TEST(Mentions, EventAndCacheForms) {
  EXPECT_EQ(Mentions::fromContent(parseJson(R"({"m.mentions":"x"})")), Mentions::none());
  // Only the boolean true sets a flag, so room given as 1 stays false, and the number among the
  // ids is skipped.
  EXPECT_EQ(Mentions::fromContent(parseJson(R"({"m.mentions":{"user_ids":[1,"@a:h"],"room":1,"zentor.here":true}})")),
            (Mentions{{"@a:h"}, false, true}));
  EXPECT_EQ(toJson(Mentions{}.toContent()), R"({"user_ids":[]})");
  EXPECT_EQ(toJson((Mentions{{}, true, true}).toContent()), R"({"user_ids":[],"room":true,"zentor.here":true})");
  EXPECT_EQ(toJson((Mentions{{"@a:h"}, false, false}).toJson()), R"({"u":["@a:h"]})");
  EXPECT_EQ(Mentions::fromJson(parseJson(R"({"u":["@a:h",2],"r":true,"h":"yes"})")), (Mentions{{"@a:h"}, true, false}));
  EXPECT_EQ(Mentions::fromJson(Json(nullptr)), Mentions::none());
  // The cache form is stricter here: ids that are not a list throw, while a malformed m.mentions
  // in an event reads as none.
  EXPECT_THROW(Mentions::fromJson(parseJson(R"({"u":"@a:h"})")), FormatError);
}

TEST(Mentions, OfAnOutgoingText) {
  Room group = mentionRoom();
  EXPECT_EQ(mentionsIn("no at sign here", group, "@me:h"), Mentions::none());
  // Both spellings match Kite without regard to case and yield one id, not two.
  EXPECT_EQ(mentionsIn("@Kite @kite hi", group, "@me:h").userIds, std::vector<std::string>{"@k:h"});
  EXPECT_TRUE(mentionsIn("mail@kite", group, "@me:h").isEmpty());
  // The whole name has to match: stopping at Kite would give @k:h.
  EXPECT_EQ(mentionsIn("@kite_b", group, "@me:h").userIds, std::vector<std::string>{"@kb:h"});
  // The sender's own name is skipped, and so are members who left or are only invited.
  EXPECT_TRUE(mentionsIn("@me @gone @inv", group, "@me:h").isEmpty());
  EXPECT_EQ(mentionsIn("@ALL and @here", group, "@me:h"), (Mentions{{}, true, true}));
  EXPECT_TRUE(mentionsIn("@all @here", mentionRoom(true), "@me:h").isEmpty());

  EXPECT_EQ(canonicalMentionText("@todos e @Aqui, @todosx", "todos", "aqui"), "@all e @here, @todosx");
  EXPECT_EQ(canonicalMentionText("@ALL", "all", "here"), "@all");
  EXPECT_EQ(canonicalMentionText("x@todos", "todos", "aqui"), "x@todos");
}

TEST(Mentions, HighlightOfReceivedMessages) {
  Room room = mentionRoom();
  room.powerUsers.put("@mod:h", 50);
  const std::string me = "@me:h", handle = "kite";
  auto reply = [&](const std::string& to, MsgKind kind, const std::string& body) {
    Message m = said("@x:h", body, {}, kind);
    m.replyTo = ReplyRef{"$r", to, "earlier"};
    return m;
  };
  EXPECT_EQ(highlightOf(said(me, "@kite"), room, me, handle), Highlight::none);
  EXPECT_EQ(highlightOf(reply(me, MsgKind::text, "@kite"), room, me, handle), Highlight::reply);
  EXPECT_EQ(highlightOf(reply(me, MsgKind::image, "pic"), room, me, handle), Highlight::reply);
  // The body of an image is not searched for the handle, though a reply sent as an image still
  // counts.
  EXPECT_EQ(highlightOf(said("@x:h", "@kite", {}, MsgKind::image), room, me, handle), Highlight::none);
  Message redacted = said("@x:h", "@kite");
  redacted.redacted = true;
  EXPECT_EQ(highlightOf(redacted, room, me, handle), Highlight::none);
  EXPECT_EQ(highlightOf(said("@x:h", "hey @Kite!"), room, me, handle), Highlight::mention);
  EXPECT_EQ(highlightOf(said("@x:h", "@kiter"), room, me, handle), Highlight::none);
  EXPECT_EQ(highlightOf(said("@x:h", "hi", Mentions{{me}, false, false}), room, me, handle), Highlight::mention);
  EXPECT_EQ(highlightOf(said("@x:h", "@x", {}, MsgKind::member), room, me, handle), Highlight::none);
  EXPECT_TRUE(mentionsHandle("oi @a.b!", "a.b"));
  EXPECT_FALSE(mentionsHandle("oi @aXb", "a.b"));  // the dot is literal
}

TEST(Mentions, RoomWideMentionsNeedTheRoomNotificationLevel) {
  Room room = mentionRoom();
  // With no level set on the room the bar is 50: @mod:h just reaches it and @helper:h misses it by
  // one.
  room.powerUsers.put("@mod:h", 50);
  room.powerUsers.put("@helper:h", 49);
  const Mentions all{{}, true, false}, here{{}, false, true};
  EXPECT_EQ(highlightOf(said("@mod:h", "@all", all, MsgKind::notice), room, "@me:h", "kite"), Highlight::mention);
  EXPECT_EQ(highlightOf(said("@mod:h", "@here", here), room, "@me:h", "kite"), Highlight::mention);
  EXPECT_EQ(highlightOf(said("@helper:h", "@all", all), room, "@me:h", "kite"), Highlight::none);
  EXPECT_EQ(highlightOf(said("@nobody:h", "@here", here), room, "@me:h", "kite"), Highlight::none);
  // With the bar at 49 the same @helper:h message counts, so a level equal to the bar is enough.
  room.roomMentionLevel = 49;
  EXPECT_EQ(highlightOf(said("@helper:h", "@all", all), room, "@me:h", "kite"), Highlight::mention);
  // A direct mention still counts whatever the sender's level.
  EXPECT_EQ(highlightOf(said("@nobody:h", "@all", Mentions{{"@me:h"}, true, false}), room, "@me:h", "kite"),
            Highlight::mention);
}
