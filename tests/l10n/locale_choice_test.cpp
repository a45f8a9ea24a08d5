/*
 * Checks how the app's language is chosen and turned into a texts object. A fixed choice wins;
 * otherwise the system's preferred list is searched for its first Portuguese or English entry, and
 * Portuguese is used when there is none. Some tests pass their own lists to the resolving
 * functions, while others go through L10n, which depends on the LANGUAGE variable and
 * L10n::choice. Both are shared by the whole process, so the tests that change them hold a guard
 * object that restores them.
 */
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "l10n/app_localizations.h"
#include "l10n/l10n_choice.h"

namespace tolvek {
namespace {

// Sets LANGUAGE (the operating system's preferred list, first in GLib's order) and the choice
// for one test, and puts both back.
class SystemLanguages {
 public:
  // The old choice is saved in the initializer, before the body overwrites it. The old variable is
  // copied into a string because setenv may invalidate the pointer that getenv returned.
  SystemLanguages(const char* languages, AppLocale choice) : choice_(L10n::choice) {
    if (const char* old = std::getenv("LANGUAGE")) old_ = old;
    setenv("LANGUAGE", languages, 1);
    L10n::choice = choice;
  }
  ~SystemLanguages() {
    // An unset variable is not the same as an empty one, so it is removed again instead of being
    // set to "".
    if (old_) setenv("LANGUAGE", old_->c_str(), 1);
    else unsetenv("LANGUAGE");
    L10n::choice = choice_;
  }

