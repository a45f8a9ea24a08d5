#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/files.h"
#include "support/signed_in_fixture.h"
#include "support/client_test_access.h"

namespace tolvek {
namespace {

using testing::pumpUntil;
using testing::SignedInFixture;
using testing::settle;

using Ids = std::vector<std::string>;

std::shared_ptr<Room> addLocalRoom(TolvekClient& client, const std::string& id, Membership m = Membership::join) {
  auto r = std::make_shared<Room>(id);
  r->membership = m;
  testing::ClientTestAccess::putRoom(client, r);
  return r;
}

std::vector<fake::RecordedRequest> accountData(const SignedInFixture& f, const std::string& type) {
  return f.requests("PUT", "/account_data/" + type);
}

// Channels made one after another while the sync waits on the server each arrive whole (as
// channels of their group), also the first, which the waiting sync hands out at once.
TEST(RoomListClientTest, ChannelsCreatedWhileTheSyncWaitsArriveAsChannels) {
  SignedInFixture f;
  const std::string design = f.h.hs.createChannel(f.lobby, f.alice, "design");
  const std::string standup = f.h.hs.createChannel(f.lobby, f.alice, "standup", "voice");
  pumpUntil([&] { return f.client->room(design) && f.client->room(standup); });
  settle();
  EXPECT_TRUE(f.client->room(design)->isChannel());
  EXPECT_TRUE(f.client->room(standup)->isVoiceChannel());
  std::vector<std::string> names;
  for (const ChannelTarget& t : f.client->channelTargetsFor(f.room())) names.push_back(t.name);
  EXPECT_EQ(names, (Ids{f.client->room(f.lobby)->effectiveStructure().generalName(), "design", "standup"}));
}

TEST(RoomListClientTest, SavedOrdersAreFilteredStoredAndPublished) {
  SignedInFixture f;
  addLocalRoom(*f.client, "!dm")->isDirect = true;
  auto chan = addLocalRoom(*f.client, "!chan");
  chan->roomType = "zentor.channel";
  chan->parent = f.lobby;
  addLocalRoom(*f.client, "!left", Membership::leave);
  addLocalRoom(*f.client, "!invited", Membership::invite);

  f.notified = 0;
  Task<void> groups = f.client->setGroupOrder({"!dm", "!chan", "!invited", f.lobby, "!left", "!nowhere", f.lobby});
  const Ids kept{"!invited", f.lobby, f.lobby};
  EXPECT_EQ(f.client->groupOrder(), kept);  // at once, announced before the Store write ends
  EXPECT_EQ(f.notified, 1);
  runUntilComplete(groups);
  EXPECT_EQ(f.client->store.getString("group_order"), "!invited\n" + f.lobby + "\n" + f.lobby);
  pumpUntil([&] { return accountData(f, "zentor.group_order").size() == 1; });
  EXPECT_EQ(toJson(accountData(f, "zentor.group_order")[0].json()),
            R"({"groups":["!invited",")" + f.lobby + R"(",")" + f.lobby + R"("]})");
  EXPECT_EQ(accountData(f, "zentor.group_order")[0].params[0], f.alice);

  runUntilComplete(f.client->setDmOrder({"!x", "!dm", "!x"}));
  EXPECT_EQ(f.client->dmOrder(), (Ids{"!x", "!dm", "!x"}));
  EXPECT_EQ(f.client->store.getString("dm_order"), "!x\n!dm\n!x");
  pumpUntil([&] { return accountData(f, "zentor.dm_order").size() == 1; });
  EXPECT_EQ(toJson(accountData(f, "zentor.dm_order")[0].json()), R"({"rooms":["!x","!dm","!x"]})");

  // A failing account-data request changes nothing of what was stored.
  f.caughtUp();
  f.h.hs.script("PUT", "/_matrix/client/v3/user/{}/account_data/{}", fake::Reply::error(500, "M_UNKNOWN", "down"));
  runUntilComplete(f.client->setDmOrder({"!dm"}));
  pumpUntil([&] { return accountData(f, "zentor.dm_order").size() == 2; });
  settle();
  EXPECT_EQ(f.client->store.getString("dm_order"), "!dm");
  EXPECT_EQ(f.client->dmOrder(), (Ids{"!dm"}));
}

TEST(RoomListClientTest, HiddenRoomsAreSavedOnEveryHideAndOnlyRealUnhides) {
  SignedInFixture f;
  auto hides = [&] { return accountData(f, "zentor.hidden_rooms"); };
  runUntilComplete(f.client->hideRoom(f.lobby));
  runUntilComplete(f.client->hideRoom(f.lobby));
  pumpUntil([&] { return hides().size() == 2; });
  EXPECT_EQ(f.client->store.getString("hidden_rooms"), f.lobby);
  EXPECT_EQ(toJson(hides()[1].json()), R"({"rooms":[")" + f.lobby + R"("]})");

  runUntilComplete(f.client->unhideRoom("!never-hidden"));
  settle();
  EXPECT_EQ(hides().size(), 2u);
  runUntilComplete(f.client->unhideRoom(f.lobby));
  pumpUntil([&] { return hides().size() == 3; });
  EXPECT_EQ(toJson(hides()[2].json()), R"({"rooms":[]})");
  // The sync may still bring back the list of an earlier hide after the local change; once the
  // client has applied all the server holds, the last change is what stays.
  f.caughtUp();
  EXPECT_EQ(f.client->store.getString("hidden_rooms"), "");
}

TEST(RoomListClientTest, NewlyJoinedGroupsJoinTheEndOfTheSavedOrder) {
  SignedInFixture f;
  pumpUntil([&] { return !f.client->groupOrder().empty(); });
  EXPECT_EQ(f.client->groupOrder(), (Ids{f.lobby}));
  const std::string crew = f.h.hs.createRoom(f.alice, "Crew");
  f.waitJoined(crew);
  pumpUntil([&] { return f.client->groupOrder().size() == 2; });
  EXPECT_EQ(f.client->groupOrder(), (Ids{f.lobby, crew}));
  pumpUntil([&] { return f.client->store.getString("group_order") == f.lobby + "\n" + crew; });
  settle();
  EXPECT_TRUE(accountData(f, "zentor.group_order").empty());

  // The client's reads follow the same map and orders.
  runUntilComplete(f.client->setGroupOrder({crew}));
  const RoomRefs ordered = f.client->orderedGroups();
  ASSERT_EQ(ordered.size(), 2u);
  EXPECT_EQ(ordered[0]->id, crew);
  EXPECT_EQ(ordered[1]->id, f.lobby);
  EXPECT_EQ(f.client->hubOf(crew), crew);
  EXPECT_EQ(TolvekClient::channelName(*f.client->room(crew)), "geral");
}

// Rooms cached without their kind learn it from the server once; a failed pass leaves no marker
// and the next start runs it again for every candidate.
TEST(RoomListClientTest, RoomKindRepairRunsUntilOnePassSucceeds) {
  std::string channel;
  SignedInFixture f([&](SignedInFixture& s) {
    channel = s.h.hs.createRoom(s.alice, "general");
    fake::Room* r = s.h.hs.room(channel);
    Json& create = r->timeline[r->state[{"m.room.create", ""}]].content;
    create.as_object()["type"] = "zentor.channel";
    create.as_object()["zentor.kind"] = "text";
    create.as_object()["zentor.parent"] = s.lobby;
  });
  Room& chan = f.waitJoined(channel);
  ASSERT_EQ(chan.roomType, "zentor.channel");
  ASSERT_EQ(chan.parent, f.lobby);
  // The cache lost the kind of the channel.
  chan.roomType.reset();
  chan.channelKind.reset();
  chan.parent.reset();
  runUntilComplete(f.client->store.save({&chan}, {}, std::nullopt));
  ASSERT_FALSE(f.client->store.getString("room_kinds_v1"));
  const auto stateRequests = [&] { return f.requests("GET", "/state").size(); };

  f.h.hs.script("GET", "/_matrix/client/v3/rooms/{}/state", fake::Reply::error(500, "M_UNKNOWN", "down"));
  f.h.hs.clearRequests();
  f.reopenClient();
  pumpUntil([&] { return stateRequests() == 1; });
  settle();
  EXPECT_EQ(stateRequests(), 1u);  // the first failure ends the pass
  EXPECT_FALSE(f.client->store.getString("room_kinds_v1"));
  EXPECT_FALSE(f.client->room(channel)->roomType);

  f.h.hs.clearRequests();
  f.reopenClient();
  pumpUntil([&] { return f.client->store.getString("room_kinds_v1") == "1"; });
  Ids asked;
  for (const auto& r : f.requests("GET", "/state")) asked.push_back(r.params[0]);
  std::sort(asked.begin(), asked.end());
  Ids expected{f.lobby, channel};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(asked, expected);
  Room& learnt = *f.client->room(channel);
  EXPECT_EQ(learnt.roomType, "zentor.channel");
  EXPECT_EQ(learnt.channelKind, "text");
  EXPECT_EQ(learnt.parent, f.lobby);
  EXPECT_GT(f.notified, 0);
  EXPECT_EQ(f.client->channelsOf(f.lobby).size(), 1u);

  // Stored: the next start needs no request.
  f.h.hs.clearRequests();
  f.reopenClient();
  settle();
  EXPECT_EQ(stateRequests(), 0u);
  EXPECT_EQ(f.client->room(channel)->roomType, "zentor.channel");
}

// A room left while the repair pass waits for another room's state is not written again: its
// file stays deleted and the next start does not bring it back.
TEST(RoomListClientTest, RoomKindRepairDoesNotSaveARoomLeftMeanwhile) {
  std::string other;
  SignedInFixture f([&](SignedInFixture& s) { other = s.h.hs.createRoom(s.alice, "Other"); });
  f.waitJoined(other);
  f.caughtUp();
  f.h.closeClient();
  // The first room asked about answers at once. When the second is asked about, the first is
  // left, and the answer comes after the sync has told the client.
  std::vector<std::string> asked;
  f.h.hs.route("GET", "/_matrix/client/v3/rooms/{}/state", [&](const fake::RecordedRequest& req) {
    asked.push_back(req.params[0]);
    if (asked.size() == 1) return fake::Reply::ok(JsonArray{});
    f.h.hs.setMembership(asked[0], f.alice, "leave");
    return fake::Reply::delayed(1000, fake::Reply::ok(JsonArray{}));
  });
  TolvekClient& client = f.h.openClient();
  pumpUntil([&] { return client.store.getString("room_kinds_v1") == "1"; });
  ASSERT_EQ(asked.size(), 2u);
  const std::string left = asked[0];
  pumpUntil([&] { return client.room(left) == nullptr; });
  runUntilComplete(flushFileWrites());
  EXPECT_FALSE(std::filesystem::exists(client.store.roomFile(left)));
  f.h.closeClient();
  EXPECT_FALSE(f.h.openClient().room(left));
}

TEST(RoomListClientTest, HistoryPagingIsReopenedOnceAtStart) {
  SignedInFixture f;
  const std::string hello = f.h.hs.sendText(f.lobby, f.bob, "hello");
  f.waitFor(f.lobby, hello);
  auto lose = [&] {
    Room& r = f.room();
    r.hasMore = false;
    r.prevBatch.reset();
    runUntilComplete(f.client->store.save({&r}, {}, std::nullopt));
  };
  lose();
  f.reopenClient();
  EXPECT_TRUE(f.room().hasMore);  // set before open() finished
  pumpUntil([&] { return f.client->store.getString("history_reopen_v1") == "1"; });
  runUntilComplete(flushFileWrites());
  bool stored = false;
  for (const auto& r : runUntilComplete(f.client->store.rooms()))
    if (r.id == f.lobby) stored = r.hasMore;
  EXPECT_TRUE(stored);

  // Once done, never again.
  lose();
  f.reopenClient();
  settle();
  EXPECT_FALSE(f.room().hasMore);
}

}  // namespace
}  // namespace tolvek
