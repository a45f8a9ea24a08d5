#include <gtest/gtest.h>

#include "base/text.h"
#include "core/model/people.h"
#include "core/model/room.h"
#include "support/signed_in_fixture.h"
#include "support/client_test_access.h"

namespace tolvek {
namespace {

using testing::pumpUntil;
using testing::settle;
using testing::SignedInFixture;

std::vector<std::string> friendsKeysOf(const Json& v) {
  std::vector<std::string> out;
  for (const auto& kv : v.as_object()) out.emplace_back(kv.key());
  return out;
}

struct FriendsClient : SignedInFixture {
  std::string carol = h.hs.addAccount("carol", "pw", "Carol");
  std::string dave = h.hs.addAccount("dave", "pw", "Dave");
};

TEST(FriendsClientTest, OpenDmCreatesATrustedDirectRoomOnce) {
  FriendsClient f;
  Task<std::string> t = f.client->openDm(f.bob);
  const std::string dm = f.drive(t);

  auto creates = f.requests("POST", "/createRoom");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(friendsKeysOf(creates[0].json()), (std::vector<std::string>{"preset", "is_direct", "invite"}));
  EXPECT_EQ(toJson(creates[0].json()),
            toJson(Json(JsonObject{{"preset", "trusted_private_chat"}, {"is_direct", true}, {"invite", JsonArray{f.bob}}})));
  EXPECT_TRUE(f.client->directIds().count(dm));
  pumpUntil([&] { return !f.requests("PUT", "/account_data/m.direct").empty(); });
  EXPECT_EQ(toJson(f.requests("PUT", "/account_data/m.direct")[0].json()),
            toJson(Json(JsonObject{{f.bob, JsonArray{dm}}})));

  // The room arrives through the sync as a direct room with Bob invited: a request of mine.
  pumpUntil([&] { return f.client->room(dm) && f.client->room(dm)->member(f.bob); });
  EXPECT_TRUE(f.client->room(dm)->isDirect);
  auto list = f.client->friends();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].member.userId, f.bob);
  EXPECT_EQ(list[0].state, FriendState::outgoing);
  EXPECT_FALSE(f.client->isFriendRoom(*f.client->room(dm)));

  // Asked again, even while the room is hidden: the same room, shown again, nothing created.
  // (No sync from here on: it would bring back the hidden list the hide just put.)
  f.quiet();
  runUntilComplete(f.client->hideRoom(dm));
  f.h.hs.clearRequests();
  Task<std::string> again = f.client->openDm(f.bob);
  EXPECT_EQ(f.drive(again), dm);
  EXPECT_FALSE(f.client->hiddenIds().count(dm));
  EXPECT_TRUE(f.requests("", "/createRoom").empty());

  // A second direct room is added beside the first in m.direct.
  Task<std::string> second = f.client->openDm(f.carol);
  const std::string dm2 = f.drive(second);
  pumpUntil([&] { return !f.requests("PUT", "/account_data/m.direct").empty(); });
  EXPECT_EQ(toJson(f.requests("PUT", "/account_data/m.direct")[0].json()),
            toJson(Json(JsonObject{{f.bob, JsonArray{dm}}, {f.carol, JsonArray{dm2}}})));
}

TEST(FriendsClientTest, OpenDmFailuresAndIgnoredDirectDataFailure) {
  FriendsClient f;
  f.h.hs.script("POST", "/_matrix/client/v3/createRoom", fake::Reply::error(403, "M_FORBIDDEN", "Não pode"));
  Task<std::string> refused = f.client->openDm(f.bob);
  EXPECT_EQ(f.failureOf(refused).errcode, "M_FORBIDDEN");
  EXPECT_TRUE(f.client->directIds().empty());
  EXPECT_TRUE(f.requests("", "/account_data/m.direct").empty());

  // The m.direct update failing does not fail the operation.
  f.h.hs.script("PUT", "/_matrix/client/v3/user/{}/account_data/{}", fake::Reply::error(500, "M_UNKNOWN", "falhou"));
  Task<std::string> t = f.client->openDm(f.bob);
  const std::string dm = f.drive(t);
  EXPECT_TRUE(startsWith(dm, "!"));
  EXPECT_TRUE(f.client->directIds().count(dm));

  // Signed out: the signed-out error.
  runUntilComplete(f.client->logout());
  Task<std::string> out = f.client->openDm(f.bob);
  EXPECT_EQ(f.failureOf(out).errcode, "M_LOGGED_OUT");
}

