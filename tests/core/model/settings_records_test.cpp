// Small settings records: the server's media policy and the first-run guide's progress.
#include <unordered_set>

#include <gtest/gtest.h>

#include "base/notifier.h"
#include "core/model/media_policy.h"
#include "core/model/onboarding_state.h"

namespace tolvek {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

std::string settingsDescribe(const MediaPolicy& p) {
  std::string out;
  for (const MediaTier& t : p.tiers) {
    out += t.tier + ":" + std::to_string(t.maxBytes) + ":" + (t.keep ? std::to_string(t.keep->count()) : "-") + " ";
  }
  return out;
}

TEST(MediaPolicy, ParseReadsTiersOrTheUploadSizeOrNothing) {
  struct Case {
    const char* config;
    const char* tiers;  // "" for none
  } cases[] = {
      {R"({"m.upload.size":10485760})", "a:10485760:- "},
      {R"({"m.upload.size":10485760.9})", "a:10485760:- "},
      // Sorted by size; keep_hours becomes whole minutes, halves away from zero.
      {R"({"zentor.media_policy":[{"tier":"c","max_bytes":1073741824,"keep_hours":24},
          {"tier":"a","max_bytes":52428800},{"tier":"b","max_bytes":104857600,"keep_hours":0.5}]})",
       "a:52428800:- b:104857600:30 c:1073741824:1440 "},
      {R"({"zentor.media_policy":[{"tier":"x","max_bytes":100,"keep_hours":0.025},
          {"tier":"y","max_bytes":200,"keep_hours":"24"}]})",
       "x:100:2 y:200:- "},
      // Unusable elements are skipped; with none left the upload size decides.
      {R"({"zentor.media_policy":[{"tier":"z","max_bytes":0},{"tier":7,"max_bytes":5},"a",
          {"tier":"ok","max_bytes":5}]})",
       "ok:5:- "},
      {R"({"zentor.media_policy":[{"tier":"z","max_bytes":0}],"m.upload.size":42})", "a:42:- "},
      {R"({"zentor.media_policy":{"tier":"a","max_bytes":5},"m.upload.size":7})", "a:7:- "},
      {R"({"zentor.media_policy":[],"m.upload.size":0})", ""},
      {R"({"m.upload.size":"10"})", ""},
      // Numbers beyond what sizes and times can hold stop at the largest (a keep time stays within
      // what converts to milliseconds); 1e400 reads as infinity.
      {R"({"m.upload.size":1e19})", "a:9223372036854775807:- "},
      {R"({"m.upload.size":1e400})", "a:9223372036854775807:- "},
      {R"({"zentor.media_policy":[{"tier":"a","max_bytes":1e300,"keep_hours":1e300},
          {"tier":"b","max_bytes":9223372036854775807,"keep_hours":-1e400},
          {"tier":"c","max_bytes":18446744073709551615,"keep_hours":2562047788015}]})",
       "a:9223372036854775807:153722867280912 b:9223372036854775807:-153722867280912 "
       "c:9223372036854775807:153722867280900 "},
      {R"([{"tier":"a","max_bytes":5}])", ""},
      {R"("text")", ""},
  };
  for (const Case& c : cases) {
    auto p = MediaPolicy::parse(parseJson(c.config));
    EXPECT_EQ(p ? settingsDescribe(*p) : "", c.tiers) << c.config;
  }
}

TEST(MediaPolicy, LimitsAndKeepTimes) {
  MediaPolicy upload = *MediaPolicy::parse(parseJson(R"({"m.upload.size":10485760})"));
  EXPECT_EQ(upload.maxUpload(), 10485760);
  EXPECT_EQ(upload.keptLimit(), 10485760);
  EXPECT_EQ(upload.keepFor(1), std::nullopt);
  EXPECT_EQ(upload.tierFor(10485760)->tier, "a");
  EXPECT_EQ(upload.tierFor(10485761), std::nullopt);

  MediaPolicy tiers = *MediaPolicy::parse(parseJson(
      R"({"zentor.media_policy":[{"tier":"c","max_bytes":1073741824,"keep_hours":24},{"tier":"a","max_bytes":52428800},{"tier":"b","max_bytes":104857600,"keep_hours":0.5}]})"));
  EXPECT_EQ(tiers.keptLimit(), 52428800);
  EXPECT_EQ(tiers.keepFor(60000000), minutes(30));
  EXPECT_EQ(tiers.keepFor(52428800), std::nullopt);
  EXPECT_EQ(tiers.keepFor(1073741825), std::nullopt);

  // The built-in policy (in force until a server gives one: see the test below).
  const MediaPolicy defaults = MediaPolicy::defaults();
  EXPECT_EQ(settingsDescribe(defaults), "a:52428800:- b:104857600:1440 c:1073741824:1440 ");
  EXPECT_EQ(defaults.maxUpload(), 1073741824);
  EXPECT_EQ(defaults.tierFor(52428801)->tier, "b");
  EXPECT_EQ(defaults.keepFor(52428801), hours(24));
  // A first tier with a keep time leaves nothing kept for good; no tiers accept nothing.
  MediaPolicy kept{{{"b", 10, minutes(60)}, {"c", 20, std::nullopt}}};
  EXPECT_EQ(kept.keptLimit(), 0);
  EXPECT_EQ(MediaPolicy{}.maxUpload(), 0);
  EXPECT_EQ(MediaPolicy{}.keptLimit(), 0);
}

