// What a hostile or careless server (or room member) can send must never cost a room or stop the
// sync: texts holding U+0000, room ids as long as ids may be, and room files the disk refuses.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.h"
#include "core/store/store.h"
#include "support/signed_in_fixture.h"

namespace tolvek {
namespace {

using namespace std::string_literals;
using testing::SignedInFixture;

TEST(HostileServerTest, TextsHoldingNulKeepTheirRoomAcrossARestart) {
  SignedInFixture f;
  const std::string nul = "a\0b"s;
  f.h.hs.setState(f.lobby, f.bob, "m.room.topic", "", JsonObject{{"topic", "tópico" + nul}});
  f.h.hs.setState(f.lobby, f.bob, "m.room.member", f.bob,
                  JsonObject{{"membership", "join"}, {"displayname", "Bob" + nul}});
  const std::string text = f.h.hs.sendText(f.lobby, f.bob, "oi" + nul);
  f.h.hs.sendEvent(f.lobby, f.bob, "m.reaction",
                   JsonObject{{"m.relates_to", JsonObject{{"rel_type", "m.annotation"},
                                                          {"event_id", text},
                                                          {"key", "👍" + nul}}}});
  f.caughtUp();
  ASSERT_EQ(f.message(text)->body, "oi" + nul);

  f.reopenClient();
  // Nothing new comes from the server: what the client shows was read from its files.
  Room& lobby = f.room();
  EXPECT_EQ(lobby.name, "Lobby");
  EXPECT_EQ(lobby.topic, "tópico" + nul);
  ASSERT_TRUE(lobby.member(f.bob));
  EXPECT_EQ(lobby.member(f.bob)->displayName, "Bob" + nul);
  Message* back = f.message(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->body, "oi" + nul);
  ASSERT_EQ(back->reactions.size(), 1u);
  EXPECT_EQ(back->reactions[0].key, "👍" + nul);
}

}  // namespace
}  // namespace tolvek