TEST(FriendsClientTest, AddFriendFollowsTheRequestState) {
  FriendsClient f;
  // Carol asks Alice: a direct room Carol made, Alice invited.
  const std::string fromCarol = f.h.hs.createRoom(f.carol, "");
  f.h.hs.setState(fromCarol, f.carol, "m.room.member", f.alice, JsonObject{{"membership", "invite"}, {"is_direct", true}});
  f.waitRoom(fromCarol);
  f.quiet();
  // The invite's stripped state tells who asked and that it is a direct chat.
  Room& invited = *f.client->room(fromCarol);
  EXPECT_TRUE(invited.isDirect);
  EXPECT_EQ(invited.memberName(f.carol), "Carol");
  ASSERT_NE(invited.member(f.alice), nullptr);
  EXPECT_EQ(invited.member(f.alice)->membership, Membership::invite);
  // Alice asked Dave.
  Task<std::string> toDave = f.client->openDm(f.dave);
  const std::string daveRoom = f.drive(toDave);
  auto daveDm = std::make_shared<Room>(daveRoom);
  daveDm->isDirect = true;
  daveDm->membership = Membership::join;
  daveDm->members.put(f.alice, Member(Membership::join, f.alice));
  daveDm->members.put(f.dave, Member(Membership::invite, f.dave, MemberInit{.displayName = "Dave"}));
  testing::ClientTestAccess::putRoom(*f.client, daveDm);

  auto list = f.client->friends();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].member.userId, f.carol);  // incoming first
  EXPECT_EQ(list[0].state, FriendState::incoming);
  EXPECT_EQ(list[1].state, FriendState::outgoing);

  // A pending request of mine: its state, no request.
  f.h.hs.clearRequests();
  Task<FriendState> pending = f.client->addFriend(f.dave);
  EXPECT_EQ(f.drive(pending), FriendState::outgoing);
  EXPECT_TRUE(f.requests("", "/join").empty());
  EXPECT_TRUE(f.requests("", "/createRoom").empty());

  // Accepting Carol's request joins her room.
  Task<FriendState> accept = f.client->addFriend(f.carol);
  EXPECT_EQ(f.drive(accept), FriendState::friend_);
  auto joins = f.requests("POST", "/join/");
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_EQ(joins[0].params[0], fromCarol);
  EXPECT_EQ(f.h.hs.room(fromCarol)->membership.at(f.alice), "join");
  // The join as the sync would bring it.
  invited.membership = Membership::join;
  invited.members.put(f.alice, Member(Membership::join, f.alice));
  EXPECT_TRUE(f.client->isFriendRoom(invited));
  list = f.client->friends();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].member.userId, f.carol);
  EXPECT_EQ(list[0].state, FriendState::friend_);

  // A stranger: a new direct room, a request of mine.
  const std::string erin = f.h.hs.addAccount("erin", "pw");
  f.h.hs.clearRequests();
  Task<FriendState> ask = f.client->addFriend(erin);
  EXPECT_EQ(f.drive(ask), FriendState::outgoing);
  ASSERT_EQ(f.requests("POST", "/createRoom").size(), 1u);
  EXPECT_EQ(toJson(*field(f.requests("POST", "/createRoom")[0].json(), "invite")), toJson(Json(JsonArray{erin})));
}

