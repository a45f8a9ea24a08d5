#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/model/friends.h"
#include "core/model/people.h"
#include "core/model/room.h"

using namespace tolvek;

namespace {

const std::string kMe = "@me:srv";

struct FriendRooms {
  RoomMap rooms;
  Room& dm(const std::string& id, Membership mine, const std::string& other, Membership theirs,
           std::optional<std::string> name = std::nullopt) {
    auto r = std::make_shared<Room>(id);
    r->isDirect = true;
    r->membership = mine;
    r->members.put(kMe, Member(mine, kMe));
    MemberInit init;
    init.displayName = std::move(name);
    r->members.put(other, Member(theirs, other, init));
    rooms.put(id, r);
    return *r;
  }
};

struct FriendRow {
  std::string user;
  std::string room;
  FriendState state;
  bool operator==(const FriendRow&) const = default;
};
std::vector<FriendRow> rows(const std::vector<Friend>& fs) {
  std::vector<FriendRow> out;
  for (const auto& f : fs) out.push_back({f.member.userId, f.roomId, f.state});
  return out;
}
std::ostream& operator<<(std::ostream& os, const FriendRow& r) {
  return os << r.user << "/" << r.room << "/" << int(r.state);
}

TEST(Friends, ClassifiesDirectRoomsAndSorts) {
  FriendRooms f;
  f.dm("!1", Membership::join, "@zed:srv", Membership::join, "Zed");
  f.dm("!2", Membership::join, "@bob:srv", Membership::invite, "bob");
  f.dm("!3", Membership::invite, "@yan:srv", Membership::join, "Yan");
  f.dm("!4", Membership::invite, "@xia:srv", Membership::invite, "xia");
  f.dm("!5", Membership::join, "@gone:srv", Membership::leave);      // the other left: no entry
  f.dm("!6", Membership::leave, "@old:srv", Membership::join);       // I left: no entry
  f.dm("!7", Membership::join, "@amy:srv", Membership::invite, "Amy");  // outgoing to a friend ...
  f.dm("!8", Membership::join, "@amy:srv", Membership::join, "Amy");    // ... the friend entry wins
  auto plain = std::make_shared<Room>("!group");
  plain->membership = Membership::join;
  plain->members.put("@carl:srv", Member(Membership::join, "@carl:srv"));
  f.rooms.put("!group", plain);  // not direct: never a friend

  EXPECT_EQ(rows(friendsFrom(f.rooms, kMe)),
            (std::vector<FriendRow>{{"@xia:srv", "!4", FriendState::incoming},
                                    {"@yan:srv", "!3", FriendState::incoming},
                                    {"@amy:srv", "!8", FriendState::friend_},
                                    {"@bob:srv", "!2", FriendState::outgoing},
                                    {"@zed:srv", "!1", FriendState::friend_}}));
  EXPECT_TRUE(isFriendRoom(*f.rooms.find("!1")->get(), kMe));
  EXPECT_FALSE(isFriendRoom(*f.rooms.find("!2")->get(), kMe));
  EXPECT_FALSE(isFriendRoom(*f.rooms.find("!3")->get(), kMe));
}

TEST(Friends, DirectRoomCreationAndAccountData) {
  EXPECT_EQ(toJson(directRoomCreation("@bob:srv")),
            R"({"preset":"trusted_private_chat","is_direct":true,"invite":["@bob:srv"]})");
  FriendRooms f;
  f.dm("!1", Membership::join, "@bob:srv", Membership::join);
  f.dm("!2", Membership::leave, "@ann:srv", Membership::join);  // any membership counts here
  f.dm("!3", Membership::join, "@bob:srv", Membership::leave);
  EXPECT_EQ(toJson(directAccountData(f.rooms, kMe, "!new", "@ann:srv")),
            R"({"@bob:srv":["!1","!3"],"@ann:srv":["!2","!new"]})");

  // The existing room must be joined by me and hold the user as joined or invited.
  EXPECT_EQ(existingDirectRoom(f.rooms, "@bob:srv")->id, "!1");
  EXPECT_EQ(existingDirectRoom(f.rooms, "@ann:srv"), nullptr);

  // The new room already arrived through the sync: listed once.
  f.dm("!new", Membership::join, "@ann:srv", Membership::invite);
  EXPECT_EQ(toJson(directAccountData(f.rooms, kMe, "!new", "@ann:srv")),
            R"({"@bob:srv":["!1","!3"],"@ann:srv":["!2","!new"]})");
}

TEST(Friends, NameHandleAndPlusPrecedence) {
  RoomMap rooms;
  auto first = std::make_shared<Room>("!first");
  MemberInit noName;
  first->members.put("@u:srv", Member(Membership::join, "@u:srv", noName));  // no display name, no username
  auto second = std::make_shared<Room>("!second");
  MemberInit rich;
  rich.displayName = "Ursula";
  rich.username = "ursula";
  rich.isPlus = true;
  second->members.put("@u:srv", Member(Membership::join, "@u:srv", rich));
  rooms.put("!first", first);
  rooms.put("!second", second);

  // The first record found is used for the name even without a display name ...
  EXPECT_EQ(nameFromRecords(rooms, "@u:srv", nullptr), Member(Membership::join, "@u:srv").name());
  EXPECT_NE(nameFromRecords(rooms, "@u:srv", nullptr), "Ursula");
  // ... the given room's record first ...
  EXPECT_EQ(nameFromRecords(rooms, "@u:srv", second.get()), "Ursula");
  // ... while the handle searches on to a record with a user name.
  EXPECT_EQ(handleFromRecords(rooms, "@u:srv", nullptr), "ursula");
  EXPECT_EQ(plusFromRecords(rooms, "@u:srv", nullptr), false);
  EXPECT_EQ(plusFromRecords(rooms, "@u:srv", second.get()), true);
  EXPECT_EQ(plusFromRecords(rooms, "@nobody:srv", nullptr), std::nullopt);
  EXPECT_EQ(memberRecordOf(rooms, "@nobody:srv", nullptr), nullptr);

  // Without any record: the name cache and the handle rule.
  People::instance().learn("@stranger:srv", std::string("Estranho"), std::string("estranho"));
  EXPECT_EQ(nameFromRecords(rooms, "@stranger:srv", nullptr), "Estranho");
  EXPECT_EQ(handleFromRecords(rooms, "@stranger:srv", nullptr), handleFor("@stranger:srv", std::nullopt));
  EXPECT_EQ(handleFromRecords(rooms, "@stranger:srv", nullptr), "estranho");
}

}  // namespace
