// The account page's badge choice and invite line, and the share dialog's request.
#include <gtest/gtest.h>

#include "l10n/l10n_choice.h"
#include "settings/account_rules.h"
#include "settings/share_rules.h"

namespace tolvek {
namespace {

using Keys = std::vector<std::string>;

// toggledShownBadges answers with the whole new list, or with nullopt when there is nothing to
// send: ticking a badge already shown, ticking a fourth, or unticking one that is not shown. With
// "verified" and "beta" shown, unticking "verified" leaves just "beta".
TEST(AccountRules, BadgeChoiceHoldsAtMostThree) {
  struct Case {
    Keys shown;
    std::string key;
    bool ticked;
    std::optional<Keys> want;
  } cases[] = {
      {{}, "beta", true, Keys{"beta"}},
      {{"beta"}, "beta", true, std::nullopt},
      {{"verified", "developer", "beta"}, "global_moderator", true, std::nullopt},
      // An unknown key counts towards the limit when ticking.
      {{"verified", "developer", "future"}, "beta", true, std::nullopt},
      {{"verified", "beta"}, "verified", false, Keys{"beta"}},
      {{"beta"}, "verified", false, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(toggledShownBadges(c.shown, c.key, c.ticked), c.want) << c.key;
}

TEST(AccountRules, RowsEnabledByKnownShownBadges) {
  const Keys three = {"verified", "developer", "beta"};
  EXPECT_FALSE(badgeRowEnabled(three, "global_moderator", false));
  // A full list must still allow unticking, or no badge could be given up to make room for
  // another.
  EXPECT_TRUE(badgeRowEnabled(three, "beta", false)) << "ticked rows stay enabled";
  // The unknown key does not count when deciding which rows are enabled.
  EXPECT_TRUE(badgeRowEnabled({"verified", "developer", "future"}, "beta", false));
  EXPECT_FALSE(badgeRowEnabled({}, "beta", true)) << "nothing changes while saving";
}

TEST(AccountRules, NameToSaveAndInviteAvailability) {
  EXPECT_EQ(displayNameToSave("  Ana  ", "Bia"), "Ana");
  EXPECT_EQ(displayNameToSave(" Ana ", "Ana"), std::nullopt);
  EXPECT_EQ(displayNameToSave("   ", "Ana"), std::nullopt);
  // L10n::choice is global to the process, so it is put back at the end. The checks in between are
  // EXPECTs, which do not return from the test on a failure and so cannot skip that step.
  AppLocale old = L10n::choice;
  L10n::choice = AppLocale::pt;
  EXPECT_EQ(inviteAvailabilityText({}), "0 de 0 disponíveis. Cada código cria uma conta.");
  // Only the second code carries "used_by", so two of the three count as available.
  std::vector<JsonObject> codes = {JsonObject{{"code", "AAAABBBB"}},
                                   JsonObject{{"code", "CCCCDDDD"}, {"used_by", "@b:x"}},
                                   JsonObject{{"code", "EEEEFFFF"}}};
  EXPECT_EQ(inviteAvailabilityText(codes), "2 de 3 disponíveis. Cada código cria uma conta.");
  L10n::choice = AppLocale::en;
  EXPECT_EQ(inviteAvailabilityText(codes), "2 of 3 available. Each code creates one account.");
  L10n::choice = old;
}

TEST(ShareRules, DefaultsNativeAndThumbnails) {
  ShareChoices defaults;
  EXPECT_EQ(shareSelection("screen-1", defaults), (ScreenSelection{"screen-1", 1080, 30, true}));
  ShareChoices picked{.resolutionIndex = 2, .fpsIndex = 2, .audio = false};
  // Index 2 gives a height of 0 and 60 frames per second, while the default choices give 1080 and
  // 30.
  EXPECT_EQ(shareSelection("w", picked), (ScreenSelection{"w", 0, 60, false}));
  ShareChoices noAudio{.audioSupport = ScreenAudioSupport::unavailable, .audio = true};
  // Audio is ticked here, yet the request goes without it because the system cannot capture it.
  EXPECT_FALSE(shareSelection("w", noAudio).withAudio);
  EXPECT_EQ(shareThumbnailSize(1.0), 200);
  EXPECT_EQ(shareThumbnailSize(1.5), 300);
  EXPECT_EQ(shareThumbnailSize(1.25), 250);
  // The side is 200 times the scale, rounded to a whole pixel: 200 × 1.333 = 266.6 becomes 267.
  EXPECT_EQ(shareThumbnailSize(1.333), 267);
}

TEST(ShareRules, ThePortalPickerIsReadyAtOnce) {
  SystemPickerCatalog catalog;
  EXPECT_TRUE(shareEnabled(catalog));
  // An ASSERT, because the next line dereferences the sources and reads their first element.
  ASSERT_TRUE(catalog.sources());
  EXPECT_EQ(catalog.sources()->at(0).id, "system");
  EXPECT_EQ(catalog.selected(), "system");
}

}  // namespace
}  // namespace tolvek
