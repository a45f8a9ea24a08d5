/*
 * These tests check how ProfileCache reads a profile answer and when it asks the server for one. A
 * fetch takes a session ticket, a user and a callback; its result goes into the cache and the
 * shared People directory if the session is still the same when the answer arrives. The callback
 * hears whether that was so. A known, failed or running fetch isn't repeated.
 */
#include <gtest/gtest.h>

#include "base/life_guard.h"
#include "core/api/api.h"
#include "core/client/profile_cache.h"
#include "core/model/people.h"
#include "fake_homeserver.h"
#include "support/client_harness.h"

namespace tolvek {
namespace {

using testing::pumpUntil;
using testing::settle;

// A field that is null or missing reads as unset, but one of the wrong type, such as a number for
// the name, throws FormatError and isn't skipped.
TEST(ProfileCache, AnswersAreReadStrictly) {
  ProfileAnswer full = ProfileCache::read(parseJson(
      R"({"displayname":"Carol","avatar_url":"mxc://s/c","zentor.plus":true,"zentor.username":"carol"})"));
  EXPECT_EQ(full.profile.displayname, "Carol");
  EXPECT_EQ(full.profile.avatarUrl, "mxc://s/c");
  EXPECT_TRUE(full.profile.plus);
  EXPECT_EQ(full.username, "carol");
  ProfileAnswer empty = ProfileCache::read(parseJson(R"({"displayname":null})"));
  EXPECT_EQ(empty.profile.displayname, std::nullopt);
  EXPECT_FALSE(empty.profile.plus);
  EXPECT_EQ(empty.username, std::nullopt);
  EXPECT_THROW(ProfileCache::read(parseJson(R"({"displayname":5})")), FormatError);
  EXPECT_THROW(ProfileCache::read(parseJson(R"({"avatar_url":["x"]})")), FormatError);
}

// One fetch per user; a failure is kept and not asked again; a fetch that outlives its session
// keeps nothing and says so.
TEST(ProfileCache, FetchesOncePerUserAndOnlyForItsSession) {
  // People is one instance for the whole process, so names left by other tests have to go before
  // nameOf is checked.
  People::instance().clear();
  fake::FakeHomeserver hs;
  const std::string ana = hs.addAccount("ana", "pw");
  const std::string carol = hs.addAccount("carol", "pw", "Carol");
  auto api = std::make_shared<Api>(hs.baseUrl(), hs.tokenFor(ana));
  LifeGuard session;
  ProfileCache cache;
  // Gets one entry per fetch that really ran. The three calls for Carol leave a single true, as
  // two of them start nothing.
  std::vector<bool> ended;
  auto fetch = [&](const std::string& who) {
    // The ticket is made at the moment of the call and so belongs to the session of that moment.
    // Dave's ticket goes stale when the session is renewed.
    cache.fetch(SessionTicket(session.watch(), api), who, [&](bool current) { ended.push_back(current); });
  };

  fetch(carol);
  fetch(carol);  // running: no second fetch
  EXPECT_FALSE(cache.idle());
  pumpUntil([&] { return cache.idle(); });
  ASSERT_TRUE(cache.find(carol));
  EXPECT_EQ(cache.find(carol)->displayname, "Carol");
  EXPECT_EQ(People::instance().nameOf(carol), "Carol");
  fetch(carol);  // known: nothing
  settle();
  EXPECT_EQ(hs.requestsTo("/_matrix/client/v3/profile/" + carol).size(), 1u);
  EXPECT_EQ(ended, std::vector<bool>{true});

  const std::string ghost = "@ghost:tolvek.test";
  fetch(ghost);
  pumpUntil([&] { return cache.idle(); });
  // The failure is stored as an entry with its flag set, and that entry is what stops the second
  // request.
  ASSERT_TRUE(cache.find(ghost));
  EXPECT_TRUE(cache.find(ghost)->failed);
  fetch(ghost);
  settle();
  EXPECT_EQ(hs.requestsTo("/_matrix/client/v3/profile/" + ghost).size(), 1u);

  // The session ends while the answer is on its way: nothing is kept, not even a failure.
  const std::string dave = hs.addAccount("dave", "pw", "Dave");
  // The delayed answer carries a name other than the account's own, so a late result that slipped
  // through would be recognisable.
  hs.script("GET", "/_matrix/client/v3/profile/{}", fake::Reply::delayed(200, fake::Reply::ok(JsonObject{{"displayname", "Old"}})));
  fetch(dave);
  // Renewing must wait until the request has arrived; otherwise the session could end before the
  // fetch was under way.
  pumpUntil([&] { return !hs.requestsTo("/_matrix/client/v3/profile/" + dave).empty(); });
  session.renew();
  cache.clear();
  // clear() forgets the profiles, but the running fetch still has to come to its end.
  pumpUntil([&] { return cache.idle(); });
  EXPECT_EQ(cache.find(dave), nullptr);
  EXPECT_EQ(cache.find(carol), nullptr) << "clear() forgot the others";
  EXPECT_EQ(ended.back(), false);
  EXPECT_NE(People::instance().nameOf(dave), "Old");
  // No session at all: no fetch.
  cache.fetch(SessionTicket(), carol, [&](bool) { ADD_FAILURE() << "a fetch without a session ran"; });
  EXPECT_TRUE(cache.idle());
}

}  // namespace
}  // namespace tolvek
