// The small settings records: the server's media policy, the first-run guide's progress, the
// composer's switches and the composer's drafts.
#include <unordered_set>

#include <gtest/gtest.h>

#include "base/app_log.h"
#include "base/files.h"
#include "base/notifier.h"
#include "base/task.h"
#include "core/client/composer_prefs.h"
#include "core/store/drafts.h"
#include "core/model/media_policy.h"
#include "core/model/onboarding_state.h"
#include "core/store/secret_store.h"
#include "core/client/tolvek_client.h"
#include "test_util/temp_dir.h"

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

class ComposerPrefsTest : public ::testing::Test {
 protected:
  void SetUp() override { AppLog::instance().resetForTests(); }
  void TearDown() override { AppLog::instance().resetForTests(); }

  // Prefs on a map store; writes land in `written`.
  std::unique_ptr<ComposerPrefs> make(std::optional<std::string> stored) {
    return std::make_unique<ComposerPrefs>(
        [stored](const std::string& key) { return key == "composer" ? stored : std::nullopt; },
        [this](std::string key, std::string text) -> Task<void> {
          written.emplace_back(std::move(key), std::move(text));
          co_return;
        });
  }
  static std::string flags(const ComposerPrefs& p) {
    return std::string(p.spellCheck() ? "S" : "s") + (p.emojiSuggestions() ? "E" : "e") +
           (p.mentionSuggestions() ? "M" : "m") + (p.enterSends() ? "N" : "n");
  }
  std::vector<std::pair<std::string, std::string>> written;
};

TEST_F(ComposerPrefsTest, ReadsStoredSwitches_StopsAtTheFirstBadValue) {
  struct Case {
    std::optional<std::string> stored;
    const char* flags;
    bool logged;
  } cases[] = {
      {std::nullopt, "SEMN", false},
      {R"({"enter_sends":false})", "SEMn", false},
      {R"({"spell_check":false,"emoji_suggestions":false,"mention_suggestions":false,"enter_sends":false})", "semn",
       false},
      {R"({"spell_check":null,"emoji_suggestions":false})", "SeMN", false},
      {R"({"spell_check":"no"})", "SEMN", true},
      // Read so far: kept; the rest stays on, even a valid later value.
      {R"({"spell_check":false,"emoji_suggestions":1,"enter_sends":false})", "sEMN", true},
      {"not json", "SEMN", true},
      {"[false]", "SEMN", true},
  };
  for (const Case& c : cases) {
    AppLog::instance().resetForTests();
    auto prefs = make(c.stored);
    EXPECT_EQ(flags(*prefs), c.flags) << c.stored.value_or("(none)");
    const std::string log = AppLog::instance().recent();
    EXPECT_EQ(log.find("preferências do compositor ilegíveis: ") != std::string::npos, c.logged)
        << c.stored.value_or("(none)") << "\n" << log;
    if (c.logged) {
      EXPECT_NE(log.find("composer"), std::string::npos);
    }
  }
  EXPECT_TRUE(written.empty());
}

TEST_F(ComposerPrefsTest, EverySetterNotifiesAndWrites_EvenWithoutAChange) {
  auto prefs = make(std::nullopt);
  int calls = 0;
  Subscription sub = prefs->listen([&] { ++calls; });
  prefs->setEnterSends(false);
  prefs->setEnterSends(false);
  prefs->setSpellCheck(true);
  prefs->setEmojiSuggestions(false);
  prefs->setMentionSuggestions(false);
  EXPECT_EQ(calls, 5);
  ASSERT_EQ(written.size(), 5u);
  EXPECT_EQ(written[0].first, "composer");
  EXPECT_EQ(written[0].second,
            R"({"spell_check":true,"emoji_suggestions":true,"mention_suggestions":true,"enter_sends":false})");
  EXPECT_EQ(written[1].second, written[0].second);
  EXPECT_EQ(written[4].second,
            R"({"spell_check":true,"emoji_suggestions":false,"mention_suggestions":false,"enter_sends":false})");
  EXPECT_EQ(flags(*prefs), "Semn");
}

// One instance per client, on that client's Store; the instance goes with its client.
TEST(ComposerPrefsOfClient, OneInstancePerClient_KeptInTheClientsStore) {
  TempDir data, cache, freshData;
  MemorySecretStore secrets;
  // One slot, so the second client lives at the first one's address.
  std::optional<TolvekClient> slot;
  slot.emplace(data.path(), cache.path(), secrets);
  runUntilComplete(slot->open());
  ComposerPrefs& prefs = ComposerPrefs::of(*slot);
  EXPECT_EQ(&ComposerPrefs::of(*slot), &prefs);
  EXPECT_TRUE(prefs.enterSends());
  prefs.setEnterSends(false);
  EXPECT_EQ(slot->store.getString("composer"),
            R"({"spell_check":true,"emoji_suggestions":true,"mention_suggestions":true,"enter_sends":false})");
  // The write is not awaited, but it reaches meta.json.
  runMainLoopUntil(
      [&] { return readFileNow(data.path() / "meta.json").find("enter_sends") != std::string::npos; }, 10000);

  // A client of other data in the same place gets a fresh instance read from its own store.
  slot.reset();
  slot.emplace(freshData.path(), cache.path(), secrets);
  runUntilComplete(slot->open());
  EXPECT_TRUE(ComposerPrefs::of(*slot).enterSends());

  // A restart on the first data reads what was written.
  slot.reset();
  slot.emplace(data.path(), cache.path(), secrets);
  runUntilComplete(slot->open());
  ComposerPrefs& reread = ComposerPrefs::of(*slot);
  EXPECT_FALSE(reread.enterSends());
  EXPECT_TRUE(reread.spellCheck());
  slot.reset();
}

TEST(Drafts, TextsInTheStore_TraysInMemory) {
  TempDir data, cache;
  MemorySecretStore secrets;
  TolvekClient client(data.path(), cache.path(), secrets);
  runUntilComplete(client.open());
  Drafts drafts(client.store);
  const std::string thread = "!r:s|$root";

  EXPECT_EQ(drafts.textOf("!r:s"), "");
  runUntilComplete(drafts.setText(thread, "half a thought"));
  EXPECT_EQ(client.store.getString("draft:!r:s|$root"), "half a thought");
  EXPECT_EQ(drafts.textOf(thread), "half a thought");
  EXPECT_EQ(drafts.textOf("!r:s"), "");
  EXPECT_NE(readFileNow(data.path() / "meta.json").find("half a thought"), std::string::npos);

  runUntilComplete(drafts.setText(thread, ""));
  EXPECT_EQ(client.store.getString("draft:!r:s|$root"), std::nullopt);
  EXPECT_EQ(drafts.textOf(thread), "");
  EXPECT_EQ(readFileNow(data.path() / "meta.json").find("half a thought"), std::string::npos);

  EXPECT_EQ(drafts.memoryOf("!r:s"), std::nullopt);
  drafts.setMemory("!r:s", ComposerDraft{{nullptr, nullptr}, std::string("$answered")});
  auto kept = drafts.memoryOf("!r:s");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->attachments.size(), 2u);
  EXPECT_EQ(kept->replyTo, "$answered");
  EXPECT_EQ(drafts.memoryOf(thread), std::nullopt);
  drafts.setMemory("!r:s", std::nullopt);
  EXPECT_EQ(drafts.memoryOf("!r:s"), std::nullopt);
}

}  // namespace
}  // namespace tolvek
