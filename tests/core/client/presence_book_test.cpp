/*
 * These tests feed presence events to a PresenceBook and check what it shows for a user and when.
 * A first visible report counts at once and makes apply() return true; a later change waits 2000
 * ms, and the callback given to the constructor announces it when it lands. Virtual time drives
 * that wait, so the tests can look at both sides of the deadline.
 */
#include <gtest/gtest.h>

#include "base/clock.h"
#include "core/client/presence_book.h"

namespace tolvek {
namespace {

// Builds the smallest event that the book accepts: a type, a sender and a content with the
// presence word.
Json presence(const std::string& sender, const std::string& state) {
  return JsonObject{{"type", "m.presence"}, {"sender", sender}, {"content", JsonObject{{"presence", state}}}};
}

// A user's first report counts at once; later ones pass the hold and are announced when they land.
TEST(PresenceBook, FirstReportAtOnceLaterOnesThroughTheHold) {
  ScopedVirtualClock clock(0);
  int held = 0;
  PresenceBook book([&] { ++held; });

  EXPECT_TRUE(book.apply(Json(JsonArray{presence("@bob:x", "online"), presence("@carol:x", "offline")}), "@me:x"));
  EXPECT_EQ(book.of("@bob:x"), Presence::online);
  EXPECT_EQ(book.of("@carol:x"), Presence::invisible);
  EXPECT_EQ(book.known(), 1u) << "invisible users are not kept";

  // False, because nothing shown has changed yet. The report lands at 1999 + 1 = 2000 ms, and the
  // callback runs then, not now.
  EXPECT_FALSE(book.apply(Json(JsonArray{presence("@bob:x", "unavailable")}), "@me:x"));
  clock->advance(1999);
  EXPECT_EQ(book.of("@bob:x"), Presence::online);
  EXPECT_EQ(held, 0);
  clock->advance(1);
  EXPECT_EQ(book.of("@bob:x"), Presence::away);
  EXPECT_EQ(held, 1);

  // Gone and back within the hold: nothing shows, nothing is announced.
  book.apply(Json(JsonArray{presence("@bob:x", "offline")}), "@me:x");
  // Bob returns to the shown value at 1000 of 2000 ms, which cancels the waiting change. The 5000
  // ms that follow run past the deadline it would have had.
  clock->advance(1000);
  book.apply(Json(JsonArray{presence("@bob:x", "unavailable")}), "@me:x");
  clock->advance(5000);
  EXPECT_EQ(book.of("@bob:x"), Presence::away);
  EXPECT_EQ(held, 1);
}

TEST(PresenceBook, SkipsMineOtherEventsAndOddShapes) {
  ScopedVirtualClock clock(0);
  PresenceBook book([] {});
  // Each entry fails for one reason: my own id, another event type, no content, no sender, not an
  // object.
  const Json events = JsonArray{presence("@me:x", "online"),
                                Json(JsonObject{{"type", "m.typing"}, {"sender", "@dan:x"}}),
                                Json(JsonObject{{"type", "m.presence"}, {"sender", "@eve:x"}}),
                                Json(JsonObject{{"type", "m.presence"}, {"content", JsonObject{}}}),
                                Json("not an event")};
  EXPECT_FALSE(book.apply(events, "@me:x"));
  EXPECT_FALSE(book.apply(Json(JsonObject{}), "@me:x"));
  EXPECT_EQ(book.known(), 0u);
  EXPECT_EQ(book.of("@me:x"), Presence::invisible);
  EXPECT_EQ(book.of("@dan:x"), Presence::invisible);
}

// After clear() everyone is new again, and a change still held is dropped.
TEST(PresenceBook, ClearForgetsUsersAndHeldChanges) {
  ScopedVirtualClock clock(0);
  int held = 0;
  PresenceBook book([&] { ++held; });
  book.apply(Json(JsonArray{presence("@bob:x", "online")}), "@me:x");
  book.apply(Json(JsonArray{presence("@bob:x", "unavailable")}), "@me:x");
  book.clear();
  // Well past the 2000 ms deadline, so a held change that survived clear() would have been
  // announced by now.
  clock->advance(5000);
  EXPECT_EQ(held, 0);
  EXPECT_EQ(book.of("@bob:x"), Presence::invisible);
  // True at once, as for a first report; had Bob still been known as online, this change would
  // have been held.
  EXPECT_TRUE(book.apply(Json(JsonArray{presence("@bob:x", "unavailable")}), "@me:x"));
  EXPECT_EQ(book.of("@bob:x"), Presence::away);
}

}  // namespace
}  // namespace tolvek