 private:
  std::optional<std::string> old_;
  AppLocale choice_;
};

TEST(LocaleChoice, PreferredListResolvesToTheFirstEntryThatIsPortugueseOrEnglish) {
  struct Case {
    std::vector<std::string> preferred;
    const char* expected;
  };
  const Case cases[] = {
      {{"de_DE", "en_GB", "pt_BR"}, "en"},  // the first matching entry wins, not the first supported language
      {{"pt_PT"}, "pt"},
      {{"pt_BR"}, "pt"},
      {{"fr_FR"}, "pt"},
      {{}, "pt"},
      {{"fr_FR", "en_US"}, "en"},
      {{"en-GB", "pt-BR"}, "en"},              // tags as well as POSIX names
      {{"de_DE.UTF-8@euro", "en_US.UTF-8"}, "en"},
      {{"EN_us"}, "en"},
      {{"eng"}, "en"},                          // three-letter codes compare in their canonical form
      {{"por"}, "pt"},
      {{"iw_IL", "in_ID", "en"}, "en"},         // deprecated codes of other languages match neither
      {{"", "C.UTF-8", "es"}, "pt"},
      {{"ptx", "english"}, "pt"},               // a language code is compared whole
  };
  for (const auto& c : cases) {
    std::string list;
    for (const auto& p : c.preferred) list += p + " ";
    EXPECT_EQ(resolveSupportedLocale(c.preferred), c.expected) << "[" << list << "]";
    // With the system choice the list must resolve exactly as in the direct call above.
    EXPECT_EQ(resolveAppLocaleFrom(AppLocale::system, c.preferred), c.expected) << "[" << list << "]";
  }
  // A fixed choice ignores the list.
  EXPECT_EQ(resolveAppLocaleFrom(AppLocale::pt, {"en_GB"}), "pt");
  EXPECT_EQ(resolveAppLocaleFrom(AppLocale::en, {"pt_BR"}), "en");
}

TEST(LocaleChoice, StoredFormIsTheMemberNameAndAnythingElseReadsAsSystem) {
  // Each name must read back as the value it was written from, or a stored choice would change on
  // reload.
  for (AppLocale l : {AppLocale::system, AppLocale::pt, AppLocale::en}) EXPECT_EQ(parseAppLocale(appLocaleName(l)), l);
  EXPECT_EQ(appLocaleName(AppLocale::system), "system");
  EXPECT_EQ(appLocaleName(AppLocale::pt), "pt");
  EXPECT_EQ(appLocaleName(AppLocale::en), "en");
  // The match is exact, including case and spaces, and a value that fails it falls back to the
  // system choice instead of raising an error.
  for (const char* stored : {"EN", "english", "", "pt_BR", "Pt", " en", "SYSTEM"})
    EXPECT_EQ(parseAppLocale(stored), AppLocale::system) << '"' << stored << '"';
  // The system choice has no locale of its own; the empty optional says so.
  EXPECT_EQ(fixedLocaleOf(AppLocale::system), std::nullopt);
  EXPECT_EQ(fixedLocaleOf(AppLocale::pt), "pt");
  EXPECT_EQ(fixedLocaleOf(AppLocale::en), "en");
}

TEST(LocaleChoice, SystemChoiceFollowsTheOperatingSystemListAtEachUse) {
  SystemLanguages english("de_DE:en_GB:pt_BR", AppLocale::system);
  EXPECT_EQ(L10n::locale(), "en");
  EXPECT_FALSE(L10n::current().isPt());
  EXPECT_EQ(L10n::current().localeName, "en");
  EXPECT_EQ(tr("Cancelar", "Cancel"), "Cancel");

  // The variable changes while the choice stays, so a locale remembered from the first lookup
  // would fail here. French matches neither language and gives Portuguese.
  setenv("LANGUAGE", "fr_FR", 1);
  EXPECT_EQ(L10n::locale(), "pt");
  EXPECT_TRUE(l10nIsPt());
  EXPECT_EQ(L10n::current().localeName, "pt");
  EXPECT_EQ(tr("Cancelar", "Cancel"), "Cancelar");
}

TEST(LocaleChoice, FixedChoiceWinsOverTheOperatingSystem) {
  SystemLanguages portuguese("pt_BR", AppLocale::en);
  EXPECT_EQ(L10n::locale(), "en");
  EXPECT_FALSE(l10nIsPt());
  // Compares addresses: current() must hand out the shared object, not an equal copy.
  EXPECT_EQ(&L10n::current(), &lookupAppLocalizations("en"));
  EXPECT_EQ(tr("Cancelar", "Cancel"), "Cancel");
  EXPECT_EQ(L10n::current().chatParticipantCount(2), "2 members");

  // Now both sides are reversed. The guard still restores the values from before the test, since
  // it saved them on construction.
  L10n::choice = AppLocale::pt;
  setenv("LANGUAGE", "en_US", 1);
  EXPECT_EQ(L10n::locale(), "pt");
  EXPECT_EQ(tr("Cancelar", "Cancel"), "Cancelar");
}

TEST(LocaleChoice, TextsObjectsExistForPortugueseAndEnglishOnly) {
  const AppLocalizations& pt = lookupAppLocalizations("pt");
  const AppLocalizations& en = lookupAppLocalizations("en");
  EXPECT_TRUE(pt.isPt());
  EXPECT_FALSE(en.isPt());
  // The pointer form of dynamic_cast gives null on a wrong type, so a mismatch is reported as a
  // failed expectation instead of an exception.
  EXPECT_NE(dynamic_cast<const AppLocalizationsPt*>(&pt), nullptr);
  EXPECT_NE(dynamic_cast<const AppLocalizationsEn*>(&en), nullptr);
  EXPECT_EQ(pt.localeName, "pt");
  EXPECT_EQ(en.localeName, "en");
  EXPECT_EQ(pt.tr("Sim", "Yes"), "Sim");
  EXPECT_EQ(en.tr("Sim", "Yes"), "Yes");
  // Region variants share the object of their language, with an underscore or a hyphen.
  EXPECT_EQ(&lookupAppLocalizations("en_GB"), &en);
  EXPECT_EQ(&lookupAppLocalizations("pt-BR"), &pt);

  try {
    // A try block instead of EXPECT_THROW, because the message is checked too: it must name the
    // rejected locale.
    lookupAppLocalizations("fr_FR");
    ADD_FAILURE() << "a French texts object was made";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("fr_FR"), std::string::npos) << e.what();
  }
  // This lookup rejects an empty name, whereas l10nFor below turns the same input into Portuguese.
  EXPECT_THROW(lookupAppLocalizations(""), std::invalid_argument);

  // Any locale gets a texts object: English for English, Portuguese for everything else.
  EXPECT_EQ(&l10nFor("en_US"), &en);
  EXPECT_EQ(&l10nFor("pt_PT"), &pt);
  EXPECT_EQ(&l10nFor("fr_FR"), &pt);
  EXPECT_EQ(&l10nFor(""), &pt);
}

}  // namespace
}  // namespace tolvek
