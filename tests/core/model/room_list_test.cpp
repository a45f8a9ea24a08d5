/*
 * Checks the functions that turn a map of rooms into what a room list shows: the sorted list, a
 * group's channels and unread total, channel targets, saved orders and rooms that need repair.
 * Each test fills a RoomMapBuilder, edits rooms through the references it returns, and compares
 * the resulting ids in order. The timestamps and ids are chosen so that one rule at a time decides
 * a position. Ids that are in no map check that unknown rooms are dropped or give an empty answer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/model/room.h"
#include "core/model/room_list.h"

using namespace tolvek;

namespace {

// A room map built from short descriptions.
struct RoomMapBuilder {
  RoomMap rooms;
  // The map holds the same shared room as the returned reference, so a test can keep editing the
  // room after it has been put in.
  Room& add(const std::string& id, Membership m = Membership::join, int64_t activity = 0) {
    auto r = std::make_shared<Room>(id);
    r->membership = m;
    r->lastActivity = activity;
    rooms.put(id, r);
    return *r;
  }
  Room& dm(const std::string& id, int64_t activity = 0, Membership m = Membership::join) {
    Room& r = add(id, m, activity);
    r.isDirect = true;
    return r;
  }
  // The parent is stored as a plain id and is not looked up here, so a test can name a parent that
  // is not in the map.
  Room& channel(const std::string& id, const std::string& parent, int64_t activity = 0,
                Membership m = Membership::join, const char* kind = "text") {
    Room& r = add(id, m, activity);
    r.roomType = "zentor.channel";
    r.channelKind = kind;
    r.parent = parent;
    return r;
  }
};

std::vector<std::string> roomIds(const RoomRefs& rs) {
  std::vector<std::string> out;
  for (const auto& r : rs) out.push_back(r->id);
  return out;
}
using Ids = std::vector<std::string>;

TEST(RoomList, InvitesFirstThenActivityWithGroupsByChannelsThenRoomId) {
  RoomMapBuilder f;
  f.dm("!dm1", 500);
  f.add("!groupA", Membership::join, 100);
  f.channel("!chanA", "!groupA", 900);       // makes group A the most active
  f.channel("!chanLeft", "!groupA", 5000, Membership::leave);  // a left channel does not count
  f.add("!groupB", Membership::join, 500);   // ties with !dm1: room id decides
  f.add("!inviteOld", Membership::invite, 1);
  f.add("!left", Membership::leave, 10000);
  f.add("!banned", Membership::ban, 2);
  f.dm("!dm0", 500);
  // The invite leads although its activity is 1. Group A follows with 900 from its joined channel
  // instead of its own 100, then three rooms tie at 500 and sort by id. The left room is absent
  // despite its 10000, while the banned one stays and comes last with 2. Channels count only
  // through their group and have no entry of their own.
  EXPECT_EQ(roomIds(roomList(f.rooms)), (Ids{"!inviteOld", "!groupA", "!dm0", "!dm1", "!groupB", "!banned"}));
  EXPECT_EQ(groupActivity(f.rooms, *f.rooms.find("!groupA")->get()), 900);
}

TEST(RoomList, ChannelsUnreadAndHubs) {
  RoomMapBuilder f;
  Room& g = f.add("!g");
  g.unread = 2;
  f.channel("!c1", "!g").unread = 3;
  f.channel("!c2", "!g", 0, Membership::invite).unread = 7;  // not joined: not counted
  f.channel("!orphan", "!gone");
  f.dm("!dm");
  EXPECT_EQ(roomIds(channelsOf(f.rooms, "!g")), (Ids{"!c1"}));
  // The group's own 2 plus 3 from the joined channel; the 7 of the invited channel stay out.
  EXPECT_EQ(groupUnread(f.rooms, "!g"), 5);
  EXPECT_EQ(groupUnread(f.rooms, "!unknown"), 0);
  EXPECT_EQ(hubOf(f.rooms, "!g"), "!g");
  EXPECT_EQ(hubOf(f.rooms, "!c1"), "!g");
  // A channel has a hub only if its parent is in the map. The direct chat and the unknown id have
  // none either, and without a hub the target lists below are empty.
  EXPECT_EQ(hubOf(f.rooms, "!orphan"), std::nullopt);
  EXPECT_EQ(hubOf(f.rooms, "!dm"), std::nullopt);
  EXPECT_EQ(hubOf(f.rooms, "!nope"), std::nullopt);
  EXPECT_TRUE(channelTargetsFor(f.rooms, **f.rooms.find("!orphan")).empty());
  EXPECT_TRUE(channelTargetsFor(f.rooms, **f.rooms.find("!dm")).empty());
  // A group with no name given for its own entry is called "geral"; an unnamed channel gets no
  // such fallback and yields an empty string.
  EXPECT_EQ(channelName(g), "geral");
  EXPECT_EQ(channelName(**f.rooms.find("!c1")), "");
}

TEST(RoomList, ChannelTargetsFollowTheStructureThenUnlistedChannels) {
  RoomMapBuilder f;
  Room& g = f.add("!g");
  // Of these three ids only !voice becomes a target: !notJoined is just an invite and !foreign
  // belongs to another parent.
  GroupCategory cat{"cat1", "Jogos", {"!voice", "!notJoined", "!foreign"}};
  // The group's own id is an entry like a channel's, and the names map supplies its label, here
  // "principal".
  g.structure = GroupStructure("!g", std::vector<std::string>{"!g", "!text"}, std::vector<GroupCategory>{cat},
                               GroupStructure::Names{{"!g", "principal"}});
  f.channel("!text", "!g").name = "texto";
  f.channel("!voice", "!g", 0, Membership::join, "voice").name = "voz";
  f.channel("!notJoined", "!g", 0, Membership::invite);
  f.channel("!foreign", "!other");
  f.channel("!extra", "!g").name = "extra";  // joined but missing from the structure: last
  std::vector<ChannelTarget> expected = {
      {"!g", "principal", false}, {"!text", "texto", false}, {"!voice", "voz", true}, {"!extra", "extra", false}};
  // Asking from a channel gives the whole group's list, starting with the group itself. The last
  // field is true for the channel of kind "voice".
  EXPECT_EQ(channelTargetsFor(f.rooms, **f.rooms.find("!voice")), expected);
  EXPECT_EQ(channelName(g), "principal");
}

TEST(RoomList, OrderIdsAndAppendMissing) {
  // The saved order wins: "x" is unknown and dropped, the second "c" is ignored, and "b", which
  // was not saved, goes last. With the flag set to true, as below, "b" goes first instead.
  EXPECT_EQ(orderIds({"a", "b", "c"}, {"c", "x", "a", "c"}), (Ids{"c", "a", "b"}));
  EXPECT_EQ(orderIds({"a", "b", "c"}, {"c", "x", "a"}, true), (Ids{"b", "c", "a"}));
  EXPECT_EQ(orderIds({"a", "a"}, {}), (Ids{"a"}));
  // No value means there is nothing to append, so a caller can tell an unchanged list from a new
  // one.
  EXPECT_EQ(appendMissingIds({"a"}, {"a"}), std::nullopt);
  EXPECT_EQ(appendMissingIds({"a"}, {"b", "a", "b", "c"}), (Ids{"a", "b", "c"}));
}

TEST(RoomList, SavedGroupAndDirectOrders) {
  RoomMapBuilder f;
  f.add("!g1", Membership::join, 10);
  f.add("!g2", Membership::join, 30);
  f.add("!g3", Membership::join, 20);
  f.add("!gInvite", Membership::invite, 99);
  f.channel("!c", "!g1");
  f.dm("!d1");
  // Without a saved order: roomList order; invited groups never appear.
  EXPECT_EQ(roomIds(orderedGroups(f.rooms, {})), (Ids{"!g2", "!g3", "!g1"}));
  // The unknown id is dropped, and the unsaved groups follow by activity, 30 before 20.
  EXPECT_EQ(roomIds(orderedGroups(f.rooms, {"!g1", "!gone"})), (Ids{"!g1", "!g2", "!g3"}));
  EXPECT_EQ(seededGroupOrder(f.rooms, {"!g3"}), (Ids{"!g3", "!g2", "!g1"}));
  // Every joined group is already in the saved order, so there is no new order to store.
  EXPECT_EQ(seededGroupOrder(f.rooms, {"!g1", "!g2", "!g3"}), std::nullopt);
  f.add("!gLeft", Membership::leave);
  // Joined and invited groups pass, while direct chats, channels, left rooms and unknown ids are
  // removed. Repeats are kept, so !g2 appears twice.
  EXPECT_EQ(filterGroupOrder(f.rooms, {"!d1", "!g2", "!c", "!gLeft", "!nope", "!gInvite", "!g2"}),
            (Ids{"!g2", "!gInvite", "!g2"}));

  RoomRefs direct;
  for (const char* id : {"!a", "!b", "!c2"}) direct.push_back(std::make_shared<Room>(id));
  EXPECT_EQ(roomIds(orderedDirect(direct, {})), (Ids{"!a", "!b", "!c2"}));
  // Rooms missing from the saved order come first.
  EXPECT_EQ(roomIds(orderedDirect(direct, {"!c2", "!a", "!zzz"})), (Ids{"!b", "!c2", "!a"}));
  // A repeated id keeps its first place and its last room.
  auto second = std::make_shared<Room>("!a");
  direct.push_back(second);
  RoomRefs got = orderedDirect(direct, {"!a"});
  ASSERT_EQ(roomIds(got), (Ids{"!b", "!c2", "!a"}));
  // Both rooms have the id !a, so only comparing the pointers shows which of them was kept.
  EXPECT_EQ(got[2], second);
}

TEST(RoomList, StoredListsAndRepairCandidates) {
  EXPECT_EQ(parseIdList("!a\n\n!b\n"), (Ids{"!a", "!b"}));
  EXPECT_TRUE(parseIdList("").empty());
  RoomMapBuilder f;
  f.add("!plain");
  f.channel("!typed", "!plain");
  f.dm("!dm");
  f.add("!invited", Membership::invite);
  // Candidates are joined rooms that have no room type and are not direct. Being the parent of a
  // channel does not rule !plain out.
  EXPECT_EQ(roomIds(roomKindCandidates(f.rooms)), (Ids{"!plain"}));

  Room& lost = f.add("!lost");
  lost.timeline.emplace_back("hi", "$1", MsgKind::text, "@a:s", 1, std::nullopt);
  Room& withToken = f.add("!token");
  withToken.prevBatch = "t1";
  withToken.timeline = lost.timeline;
  Room& empty = f.add("!empty");
  // Only !lost has a loaded message and no prevBatch. !token has the same timeline but still holds
  // its token, and !empty has no messages.
  EXPECT_EQ(roomIds(reopenHistory(f.rooms)), (Ids{"!lost"}));
  EXPECT_TRUE(lost.hasMore);
  EXPECT_FALSE(withToken.hasMore);
  EXPECT_FALSE(empty.hasMore);
  // The first call set hasMore on !lost, so a second pass finds nothing to reopen.
  EXPECT_TRUE(reopenHistory(f.rooms).empty());
}

}  // namespace
