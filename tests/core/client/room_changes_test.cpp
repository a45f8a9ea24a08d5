/*
 * Checks that RoomChanges passes an announced room id only to the listeners of that id and forgets
 * rooms nobody listens to. Three tests feed it from a bare Broadcast and emit ids by hand; the
 * last attaches it to a real client, where sync and local sends make the announcements. A listener
 * lasts as long as the Subscription that listen returns, so the tests hold on to these and reset
 * them to stop listening.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/signed_in_fixture.h"
#include "core/client/room_changes.h"

namespace tolvek {
namespace {

using testing::SignedInFixture;
using testing::pumpUntil;

TEST(RoomChangesTest, WakesOnlyTheListenersOfTheAnnouncedRoom) {
  Broadcast<std::string> announced;
  RoomChanges changes(announced);
  std::map<std::string, int> wakes;
  Subscription a1 = changes.listen("!a", [&] { ++wakes["a1"]; });
  Subscription a2 = changes.listen("!a", [&] { ++wakes["a2"]; });
  Subscription b = changes.listen("!b", [&] { ++wakes["b"]; });

  // "!a" is emitted twice, so its listeners count 2. "!ab" and "!A" show that ids are compared
  // whole and with case.
  for (const char* id : {"!a", "!c", "!b", "!a", "!ab", "!A"}) announced.emit(id);
  EXPECT_EQ(wakes, (std::map<std::string, int>{{"a1", 2}, {"a2", 2}, {"b", 1}}));
  EXPECT_EQ(changes.listenerCount("!a"), 2u);
  EXPECT_EQ(changes.listenerCount("!c"), 0u);

  a1.reset();
  announced.emit("!a");
  EXPECT_EQ(wakes["a1"], 2);
  EXPECT_EQ(wakes["a2"], 3);
  EXPECT_EQ(changes.listenerCount("!a"), 1u);
}

TEST(RoomChangesTest, ListenersMayComeAndGoWhileARoomIsAnnounced) {
  Broadcast<std::string> announced;
  RoomChanges changes(announced);
  std::vector<std::string> calls;
  // Declared ahead of the callbacks, which capture them by reference and reset or assign them in
  // the middle of an emit.
  Subscription self, other, late;
  // The first listener of "!a" drops itself and the second one, and starts listening to "!b".
  self = changes.listen("!a", [&] {
    calls.push_back("self");
    self.reset();
    other.reset();
    late = changes.listen("!b", [&] { calls.push_back("late"); });
  });
  other = changes.listen("!a", [&] { calls.push_back("other"); });
  announced.emit("!a");
  announced.emit("!a");
  announced.emit("!b");
  // The first "!a" runs self, which removes other before its turn; the second finds nobody, and
  // "!b" reaches late.
  EXPECT_EQ(calls, (std::vector<std::string>{"self", "late"}));
  EXPECT_EQ(changes.listenerCount("!a"), 0u);
}

TEST(RoomChangesTest, RoomsNoLongerListenedToAreForgotten) {
  // Rows bound and unbound while a long list scrolls: the rooms they showed must not pile up.
  Broadcast<std::string> announced;
  RoomChanges changes(announced);
  int wakes = 0;
  std::vector<Subscription> live;
  for (int i = 0; i < 5; ++i) live.push_back(changes.listen("!live" + std::to_string(i), [&] { ++wakes; }));
  for (int i = 0; i < 1000; ++i) {
    // The subscription ends with each pass of the loop, leaving that room without listeners.
    Subscription row = changes.listen("!row" + std::to_string(i), [&] { ++wakes; });
  }
  // Of 1005 rooms only five are still listened to; the bound tolerates some leftovers not yet
  // cleared.
  EXPECT_LT(changes.roomCount(), 50u);
  for (int i = 0; i < 5; ++i) announced.emit("!live" + std::to_string(i));
  announced.emit("!row999");
  EXPECT_EQ(wakes, 5);
}

TEST(RoomChangesTest, SyncedMessageWakesItsRoomOnly) {
  std::string other;
  SignedInFixture f([&](SignedInFixture& s) {
    other = s.h.hs.createRoom(s.alice, "Other");
    s.h.hs.setMembership(other, s.bob, "join");
  });
  auto& h = f.h;
  // The first sync is announced after its files are written: let that pass before listening.
  pumpUntil([&] { return h.client->room(other) != nullptr; });
  f.caughtUp();
  RoomChanges changes(*h.client);
  int lobbyWakes = 0, otherWakes = 0;
  Subscription lobbySub = changes.listen(f.lobby, [&] { ++lobbyWakes; });
  Subscription otherSub = changes.listen(other, [&] { ++otherWakes; });

  const std::string hello = h.hs.sendText(other, f.bob, "hello");
  pumpUntil([&] { return otherWakes > 0; });
  // Gives a wrong second wake, or one for the lobby, time to show up before the counts are
  // compared.
  testing::settle();
  EXPECT_EQ(h.client->room(other)->timeline.back().eventId, hello);
  EXPECT_EQ(otherWakes, 1);
  EXPECT_EQ(lobbyWakes, 0);

  h.client->sendText(f.lobby, "in the lobby");
  EXPECT_EQ(lobbyWakes, 1);  // the local echo is announced at once
  EXPECT_EQ(otherWakes, 1);
}

}  // namespace
}  // namespace tolvek
