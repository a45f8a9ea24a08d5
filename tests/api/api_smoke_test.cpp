#include "api_test_util.h"

namespace tolvek {
namespace {

class ApiSmoke : public ApiFixture {};

TEST_F(ApiSmoke, WhoamiAndRawPath) {
  JsonObject me = run(api->whoami());
  EXPECT_EQ(optString(me, "user_id"), alice);
  std::string room = hs.createRoom(alice, "R", true, std::string("room"));
  run(api->join("#room:tolvek.test"));
  EXPECT_EQ(hs.last().rawPath, "/_matrix/client/v3/join/%23room:tolvek.test");
  auto e = apiFailure(api->send("!a/b?c#d:x", "m.room.message", "t1", JsonObject{{"body", "x"}}));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message, "Sala não encontrada");
  EXPECT_EQ(hs.last().rawPath, "/_matrix/client/v3/rooms/!a%2Fb%3Fc%23d:x/send/m.room.message/t1");
}

}  // namespace
}  // namespace tolvek
