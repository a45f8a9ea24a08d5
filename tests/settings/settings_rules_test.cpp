// The settings window's decisions: the categories, its size in the window, the one-window rule
// and when the settings key opens it.
#include <gtest/gtest.h>

#include "l10n/l10n_choice.h"
#include "settings/settings_rules.h"

namespace tolvek {
namespace {

TEST(SettingsRules, CategoriesFollowTheServiceAndTheAdministratorFlag) {
  using C = SettingsCategory;
  // The first argument decides whether notifications are offered, the second adds the
  // administration at the end. The two are independent, and the remaining categories keep their
  // order in each case.
  EXPECT_EQ(settingsCategories(true, false),
            (std::vector<C>{C::account, C::voice, C::notifications, C::appearance, C::files, C::updates, C::diagnostics}));
  EXPECT_EQ(settingsCategories(false, true),
            (std::vector<C>{C::account, C::voice, C::appearance, C::files, C::updates, C::diagnostics, C::admin}));
  EXPECT_EQ(settingsCategories(true, true).back(), C::admin);
}

TEST(SettingsRules, SizeIsTheWindowLessFortyEightUpToNineHundredBySixHundredTwenty) {
  struct Case {
    int w, h, ew, eh;
  } cases[] = {
      {1600, 1000, 900, 620}, {948, 668, 900, 620}, {947, 667, 899, 619}, {800, 600, 752, 552}, {40, 30, 0, 0},
  };
  // 948 × 668 is the smallest window that gives the full size, since 948 - 48 = 900 and 668 - 48 =
  // 620; one pixel less on each side gives 899 × 619. A window smaller than the margin gives 0 and
  // never a negative size.
  for (const Case& c : cases) {
    SettingsSize s = settingsWindowSize(c.w, c.h);
    EXPECT_EQ(s.width, c.ew) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.eh) << c.w << "x" << c.h;
  }
}

TEST(SettingsRules, KeyOpensOnlyForAVerifiedSignedInAccount) {
  // The one accepted press. The repeated and the shifted press are copies of it with a single
  // field changed, and the plain one lacks only Ctrl, so each refusal has one cause.
  KeyPress ctrlComma{.keyval = keysym::kComma, .baseKeyval = keysym::kComma, .ctrl = true};
  KeyPress repeat = ctrlComma;
  repeat.repeat = true;
  KeyPress shifted = ctrlComma;
  shifted.shift = true;
  KeyPress plain{.keyval = keysym::kComma, .baseKeyval = keysym::kComma};
  EXPECT_TRUE(settingsKeyOpens(ctrlComma, true, true));
  EXPECT_FALSE(settingsKeyOpens(ctrlComma, false, false)) << "sign-in screen";
  EXPECT_FALSE(settingsKeyOpens(ctrlComma, true, false)) << "e-mail verification screen";
  EXPECT_FALSE(settingsKeyOpens(repeat, true, true)) << "repeats are not counted";
  EXPECT_FALSE(settingsKeyOpens(shifted, true, true));
  EXPECT_FALSE(settingsKeyOpens(plain, true, true));
}

TEST(SettingsRules, OneWindowAtATime) {
  EXPECT_TRUE(SettingsWindowCount::mayOpen());
  {
    // The count is shared by the whole program and held for the life of this object, so a window
    // must keep it as long as it is open. Leaving the block releases it, and another may open.
    SettingsWindowCount::Held first;
    EXPECT_FALSE(SettingsWindowCount::mayOpen());
  }
  EXPECT_TRUE(SettingsWindowCount::mayOpen());
}

TEST(SettingsRules, LabelsAndKeysInBothLanguages) {
  // The label is looked up from the current choice at each call, so switching the language here
  // changes the answer for the same category.
  L10n::choice = AppLocale::pt;
  EXPECT_EQ(settingsCategoryLabel(SettingsCategory::diagnostics), "Relatórios e modo dev");
  L10n::choice = AppLocale::en;
  EXPECT_EQ(settingsCategoryLabel(SettingsCategory::diagnostics), "Reports and dev mode");
  EXPECT_EQ(settingsCategoryKey(SettingsCategory::admin), "admin");
  L10n::choice = AppLocale::system;
}

}  // namespace
}  // namespace tolvek
