/*
 * Builds rooms and messages by hand and checks what the models work out from them: titles,
 * avatars, previews, typing, permissions, call start, echoes and reactions, along with the helpers
 * that read invite codes and server JSON. The derived values are computed on request from the
 * room's current fields, so the tests change a field and simply ask again. Titles also depend on
 * the global language choice and typing on the clock, so those tests put a scoped language or a
 * virtual clock in place first.
 */
#include <utility>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "l10n/l10n_choice.h"
#include "core/model/people.h"
#include "core/model/room.h"

using namespace tolvek;

namespace {
// Sets the language choice for one test and restores it afterwards.
class ModelsLocale {
 public:
  // The initialiser list reads the old choice before the body replaces it; the destructor depends
  // on that order.
  explicit ModelsLocale(AppLocale l) : old_(L10n::choice) { L10n::choice = l; }
  ~ModelsLocale() { L10n::choice = old_; }

 private:
  AppLocale old_;
};

// Stores the member under the same id that it carries. With no display name given, the member has
// no username either, so its name has to come from somewhere else.
void modelsAddMember(Room& room, const std::string& id, Membership m, std::optional<std::string> displayName = std::nullopt,
               std::optional<std::string> avatar = std::nullopt) {
  MemberInit init;
  init.displayName = std::move(displayName);
  init.avatar = std::move(avatar);
  room.members.put(id, Member(m, id, std::move(init)));
}

// A plain message with a fixed sender and time and no transaction id, so tests vary only the event
// id and the kind.
Message modelsText(const std::string& id, MsgKind kind = MsgKind::text) {
  return Message("hello", id, kind, "@a:h", 1000, std::nullopt);
}
}  // namespace

TEST(RoomTitle, FollowsTheRulesInBothLanguages) {
  // People is one instance shared by the whole process, so it is emptied to keep the titles
  // independent of what earlier tests left in it.
  People::instance().clear();
  struct Case {
    std::vector<std::pair<std::string, Membership>> others;
    std::optional<std::string> name;
    Membership mine;
    std::optional<std::string> inviter;
    std::string pt, en;
  };
  // A room name is trimmed, and a blank one counts as missing. An invite shows the inviter's local
  // part, or a translated word if the inviter is unknown. Up to two other members are named in
  // full; the larger cases name two and count the rest. In the list of seven, zed and yan drop
  // out, five remain, and after Al and Bob there are 3 more.
  const std::vector<Case> cases = {
      {{}, std::nullopt, Membership::join, std::nullopt, "Sala vazia", "Empty conversation"},
      {{}, std::string("   "), Membership::join, std::nullopt, "Sala vazia", "Empty conversation"},
      {{}, std::string("  Sala  "), Membership::join, std::nullopt, "Sala", "Sala"},
      {{}, std::nullopt, Membership::invite, std::nullopt, "Convite", "Invite"},
      {{}, std::nullopt, Membership::invite, std::string("@inviter:h"), "inviter", "inviter"},
      {{{"@bob:h", Membership::join}}, std::nullopt, Membership::join, std::nullopt, "Bob", "Bob"},
      {{{"@bob:h", Membership::join}, {"@al:h", Membership::invite}}, std::nullopt, Membership::join, std::nullopt,
       "Al e Bob", "Al and Bob"},
      // Left and banned members do not count; invited ones do; names in user-id order.
      {{{"@eve:h", Membership::join},
        {"@dan:h", Membership::invite},
        {"@bob:h", Membership::join},
        {"@cat:h", Membership::join},
        {"@zed:h", Membership::leave},
        {"@yan:h", Membership::ban},
        {"@al:h", Membership::join}},
       std::nullopt, Membership::join, std::nullopt, "Al, Bob e mais 3", "Al, Bob and 3 more"},
      {{{"@dan:h", Membership::invite}, {"@bob:h", Membership::join}, {"@cat:h", Membership::join},
        {"@al:h", Membership::join}},
       std::nullopt, Membership::join, std::nullopt, "Al, Bob e mais 2", "Al, Bob and 2 more"},
  };
  for (const auto& c : cases) {
    Room room("!r:h");
    room.name = c.name;
    room.membership = c.mine;
    room.inviter = c.inviter;
    // The user's own member is in every room and must never show up in the title: with nobody else
    // there, the room still counts as empty.
    modelsAddMember(room, "@me:h", Membership::join, "Me");
    for (const auto& [id, m] : c.others) {
      std::string display = localpart(id);
      // The capital letter tells the sources apart: "Bob" can only come from the display name,
      // while the inviter, who is not a member here, stays in lower case.
      display[0] = static_cast<char>(std::toupper(display[0]));
      modelsAddMember(room, id, m, display);
    }
    {
      // The title is built at the time of the call, so the same room answers in either language.
      ModelsLocale pt(AppLocale::pt);
      EXPECT_EQ(room.displayName("@me:h"), c.pt);
    }
    ModelsLocale en(AppLocale::en);
    EXPECT_EQ(room.displayName("@me:h"), c.en);
  }
}

