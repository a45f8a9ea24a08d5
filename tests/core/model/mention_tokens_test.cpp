/*
 * Follows a mention from typed text to marker and back, then checks the suggestions at the caret,
 * the split of shown text into segments, and emote packs. Resolvers turn a word into a MentionRef,
 * mentionTokens finds the words, collapseMentions swaps resolved ones for kMentionMarker, and
 * expandMentionMarkers writes the texts back. Markers and refs are paired by position, so text and
 * list must change together. Offsets count UTF-16 units, not the bytes of the std::string. Most
 * mention tests take their members from tokenRoom.
 */
#include <gtest/gtest.h>

#include "base/json.h"
#include "core/model/emote_pack.h"
#include "core/model/mention_queries.h"
#include "core/model/mention_tokens.h"
#include "core/model/room.h"
#include "core/model/text_segments.h"

using namespace tolvek;

namespace {
// As a std::string it can be joined to literals with +. In offsets it counts as one unit, however
// many bytes it has.
const std::string M(kMentionMarker);

// The members cover the cases that lookups treat differently: myself, two handles that begin
// alike, one who left and one who is only invited. Each call builds a new room, so a test may
// change it freely.
Room tokenRoom(bool direct = false) {
  Room room("!r:h");
  room.isDirect = direct;
  auto add = [&](const std::string& id, Membership m, std::string username, std::optional<std::string> name = {}) {
    MemberInit init;
    init.username = std::move(username);
    init.displayName = std::move(name);
    room.members.put(id, Member(m, id, std::move(init)));
  };
  add("@me:h", Membership::join, "me", "Me Myself");
  add("@k:h", Membership::join, "Kite");
  add("@kb:h", Membership::join, "kite_b");
  add("@gone:h", Membership::leave, "gone");
  add("@inv:h", Membership::invite, "inv");
  return room;
}

// Holds the room by reference, so the room must outlive the resolver; a temporary room would leave
// it dangling.
MentionResolver usersOf(const Room& room) {
  return [&room](std::string_view word) { return mentionRefForWord(word, room, "todos", "aqui"); };
}

// The uneven blanks test the slug rule: outer ones are cut and an inner run becomes one hyphen.
const ChannelTarget kDev{"!dev:h", "  Dev   Talk ", false};
const ChannelTarget kVoice{"!v:h", "Voz", true};
}  // namespace

TEST(MentionTokens, SlugsDirectoryAndResolvers) {
  EXPECT_EQ(channelSlug(kDev.name), "Dev-Talk");
  auto dir = channelDirectory({kDev, ChannelTarget{"!dup:h", "dev talk"}, ChannelTarget{"!blank:h", "   "}, kVoice});
  // Four targets leave two entries: "dev talk" has the same lower-case key as kDev, and a name of
  // blanks has no slug.
  ASSERT_EQ(dir.size(), 2u);
  EXPECT_EQ(dir.at("dev-talk").roomId, "!dev:h");  // the first of a key keeps it
  // An empty directory gives a resolver that tests false, not one that finds nothing.
  EXPECT_FALSE(channelResolver({}));
  auto channels = channelResolver(dir);
  ASSERT_TRUE(channels);
  EXPECT_EQ(channels("Dev-Talk"), MentionRef::ofChannel(kDev));
  EXPECT_EQ(channels("dev-talk")->text, "#Dev-Talk");
  EXPECT_EQ(channels("nope"), std::nullopt);

  // "#" after a letter, "&", "/" or "#" is no channel token.
  EXPECT_TRUE(mentionTokens("a#dev-talk &#dev-talk /#dev-talk ##dev-talk", {}, channels).empty());
  EXPECT_EQ(mentionTokens("#dev-talk", {}, channels).size(), 1u);

  Room room = tokenRoom();
  EXPECT_EQ(mentionRefForWord("TODOS", room, "todos", "aqui"), MentionRef::all());
  EXPECT_EQ(mentionRefForWord("All", room, "todos", "aqui"), MentionRef::all());
  EXPECT_EQ(mentionRefForWord("aqui", room, "todos", "aqui"), MentionRef::here());
  // The lookup ignores letter case, but the ref takes the member's own spelling.
  EXPECT_EQ(mentionRefForWord("kite", room, "todos", "aqui"), MentionRef::ofUser("@k:h", "@Kite"));
  EXPECT_EQ(mentionRefForWord("me", room, "todos", "aqui"), MentionRef::ofUser("@me:h", "@me"));  // own kept
  EXPECT_EQ(mentionRefForWord("gone", room, "todos", "aqui"), std::nullopt);
  EXPECT_EQ(mentionRefForWord("inv", room, "todos", "aqui"), std::nullopt);
}

