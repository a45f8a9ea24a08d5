/*
 * Formats moments, percentages and decimals through ICU in the language of a texts object, and
 * answers whether a count is singular. ICU objects are built on first use and kept in thread_local
 * caches that own them, so the pointers handed out here must be neither deleted nor passed to
 * another thread. A failed build is remembered as null, and the callers then fall back to a
 * simpler result or an empty string. timeAgo passes older moments on to formatTimeLabel, which
 * chooses its pattern by local calendar day.
 */
#include "l10n/formatters.h"

#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include <unicode/calendar.h>
#include <unicode/decimfmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/dtptngen.h>
#include <unicode/numfmt.h>
#include <unicode/plurrule.h>
#include <unicode/smpdtfmt.h>

#include "base/clock.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n_choice.h"

namespace tolvek {

namespace {

// ICU formatters keep mutable state while formatting, so each thread builds and keeps its own.

struct TimePatterns {
  const char* sameDay;
  const char* sameYear;
  const char* otherYear;
};

// 5 March 2024 at 14:07 reads 14:07, 05/03 or 05/03/24 in Portuguese, and 2:07 PM, 3/5 or 3/5/24
// in English.
const TimePatterns& timePatternsOf(const AppLocalizations& texts) {
  static const TimePatterns pt{"HH:mm", "dd/MM", "dd/MM/yy"};
  static const TimePatterns en{"h:mm a", "M/d", "M/d/yy"};
  return texts.isPt() ? pt : en;
}

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// The date format of a pattern in a locale, or in the default locale when the locale's cannot be
// built; null when neither can.
icu::SimpleDateFormat* dateFormat(const std::string& locale, const char* pattern) {
  thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<icu::SimpleDateFormat>> cache;
  auto key = std::make_pair(locale, std::string(pattern));
  auto it = cache.find(key);
  if (it == cache.end()) {
    const icu::UnicodeString text(pattern, -1, US_INV);
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(text, icu::Locale(locale.c_str()), status);
    if (U_FAILURE(status)) {
      // The status has to be cleared first: ICU calls do nothing when handed a status that already
      // holds a failure.
      status = U_ZERO_ERROR;
      format = std::make_unique<icu::SimpleDateFormat>(text, icu::Locale::getDefault(), status);
      if (U_FAILURE(status)) format.reset();
    }
    it = cache.emplace(std::move(key), std::move(format)).first;
  }
  return it->second.get();
}

// The local calendar day of a moment as (year, month, day); none when ICU has no calendar.
struct Day {
  int32_t year, month, day;
  bool operator==(const Day&) const = default;
};

std::optional<Day> localDay(int64_t ms) {
  // Made once per thread, with ICU's default time zone at that moment; a failure leaves it null
  // for the rest of the thread.
  thread_local std::unique_ptr<icu::Calendar> calendar = [] {
    UErrorCode status = U_ZERO_ERROR;
    auto made = std::make_unique<icu::GregorianCalendar>(status);
    return U_FAILURE(status) ? nullptr : std::move(made);
  }();
  if (!calendar) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(static_cast<UDate>(ms), status);
  // UCAL_MONTH counts from 0, so January is 0. That does no harm while a Day is just compared with
  // another Day, but it must not be shown as it is.
  Day d{calendar->get(UCAL_EXTENDED_YEAR, status), calendar->get(UCAL_MONTH, status), calendar->get(UCAL_DATE, status)};
  if (U_FAILURE(status)) return std::nullopt;
  return d;
}

icu::DecimalFormat* decimal1Format(const std::string& locale) {
  thread_local std::map<std::string, std::unique_ptr<icu::DecimalFormat>> cache;
  auto it = cache.find(locale);
  if (it == cache.end()) {
    auto build = [](const icu::Locale& where) -> std::unique_ptr<icu::DecimalFormat> {
      UErrorCode status = U_ZERO_ERROR;
      auto symbols = std::make_unique<icu::DecimalFormatSymbols>(where, status);
      if (U_FAILURE(status)) return nullptr;
      // The format takes ownership of the symbols, hence the release. The pattern shows at most
      // one decimal and drops a zero one.
      auto format = std::make_unique<icu::DecimalFormat>(icu::UnicodeString(u"0.#"), symbols.release(), status);
      if (U_FAILURE(status)) return nullptr;
      format->setGroupingUsed(false);
      return format;
    };
    auto format = build(icu::Locale(locale.c_str()));
    if (!format) format = build(icu::Locale::getDefault());
    it = cache.emplace(locale, std::move(format)).first;
  }
  return it->second.get();
}

// Has no second try with the default locale, because formatPercent can write the text itself when
// this gives null.
icu::NumberFormat* percentFormat(const std::string& locale) {
  thread_local std::map<std::string, std::unique_ptr<icu::NumberFormat>> cache;
  auto it = cache.find(locale);
  if (it == cache.end()) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createPercentInstance(icu::Locale(locale.c_str()), status));
    if (U_FAILURE(status)) format.reset();
    it = cache.emplace(locale, std::move(format)).first;
  }
  return it->second.get();
}

}  // namespace