TEST(RoomTitle, BlankMemberNameFallsBackToTheHandle) {
  Room room("!r:h");
  MemberInit init;
  // Spaces alone do not count as a name, so the username is used in the title, the member name and
  // the handle alike.
  init.displayName = "   ";
  init.username = "kite";
  room.members.put("@k:h", Member(Membership::join, "@k:h", std::move(init)));
  EXPECT_EQ(room.displayName("@me:h"), "kite");
  EXPECT_EQ(room.memberName("@k:h"), "kite");
  EXPECT_EQ(room.memberHandle("@k:h"), "kite");
  // Someone who is not a member still gets a handle: the local part of the id, in lower case.
  EXPECT_EQ(room.memberHandle("@Other:h"), "other");
}

TEST(RoomTyping, WindowEndsAtExactlyTenSeconds) {
  ScopedVirtualClock clock(5'000'000);
  Room room("!r:h");
  EXPECT_TRUE(room.typingNow().empty());
  EXPECT_EQ(room.typingLeft(), 0);
  // Without an explicit time, the notice is stamped with the clock's current time.
  room.setTyping({"@a:h"});
  EXPECT_EQ(room.typingAt, 5'000'000);
  // The window is open at 9,999 ms with 1 ms left and closed at 10,000 ms, so its end is not part
  // of it.
  clock->advance(9'999);
  EXPECT_EQ(room.typingNow(), std::vector<std::string>{"@a:h"});
  EXPECT_EQ(room.typingLeft(), 1);
  clock->advance(1);
  EXPECT_TRUE(room.typingNow().empty());
  EXPECT_EQ(room.typingLeft(), 0);
  clock->advance(50'000);
  EXPECT_EQ(room.typingLeft(), 0);  // never negative
  // The clock now stands at 5,060,000, so a notice stamped 5,000,000 is 60 seconds old and expired
  // on arrival.
  room.setTyping({"@b:h"}, 5'000'000);  // an explicit time
  EXPECT_TRUE(room.typingNow().empty());
}

TEST(RoomPower, LevelsAndEqualLevelsCannotKick) {
  Room room("!r:h");
  room.powerUsers.put("@mod:h", 50);
  room.powerUsers.put("@mod2:h", 50);
  room.powerUsers.put("@admin:h", 100);
  // Users without an entry of their own get powerDefault, which is 0 until the next line raises it
  // to 10.
  EXPECT_EQ(room.level("@nobody:h"), 0);
  room.powerDefault = 10;
  EXPECT_EQ(room.level("@nobody:h"), 10);
  // A kick needs two things: reaching the kick level and standing strictly above the target. Two
  // moderators at 50 meet the first but not the second.
  EXPECT_FALSE(room.canKick("@mod:h", "@mod2:h"));  // equal, even at the kick level
  EXPECT_TRUE(room.canKick("@mod:h", "@nobody:h"));
  EXPECT_TRUE(room.canKick("@admin:h", "@mod:h"));
  EXPECT_FALSE(room.canKick("@nobody:h", "@other:h"));  // below the kick level
  EXPECT_TRUE(room.canEdit("@mod:h"));                   // at the state level
  EXPECT_FALSE(room.canEdit("@nobody:h"));
  EXPECT_TRUE(room.canInvite("@nobody:h"));
  // @nobody has level 10, enough for the invite level a new room starts with but one short of 11.
  room.inviteLevel = 11;
  EXPECT_FALSE(room.canInvite("@nobody:h"));
  EXPECT_TRUE(room.canMentionRoom("@mod:h"));
  EXPECT_FALSE(room.canMentionRoom("@nobody:h"));
}

TEST(RoomDerived, PeerAvatarPreviewCallStartAndCounts) {
  Room room("!r:h");
  modelsAddMember(room, "@me:h", Membership::join, std::nullopt, "mxc://h/me");
  modelsAddMember(room, "@gone:h", Membership::leave, std::nullopt, "mxc://h/gone");
  modelsAddMember(room, "@plain:h", Membership::invite);
  modelsAddMember(room, "@pic:h", Membership::join, std::nullopt, "mxc://h/pic");
  // The member who left is skipped and an invited one counts. @plain was added before @pic and is
  // the one returned, even though "@pic:h" sorts first.
  EXPECT_EQ(room.other("@me:h")->userId, "@plain:h");
  // Only @me and @pic have joined; the invited and the departed member are not counted.
  EXPECT_EQ(room.joinedCount(), 2);
  EXPECT_EQ(room.displayAvatar("@me:h"), std::nullopt);  // not direct
  room.isDirect = true;
  // In a direct room the picture comes from another member. @plain has none and is passed over,
  // and the one of @gone is not used. A picture set on the room itself goes first, as checked
  // below.
  EXPECT_EQ(room.displayAvatar("@me:h"), "mxc://h/pic");
  room.avatar = "mxc://h/room";
  EXPECT_EQ(room.displayAvatar("@me:h"), "mxc://h/room");

  // A null result means there is nothing to show, both for an empty timeline and for one that
  // holds only messages of kind other.
  EXPECT_EQ(room.preview(), nullptr);
  room.timeline.push_back(modelsText("$other1", MsgKind::other));
  EXPECT_EQ(room.preview(), nullptr);
  // Inserted at the front, so the text message ends up with an unshowable one on each side. The
  // preview has to step back over the newest message to reach it.
  room.timeline.insert(room.timeline.begin(), modelsText("$t"));
  room.timeline.push_back(modelsText("$other2", MsgKind::other));
  EXPECT_EQ(room.preview()->eventId, "$t");

  EXPECT_EQ(room.callStartedTs(), std::nullopt);
  // This participant has no start time and is ignored, so the call has no known start yet. Once
  // 300 and 200 are present, the earliest one wins, whatever the order in the list.
  room.call.push_back(CallMember{"@a:h", "D1", std::nullopt, false, false, false, std::nullopt});
  EXPECT_EQ(room.callStartedTs(), std::nullopt);
  room.call.push_back(CallMember{"@b:h", "D2", 300, false, false, false, std::nullopt});
  room.call.push_back(CallMember{"@c:h", "D3", 200, false, false, false, std::nullopt});
  EXPECT_EQ(room.callStartedTs(), 200);

  EXPECT_FALSE(room.isChannel());
  // A voice channel is recognised here by the room type and the channel kind together. With no
  // structure set, the effective one is the implicit structure made from the room id.
  room.roomType = "zentor.channel";
  room.channelKind = "voice";
  EXPECT_TRUE(room.isVoiceChannel());
  EXPECT_EQ(room.effectiveStructure(), GroupStructure::implicit("!r:h"));
}

// An echo is found by its transaction id while it is being sent or after it failed, also once
// the send has answered with the event id; the server's copy that replaced it is not an echo.
TEST(RoomLookups, MessagesByEventIdAndEchoesByTransaction) {
  Room r("!r:s");
  // Adds one message with the given delivery state. All five go in before any address is compared,
  // since the lookups return pointers into the timeline and growing it could move the messages.
  auto add = [&](std::string id, std::optional<std::string> txn, bool pending, bool failed) {
    r.timeline.emplace_back("body", std::move(id), MsgKind::text, "@me:s", 1, std::move(txn),
                            MessageInit{.pending = pending, .failed = failed});
  };
  add("$server", std::nullopt, false, false);
  add("~tvk1", "tvk1", true, false);   // sending
  add("~tvk2", "tvk2", false, true);   // failed
  add("$answered", "tvk3", true, false);  // the send answered, the copy has not come yet
  add("$copy", "tvk4", false, false);  // replaced by the server's copy

  EXPECT_EQ(r.findMessage("$server"), &r.timeline[0]);
  EXPECT_EQ(r.findMessage("~tvk1"), &r.timeline[1]);
  EXPECT_EQ(r.findMessage("$nowhere"), nullptr);
  // The const room goes through the const overload, which must find the same element.
  EXPECT_EQ(std::as_const(r).findMessage("$copy"), &r.timeline[4]);
  EXPECT_EQ(r.findEcho("tvk1"), &r.timeline[1]);
  EXPECT_EQ(r.findEcho("tvk2"), &r.timeline[2]);
  EXPECT_EQ(r.findEcho("tvk3"), &r.timeline[3]);
  // tvk4 is carried by a message that is neither pending nor failed, so it is refused for its
  // state; tvk9 is simply not there.
  EXPECT_EQ(r.findEcho("tvk4"), nullptr);
  EXPECT_EQ(r.findEcho("tvk9"), nullptr);
}

TEST(MessageReactions, AddReplaceAndRemove) {
  Message m = modelsText("$m");
  // The result tells whether anything changed: repeating the same emoji, sender and event id
  // returns false.
  EXPECT_TRUE(m.addReaction("👍", "@a:h", "$r1"));
  EXPECT_FALSE(m.addReaction("👍", "@a:h", "$r1"));
  // A sender counts once per emoji, so a new event id replaces the old one: "$r2" takes the place
  // of "$r1" and the count stays at 1.
  EXPECT_TRUE(m.addReaction("👍", "@a:h", "$r2"));  // replaced id
  EXPECT_TRUE(m.addReaction("🎉", "@b:h", "~tvk1"));
  EXPECT_TRUE(m.addReaction("👍", "@b:h", "$r3"));
  // Stops the test here if a reaction is missing, because the lookups below are dereferenced and
  // an unknown emoji gives null.
  ASSERT_EQ(m.reactions.size(), 2u);
  EXPECT_EQ(m.reaction("👍")->count(), 2u);
  EXPECT_EQ(m.reaction("👍")->senders(), (std::vector<std::string>{"@a:h", "@b:h"}));
  EXPECT_EQ(m.reaction("👍")->myEventId("@a:h"), "$r2");
  EXPECT_EQ(m.reaction("👍")->myEventId("@c:h"), std::nullopt);
  // Removing a reaction that the sender never gave, or an emoji nobody used, changes nothing and
  // returns false.
  EXPECT_FALSE(m.removeReaction("👍", "@c:h"));
  EXPECT_FALSE(m.removeReaction("x", "@a:h"));
  EXPECT_TRUE(m.removeReaction("🎉", "@b:h"));  // last sender takes the reaction away
  EXPECT_EQ(m.reaction("🎉"), nullptr);
  EXPECT_EQ(m.reactions.size(), 1u);
}

TEST(ChatModelHelpers, InviteCodes) {
  struct Case {
    std::string text;
    std::optional<std::string> code;
  };
  // A code has 4 to 64 letters, digits, underscores or hyphens, with spaces around it trimmed. In
  // a link it must follow a whole path segment "i", so "/xi/abcd" fails. One closing slash, a
  // query or a fragment may come after it, but not another path segment.
  const std::vector<Case> cases = {
      {"abcd", "abcd"},
      {"  Ab_c-9  ", "Ab_c-9"},
      {"abc", std::nullopt},
      {std::string(64, 'a'), std::string(64, 'a')},
      {std::string(65, 'a'), std::nullopt},
      {"https://tolvek.example/i/Code_1", "Code_1"},
      {"https://tolvek.example/i/Code_1/", "Code_1"},
      {"https://tolvek.example/i/Code_1?x=1", "Code_1"},
      {"https://tolvek.example/i/Code_1#frag", "Code_1"},
      {"i/abcd", "abcd"},
      {"https://tolvek.example/i/Code_1/more", std::nullopt},
      {"https://tolvek.example/xi/abcd", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"ab cd", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(inviteCodeFrom(c.text), c.code) << c.text;
}

TEST(ChatModelHelpers, PlusFlagAndThreadSummaryAndMembership) {
  // Only the JSON value true turns the flag on; the text "true", the number 1 and a document that
  // is not an object all read as false.
  EXPECT_TRUE(readPlus(parseJson(R"({"zentor.plus":true})")));
  EXPECT_FALSE(readPlus(parseJson(R"({"zentor.plus":"true"})")));
  EXPECT_FALSE(readPlus(parseJson(R"({"zentor.plus":1})")));
  EXPECT_FALSE(readPlus(parseJson("[]")));

  EXPECT_EQ(ThreadSummary::fromUnsigned(Json(nullptr)), std::nullopt);
  // The thread entry must be an object; a bare number gives no summary at all.
  EXPECT_EQ(ThreadSummary::fromUnsigned(parseJson(R"({"m.relations":{"m.thread":3}})")), std::nullopt);
  // The two raw strings join into one JSON text. Fractions are cut off rather than rounded: 4.7
  // becomes 4 and 1234.9 becomes 1234.
  auto s = ThreadSummary::fromUnsigned(parseJson(
      R"({"m.relations":{"m.thread":{"count":4.7,"current_user_participated":true,)"
      R"("latest_event":{"sender":"@a:h","origin_server_ts":1234.9,"event_id":"$l"}}}})"));
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (ThreadSummary{4, "@a:h", 1234, "$l", true}));
  // Once the thread entry is an object, a summary always results here: the missing count becomes
  // 0, and a latest event of the wrong type leaves its fields empty.
  auto bare = ThreadSummary::fromUnsigned(parseJson(R"({"m.relations":{"m.thread":{"latest_event":5}}})"));
  EXPECT_EQ(*bare, (ThreadSummary{0, std::nullopt, 0, std::nullopt, false}));

  EXPECT_EQ(membershipFromString("join"), Membership::join);
  // An unknown membership reads as leave, so such a user does not count as present. An unknown
  // system event gives no value instead.
  EXPECT_EQ(membershipFromString("knock"), Membership::leave);
  EXPECT_EQ(parseSystemEvent("declinedInvite"), SystemEvent::declinedInvite);
  EXPECT_EQ(parseSystemEvent("kicked"), std::nullopt);
}