TEST(MentionTokens, TokensAreSortedAndCountUtf16) {
  Room room = tokenRoom();
  auto tokens = mentionTokens("ção #dev-talk @kite @nobody", usersOf(room), channelResolver(channelDirectory({kDev})));
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_TRUE(tokens[0].channel);
  // "ção " is 4 units but 6 bytes, so a byte count would put this token at 6. The nine units of
  // #dev-talk then end it at 13.
  EXPECT_EQ(tokens[0].start, 4u);
  EXPECT_EQ(tokens[0].end, 13u);
  EXPECT_EQ(tokens[1].start, 14u);
  EXPECT_EQ(tokens[1].ref, MentionRef::ofUser("@k:h", "@Kite"));
  EXPECT_EQ(tokens[2].word, "nobody");
  // An unknown user word is still a token, just without a ref; collapseMentions leaves such a word
  // as text.
  EXPECT_EQ(tokens[2].ref, std::nullopt);
  // Without a channel resolver "#" words are not tokens at all.
  EXPECT_EQ(mentionTokens("#dev-talk", usersOf(room)).size(), 0u);
}

TEST(MentionTokens, CollapseAndMapOffsets) {
  Room room = tokenRoom();
  auto users = usersOf(room);

  auto typing = collapseMentions("hi @kite", {}, users);
  EXPECT_EQ(typing.text, "hi @kite");  // the token ends the text: the user may still be typing
  EXPECT_FALSE(typing.changed());

  // With atEnd the token at the end of the text is replaced too. The ranges then describe the new
  // text: the five units of @kite have become one, from 3 to 4.
  auto done = collapseMentions("hi @kite", {}, users, {}, {.atEnd = true});
  EXPECT_EQ(done.text, "hi " + M);
  EXPECT_EQ(done.refs, std::vector<MentionRef>{MentionRef::ofUser("@k:h", "@Kite")});
  EXPECT_EQ(done.ranges, (std::vector<std::pair<size_t, size_t>>{{3, 4}}));

  auto bang = collapseMentions("hi @kite!", {}, users);
  EXPECT_EQ(bang.text, "hi " + M + "!");
  std::vector<size_t> mapped;
  for (size_t o : {3, 4, 8, 9}) mapped.push_back(bang.mapOffset(o));
  // The token covers 3 to 8 in the old text. Its start stays at 3, offsets 4 and 8 both land
  // behind the marker at 4, and 9 moves back by the four units saved, to 5.
  EXPECT_EQ(mapped, (std::vector<size_t>{3, 4, 4, 5}));

  // A new ref lands after the markers already before it; unknown words stay text.
  const MentionRef here = MentionRef::here();
  auto more = collapseMentions(M + " @kite @nobody " + M + " @todos x", {here, MentionRef::all()}, users);
  EXPECT_EQ(more.text, M + " " + M + " @nobody " + M + " " + M + " x");
  // @kite follows one marker, so its ref goes in at index 1 and pushes the old one to 2. At any
  // other index the later markers would show the wrong names.
  EXPECT_EQ(more.refs, (std::vector<MentionRef>{here, MentionRef::ofUser("@k:h", "@Kite"), MentionRef::all(),
                                                MentionRef::all()}));
  EXPECT_EQ(expandMentionMarkers(more.text, more.refs), "@here @Kite @nobody @all @all x");

  // A range leaves tokens outside it as text.
  auto ranged = collapseMentions("@kite @kite_b x", {}, users, {}, {.range = std::pair<size_t, size_t>{6, 20}});
  // The range uses old offsets: @kite ends at 5 and lies outside, @kite_b covers 6 to 13. An end
  // of 20 is accepted although the text has 15 units.
  EXPECT_EQ(ranged.text, "@kite " + M + " x");

  // Channels collapse through their resolver; a channel ref uses the slug as written.
  auto channels = channelResolver(channelDirectory({kDev}));
  auto chan = collapseMentions("see #DEV-TALK now", {}, users, channels);
  EXPECT_EQ(chan.text, "see " + M + " now");
  EXPECT_EQ(chan.refs.front().text, "#Dev-Talk");

  // Positions after a wide character count UTF-16 units.
  auto wide = collapseMentions("😀 @kite!", {}, users);
  EXPECT_EQ(wide.ranges, (std::vector<std::pair<size_t, size_t>>{{3, 4}}));
  EXPECT_EQ(wide.mapOffset(9), 5u);

  // Fewer refs than markers: the new ref goes to the end of the list instead of past it.
  auto shortRefs = collapseMentions(M + M + " @kite x", {}, users);
  EXPECT_EQ(shortRefs.refs.size(), 1u);
}