// A moment below 1 counts as unset and gives an empty text. Units are cut, not rounded: 59 minutes
// is "59 min", 90 minutes is "1 h" and 47 hours is "1 d". A moment in the future gives zero or
// negative minutes and so reads "now".
std::string timeAgo(const AppLocalizations& texts, int64_t ms, std::optional<int64_t> now) {
  if (ms < 1) return "";
  const int64_t at = now.value_or(nowMs());
  const int64_t minutes = (at - ms) / 60000;
  auto ago = [&](int64_t n, const char* unit) {
    const std::string value = std::to_string(n) + " " + unit;
    return texts.isPt() ? "há " + value : value + " ago";
  };
  if (minutes < 1) return texts.tr("agora", "now");
  if (minutes < 60) return ago(minutes, "min");
  if (minutes < 60 * 24) return ago(minutes / 60, "h");
  // The last relative step is 29 days; from 30 full days on the date is shown.
  if (minutes / (60 * 24) <= 29) return ago(minutes / (60 * 24), "d");
  return formatTimeLabel(texts, ms, now);
}

// Compares calendar days, not elapsed hours: a moment at 23:59 seen two minutes later, at 00:01,
// already shows its date instead of its time.
std::string formatTimeLabel(const AppLocalizations& texts, int64_t ms, std::optional<int64_t> now) {
  if (ms < 1) return "";
  const auto then = localDay(ms);
  const auto today = localDay(now.value_or(nowMs()));
  const TimePatterns& patterns = timePatternsOf(texts);
  // Starting from the pattern with the year keeps the label unambiguous when the calendar is
  // missing and the days cannot be compared.
  const char* pattern = patterns.otherYear;
  if (then && today && *then == *today) {
    pattern = patterns.sameDay;
  } else if (then && today && then->year == today->year) {
    pattern = patterns.sameYear;
  }
  icu::SimpleDateFormat* format = dateFormat(texts.localeName, pattern);
  if (!format) return "";
  icu::UnicodeString out;
  format->format(static_cast<UDate>(ms), out);
  return utf8(out);
}

std::string formatPercent(const AppLocalizations& texts, double fraction) {
  if (icu::NumberFormat* format = percentFormat(texts.localeName)) {
    icu::UnicodeString out;
    format->format(fraction, out);
    if (!out.isEmpty()) return utf8(out);
  }
  // Without a usable ICU format the percentage is rounded by hand: 0.256 gives 26%, with no
  // locale-specific spacing.
  return std::to_string(std::llround(fraction * 100)) + "%";
}

// 2.0 gives "2" and 1234.56 gives "1234.6" in English or "1234,6" in Portuguese, without a
// thousands separator.
std::string formatDecimal1(const AppLocalizations& texts, double value) {
  icu::DecimalFormat* format = decimal1Format(texts.localeName);
  if (!format) return "";
  icu::UnicodeString out;
  format->format(value, out);
  return utf8(out);
}

// Fills the caches ahead of the first label. They are thread_local, so this helps the calling
// thread alone; other threads still build theirs on first use.
void loadDateFormattingData() {
  for (std::string_view locale : kSupportedLocales) {
    const AppLocalizations& texts = lookupAppLocalizations(locale);
    const TimePatterns& patterns = timePatternsOf(texts);
    for (const char* pattern : {patterns.sameDay, patterns.sameYear, patterns.otherYear})
      dateFormat(texts.localeName, pattern);
  }
  localDay(0);
}

// Follows the language's rules with no special case for 0: 0 is singular in Portuguese but not in
// English. Without rules, just 1 is singular.
bool pluralOne(const AppLocalizations& texts, int64_t n) {
  thread_local std::map<std::string, std::unique_ptr<icu::PluralRules>> cache;
  auto it = cache.find(texts.localeName);
  if (it == cache.end()) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(texts.localeName.c_str()), status));
    if (U_FAILURE(status)) rules.reset();
    it = cache.emplace(texts.localeName, std::move(rules)).first;
  }
  if (!it->second) return n == 1;
  return utf8(it->second->select(int32_t(n))) == "one";
}

// A skeleton names the wanted fields, and ICU's generator turns it into a pattern with the
// locale's own order and punctuation. The pattern is cached here, the formatter made from it in
// dateFormat.
std::string formatSkeleton(const AppLocalizations& texts, int64_t ms, const char* skeleton) {
  thread_local std::map<std::pair<std::string, std::string>, std::string> patterns;
  auto key = std::make_pair(texts.localeName, std::string(skeleton));
  auto it = patterns.find(key);
  if (it == patterns.end()) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> gen(
        icu::DateTimePatternGenerator::createInstance(icu::Locale(texts.localeName.c_str()), status));
    // Stays empty when the generator fails; the empty pattern is cached as well, so later calls
    // return an empty text at once.
    std::string pattern;
    if (U_SUCCESS(status)) {
      icu::UnicodeString best = gen->getBestPattern(icu::UnicodeString(skeleton, -1, US_INV), status);
      if (U_SUCCESS(status)) pattern = utf8(best);
    }
    it = patterns.emplace(std::move(key), std::move(pattern)).first;
  }
  if (it->second.empty()) return {};
  icu::SimpleDateFormat* format = dateFormat(texts.localeName, it->second.c_str());
  if (!format) return {};
  icu::UnicodeString out;
  format->format(UDate(ms), out);
  return utf8(out);
}

}  // namespace tolvek
