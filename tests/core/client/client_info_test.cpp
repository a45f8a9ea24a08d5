// Messages to a bot carry the application's version block; other messages do not.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/task.h"
#include "core/model/room.h"
#include "core/store/secret_store.h"
#include "core/client/tolvek_client.h"
#include "fake_homeserver.h"
#include "support/temp_dir.h"

namespace tolvek {
namespace {

struct ClientInfoSetup {
  fake::FakeHomeserver hs;
  TempDir data, cache;
  MemorySecretStore secrets;
  std::unique_ptr<TolvekClient> client;
  std::string alice, bot, bob, botRoom, groupRoom;

  ClientInfoSetup() {
    alice = hs.addAccount("alice", "secret", std::string("Alice"));
    bot = hs.addAccount("helper", "pw", std::string("Helper"));
    hs.account(bot)->bot = true;
    bob = hs.addAccount("bob", "pw", std::string("Bob"));
    botRoom = hs.createRoom(alice);
    hs.setMembership(botRoom, bot, "join");
    hs.setAccountData(alice, "m.direct", JsonObject{{bot, JsonArray{botRoom}}});
    groupRoom = hs.createRoom(alice, "Turma");
    hs.setMembership(groupRoom, bot, "join");
    hs.setMembership(groupRoom, bob, "join");
    client = std::make_unique<TolvekClient>(data.path(), cache.path(), secrets);
    runUntilComplete(client->open());
    runUntilComplete(client->login(hs.baseUrl(), "alice", "secret"));
    runMainLoopUntil([&] { return client->room(botRoom) && client->room(groupRoom); }, 10000);
  }
  ~ClientInfoSetup() {
    client.reset();
    runUntilComplete(flushFileWrites());
  }
  // The "zentor.client" block of the n-th message sent to the room, as JSON text ("" for none).
  std::string block(const std::string& roomId, size_t n) {
    Json body = sent(roomId, n);
    const Json* b = field(body, "zentor.client");
    return b ? toJson(*b) : "";
  }
  // The content of the n-th message sent to the room.
  Json sent(const std::string& roomId, size_t n) {
    auto sends = [&] {
      std::vector<fake::RecordedRequest> out;
      for (const auto& r : hs.requests()) {
        if (r.method == "PUT" && r.path.find("/rooms/" + roomId + "/send/") != std::string::npos) out.push_back(r);
      }
      return out;
    };
    runMainLoopUntil([&] { return sends().size() > n; }, 10000);
    return sends().at(n).json();
  }
};

TEST(ClientInfo, OnlyMessagesToABotCarryTheVersionBlock) {
  ClientInfoSetup s;
  ASSERT_TRUE(s.client->room(s.botRoom)->isDirect);
  JsonObject info{{"version", "1.4.0"}, {"build", "212"}, {"os", "linux"}, {"os_version", ""}};
  s.client->clientInfo = [&info] { return std::optional<JsonObject>(info); };

  s.client->sendText(s.botRoom, "oi");
  EXPECT_EQ(s.block(s.botRoom, 0),
            R"({"version":"1.4.0","build":212,"os":"linux"})");

  // A build that is not a number is left out; an os version is kept when it has text.
  info = JsonObject{{"version", "2.0"}, {"build", "21a"}, {"os_version", "12"}};
  s.client->sendText(s.botRoom, "de novo");
  EXPECT_EQ(s.block(s.botRoom, 1), R"({"version":"2.0","os":"","os_version":"12"})");

  // No known version, no hook, or a room that is not a direct chat with a bot: no block.
  info = JsonObject{{"version", "?"}, {"build", "1"}};
  s.client->sendText(s.botRoom, "sem versão");
  EXPECT_EQ(s.block(s.botRoom, 2), "");
  s.client->clientInfo = nullptr;
  s.client->sendText(s.botRoom, "sem gancho");
  EXPECT_EQ(s.block(s.botRoom, 3), "");
  info = JsonObject{{"version", "1.4.0"}};
  s.client->clientInfo = [&info] { return std::optional<JsonObject>(info); };
  s.client->sendText(s.groupRoom, "turma");
  EXPECT_EQ(s.block(s.groupRoom, 0), "");
}

}  // namespace
}  // namespace tolvek