TEST(MentionTokens, ExpandMarkers) {
  EXPECT_EQ(expandMentionMarkers("plain", {}), "plain");
  // The second marker has no ref and disappears, so b and c join up.
  EXPECT_EQ(expandMentionMarkers("a" + M + "b" + M + "c", {MentionRef::all()}), "a@allbc");
}

TEST(MentionQueries, QueriesAtTheCaret) {
  struct Case {
    std::string text;
    size_t caret;
    std::optional<MentionQuery> mention, channel;
  };
  // The query starts at the sign itself, at 3 in "oi @ka", and its text runs from there to the
  // caret. A hyphen ends a user query but not a channel query, since slugs contain hyphens.
  const std::vector<Case> cases = {
      {"@", 1, MentionQuery{0, "", false}, std::nullopt},
      {"oi @ka", 6, MentionQuery{3, "ka", false}, std::nullopt},
      {"mail@ka", 7, std::nullopt, std::nullopt},
      {"@ka b", 5, std::nullopt, std::nullopt},
      {"@ka-b", 5, std::nullopt, std::nullopt},
      {"#ka-b", 5, std::nullopt, MentionQuery{0, "ka-b", true}},
      {"&#x", 3, std::nullopt, std::nullopt},
      {"a#x", 3, std::nullopt, std::nullopt},
      {"/#x", 3, std::nullopt, std::nullopt},
      {"##x", 3, std::nullopt, std::nullopt},
      {"#", 1, std::nullopt, MentionQuery{0, "", true}},
      {"@ka", 4, std::nullopt, std::nullopt},  // beyond the end
      {"😀 @çã", 6, MentionQuery{3, "çã", false}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mentionQueryAt(c.text, c.caret), c.mention) << c.text;
    EXPECT_EQ(channelQueryAt(c.text, c.caret), c.channel) << c.text;
  }
}

