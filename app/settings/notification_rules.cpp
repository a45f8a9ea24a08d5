/*
 * Words the end of a mute by comparing local calendar days rather than hours left, so at 23:50 a
 * mute ending at 00:30 already shows its date.
 */
#include "settings/notification_rules.h"

#include <ctime>

#include "base/clock.h"
#include "l10n/app_localizations.h"
#include "l10n/formatters.h"

namespace tolvek {

namespace {
bool sameLocalDay(int64_t a, int64_t b) {
  // time_t counts seconds here, so the milliseconds are dropped first.
  std::time_t ta = std::time_t(a / 1000), tb = std::time_t(b / 1000);
  std::tm la{}, lb{};
  localtime_r(&ta, &la);
  localtime_r(&tb, &lb);
  return la.tm_year == lb.tm_year && la.tm_mon == lb.tm_mon && la.tm_mday == lb.tm_mday;
}
}  // namespace

std::string mutedLabel(const AppLocalizations& texts, int64_t untilMs, std::optional<int64_t> now) {
  // Zero has to be handled first, or it would be formatted as a moment in 1970.
  if (untilMs == 0) return texts.tr("Silenciado até você ligar", "Muted until you turn it back on");
  const std::string prefix = texts.tr("Silenciado até ", "Muted until ");
  const std::string time = formatSkeleton(texts, untilMs, "Hm");
  if (sameLocalDay(untilMs, now.value_or(nowMs()))) return prefix + time;
  return prefix + formatSkeleton(texts, untilMs, "MMMd") + " " + time;
}

}  // namespace tolvek
