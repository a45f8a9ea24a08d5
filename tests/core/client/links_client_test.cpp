#include <gtest/gtest.h>

#include <cstdlib>

#include "core/client/deep_links.h"
#include "support/client_harness.h"

namespace tolvek {
namespace {

using testing::ClientHarness;
using testing::pumpUntil;
using testing::settle;

// Points a token sign-in without a session at the fake homeserver.
struct LinksServerEnv {
  explicit LinksServerEnv(const std::string& base) { setenv("TOLVEK_HOMESERVER", base.c_str(), 1); }
  ~LinksServerEnv() { unsetenv("TOLVEK_HOMESERVER"); }
};

TEST(LinksClientTest, LoginLinksSignInOnlyWhenAllowed) {
  ClientHarness h;
  const std::string alice = h.hs.addAccount("alice", "secret", "Alice");
  const std::string bob = h.hs.addAccount("bob", "hunter2", "Bob");
  LinksServerEnv env(h.hs.baseUrl());
  TolvekClient& client = h.openClient();
  std::vector<std::string> notices;
  Subscription s = client.notices().listen([&](const std::string& t) { notices.push_back(t); });
  DeepLinks::bind(client);
  auto logins = [&] { return h.hs.requestsTo("/_matrix/client/v3/login", "POST").size(); };

  // Signed out: a link signs in at once.
  DeepLinks::_receive("tolvek://verify?login_token=" + h.hs.loginTokenFor(alice));
  pumpUntil([&] { return client.session().has_value(); });
  EXPECT_EQ(client.session()->userId, alice);

  // Links of the web form on another host are not login links; nothing is asked.
  DeepLinks::_receive("https://tolvek.app.evil.example/verify?login_token=" + h.hs.loginTokenFor(bob));
  DeepLinks::_receive("https://eviltolvek.app/verify?login_token=" + h.hs.loginTokenFor(bob));
  // Signed in, and no screen answers the question: the answer is no.
  DeepLinks::confirmAccountSwitch = nullptr;
  DeepLinks::_receive("https://www.tolvek.app/verify?login_token=" + h.hs.loginTokenFor(bob));
  settle();
  EXPECT_EQ(logins(), 1u);
  EXPECT_EQ(client.session()->userId, alice);

  // A screen that declines: nothing; one that confirms: the account is switched.
  std::vector<std::string> asked;
  bool answer = false;
  DeepLinks::confirmAccountSwitch = [&](std::string account) -> Task<bool> {
    asked.push_back(account);
    co_return answer;
  };
  DeepLinks::_receive("tolvek://verify?login_token=" + h.hs.loginTokenFor(bob));
  pumpUntil([&] { return asked.size() == 1; });
  settle();
  EXPECT_EQ(asked[0], "alice");
  EXPECT_EQ(logins(), 1u);
  EXPECT_EQ(client.session()->userId, alice);
  answer = true;
  DeepLinks::_receive("tolvek://verify?login_token=" + h.hs.loginTokenFor(bob));
  pumpUntil([&] { return client.session() && client.session()->userId == bob; });
  EXPECT_EQ(asked.size(), 2u);

  // A token the server refuses: the reason on the notices, the session kept.
  EXPECT_TRUE(notices.empty());
  DeepLinks::_receive("tolvek://verify?login_token=not-a-token");
  pumpUntil([&] { return !notices.empty(); });
  EXPECT_FALSE(notices[0].empty());
  EXPECT_EQ(client.session()->userId, bob);
  DeepLinks::confirmAccountSwitch = nullptr;
}

}  // namespace
}  // namespace tolvek