TEST(MentionQueries, CandidatesRankHandlesFirstAndStopAtEight) {
  Room room = tokenRoom();
  auto kinds = [](const std::vector<MentionCandidate>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.ref().text);
    return out;
  };
  EXPECT_EQ(kinds(mentionCandidates("to", room, "todos", true, "aqui", "@me:h")), std::vector<std::string>{"@all"});
  EXPECT_EQ(kinds(mentionCandidates("he", room, "todos", true, "aqui", "@me:h")), std::vector<std::string>{"@here"});
  // Where both words are the same, the entry must still be listed once.
  EXPECT_EQ(kinds(mentionCandidates("he", room, "all", true, "here", "@me:h")), std::vector<std::string>{"@here"});
  EXPECT_TRUE(mentionCandidates("a", room, "todos", false, "aqui", "@me:h").empty());
  // Permission alone is not enough: a direct chat offers no general mentions even with the flag
  // set.
  EXPECT_TRUE(mentionCandidates("a", tokenRoom(true), "todos", true, "aqui", "@me:h").empty());
  // Never me, never invited or departed members.
  EXPECT_EQ(kinds(mentionCandidates("", room, "todos", false, "aqui", "@me:h")), (std::vector<std::string>{"@Kite", "@kite_b"}));

  // A handle hit ranks before a display-name hit.
  MemberInit named;
  named.username = "zed";
  named.displayName = "Kaleb";
  room.members.put("@z:h", Member(Membership::join, "@z:h", named));
  // No handle starts with "ka"; the hit is the display name Kaleb, yet the handle is what gets
  // inserted.
  EXPECT_EQ(kinds(mentionCandidates("ka", room, "todos", false, "aqui", "@me:h")), (std::vector<std::string>{"@zed"}));
  EXPECT_EQ(kinds(mentionCandidates("k", room, "todos", false, "aqui", "@me:h")),
            (std::vector<std::string>{"@Kite", "@kite_b", "@zed"}));

  for (int i = 0; i < 20; ++i) {
    MemberInit init;
    init.username = "hal" + std::to_string(i);
    room.members.put("@hal" + std::to_string(i) + ":h", Member(Membership::join, "@hal" + std::to_string(i) + ":h", init));
  }
  auto many = mentionCandidates("", room, "todos", true, "aqui", "@me:h");
  // 23 members and two general entries compete for eight places. Stopping on a mismatch protects
  // the index access below.
  ASSERT_EQ(many.size(), 8u);
  EXPECT_EQ(many[0].kind, MentionKind::all);
  EXPECT_EQ(many[1].kind, MentionKind::here);
}

TEST(MentionQueries, GeneralMentionsNeedTheNotificationLevel) {
  Room room = tokenRoom();
  // Without an entry in powerUsers the default level applies, and it is too low. Level 50 is
  // enough until the room asks for 75.
  EXPECT_FALSE(canOfferGeneralMentions(room, "@me:h"));
  room.powerUsers.put("@me:h", 50);
  EXPECT_TRUE(canOfferGeneralMentions(room, "@me:h"));
  room.roomMentionLevel = 75;
  EXPECT_FALSE(canOfferGeneralMentions(room, "@me:h"));
  Room direct = tokenRoom(true);
  direct.powerUsers.put("@me:h", 100);
  EXPECT_FALSE(canOfferGeneralMentions(direct, "@me:h"));
}

TEST(MentionQueries, ChannelCandidates) {
  std::vector<ChannelTarget> targets = {kDev, kVoice, {"!a:h", "Avisos"}, {"!b:h", "dev-ops"}, {"!c:h", "Devs"},
                                        {"!d:h", "devtools"}};
  auto names = [](const std::vector<MentionCandidate>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.ref().text);
    return out;
  };
  // The query is compared with the slug, so the hyphen rules out devtools.
  EXPECT_EQ(names(channelCandidates("dev-t", targets)), std::vector<std::string>{"#Dev-Talk"});
  // Hits keep the order of the targets; by alphabet dev-ops would come first.
  EXPECT_EQ(names(channelCandidates("DEV", targets)),
            (std::vector<std::string>{"#Dev-Talk", "#dev-ops", "#Devs", "#devtools"}));
  EXPECT_EQ(channelCandidates("", targets).size(), 4u);
}

TEST(TextSegments, MentionSegments) {
  Room room = tokenRoom();
  auto dir = channelDirectory({kDev});
  using S = std::vector<MentionSegment>;
  EXPECT_EQ(mentionSegments("@All hands", room, {}),
            (S{MentionRef{std::nullopt, MentionKind::all, "", "@All"}, TextSegment{" hands"}}));
  // The localized word is no mention in shown text, unlike in the resolver used while typing.
  EXPECT_EQ(mentionSegments("@todos", room, {}), (S{TextSegment{"@todos"}}));
  // A member who left still becomes a pill.
  EXPECT_EQ(mentionSegments("bye @gone.", room, {}),
            (S{TextSegment{"bye "}, MentionRef::ofUser("@gone:h", "@gone"), TextSegment{"."}}));
  EXPECT_EQ(mentionSegments("#dev-talk", room, {}), (S{TextSegment{"#dev-talk"}}));
  EXPECT_EQ(mentionSegments("#dev-talk!", room, dir), (S{MentionRef::ofChannel(kDev), TextSegment{"!"}}));
  // Empty input gives one empty text segment, not an empty list.
  EXPECT_EQ(mentionSegments("", room, {}), (S{TextSegment{""}}));
}

