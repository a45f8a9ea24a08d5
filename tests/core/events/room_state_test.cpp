// Room-state events: members and their lines, room lines, state without lines, group claims,
// call membership.
#include <gtest/gtest.h>

#include <tuple>

#include "l10n/l10n_choice.h"
#include "core/model/people.h"
#include "core/events/room_events.h"
#include "core/events/sync_apply.h"
#include "event_fixtures.h"

namespace tolvek {
namespace {

using namespace testing_events;

// Applies state events to a room and checks the fields it then holds as well as the system line,
// if there is one, that messageFromEvent returns. Many tests send a sequence in which later events
// depend on the state left by earlier ones, so their order matters. The fixture clears People
// before a test and restores the language choice after it, because both are shared by the whole
// process. The last test replays one long sequence through messageFromEvent and applyEventToRoom
// and requires the same room after each step.
class RoomState : public ::testing::Test {
 protected:
  void SetUp() override { People::instance().clear(); }
  void TearDown() override { L10n::choice = AppLocale::system; }
  Room room{"!r:s"};
};

struct LineCase {
  const char* name;
  std::vector<Json> before;  // state that sets the scene, lines dropped
  Json event;
  MsgKind kind;
  SystemEvent system;
  // The sender comes first, followed where there is one by the member concerned, the new room name
  // or the pinned event. A member acting on their own membership is named once.
  std::vector<std::string> args;
};

// A leave event has no meaning of its own; the line depends on the earlier membership and on the
// sender. After a ban it is unbanned. After an invite it is declinedInvite when the member sends
// it and removed when someone else does. After a join it is left or removed by the same test.
std::vector<LineCase> everySystemLine() {
  // Each event under test has the id $e and the default time 1000, which the test below expects of
  // all lines.
  return {
      {"joined", {}, member("$e", "@b:s", "@b:s", "join"), MsgKind::member, SystemEvent::joined, {"@b:s"}},
      {"invited", {}, member("$e", "@a:s", "@b:s", "invite"), MsgKind::member, SystemEvent::invited, {"@a:s", "@b:s"}},
      {"unbanned by anyone",
       {member("$0", "@a:s", "@b:s", "ban")},
       member("$e", "@c:s", "@b:s", "leave"),
       MsgKind::member,
       SystemEvent::unbanned,
       {"@c:s", "@b:s"}},
      {"declined invite",
       {member("$0", "@a:s", "@b:s", "invite")},
       member("$e", "@b:s", "@b:s", "leave"),
       MsgKind::member,
       SystemEvent::declinedInvite,
       {"@b:s"}},
      {"left", {member("$0", "@b:s", "@b:s", "join")}, member("$e", "@b:s", "@b:s", "leave"), MsgKind::member,
       SystemEvent::left, {"@b:s"}},
      {"invite withdrawn is removed",
       {member("$0", "@a:s", "@b:s", "invite")},
       member("$e", "@a:s", "@b:s", "leave"),
       MsgKind::member,
       SystemEvent::removed,
       {"@a:s", "@b:s"}},
      {"kicked", {member("$0", "@b:s", "@b:s", "join")}, member("$e", "@a:s", "@b:s", "leave"), MsgKind::member,
       SystemEvent::removed, {"@a:s", "@b:s"}},
      {"unknown membership reads as leave", {member("$0", "@b:s", "@b:s", "join")},
       member("$e", "@b:s", "@b:s", "knock"), MsgKind::member, SystemEvent::left, {"@b:s"}},
      {"banned", {member("$0", "@b:s", "@b:s", "join")}, member("$e", "@a:s", "@b:s", "ban"), MsgKind::member,
       SystemEvent::banned, {"@a:s", "@b:s"}},
      {"name removed",
       {state("m.room.name", "$0", "@a:s", "", R"({"name":"Old"})")},
       state("m.room.name", "$e", "@a:s", "", R"({"name":""})"),
       MsgKind::roomChange,
       SystemEvent::roomNameRemoved,
       {"@a:s"}},
      {"renamed",
       {state("m.room.name", "$0", "@a:s", "", R"({"name":"Old"})")},
       state("m.room.name", "$e", "@a:s", "", R"({"name":"New"})"),
       MsgKind::roomChange,
       SystemEvent::roomRenamed,
       {"@a:s", "New"}},
      {"topic", {}, state("m.room.topic", "$e", "@a:s", "", R"({"topic":"t"})"), MsgKind::roomChange,
       SystemEvent::topicChanged, {"@a:s"}},
      {"avatar", {}, state("m.room.avatar", "$e", "@a:s", "", R"({"url":"mxc://s/p"})"), MsgKind::roomChange,
       SystemEvent::roomAvatarChanged, {"@a:s"}},
      {"pinned", {}, state("m.room.pinned_events", "$e", "@a:s", "", R"({"pinned":["$m"]})"), MsgKind::roomChange,
       SystemEvent::pinned, {"@a:s", "$m"}},
  };
}

// The lines carry ids and the new name only, never words: both languages draw them from the
// same line, so the core must build identical lines whatever the language choice is.
TEST_F(RoomState, EverySystemLineInBothLanguages) {
  for (AppLocale locale : {AppLocale::pt, AppLocale::en}) {
    // Shared by the process. TearDown resets it even when an ASSERT leaves the loops early.
    L10n::choice = locale;
    for (const auto& c : everySystemLine()) {
      SCOPED_TRACE(std::string(c.name) + (locale == AppLocale::pt ? " (pt)" : " (en)"));
      // Built anew for each case and language, since a name or membership left by one case would
      // change the line of the next.
      Room r("!r:s");
      // With a message in the timeline the room is past its set-up, a phase in which a first name
      // is taken over without a line.
      r.timeline.push_back(*messageFromEvent(r, text("$msg", "@a:s", "content first")));
      // The returned lines are ignored on purpose here; what counts is the state these events
      // leave in the room.
      for (const auto& e : c.before) messageFromEvent(r, e);
      auto line = messageFromEvent(r, c.event);
      ASSERT_TRUE(line);
      EXPECT_EQ(line->kind, c.kind);
      EXPECT_EQ(line->system, c.system);
      EXPECT_EQ(line->systemArgs, c.args);
      EXPECT_EQ(line->body, "");
      EXPECT_EQ(line->eventId, "$e");
      EXPECT_EQ(line->ts, 1000);
    }
  }
}

TEST_F(RoomState, MemberEventsUpdateTheMemberInPlace) {
  auto first = messageFromEvent(room, member("$1", "@b:s", "@b:s", "join",
                                             R"("displayname":"Bea","avatar_url":"mxc://s/b","zentor.username":"bea","zentor.bot":true,"zentor.badges":["staff",3],"zentor.plus":true)"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->system, SystemEvent::joined);
  // This pointer is read again after later member events, so an update has to change this very
  // object and not put another in its place.
  const Member* b = room.member("@b:s");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->displayName, "Bea");
  EXPECT_EQ(b->avatar, "mxc://s/b");
  EXPECT_EQ(b->username, "bea");
  EXPECT_TRUE(b->isBot);
  // The number 3 in the list is skipped on its own and does not cost the member the valid badge
  // beside it.
  EXPECT_EQ(b->badges, std::vector<std::string>{"staff"});
  EXPECT_TRUE(b->isPlus);
  // A member event has a second effect outside the room: the display name also goes to People.
  EXPECT_EQ(People::instance().nameOf("@b:s"), "Bea");

  // A profile change: no line; missing fields keep their values; the plus key is absent.
  EXPECT_FALSE(messageFromEvent(room, member("$2", "@b:s", "@b:s", "join", R"("displayname":"Beatriz")")));
  EXPECT_EQ(b->displayName, "Beatriz");
  EXPECT_EQ(b->avatar, "mxc://s/b");
  EXPECT_EQ(b->username, "bea");
  EXPECT_TRUE(b->isBot) << "the bot flag is read only with a user name";
  EXPECT_TRUE(b->isPlus);
  EXPECT_EQ(People::instance().nameOf("@b:s"), "Beatriz");

  messageFromEvent(room, member("$3", "@b:s", "@b:s", "join", R"("zentor.plus":false,"zentor.username":"bea")"));
  // An explicit false clears the mark, whereas the event before, without the key, left it
  // standing.
  EXPECT_FALSE(b->isPlus);
  // This event carries a user name but no bot key, which reads as not a bot. The one before had no
  // user name, so the flag was not looked at.
  EXPECT_FALSE(b->isBot);

  EXPECT_FALSE(room.isDirect);
  // No account id is passed in, so an invite with is_direct marks the room as direct whoever is
  // being invited.
  messageFromEvent(room, member("$4", "@a:s", "@c:s", "invite", R"("is_direct":true)"));
  EXPECT_TRUE(room.isDirect);
  EXPECT_EQ(room.member("@c:s")->membership, Membership::invite);
  messageFromEvent(room, member("$5", "@a:s", "@c:s", "leave", R"("is_direct":false)"));
  EXPECT_TRUE(room.isDirect) << "never cleared by a member event";

  // A member event without a state key is not about anyone.
  Json noKey = event("m.room.member", "$6", "@d:s", R"({"membership":"join"})");
  // event sets no state key, unlike member. Taking the sender instead would wrongly add @d:s to
  // the room.
  EXPECT_FALSE(messageFromEvent(room, noKey));
  EXPECT_FALSE(room.member("@d:s"));
}

TEST_F(RoomState, NameGivenDuringSetUpShowsNoRenameLine) {
  messageFromEvent(room, member("$1", "@a:s", "@a:s", "join"));
  // Puts a system line into the timeline, so the next step shows that such lines do not count as
  // messages: the room is still being set up.
  room.timeline.push_back(*messageFromEvent(room, member("$2", "@a:s", "@b:s", "invite")));
  EXPECT_FALSE(messageFromEvent(room, state("m.room.name", "$3", "@a:s", "", R"({"name":"Plans"})")));
  // Only the line is left out; the name itself is stored.
  EXPECT_EQ(room.name, "Plans");

  // Once named, a rename shows; so does a rename after the room has seen real messages.
  auto again = messageFromEvent(room, state("m.room.name", "$4", "@a:s", "", R"({"name":"Trips"})"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->system, SystemEvent::roomRenamed);

  Room used("!u:s");
  // This room has no name yet, so it is the real message alone that makes its first name show as a
  // rename.
  used.timeline.push_back(*messageFromEvent(used, text("$t", "@a:s", "hello")));
  auto named = messageFromEvent(used, state("m.room.name", "$n", "@a:s", "", R"({"name":"First name"})"));
  ASSERT_TRUE(named);
  EXPECT_EQ(named->systemArgs, (std::vector<std::string>{"@a:s", "First name"}));

  // A content without a name counts like an empty name: it removes the one set before.
  auto removed = messageFromEvent(used, state("m.room.name", "$n2", "@a:s", "", R"({})"));
  EXPECT_EQ(removed->system, SystemEvent::roomNameRemoved);
  EXPECT_EQ(used.name, std::nullopt);
}

TEST_F(RoomState, TopicAvatarAndPins) {
  // Set directly so that the empty topic below has something to clear.
  room.topic = "old";
  auto topic = messageFromEvent(room, state("m.room.topic", "$1", "@a:s", "", R"({"topic":""})"));
  // An empty text is stored as no topic, yet the change still gives a line.
  EXPECT_EQ(room.topic, std::nullopt);
  EXPECT_EQ(topic->system, SystemEvent::topicChanged);

  messageFromEvent(room, state("m.room.avatar", "$2", "@a:s", "", R"({"url":"mxc://s/p"})"));
  EXPECT_EQ(room.avatar, "mxc://s/p");
  // A url of the wrong type reads as absent, so it clears the picture set just before instead of
  // leaving it.
  messageFromEvent(room, state("m.room.avatar", "$3", "@a:s", "", R"({"url":7})"));
  EXPECT_EQ(room.avatar, std::nullopt);

  auto pin = messageFromEvent(room, state("m.room.pinned_events", "$4", "@a:s", "", R"({"pinned":["$x","$y"]})"));
  // Both ids are new to the list, but the line names only the first of them.
  EXPECT_EQ(pin->systemArgs, (std::vector<std::string>{"@a:s", "$x"}));
  EXPECT_EQ(room.pinned, (std::vector<std::string>{"$x", "$y"}));
  // The line is about what the new list adds to the old one. Going from $x and $y to $y alone adds
  // nothing.
  EXPECT_FALSE(messageFromEvent(room, state("m.room.pinned_events", "$5", "@a:s", "", R"({"pinned":["$y"]})")))
      << "unpinning shows nothing";
  EXPECT_EQ(room.pinned, std::vector<std::string>{"$y"});
  // Our own clients say which message they pinned.
  auto ours = messageFromEvent(room, state("m.room.pinned_events", "$6", "@a:s", "",
                                           R"({"pinned":["$z","$y"],"zentor.change":{"pinned":"$y"}})"));
  // Comparing the lists would give $z, the only new id, so this shows that the change named in the
  // event takes precedence.
  EXPECT_EQ(ours->systemArgs[1], "$y");
  EXPECT_FALSE(messageFromEvent(room, state("m.room.pinned_events", "$7", "@a:s", "",
                                            R"({"pinned":["$z"],"zentor.change":{"unpinned":"$y"}})")));
  // Another state key is not the room's pin list.
  EXPECT_FALSE(messageFromEvent(room, state("m.room.pinned_events", "$8", "@a:s", "x", R"({"pinned":["$q"]})")));
  // The list under the key "x" would have replaced $z by $q.
  EXPECT_EQ(room.pinned, std::vector<std::string>{"$z"});
}

TEST_F(RoomState, VoiceLimitBrandEmotesChannelsAndCreation) {
  // A limit counts from 1 to 100. Zero, 101, a number written as text and a missing field all mean
  // no limit.
  const std::pair<const char*, std::optional<int64_t>> limits[] = {
      {R"({"limit":0})", std::nullopt}, {R"({"limit":101})", std::nullopt}, {R"({"limit":100})", 100},
      {R"({"limit":1})", 1},           {R"({"limit":"5"})", std::nullopt}, {R"({})", std::nullopt}};
  for (const auto& [content, expected] : limits) {
    // Starting from a set value makes a cleared limit distinguishable from one that was never
    // touched.
    room.voiceLimit = 7;
    EXPECT_FALSE(messageFromEvent(room, state("zentor.voice", "$v", "@a:s", "", content)));
    EXPECT_EQ(room.voiceLimit, expected) << content;
  }
  messageFromEvent(room, state("zentor.voice", "$v", "@a:s", "other", R"({"limit":3})"));
  // The loop's last case left no limit, so a 3 here would mean that the event under the other key
  // had been read.
  EXPECT_EQ(room.voiceLimit, std::nullopt);

  messageFromEvent(room, state("zentor.group.brand", "$b", "@a:s", "", R"({"theme_color":"#ff0000"})"));
  ASSERT_TRUE(room.brand);
  EXPECT_EQ(room.brand->themeColor, "#ff0000");
  messageFromEvent(room, state("zentor.group.brand", "$b2", "@a:s", "", R"({"unrelated":1})"));
  EXPECT_EQ(room.brand, std::nullopt) << "a brand with none of its parts is no brand";

  messageFromEvent(room, state("zentor.channels", "$c", "@a:s", "", R"({"root":["!r:s","!c:s"]})"));
  ASSERT_TRUE(room.structure);
  EXPECT_TRUE(room.structure->contains("!c:s"));
  // A malformed tree is skipped whole and does not throw.
  EXPECT_NO_THROW(messageFromEvent(room, state("zentor.channels", "$c2", "@a:s", "", R"({"root":"!x:s"})")));
  // The earlier tree survives the malformed one. The brand above behaves differently: content
  // without usable parts clears it.
  EXPECT_TRUE(room.structure->contains("!c:s"));

  messageFromEvent(room, state("im.ponies.room_emotes", "$em", "@a:s", "",
                               R"({"images":{"blob":{"url":"mxc://s/blob"}}})"));
  ASSERT_TRUE(room.emotes);
  EXPECT_TRUE(room.emotes->urlOf("blob"));
  // This pack has no images, so reading it as the room's pack would make "blob" disappear.
  messageFromEvent(room, state("im.ponies.room_emotes", "$em2", "@a:s", "pack2", R"({"images":{}})"));
  EXPECT_TRUE(room.emotes->urlOf("blob")) << "another state key is another pack";

  Room channel("!c:s");
  messageFromEvent(channel, state("m.room.create", "$cr", "@a:s", "",
                                  R"({"type":"zentor.channel","zentor.kind":"voice"})"));
  // The content names no creator, so the sender of the creation event is taken.
  EXPECT_EQ(channel.creator, "@a:s");
  EXPECT_TRUE(channel.isVoiceChannel());
  Room plain("!p:s");
  messageFromEvent(plain, state("m.room.create", "$cr", "@a:s", "", R"({"creator":"@z:s"})"));
  // A creator named in the content wins over the sender, @a:s.
  EXPECT_EQ(plain.creator, "@z:s");
  EXPECT_EQ(plain.roomType, std::nullopt);
}

TEST_F(RoomState, PowerLevelsAndJoinRuleOnlyFromTheRoomsOwnStateKey) {
  messageFromEvent(room, state("m.room.power_levels", "$p", "@a:s", "",
                               R"({"users":{"@a:s":100,"@b:s":"50","@c:s":25.9},"users_default":"high",
                                   "invite":50,"state_default":75,"notifications":{"room":90}})"));
  // A bad entry costs only that user: the text "50" of @b:s is skipped, and 25.9 is cut to 25.
  EXPECT_EQ(room.powerUsers, (InsertionMap<int64_t>{{"@a:s", 100}, {"@c:s", 25}}));
  EXPECT_EQ(room.powerDefault, 0) << "a default that is not a number reads as absent";
  EXPECT_EQ(room.kickLevel, 50) << "no kick level: 50";
  EXPECT_EQ(room.inviteLevel, 50);
  EXPECT_EQ(room.stateLevel, 75);
  EXPECT_EQ(room.roomMentionLevel, 90);

  // A power-level or join-rule event under another state key must not hand out power.
  messageFromEvent(room, state("m.room.power_levels", "$p2", "@b:s", "@b:s", R"({"users":{"@b:s":100}})"));
  // @b:s has no entry after the first event and so gets the default of 0. A level of 100 would
  // mean that a user's own state key had granted it.
  EXPECT_EQ(room.level("@b:s"), 0);
  // The second event has no state_default, so reading it would also have lost the 75 set by the
  // first.
  EXPECT_EQ(room.stateLevel, 75);
  messageFromEvent(room, state("m.room.join_rules", "$j", "@b:s", "x", R"({"join_rule":"public"})"));
  EXPECT_FALSE(room.isPublic);
  Json noKey = event("m.room.join_rules", "$j0", "@b:s", R"({"join_rule":"public"})");
  // A missing state key is not the same as an empty one and must not open the room either.
  messageFromEvent(room, noKey);
  EXPECT_FALSE(room.isPublic);
  // The same content under the empty key is accepted, so the two refusals above are due to the key
  // alone.
  messageFromEvent(room, state("m.room.join_rules", "$j2", "@a:s", "", R"({"join_rule":"public"})"));
  EXPECT_TRUE(room.isPublic);
}

// The room's name, topic and picture are the state under the empty key; the same types under any
// other key (any member with state power may send them) are someone's own data, not the room's.
TEST_F(RoomState, NameTopicAndAvatarOnlyFromTheRoomsOwnStateKey) {
  messageFromEvent(room, j(R"({"type":"m.room.name","state_key":"","sender":"@a:s","event_id":"$n0",
                               "origin_server_ts":1,"content":{"name":"The room"}})"));
  messageFromEvent(room, j(R"({"type":"m.room.topic","state_key":"","sender":"@a:s","event_id":"$t0",
                               "origin_server_ts":1,"content":{"topic":"What we talk about"}})"));
  messageFromEvent(room, j(R"({"type":"m.room.avatar","state_key":"","sender":"@a:s","event_id":"$a0",
                               "origin_server_ts":1,"content":{"url":"mxc://example.org/room"}})"));
  // The room is now named and has a message, so a name event that counted would return a line.
  // That gives the checks for no line below their meaning.
  room.timeline.push_back(*messageFromEvent(room, text("$hello", "@a:s", "hello")));
  // The events miss the empty key in three ways: another word, the sender's own id, and no key at
  // all. The one with an empty content would remove the room's name if it were read.
  const char* others[] = {
      R"({"type":"m.room.name","state_key":"x","sender":"@b:s","event_id":"$n1","origin_server_ts":2,
          "content":{"name":"Not the room's name"}})",
      R"({"type":"m.room.name","state_key":"@b:s","sender":"@b:s","event_id":"$n2","origin_server_ts":2,
          "content":{}})",
      R"({"type":"m.room.name","sender":"@b:s","event_id":"$n3","origin_server_ts":2,"content":{"name":"No key"}})",
      R"({"type":"m.room.topic","state_key":"x","sender":"@b:s","event_id":"$t1","origin_server_ts":2,
          "content":{"topic":"Not the room's topic"}})",
      R"({"type":"m.room.avatar","state_key":"x","sender":"@b:s","event_id":"$a1","origin_server_ts":2,
          "content":{"url":"mxc://example.org/not-the-room"}})",
  };
  for (const char* other : others) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(messageFromEvent(room, j(other))) << "no rename, topic or picture line either";
    // The three fields are checked after each event, so a value that landed in the wrong field
    // would show as well.
    EXPECT_EQ(room.name, "The room");
    EXPECT_EQ(room.topic, "What we talk about");
    EXPECT_EQ(room.avatar, "mxc://example.org/room");
  }
}

// A group room that lists !listed:s among its channels and gives @admin:s state power.
RoomMap groupFixture() {
  RoomMap rooms;
  // The map owns the room through a shared pointer, so this reference leads to the same room that
  // the returned map holds.
  Room& group = *addRoom(rooms, "!g:s");
  // No state_default is given, so Matrix's usual 50 applies: @mod:s just reaches it and @user:s,
  // with 10, does not.
  messageFromEvent(group, state("m.room.power_levels", "$p", "@admin:s", "",
                                R"({"users":{"@admin:s":100,"@mod:s":50,"@user:s":10}})"));
  // The group lists itself too. A room that names itself as its parent would thus pass as listed,
  // and has to be refused by a rule of its own.
  messageFromEvent(group, state("zentor.channels", "$c", "@admin:s", "", R"({"root":["!g:s","!listed:s"]})"));
  addRoom(rooms, "!listed:s");
  addRoom(rooms, "!other:s");
  return rooms;
}

TEST_F(RoomState, GroupClaimsNeedTheGroupsWord) {
  struct Case {
    const char* name;
    const char* roomId;
    const char* sender;
    const char* groupId;
    bool accepted;
  };
  // One of two grounds is enough: the group lists the room, or the sender may change state in the
  // group. @nobody:s can pass only through the list, and @admin:s only through power, since
  // !other:s is not listed. Power in a group that is not in the map counts for nothing.
  const Case cases[] = {
      {"listed by the group", "!listed:s", "@nobody:s", "!g:s", true},
      {"sender with state power", "!other:s", "@admin:s", "!g:s", true},
      {"sender at exactly the state level", "!other:s", "@mod:s", "!g:s", true},
      {"sender without state power", "!other:s", "@user:s", "!g:s", false},
      {"group not known", "!other:s", "@admin:s", "!unknown:s", false},
      {"room naming itself", "!g:s", "@admin:s", "!g:s", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new map for each case, because a parent accepted in one would still be set in the next.
    RoomMap rooms = groupFixture();
    // The first star reaches the map's shared pointer and the second the room. The id must be one
    // that groupFixture adds, as nothing checks the lookup.
    Room& r = **rooms.find(c.roomId);
    // The claimed group is the event's state key, not part of its content. The map passed at the
    // end is where the group is looked up.
    messageFromEvent(r, state("m.space.parent", "$sp", c.sender, c.groupId, R"({"via":["s"]})"), true, {&rooms});
    EXPECT_EQ(r.parent.has_value(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(r.parent, c.groupId);
    }
  }
  {
    SCOPED_TRACE("creation key of a channel");
    RoomMap rooms = groupFixture();
    Room& r = **rooms.find("!other:s");
    // The same claim made through the creation event's content. @user:s has level 10 in the group
    // and !other:s is not listed, so neither ground holds.
    messageFromEvent(r, state("m.room.create", "$cr", "@user:s", "", R"({"type":"zentor.channel","zentor.parent":"!g:s"})"),
                     true, {&rooms});
    EXPECT_EQ(r.parent, std::nullopt);
    EXPECT_TRUE(r.isChannel()) << "the rest of the creation event still applies";
    messageFromEvent(r, state("m.room.create", "$cr", "@admin:s", "", R"({"type":"zentor.channel","zentor.parent":"!g:s"})"),
                     true, {&rooms});
    // Only the sender has changed since the refused attempt, so it is the power of @admin:s that
    // lets the claim through.
    EXPECT_EQ(r.parent, "!g:s");
  }
  {
    SCOPED_TRACE("without the room map nobody vouches");
    Room lone("!listed:s");
    // The group would list this room and the sender would have power there, but without the map
    // neither can be looked up, so the claim is refused.
    messageFromEvent(lone, state("m.space.parent", "$sp", "@admin:s", "!g:s", "{}"));
    EXPECT_EQ(lone.parent, std::nullopt);
  }
}

// A leading underscore is dropped first. In a key with a colon the split is at the first
// underscore after it, so underscores in the user's name and in the device survive:
// "_@some_one:example.org_DEVICE_1" gives "DEVICE_1". Without a colon the last underscore splits,
// as "nocolon_dev_x" gives "nocolon_dev" and "x". With nothing to split at, the device is empty.
TEST(CallMemberKey, Splits) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"_@some_one:example.org_DEVICE_1", "@some_one:example.org", "DEVICE_1"},
      {"@a:s_DEV", "@a:s", "DEV"},
      {"@a:s", "@a:s", ""},
      {"nocolon_dev_x", "nocolon_dev", "x"},
      {"plain", "plain", ""},
      {"_", "", ""},
      {"", "", ""},
      {"@a:s_", "@a:s", ""},
  };
  for (const auto& [key, user, device] : cases) {
    auto [u, d] = parseCallMemberKey(key);
    EXPECT_EQ(u, user) << key;
    EXPECT_EQ(d, device) << key;
  }
}

// ts is the time of the event itself. It is separate from the created_ts inside the content, and
// the tests use different values for the two to tell them apart.
Json callMember(const char* id, const char* sender, const char* key, const char* content, int64_t ts = 5000) {
  return state("org.matrix.msc3401.call.member", id, sender, key, content, ts);
}

TEST_F(RoomState, CallMembershipFromTheUsersOwnStateOnly) {
  EXPECT_FALSE(messageFromEvent(room, callMember("$1", "@a:s", "_@a:s_D1",
                                                 R"({"memberships":[{"created_ts":100,"zentor.muted":true}]})", 7000)));
  ASSERT_EQ(room.call.size(), 1u);
  // The start is 7000, the event's time, and not the created_ts of 100, which is kept beside it to
  // recognise the same join later.
  EXPECT_EQ(room.call[0], (CallMember{"@a:s", "D1", 7000, true, false, false, 100}));

  // Someone else writing under my key neither adds, changes nor removes my device.
  messageFromEvent(room, callMember("$2", "@mallory:s", "_@a:s_D1", R"({"memberships":[]})"));
  // The key names @b:s but the sender is someone else. Comparing the two decides whose device an
  // event may touch.
  messageFromEvent(room, callMember("$3", "@mallory:s", "_@b:s_D9", R"({"memberships":[{"created_ts":1}]})"));
  ASSERT_EQ(room.call.size(), 1u);
  EXPECT_EQ(room.call[0].userId, "@a:s");

  // The same join again keeps its start; an update moves the device to the end.
  messageFromEvent(room, callMember("$4", "@b:s", "@b:s_D2", R"({"memberships":[{"created_ts":50,"zentor.started":40}]})"));
  messageFromEvent(room, callMember("$5", "@a:s", "_@a:s_D1", R"({"memberships":[{"created_ts":100,"zentor.sharing":true}]})", 9000));
  ASSERT_EQ(room.call.size(), 2u);
  // created_ts is still 100, so the start stays 7000 although this event came at 9000. The muted
  // flag is missing this time and falls back to false, so an update has to state its flags again.
  EXPECT_EQ(room.call[1], (CallMember{"@a:s", "D1", 7000, false, false, true, 100}));
  // @b:s gave a start of 40 itself, which is taken instead of the event's time of 5000.
  EXPECT_EQ(room.call[0].startedTs, 40);
  // A new join (another created_ts) starts afresh at the event's time.
  messageFromEvent(room, callMember("$6", "@a:s", "_@a:s_D1", R"({"memberships":[{"created_ts":200}]})", 9500));
  // 200 is not the 100 stored before, so this is another join and the earlier start of 7000 is
  // given up.
  EXPECT_EQ(room.call[1].startedTs, 9500);
  // An empty list: the device left.
  messageFromEvent(room, callMember("$7", "@a:s", "_@a:s_D1", R"({"memberships":[]})"));
  ASSERT_EQ(room.call.size(), 1u);
  // Only the device named in the key is removed; the other user's entry stays.
  EXPECT_EQ(room.call[0].userId, "@b:s");
}

TEST_F(RoomState, ApplyCallStateRebuildsTheList) {
  // No event below mentions this entry, so it must be gone afterwards: the list is built from the
  // events and not added to.
  room.call.push_back(CallMember{"@old:s", "X"});
  JsonArray events;
  events.push_back(callMember("$1", "@a:s", "_@a:s_D1", R"({"memberships":[{"created_ts":1}]})"));
  events.push_back(callMember("$2", "@b:s", "_@b:s_D2", R"({"memberships":[]})"));
  events.push_back(callMember("$3", "@m:s", "_@c:s_D3", R"({"memberships":[{"created_ts":1}]})"));
  events.push_back(state("m.room.name", "$4", "@a:s", "", R"({"name":"not a call"})"));
  // Not an object at all; it has to be passed over without throwing and without stopping the
  // others.
  events.push_back(Json(42));
  // Of the five items only the first puts a device in the call. The second has an empty membership
  // list, the third was sent by someone other than the key's user, and the last two are not call
  // events.
  EXPECT_EQ(applyCallState(room, events), 1);
  ASSERT_EQ(room.call.size(), 1u);
  EXPECT_EQ(room.call[0].userId, "@a:s");
  EXPECT_EQ(room.name, std::nullopt) << "only call-membership events are read";
}

// A sync's state section goes through applyEventToRoom, which builds no lines: the room (and
// the names People learns) must come out exactly as through messageFromEvent, event by event,
// for every kind of event and for fields of the wrong kind.
TEST_F(RoomState, ApplyEventToRoomChangesTheRoomAsMessageFromEventDoes) {
  // The order matters, as each event acts on the room left by the ones before. @b:s joins, is
  // banned and then unbanned, and the second pin list drops what the first had added. Edits and
  // reactions aim both at $loaded, which is in the timeline, and at $later, which does not arrive,
  // so applying and waiting are both covered.
  const std::vector<Json> events = {
      member("$m1", "@b:s", "@b:s", "join",
             R"("displayname":"  Bea ","avatar_url":"mxc://s/b","zentor.username":" bea","zentor.bot":true,"zentor.badges":["staff",3],"zentor.plus":true,"is_direct":true)"),
      member("$m2", "@b:s", "@b:s", "join", R"("displayname":"","zentor.username":"  ","zentor.plus":"yes")"),
      member("$m3", "@a:s", "@c:s", "invite", R"("displayname":7,"avatar_url":null,"zentor.badges":"staff","is_direct":"true")"),
      member("$m4", "@c:s", "@c:s", "leave", R"("membership":"join")"),
      state("m.room.member", "$m5", "@d:s", "@d:s", R"({"membership":3,"displayname":"Dora"})"),
      state("m.room.member", "$m6", "@e:s", "@e:s", "[1]"),
      member("$m7", "@a:s", "@b:s", "ban"),
      member("$m8", "@a:s", "@b:s", "leave"),
      state("m.room.create", "$c", "@a:s", "", R"({"type":"zentor.channel","zentor.parent":"!g:s"})"),
      state("m.room.name", "$n1", "@a:s", "", R"({"name":"Sala"})"),
      state("m.room.name", "$n2", "@a:s", "", R"({"name":""})"),
      state("m.room.name", "$n3", "@a:s", "x", R"({"name":"not the room's"})"),
      state("m.room.topic", "$t", "@a:s", "", R"({"topic":"Assuntos"})"),
      state("m.room.avatar", "$av", "@a:s", "", R"({"url":"mxc://s/r"})"),
      state("m.room.pinned_events", "$p1", "@a:s", "", R"({"pinned":["$x","$loaded"]})"),
      state("m.room.pinned_events", "$p2", "@a:s", "", R"({"pinned":["$x"],"zentor.change":{"pinned":"$x"}})"),
      state("m.room.power_levels", "$pl", "@a:s", "",
            R"({"users":{"@a:s":100,"@b:s":"high","@c:s":1e300},"users_default":2.5,"kick":10,"notifications":{"room":20}})"),
      state("m.room.join_rules", "$jr", "@a:s", "", R"({"join_rule":"public"})"),
      state("m.space.parent", "$sp", "@a:s", "!g2:s", "{}"),
      state("zentor.voice", "$v", "@a:s", "", R"({"limit":12})"),
      text("$msg", "@b:s", "a message in the state section"),
      event("m.room.message", "$ed1", "@b:s",
            R"({"body":"* novo","m.new_content":{"body":"novo"},"m.relates_to":{"rel_type":"m.replace","event_id":"$loaded"}})"),
      event("m.room.message", "$ed2", "@b:s",
            R"({"body":"* depois","m.new_content":{"body":"depois"},"m.relates_to":{"rel_type":"m.replace","event_id":"$later"}})"),
      reaction("$r1", "@b:s", "$loaded", "👍"),
      reaction("$r2", "@b:s", "$later", "🎉"),
      event("m.sticker", "$st", "@b:s", R"({"body":"sticker","url":"mxc://s/st"})"),
      state("org.matrix.msc3401.call.member", "$call", "@b:s", "_@b:s_D1", R"({"memberships":[{"created_ts":5}]})"),
      state("zentor.unknown", "$u", "@b:s", "", R"({"x":1})"),
  };
  // The same room through each path, with a loaded message that edits and reactions can find.
  auto run = [&](auto apply) {
    // Without this the second run would start with the names learnt in the first, and a name it
    // failed to learn would go unnoticed.
    People::instance().clear();
    Room r("!r:s");
    // Built through messageFromEvent on both paths, so the two runs differ only in the loop below.
    r.timeline.push_back(*messageFromEvent(r, text("$loaded", "@b:s", "antes")));
    std::vector<Room> after;
    for (const auto& e : events) {
      apply(r, e);
      // A copy of the room after each event, so a difference is reported at the event that caused
      // it, even if a later one would cover it up.
      after.push_back(r);
    }
    // The tuple holds copies of the names, which is needed because the next run clears People.
    return std::tuple{after, People::instance().names(), People::instance().usernames()};
  };
  // The returned line is dropped, since only the effect on the room is compared.
  const auto [viaMessages, namesViaMessages, usernamesViaMessages] =
      run([](Room& r, const Json& e) { messageFromEvent(r, e, true); });
  const auto [viaState, namesViaState, usernamesViaState] = run([](Room& r, const Json& e) { applyEventToRoom(r, e); });
  // The loop below indexes by the number of events, so a shorter list must end the test first.
  ASSERT_EQ(viaState.size(), events.size());
  for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(viaState[i], viaMessages[i]) << toJson(events[i]);
  EXPECT_EQ(namesViaState, namesViaMessages);
  EXPECT_EQ(usernamesViaState, usernamesViaMessages);
  // The sequence did change the room, so the comparison above compared something.
  const Room& last = viaState.back();
  // Started as "antes"; the first edit found $loaded in the timeline and changed it.
  EXPECT_EQ(last.timeline.front().body, "novo");
  EXPECT_EQ(last.timeline.front().reactions.size(), 1u);
  EXPECT_TRUE(last.pendingEdits.contains("$later"));
  // The ban was followed by a leave from @a:s, which lifts it and does not bring the member back.
  EXPECT_EQ(last.member("@b:s")->membership, Membership::leave);
  EXPECT_EQ(last.pinned, std::vector<std::string>{"$x"});
  EXPECT_EQ(last.call.size(), 1u);
  EXPECT_EQ(namesViaState.count("@b:s"), 0u) << "a blank display name removes the learnt one";
  // Unlike the display name, a user name of only spaces leaves the known one in place. The leading
  // space of " bea" was trimmed when it was learnt.
  EXPECT_EQ(usernamesViaState.at("@b:s"), "bea");
}

}  // namespace
}  // namespace tolvek
