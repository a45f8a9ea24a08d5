#include <gtest/gtest.h>

#include "core/model/people.h"

using namespace tolvek;

namespace {
// Resets the process-wide cache around each test and records the profile fetches it asks for.
class PeopleTest : public testing::Test {
 protected:
  void SetUp() override {
    People::instance().clear();
    People::instance().fetchProfile = [this](const std::string& id) { fetched.push_back(id); };
  }
  void TearDown() override {
    People::instance().clear();
    People::instance().fetchProfile = nullptr;
  }
  People& people = People::instance();
  std::vector<std::string> fetched;
};
}  // namespace

TEST_F(PeopleTest, UnknownUsersShowTheirLowerCasedLocalPartOrAnEllipsisThatAsksForTheProfile) {
  EXPECT_EQ(people.usernameOf("@KiteRunner:host"), "kiterunner");
  EXPECT_EQ(people.nameOf("@KiteRunner:host"), "kiterunner");
  EXPECT_EQ(handleFor("@KiteRunner:host", std::nullopt), "kiterunner");
  EXPECT_TRUE(fetched.empty());

  // An internal id: nothing to derive, so every lookup asks the client for the profile.
  EXPECT_EQ(people.usernameOf("@12345:host"), std::nullopt);
  EXPECT_EQ(people.nameOf("@12345:host"), "…");
  EXPECT_EQ(handleFor("@12345:host", std::nullopt), "…");
  EXPECT_EQ(fetched, (std::vector<std::string>{"@12345:host", "@12345:host", "@12345:host"}));

  // The empty id never reaches the hook.
  fetched.clear();
  EXPECT_EQ(people.nameOf(""), "…");
  EXPECT_EQ(handleFor("", std::nullopt), "…");
  EXPECT_TRUE(fetched.empty());

  // A given user name is shown as it is, even empty.
  EXPECT_EQ(handleFor("@KiteRunner:host", std::string()), "");
}

TEST_F(PeopleTest, LearnTrimsKeepsAndRemovesNamesAsTold) {
  people.learn("@12345:host", std::string("  Ana Souza "), std::string(" ana "));
  EXPECT_EQ(people.nameOf("@12345:host"), "Ana Souza");
  EXPECT_EQ(people.usernameOf("@12345:host"), "ana");

  people.learn("@12345:host", std::nullopt, std::string("   "));  // keeps both
  EXPECT_EQ(people.nameOf("@12345:host"), "Ana Souza");
  EXPECT_EQ(people.usernameOf("@12345:host"), "ana");

  people.learn("@12345:host", std::string("  "), std::nullopt);  // blank display name removes it
  EXPECT_EQ(people.nameOf("@12345:host"), "ana");

  people.learn("", std::string("Nobody"), std::string("nobody"));
  EXPECT_TRUE(people.names().empty());
  EXPECT_EQ(people.usernames().size(), 1u);
  EXPECT_TRUE(fetched.empty());

  // Clearing forgets the names but keeps the hook.
  people.clear();
  EXPECT_EQ(people.nameOf("@12345:host"), "…");
  EXPECT_EQ(fetched, std::vector<std::string>{"@12345:host"});
}

TEST_F(PeopleTest, NameInTextResolvesBareInternalIdsOnTheSendersServer) {
  people.learn("@777:server.example", std::string("Bia"), std::nullopt);
  EXPECT_EQ(people.nameInText("777", "@someone:server.example"), "Bia");
  EXPECT_EQ(people.nameInText("@777:server.example", "@x:other"), "Bia");
  EXPECT_EQ(people.nameInText("Room 7", "@someone:server.example"), "Room 7");
  EXPECT_EQ(people.nameInText("777", "nocolon"), "777");
  EXPECT_EQ(people.nameInText("888", "@someone:server.example"), "…");
  EXPECT_EQ(fetched, std::vector<std::string>{"@888:server.example"});
}

TEST(PeopleIds, LocalPartAndDerivedUserName) {
  EXPECT_EQ(localpart("@Ana:host:8448"), "Ana");
  EXPECT_EQ(localpart("plain"), "plain");
  EXPECT_EQ(localpart("@@x:y"), "@x");
  EXPECT_EQ(usernameFromId("@:host"), std::nullopt);
  EXPECT_EQ(usernameFromId("@0042:host"), std::nullopt);
  EXPECT_EQ(usernameFromId("@Ü42:host"), "ü42");
  EXPECT_FALSE(isInternalId("١٢"));  // only ASCII digits count
}