TEST(TextSegments, EmoteSegmentsAreCaseSensitive) {
  EmotePack pack = EmotePack().with("party", "mxc://h/p").with("cat", "mxc://h/c");
  using S = std::vector<EmoteSegment>;
  EXPECT_EQ(emoteSegments(":party::cat:", pack), (S{EmoteRef{"party", "mxc://h/p"}, EmoteRef{"cat", "mxc://h/c"}}));
  EXPECT_EQ(emoteSegments("a :Party: b", pack), (S{EmoteText{"a :Party: b"}}));
  // A letter right before the colon prevents the emote, while the closing colon of another emote
  // does not.
  EXPECT_EQ(emoteSegments("x:cat:", pack), (S{EmoteText{"x:cat:"}}));
  EXPECT_EQ(emoteSegments("go :cat: go", pack), (S{EmoteText{"go "}, EmoteRef{"cat", "mxc://h/c"}, EmoteText{" go"}}));
  EXPECT_EQ(emoteSegments(":cat:", EmotePack::empty()), (S{EmoteText{":cat:"}}));
  EXPECT_EQ(emoteSegments("", pack), (S{EmoteText{""}}));

  EXPECT_EQ(emoteOnlyCount("  :cat: :party:  ", pack), 2);
  // Four emotes give 0 as well, so 0 means either other content or too many emotes.
  EXPECT_EQ(emoteOnlyCount(":cat::cat::cat::cat:", pack), 0);
  EXPECT_EQ(emoteOnlyCount(":cat: meow", pack), 0);
  EXPECT_EQ(emoteOnlyCount(":cat:", EmotePack::empty()), 0);
  EXPECT_EQ(emoteOnlyCount("", pack), 0);
}

TEST(EmotePack, BuiltInAnyOrderListsByCodeUnits) {
  auto names = [](const EmotePack& pack) {
    std::vector<std::string> out;
    for (const auto& e : pack.list()) out.push_back(e.name);
    return out;
  };
  // Capitals sort before small letters by code unit: A is 65, a is 97 and b is 98.
  EXPECT_EQ(names(EmotePack().with("b", "mxc://h/b").with("A", "mxc://h/A").with("a", "mxc://h/a")),
            (std::vector<std::string>{"A", "a", "b"}));
  EXPECT_EQ(names(EmotePack::fromList(parseJson(R"([{"name":"b","url":"u"},{"name":"A","url":"u"},{"name":"a","url":"u"}])"))),
            (std::vector<std::string>{"A", "a", "b"}));
}

TEST(EmotePack, PackOfARoom) {
  RoomMap rooms;
  auto group = std::make_shared<Room>("!g:h");
  group->emotes = EmotePack().with("gg", "mxc://h/g");
  auto channel = std::make_shared<Room>("!c:h");
  channel->roomType = "zentor.channel";
  channel->parent = "!g:h";
  channel->emotes = EmotePack().with("own", "mxc://h/o");
  auto orphan = std::make_shared<Room>("!o:h");
  orphan->roomType = "zentor.channel";
  orphan->parent = "!missing:h";
  auto direct = std::make_shared<Room>("!d:h");
  direct->isDirect = true;
  rooms.put(group->id, group);
  rooms.put(channel->id, channel);
  // The parent's pack is used even though the channel has one of its own.
  EXPECT_EQ(emotePackFor(rooms, channel.get()), *group->emotes);
  // The parent id is not in the map, which gives an empty pack and no error.
  EXPECT_TRUE(emotePackFor(rooms, orphan.get()).isEmpty());
  EXPECT_TRUE(emotePackFor(rooms, direct.get()).isEmpty());
  direct->emotes = EmotePack().with("dm", "mxc://h/d");
  EXPECT_EQ(emotePackFor(rooms, direct.get()), *direct->emotes);
  EXPECT_TRUE(emotePackFor(rooms, nullptr).isEmpty());
}
