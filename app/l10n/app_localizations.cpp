/*
 * Supplies the count-dependent texts in Portuguese and English and finds the texts object for a
 * locale. Each text method offers its wordings to pluralCase, which picks one by the count, and
 * fillPlaceholders then puts in the values. The explicit counts 0 and 1 are settled before ICU is
 * asked, so the texts still work when ICU has no rules.
 */
#include "l10n/app_localizations.h"

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include "base/text.h"
#include "l10n/l10n_choice.h"

namespace tolvek {

namespace {

// The language's plural rules from ICU, built once per thread (ICU objects are not shared
// between threads); null when ICU has no rules for it.
const icu::PluralRules* pluralRulesFor(const std::string& locale) {
  thread_local std::map<std::string, std::unique_ptr<icu::PluralRules>> cache;
  auto it = cache.find(locale);
  if (it == cache.end()) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(locale.c_str()), status));
    if (U_FAILURE(status)) rules.reset();
    // A failed build is stored as null too, so it is not tried again on this thread. The cache
    // owns the rules; callers get a borrowed pointer.
    it = cache.emplace(locale, std::move(rules)).first;
  }
  return it->second.get();
}

// The case of a count: the explicit zero case (when the texts have one) for 0, the singular for
// 1, otherwise what the language's plural category says. Counts are whole numbers, so a
// category other than "one" (English and Portuguese also know "many" for exact millions) takes
// the plural wording.
std::string_view pluralCase(const AppLocalizations& texts, int64_t count, std::optional<std::string_view> zero,
                            std::string_view one, std::string_view other) {
  // Zero has to be tested before the rules, which may count it as singular. Without a zero
  // wording, 0 goes on to the rules.
  if (zero && count == 0) return *zero;
  if (count == 1) return one;
  const icu::PluralRules* rules = pluralRulesFor(texts.localeName);
  if (!rules) return other;
  // The count goes in as a double because the integer overload of select takes 32 bits; whole
  // numbers up to 2^53 stay exact.
  return rules->select(static_cast<double>(count)) == icu::UnicodeString(u"one") ? one : other;
}

}  // namespace

// Decided by the object's type, not by localeName; tr relies on this for each pair.
bool AppLocalizations::isPt() const { return dynamic_cast<const AppLocalizationsPt*>(this) != nullptr; }

// The zero wording is needed because ICU's Portuguese rules put 0 in the category "one", which
// would give "0 nova mensagem".
std::string AppLocalizationsPt::chatUnreadSince(int64_t count, std::string_view since) const {
  const auto n = std::to_string(count);
  return fillPlaceholders(pluralCase(*this, count, "{n} novas mensagens desde {since}", "{n} nova mensagem desde {since}",
                         "{n} novas mensagens desde {since}"),
              {{"n", n}, {"since", since}});
}

// No zero wording, as count is at least 1. The singular has no {n}: 1 gives "e outra pessoa", 3
// gives "e outras 3 pessoas".
std::string AppLocalizationsPt::typingLineMany(std::string_view first, std::string_view second, int64_t count) const {
  const auto n = std::to_string(count);
  return fillPlaceholders(pluralCase(*this, count, std::nullopt, "{a}, {b} e outra pessoa estão digitando…",
                         "{a}, {b} e outras {n} pessoas estão digitando…"),
              {{"a", first}, {"b", second}, {"n", n}});
}

std::string AppLocalizationsPt::groupSelectedCount(int64_t count) const {
  const auto n = std::to_string(count);
  return fillPlaceholders(pluralCase(*this, count, "{n} pessoas selecionadas", "{n} pessoa selecionada", "{n} pessoas selecionadas"),
              {{"n", n}});
}

std::string AppLocalizationsPt::chatParticipantCount(int64_t count) const {
  const auto n = std::to_string(count);
  return fillPlaceholders(pluralCase(*this, count, "{n} participantes", "{n} participante", "{n} participantes"), {{"n", n}});
}

// English needs no zero wording: its rules put 0 in "other", which gives "0 new messages".
std::string AppLocalizationsEn::chatUnreadSince(int64_t count, std::string_view since) const {
  const auto n = std::to_string(count);
  return fillPlaceholders(pluralCase(*this, count, std::nullopt, "{n} new message since {since}", "{n} new messages since {since}"),
              {{"n", n}, {"since", since}});
}

std::string AppLocalizationsEn::typingLineMany(std::string_view first, std::string_view second, int64_t count) const {
  const auto n = std::to_string(count);
  return fillPlaceholders(pluralCase(*this, count, std::nullopt, "{a}, {b} and 1 other are typing…",
                         "{a}, {b} and {n} others are typing…"),
              {{"a", first}, {"b", second}, {"n", n}});
}

std::string AppLocalizationsEn::groupSelectedCount(int64_t count) const {
  const auto n = std::to_string(count);
  return fillPlaceholders(pluralCase(*this, count, std::nullopt, "{n} person selected", "{n} people selected"), {{"n", n}});
}

std::string AppLocalizationsEn::chatParticipantCount(int64_t count) const {
  const auto n = std::to_string(count);
  return fillPlaceholders(pluralCase(*this, count, std::nullopt, "{n} member", "{n} members"), {{"n", n}});
}

const AppLocalizations& lookupAppLocalizations(std::string_view locale) {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const AppLocalizationsPt pt;
  static const AppLocalizationsEn en;
  const std::string language = canonicalLanguage(locale);
  if (language == "en") return en;
  if (language == "pt") return pt;
  // The message carries the locale as it was passed in, not the language derived from it.
  throw std::invalid_argument("locale not supported by the texts: \"" + std::string(locale) + "\"");
}

const AppLocalizations& l10nFor(std::string_view locale) {
  // The locale is first resolved to a supported one, so an unknown language ends in a texts object
  // instead of the exception above.
  return lookupAppLocalizations(resolveSupportedLocale({std::string(locale)}));
}

}  // namespace tolvek