TEST(FriendsClientTest, ProfilesAreFetchedOncePerUser) {
  FriendsClient f;
  f.h.hs.account(f.carol)->avatarUrl = "mxc://tolvek.test/carol";
  f.h.hs.account(f.carol)->plus = true;
  f.client->fetchProfile(f.carol);
  f.client->fetchProfile(f.carol);  // in flight: no second fetch
  pumpUntil([&] { return f.client->profiles().find(f.carol) != nullptr; });
  settle();
  EXPECT_EQ(f.requests("GET", "/profile/" + f.carol).size(), 1u);
  const CachedProfile& carol = *f.client->profiles().find(f.carol);
  EXPECT_EQ(carol.displayname, "Carol");
  EXPECT_EQ(carol.avatarUrl, "mxc://tolvek.test/carol");
  EXPECT_TRUE(carol.plus);
  EXPECT_FALSE(carol.failed);
  EXPECT_TRUE(f.client->profiles().idle());
  EXPECT_EQ(People::instance().nameOf(f.carol), "Carol");
  EXPECT_TRUE(f.client->isPlusOf(f.carol, nullptr));
  f.client->fetchProfile(f.carol);  // cached: nothing
  settle();
  EXPECT_EQ(f.requests("GET", "/profile/" + f.carol).size(), 1u);

  // Failures, including a field of the wrong type, are recorded once and not asked again.
  const std::string ghost = "@ghost:tolvek.test";
  const std::string odd = "@odd:tolvek.test";
  f.h.hs.route("GET", "/_matrix/client/v3/profile/{}", [odd](const fake::RecordedRequest& r) {
    if (r.params[0] == odd) return fake::Reply::ok(JsonObject{{"displayname", 5}, {"zentor.plus", true}});
    return fake::Reply::error(404, "M_NOT_FOUND", "Usuário não encontrado");
  });
  for (const std::string& who : {ghost, odd}) {
    f.client->fetchProfile(who);
    pumpUntil([&] { return f.client->profiles().find(who) != nullptr; });
    const CachedProfile& p = *f.client->profiles().find(who);
    EXPECT_TRUE(p.failed) << who;
    EXPECT_EQ(p.displayname, std::nullopt) << who;
    EXPECT_EQ(p.avatarUrl, std::nullopt) << who;
    EXPECT_FALSE(p.plus) << who;
    f.client->fetchProfile(who);
    settle();
    EXPECT_EQ(f.requests("GET", "/profile/" + who).size(), 1u) << who;
  }
  // Neither a record nor a cache entry: not plus, and no fetch starts.
  f.h.hs.clearRequests();
  EXPECT_FALSE(f.client->isPlusOf("@nobody:tolvek.test", nullptr));
  settle();
  EXPECT_TRUE(f.requests("", "/profile/").empty());
}

TEST(FriendsClientTest, ProfileFetchOutlivingItsSessionStoresNothing) {
  FriendsClient f;
  // Signed out while the fetch runs (the closed connection fails it): no entry, not even a failure.
  f.h.hs.script("GET", "/_matrix/client/v3/profile/{}", fake::Reply::hanging());
  f.client->fetchProfile(f.carol);
  pumpUntil([&] { return !f.requests("GET", "/profile/" + f.carol).empty(); });
  runUntilComplete(f.client->logout());
  pumpUntil([&] { return f.client->profiles().idle(); });
  settle();
  EXPECT_EQ(f.client->profiles().find(f.carol), nullptr);

  // Signed in again while a slow answer is on its way: the answer is dropped.
  f.h.signIn("alice", "secret");
  f.h.hs.script("GET", "/_matrix/client/v3/profile/{}",
                fake::Reply::delayed(300, fake::Reply::ok(JsonObject{{"displayname", "Old Dave"}})));
  f.client->fetchProfile(f.dave);
  pumpUntil([&] { return !f.requests("GET", "/profile/" + f.dave).empty(); });
  runUntilComplete(f.client->login(f.h.hs.baseUrl(), "bob", "hunter2"));
  pumpUntil([&] { return f.client->profiles().idle(); });
  settle();
  EXPECT_EQ(f.client->profiles().find(f.dave), nullptr);
  EXPECT_NE(People::instance().nameOf(f.dave), "Old Dave");
}

