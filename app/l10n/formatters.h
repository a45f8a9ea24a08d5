// Time labels, percentages and one-decimal numbers in the texts object's locale, through ICU's
// CLDR data. None of them fails: each falls back as its comment says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tolvek {

class AppLocalizations;

// A short local label of a moment given in milliseconds since the epoch, compared with now
// (default: the app clock's current time): the time of day on the same calendar day ("14:05" /
// "2:05 PM"), day and month in the same year ("03/01" / "1/3"), otherwise day, month and
// two-digit year ("03/01/25" / "1/3/25"). A time below 1 ms gives "". A locale without data
// formats with the default locale.
std::string formatTimeLabel(const AppLocalizations& texts, int64_t ms, std::optional<int64_t> now = std::nullopt);
// How long ago a moment was, compared with now: "" below 1 ms; "agora" / "now" under a minute;
// whole minutes ("há 5 min" / "5 min ago"), hours ("há 3 h" / "3 h ago") or, up to 29 days, days
// ("há 2 d" / "2 d ago"); older moments as formatTimeLabel gives them.
std::string timeAgo(const AppLocalizations& texts, int64_t ms, std::optional<int64_t> now = std::nullopt);
// The locale's standard percent form of a fraction (0.5 is fifty per cent); when ICU cannot
// format it, the fraction times 100 rounded, then "%".
std::string formatPercent(const AppLocalizations& texts, double fraction);
// A number with at least one integer digit, at most one decimal and no grouping, with the
// locale's decimal separator: 2.5 is "2,5" / "2.5", 3.0 is "3".
std::string formatDecimal1(const AppLocalizations& texts, double value);

// True when n takes the singular form in the locale's plural rules (CLDR "one"); without rules,
// when n is 1.
bool pluralOne(const AppLocalizations& texts, int64_t n);
// A local time in the locale's own pattern for a skeleton ("Hm", "MMMd"); "" when ICU cannot
// build one.
std::string formatSkeleton(const AppLocalizations& texts, int64_t ms, const char* skeleton);

// Builds this thread's date formatters of every supported locale ahead of their first use, so
// that the first screen does not pay for loading the locale data.
void loadDateFormattingData();

}  // namespace tolvek