// The policy in force is process-wide and other tests of this program sign in, which sets the
// server's; the program's starting value is read in a fresh run of it, whatever ran before.
TEST(MediaPolicy, TheBuiltInPolicyIsInForceUntilAServerGivesOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(MediaPolicy::current == MediaPolicy::defaults() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(OnboardingState, ContentRoundTripAndShapes) {
  OnboardingState s = OnboardingState::fromContent(parseJson(R"({"done":["b","a",3]})"));
  EXPECT_EQ(s.version, 0);
  EXPECT_FALSE(s.seen);
  EXPECT_FALSE(s.declined);
  EXPECT_EQ(s.done, (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(s.toJson(), R"({"version":0,"seen":false,"declined":false,"done":["a","b"]})");
  EXPECT_EQ(s.toString(), "OnboardingState(v0, seen: false, declined: false, done: {a, b})");

  OnboardingState full = OnboardingState::fromContent(
      parseJson(R"({"version":2.9,"seen":true,"declined":"true","done":"a"})"));
  EXPECT_EQ(full.version, 2);
  EXPECT_TRUE(full.seen);
  EXPECT_FALSE(full.declined);  // only the JSON value true counts
  EXPECT_TRUE(full.done.empty());
  for (const char* huge : {"1e300", "-1e300", "1e400"})
    EXPECT_EQ(OnboardingState::fromContent(parseJson(std::string(R"({"version":)") + huge + "}")).version, 0) << huge;

  // A content of the wrong shape is the fresh state; an unreadable text is no state at all.
  EXPECT_EQ(OnboardingState::fromContent(parseJson("[1]")), OnboardingState{});
  EXPECT_EQ(OnboardingState{}.version, 1);
  EXPECT_EQ(OnboardingState::fromJson(std::nullopt), std::nullopt);
  EXPECT_EQ(OnboardingState::fromJson(std::string()), std::nullopt);
  EXPECT_EQ(OnboardingState::fromJson(std::string("{nope")), std::nullopt);
  EXPECT_EQ(OnboardingState::fromJson(std::string("[]")), OnboardingState{});
  EXPECT_EQ(OnboardingState::fromJson(s.toJson()), s);
}

TEST(OnboardingState, CopiesAreVersionOneAndEqualityIgnoresOrder) {
  OnboardingState old = OnboardingState::fromContent(parseJson(R"({"version":0,"seen":true})"));
  OnboardingState next = old.withDone("profile");
  EXPECT_EQ(next.version, 1);
  EXPECT_TRUE(next.seen);
  EXPECT_EQ(next.done, std::set<std::string>{"profile"});
  EXPECT_TRUE(old.done.empty());
  OnboardingState declined = next.copyWith(std::nullopt, true);
  EXPECT_TRUE(declined.seen);
  EXPECT_TRUE(declined.declined);
  EXPECT_EQ(declined.done, next.done);

  OnboardingState ab = OnboardingState{}.withDone("a").withDone("b");
  OnboardingState ba = OnboardingState::fromContent(parseJson(R"({"version":1,"done":["b","a","b"]})"));
  EXPECT_EQ(ab, ba);
  EXPECT_EQ(std::hash<OnboardingState>()(ab), std::hash<OnboardingState>()(ba));
  EXPECT_NE(ab, ab.copyWith(true));
  EXPECT_NE(ab, OnboardingState::fromContent(parseJson(R"({"version":2,"done":["a","b"]})")));
  std::unordered_set<OnboardingState> set{ab, ba, ab.copyWith(true)};
  EXPECT_EQ(set.size(), 2u);

  // A notifier holding the state stays silent when set to an equal one.
  ValueNotifier<std::optional<OnboardingState>> notifier{ab};
  int calls = 0;
  Subscription sub = notifier.listen([&] { ++calls; });
  EXPECT_FALSE(notifier.set(ba));
  EXPECT_TRUE(notifier.set(ab.withDone("c")));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tolvek