TEST(FriendsClientTest, OwnProfileNameAndDirectory) {
  FriendsClient f;
  EXPECT_EQ(f.client->myHandle(), "alice");
  f.quiet();
  // My avatar gone on the server: cleared and announced.
  testing::ClientTestAccess::setOwnAvatar(*f.client, "mxc://tolvek.test/old");
  const int64_t rev = f.client->profileRev().value();
  f.notified = 0;
  Task<void> t = f.client->refreshProfile();
  f.drive(t);
  EXPECT_EQ(f.client->avatarUrl(), std::nullopt);
  EXPECT_EQ(f.client->displayname(), "Alice");
  EXPECT_EQ(f.notified, 1);
  EXPECT_EQ(f.client->profileRev().value(), rev + 1);
  // Everything matching: quiet.
  Task<void> quiet = f.client->refreshProfile();
  f.drive(quiet);
  EXPECT_EQ(f.notified, 1);
  // The plus flag alone is a change.
  f.h.hs.account(f.alice)->plus = true;
  Task<void> plus = f.client->refreshProfile();
  f.drive(plus);
  EXPECT_TRUE(f.client->plus());
  EXPECT_EQ(f.notified, 2);
  EXPECT_TRUE(f.client->isPlusOf(f.alice, nullptr));

  Task<void> rename = f.client->setDisplayName("Alicia");
  f.drive(rename);
  EXPECT_EQ(f.client->displayname(), "Alicia");
  EXPECT_EQ(f.client->myName(), "Alicia");
  EXPECT_EQ(f.client->nameOf(f.alice), "Alicia");
  EXPECT_EQ(toJson(f.requests("PUT", "/displayname").at(0).json()), toJson(Json(JsonObject{{"displayname", "Alicia"}})));
  f.h.hs.script("PUT", "/_matrix/client/v3/profile/{}/displayname", fake::Reply::error(403, "M_FORBIDDEN", "Não"));
  Task<void> refused = f.client->setDisplayName("Nope");
  EXPECT_EQ(f.failureOf(refused).errcode, "M_FORBIDDEN");
  EXPECT_EQ(f.client->displayname(), "Alicia");

  Task<std::vector<UserHit>> search = f.client->searchUsers("car");
  auto hits = f.drive(search);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].userId, f.carol);
  EXPECT_EQ(toJson(f.requests("POST", "/user_directory/search").at(0).json()),
            toJson(Json(JsonObject{{"search_term", "car"}, {"limit", 20}})));

  // Names of others come from the member records, then from the name cache.
  EXPECT_EQ(f.client->nameOf(f.bob), "Bob");
  EXPECT_EQ(f.client->handleOf(f.bob), "bob");
  EXPECT_EQ(f.client->memberOf(f.bob, nullptr)->userId, f.bob);
  EXPECT_EQ(f.client->memberOf("@nobody:tolvek.test", nullptr), nullptr);
  EXPECT_EQ(f.client->handleOf("@Zed:tolvek.test"), "zed");
  // An all-digit id has no name to derive: "…" now, a profile fetch through the name cache.
  f.h.hs.clearRequests();
  EXPECT_EQ(f.client->nameOf("@123456:tolvek.test"), "…");
  pumpUntil([&] { return f.client->profiles().find("@123456:tolvek.test") != nullptr; });
  EXPECT_EQ(f.requests("GET", "/profile/@123456:tolvek.test").size(), 1u);

  // Signed out: the operations that need a session say so; refreshProfile does nothing.
  runUntilComplete(f.client->logout());
  f.h.hs.clearRequests();
  Task<void> r2 = f.client->refreshProfile();
  f.drive(r2);
  Task<void> n2 = f.client->setDisplayName("X");
  EXPECT_EQ(f.failureOf(n2).errcode, "M_LOGGED_OUT");
  Task<std::vector<UserHit>> s2 = f.client->searchUsers("x");
  EXPECT_EQ(f.failureOf(s2).errcode, "M_LOGGED_OUT");
  EXPECT_TRUE(f.h.hs.requests().empty());
  EXPECT_EQ(f.client->myName(), f.client->myHandle());
}

}  // namespace
}  // namespace tolvek
