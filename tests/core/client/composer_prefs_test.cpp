// The composer's switches: read from and written to the client's store, one instance per client.
#include <gtest/gtest.h>

#include "base/app_log.h"
#include "base/files.h"
#include "base/task.h"
#include "core/client/composer_prefs.h"
#include "core/client/tolvek_client.h"
#include "core/store/secret_store.h"
#include "support/temp_dir.h"

namespace tolvek {
namespace {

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

}  // namespace
}  // namespace tolvek
