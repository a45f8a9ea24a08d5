// Invitations through the homeserver: what the invited user sees of a room before joining it.
#include <gtest/gtest.h>

#include <string>

#include "support/signed_in_fixture.h"

namespace tolvek {
namespace {

using testing::SignedInFixture;

// Alice gets the invite only after the name, picture, topic and Carol's membership are set, so all
// that her client shows here has to arrive with the invitation.
TEST(InvitationsTest, AnInvitationShowsTheRoomsOwnNamePictureAndPeople) {
  SignedInFixture f;
  const std::string carol = f.h.hs.addAccount("carol", "pw", "Carol");
  const std::string trip = f.h.hs.createRoom(f.bob, "Trip to the coast");
  const std::string picture = f.h.hs.putMedia("not really a png", "image/png");
  f.h.hs.setState(trip, f.bob, "m.room.avatar", "", JsonObject{{"url", picture}});
  f.h.hs.setState(trip, f.bob, "m.room.topic", "", JsonObject{{"topic", "Saturday, early"}});
  f.h.hs.setMembership(trip, carol, "join");
  // Sent while Alice is not yet a member. The empty timeline checked below shows that the
  // invitation does not carry it to her.
  f.h.hs.sendText(trip, carol, "only members read this");
  f.h.hs.setMembership(trip, f.alice, "invite", f.bob);

  Room& r = f.waitRoom(trip);
  EXPECT_EQ(r.membership, Membership::invite);
  EXPECT_EQ(r.inviter, f.bob);
  EXPECT_EQ(r.displayName(f.alice), "Trip to the coast") << "the room's name, not the inviter's";
  EXPECT_EQ(r.displayAvatar(f.alice), picture);
  EXPECT_EQ(r.topic, "Saturday, early");
  ASSERT_NE(r.member(f.bob), nullptr);
  EXPECT_EQ(r.member(f.bob)->membership, Membership::join);
  EXPECT_EQ(r.memberName(f.bob), "Bob");
  ASSERT_NE(r.member(f.alice), nullptr);
  EXPECT_EQ(r.member(f.alice)->membership, Membership::invite);
  EXPECT_TRUE(r.timeline.empty());
  // With no message in the timeline to date the room by, its activity time is that of the invite
  // event itself, Alice's own member event.
  EXPECT_EQ(r.lastActivity, f.h.hs.room(trip)->stateEvent("m.room.member", f.alice)->ts);
  ASSERT_FALSE(f.client->roomList().empty());
  // The lobby is in the list too, so the front position shows that the invitation is placed ahead
  // of a joined room.
  EXPECT_EQ(f.client->roomList().front()->id, trip) << "an invitation leads the list";

  // The room file keeps what the invitation showed: after a restart it still has its name.
  f.caughtUp();
  // Replaces the client, so r must not be used from here on; the room is looked up again.
  TolvekClient& again = f.reopenClient();
  ASSERT_TRUE(again.room(trip));
  EXPECT_EQ(again.room(trip)->membership, Membership::invite);
  EXPECT_EQ(again.room(trip)->displayName(f.alice), "Trip to the coast");
  EXPECT_EQ(again.room(trip)->displayAvatar(f.alice), picture);
}

}  // namespace
}  // namespace tolvek
