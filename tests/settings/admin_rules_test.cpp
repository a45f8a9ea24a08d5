// The administration's decisions: the form's numbers, bot user names, invite codes before a
// request, the texts built from counts, and the user search's pause and ordering.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/task.h"
#include "l10n/l10n_choice.h"
#include "settings/admin_rules.h"

namespace tolvek {
namespace {

// Switches the global language for one scope. The old choice is read by the member's initializer,
// which runs before the constructor's body overwrites it, and the destructor puts it back even
// when an ASSERT leaves the test early.
struct LocaleGuard {
  AppLocale old = L10n::choice;
  explicit LocaleGuard(AppLocale l) { L10n::choice = l; }
  ~LocaleGuard() { L10n::choice = old; }
};

// Surrounding spaces are dropped, then the whole text must be a number from 1 to max, both ends
// included. With a max of 100, "100" counts and "101" does not; "1a" is refused rather than read
// as 1.
TEST(AdminRules, NumbersCountOnlyInsideTheirBounds) {
  struct Case {
    const char* text;
    int64_t max;
    std::optional<int64_t> want;
  } cases[] = {
      {"", 10000, std::nullopt},       {"0", 10000, std::nullopt},      {"1", 10000, 1},
      {" 10000 ", 10000, 10000},       {"10001", 10000, std::nullopt},  {"100", 100, 100},
      {"101", 100, std::nullopt},      {"1a", 100, std::nullopt},       {"-3", 100, std::nullopt},
      {"99999999999999", 100, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(boundedNumber(c.text, c.max), c.want) << "'" << c.text << "'";
}

// Length is measured after trimming, so "  bot1  " passes as four characters. Twenty letters pass
// and twenty-one do not, and "bót" fails because only unaccented letters count.
TEST(AdminRules, BotUserNamesAreThreeToTwentyLettersOrDigits) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"ab", false}, {"abc", true}, {"a_bc", false}, {"abcdefghijklmnopqrst", true}, {"abcdefghijklmnopqrstu", false},
      {"HelperBot", true}, {"  bot1  ", true}, {"bót", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(validBotUsername(c.text), c.valid) << "'" << c.text << "'";
  // What is sent is trimmed and lower-cased, though capitals are accepted in the field.
  EXPECT_EQ(botUsernameToSend(" HelperBot "), "helperbot");
}

TEST(AdminRules, InviteCodesAreCheckedBeforeTheyGoIntoAPath) {
  EXPECT_TRUE(validInviteCodeText("ABCD2345"));
  EXPECT_TRUE(validInviteCodeText("ab_c-9"));
  // Apart from the empty and the short text, each of these holds a character that would change the
  // path or need escaping in it, such as a slash, a percent sign, a space or a question mark.
  for (const char* bad : {"", "abc", "ABCD/EFG", "ABCD%2FEF", "ABCD EFG", "ABCD..EF?", "ÁBCDEFGH"})
    EXPECT_FALSE(validInviteCodeText(bad)) << bad;
  // Every character here is allowed, so the length alone causes the refusal.
  EXPECT_FALSE(validInviteCodeText(std::string(65, 'A')));
}

TEST(AdminRules, TextsFollowThePluralRulesOfTheLanguage) {
  {
    // The inner block ends this guard before the English one below is made, so each saves and
    // restores the same original choice.
    LocaleGuard pt(AppLocale::pt);
    EXPECT_EQ(codesCreatedText(1), "1 código criado");
    EXPECT_EQ(codesCreatedText(5), "5 códigos criados");
    AdminInviteCode c;
    c.code = "ABCDEFGH";
    c.uses = 3;
    c.maxUses = 10;
    c.createdByUsername = "ana";
    // The code was not set active, which adds "encerrado". The creator is named only when there is
    // a user name, as the next line check without one shows.
    EXPECT_EQ(inviteUsesLine(c), "3 de 10 usos, encerrado · criado por @ana");
    c.maxUses = 1;
    c.active = true;
    c.createdByUsername.reset();
    // The noun agrees with the limit and not with the uses made: 3 uses of a limit of 1 still read
    // "uso".
    EXPECT_EQ(inviteUsesLine(c), "3 de 1 uso");
    // Fifty redeemers are taken as already listed, so 120 leaves 120 - 50 = 70. At exactly 50
    // nothing is left over and the text is nullopt.
    EXPECT_EQ(moreRedeemersText(120), "e mais 70");
  }
  LocaleGuard en(AppLocale::en);
  EXPECT_EQ(codesCreatedText(1), "1 code created");
  EXPECT_EQ(codesCreatedText(5), "5 codes created");
  AdminInviteCode c;
  c.code = "ABCDEFGH";
  c.maxUses = 1;
  c.active = true;
  EXPECT_EQ(inviteUsesLine(c), "0 of 1 use");
  EXPECT_EQ(moreRedeemersText(120), "and 70 more");
  EXPECT_EQ(moreRedeemersText(50), std::nullopt);
}

TEST(AdminRules, ChangedAccountToastsNameTheAnswer) {
  LocaleGuard en(AppLocale::en);
  AdminUserHit named("@ana:x", "Ana", "ana", {}, true);
  // Without a display name the texts fall back to the user name, hence "bob" below.
  AdminUserHit bare("@bob:x", std::nullopt, "bob", {}, false);
  EXPECT_EQ(botChangedText(named), "Ana is now a bot account");
  EXPECT_EQ(botChangedText(bare), "bob is a person account again");
  EXPECT_EQ(badgesChangedText(bare), "Badges of bob updated");
  // Ticking appends at the end and unticking keeps the order of the others.
  EXPECT_EQ(withBadge({"beta"}, "verified", true), (std::vector<std::string>{"beta", "verified"}));
  EXPECT_EQ(withBadge({"beta", "verified"}, "beta", false), (std::vector<std::string>{"verified"}));
}

// A search whose answers the test hands out one by one, in any order.
struct ScriptedSearch {
  std::vector<std::string> asked;
  // Runs parallel to asked: pending[i] answers the question asked[i], which is how the tests reply
  // out of order.
  std::vector<Completion<std::vector<AdminUserHit>>> pending;
  std::vector<std::exception_ptr> failures;
  // Declared last so that it is destroyed first, while the lists its callbacks write to through
  // the captured this still exist. For the same reason a ScriptedSearch must stay at the address
  // where it was built.
  std::unique_ptr<AdminUserSearch> search;
  ScriptedSearch() {
    search = std::make_unique<AdminUserSearch>(
        [this](std::string text) -> Task<std::vector<AdminUserHit>> {
          asked.push_back(text);
          pending.emplace_back();
          // A copy is awaited because a later question may make the vector reallocate and move its
          // elements. The copy shares its state with the one in pending, so setting a value there
          // resumes this coroutine.
          Completion<std::vector<AdminUserHit>> answer = pending.back();
          co_return co_await answer;
        },
        [this](std::exception_ptr e) { failures.push_back(e); });
  }
  static std::vector<AdminUserHit> hits(const std::string& id) { return {AdminUserHit("@" + id + ":x", std::nullopt, id, {}, false)}; }
};

TEST(AdminUserSearch, OnlyTheLastTextOfABurstIsAskedForAfterTheQuarterSecond) {
  ScopedVirtualClock clock;
  ScriptedSearch s;
  s.search->textChanged("a");
  clock->advance(100);
  s.search->textChanged("an");
  clock->advance(100);
  s.search->textChanged("ana");
  // Each change restarts the 250 ms wait. "ana" came at 200 ms, so at 449 ms nothing may have been
  // asked yet, and the one further millisecond below makes it due.
  clock->advance(249);
  EXPECT_TRUE(s.asked.empty());
  clock->advance(1);
  ASSERT_EQ(s.asked, (std::vector<std::string>{"ana"}));
  EXPECT_TRUE(s.search->searching());
  s.pending[0].setValue(ScriptedSearch::hits("ana"));
  // Setting the value only completes the answer; the code waiting on it runs when the main context
  // is drained, so the state is checked after that.
  drainMainContext();
  EXPECT_FALSE(s.search->searching());
  ASSERT_EQ(s.search->hits().size(), 1u);

  // Clearing the field empties the list without asking.
  s.search->textChanged("  ");
  clock->advance(250);
  EXPECT_EQ(s.asked.size(), 1u);
  EXPECT_TRUE(s.search->hits().empty());
  EXPECT_FALSE(s.search->showNoneFound());
}

TEST(AdminUserSearch, AnOlderAnswerNeverReplacesTheListOfANewerText) {
  ScopedVirtualClock clock;
  ScriptedSearch s;
  s.search->textChanged("an");
  clock->advance(250);
  s.search->textChanged("bo");
  clock->advance(250);
  // Both questions are now under way, and they are answered in reverse order. The late "ana" must
  // be dropped, since it belongs to a text that has been replaced.
  ASSERT_EQ(s.asked, (std::vector<std::string>{"an", "bo"}));
  s.pending[1].setValue(ScriptedSearch::hits("bob"));
  drainMainContext();
  s.pending[0].setValue(ScriptedSearch::hits("ana"));
  drainMainContext();
  ASSERT_EQ(s.search->hits().size(), 1u);
  EXPECT_EQ(s.search->hits()[0].userId, "@bob:x");
  EXPECT_FALSE(s.search->searching());

  // A stale failure is not reported either; a current one is, and the hits stay.
  s.search->textChanged("zz");
  clock->advance(250);
  s.search->textChanged("zzz");
  clock->advance(250);
  // Index 2 is the answer for "zz", already overtaken by "zzz" at index 3.
  s.pending[2].setError(std::make_exception_ptr(std::runtime_error("old")));
  drainMainContext();
  EXPECT_TRUE(s.failures.empty());
  s.pending[3].setError(std::make_exception_ptr(std::runtime_error("new")));
  drainMainContext();
  EXPECT_EQ(s.failures.size(), 1u);
  EXPECT_EQ(s.search->hits()[0].userId, "@bob:x");
}

TEST(AdminUserSearch, NoneFoundShowsOnlyForAFinishedSearchOfText) {
  ScopedVirtualClock clock;
  ScriptedSearch s;
  // An empty list alone is not enough: no text has been searched for yet.
  EXPECT_FALSE(s.search->showNoneFound());
  s.search->textChanged("nobody");
  clock->advance(250);
  EXPECT_FALSE(s.search->showNoneFound()) << "still searching";
  // An empty answer, not a failure, is what ends in the "none found" state.
  s.pending[0].setValue({});
  drainMainContext();
  EXPECT_TRUE(s.search->showNoneFound());
}

}  // namespace
}  // namespace tolvek
