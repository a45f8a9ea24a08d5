// What a hostile or careless server (or room member) can send must never cost a room or stop the
// sync: texts holding U+0000, room ids as long as ids may be, and room files the disk refuses.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/json.h"
#include "core/store/store.h"
#include "support/signed_in_fixture.h"

namespace tolvek {
namespace {

using namespace std::string_literals;
using testing::pumpUntil;
using testing::SignedInFixture;
namespace fs = std::filesystem;

const char* kHostileSyncPath = "/_matrix/client/v3/sync";

// Every sync request asks from a token no earlier request asked from: no batch is applied twice.
void expectEachBatchOnce(const SignedInFixture& f) {
  std::set<std::string> seen;
  for (const auto& r : f.h.hs.requestsTo(kHostileSyncPath)) {
    const std::string since = r.queryValue("since").value_or("(initial)");
    EXPECT_TRUE(seen.insert(since).second) << "asked twice from " << since;
  }
}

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

// A room id of 255 bytes (the protocol's limit) is longer than a base64 file name may be.
TEST(HostileServerTest, InviteToARoomWithTheLongestIdIsKeptAndTheSyncGoesOn) {
  SignedInFixture f;
  const std::string longId = "!" + std::string(249, 'z') + ":h.ex";
  ASSERT_EQ(longId.size(), 255u);
  f.h.hs.createRoomWithId(longId, f.bob, "Spam");
  f.h.hs.setMembership(longId, f.alice, "invite", f.bob);
  EXPECT_EQ(f.waitRoom(longId).membership, Membership::invite);
  const std::string after = f.h.hs.sendText(f.lobby, f.bob, "depois");
  f.waitFor(after);
  f.caughtUp();
  expectEachBatchOnce(f);

  f.reopenClient();
  ASSERT_TRUE(f.client->room(longId));
  EXPECT_EQ(f.room(longId).membership, Membership::invite);
  EXPECT_TRUE(f.message(after));
}

// A room file the disk refuses is logged and skipped: the loop goes on from the next token, and
// the next start, finding no token, fetches every room from the server again.
TEST(HostileServerTest, RoomFileThatCannotBeWrittenNeitherStopsNorRepeatsTheSync) {
  SignedInFixture f;
  const fs::path file = f.client->store.roomFile(f.lobby);
  fs::remove(file);
  fs::create_directories(file / "in-the-way");
  const std::string one = f.h.hs.sendText(f.lobby, f.bob, "um");
  f.waitFor(one);
  const std::string two = f.h.hs.sendText(f.lobby, f.bob, "dois");
  f.waitFor(two);
  pumpUntil([&] { return f.h.hs.heldRequests() == 1; });
  expectEachBatchOnce(f);
  EXPECT_FALSE(f.client->store.nextBatch());

  fs::remove_all(file);
  f.reopenClient();
  f.waitFor(two);
  EXPECT_TRUE(f.message(one));
  EXPECT_EQ(f.room().name, "Lobby");
  f.caughtUp();
  EXPECT_TRUE(fs::is_regular_file(file));
}

// Settings written while a batch is applied (the group order seeded with a new group, the order
// the server sends) fail like a room file when the disk refuses the settings file: each failure
// is logged and the batch is applied once; the values stay in memory and are kept by the next
// write that succeeds.
TEST(HostileServerTest, SettingsFileThatCannotBeWrittenNeitherStopsNorRepeatsTheSync) {
  SignedInFixture f;
  f.caughtUp();
  const fs::path meta = f.client->store.dir() / "meta.json";
  fs::remove(meta);
  fs::create_directories(meta / "in-the-way");

  const std::string joined = f.h.hs.createRoom(f.bob, "Nova");
  f.h.hs.setMembership(joined, f.alice, "join");
  f.waitRoom(joined);
  const std::string later = f.h.hs.sendText(f.lobby, f.bob, "depois do grupo");
  f.waitFor(later);
  EXPECT_EQ(f.client->groupOrder(), (std::vector<std::string>{f.lobby, joined}));

  f.h.hs.setAccountData(f.alice, "zentor.group_order", JsonObject{{"groups", jsonStrings(std::vector<std::string>{joined, f.lobby})}});
  const std::string last = f.h.hs.sendText(f.lobby, f.bob, "por último");
  f.waitFor(last);
  EXPECT_EQ(f.client->groupOrder(), (std::vector<std::string>{joined, f.lobby}));
  pumpUntil([&] { return f.h.hs.heldRequests() == 1; });
  expectEachBatchOnce(f);

  fs::remove_all(meta);
  f.h.hs.sendText(f.lobby, f.bob, "e agora guarda");
  f.caughtUp();
  f.reopenClient();
  EXPECT_EQ(f.client->groupOrder(), (std::vector<std::string>{joined, f.lobby}));
}

}  // namespace
}  // namespace tolvek
