/*
 * Pure functions over the values they are given: they keep no state and leave their inputs
 * untouched, so a caller has to store what comes back. An empty optional means there is no change
 * to store. The badge toggle and the row check read the same shown list.
 */
#include "settings/account_rules.h"

#include <algorithm>

#include "base/text.h"
#include "l10n/l10n_choice.h"

namespace tolvek {

namespace {
bool knownBadge(const std::string& key) {
  return key == "verified" || key == "global_moderator" || key == "developer" || key == "beta";
}
}  // namespace

std::optional<std::string> displayNameToSave(const std::string& typed, const std::string& current) {
  std::string name = trimmed(typed);
  // The comparison comes after trimming, so " Ana " typed over "Ana" counts as unchanged.
  if (name.empty() || name == current) return std::nullopt;
  return name;
}

std::optional<std::vector<std::string>> toggledShownBadges(const std::vector<std::string>& shown,
                                                           const std::string& wireKey, bool ticked) {
  std::vector<std::string> next = shown;
  const bool has = std::find(next.begin(), next.end(), wireKey) != next.end();
  if (ticked) {
    // Both refusals come before the append, so ticking never adds a duplicate and new badges keep
    // the order they were ticked in.
    if (next.size() >= size_t(kMaxShownBadges) || has) return std::nullopt;
    next.push_back(wireKey);
  } else {
    if (!has) return std::nullopt;
    next.erase(std::remove(next.begin(), next.end(), wireKey), next.end());
  }
  return next;
}

int knownShownCount(const std::vector<std::string>& shown) {
  return int(std::count_if(shown.begin(), shown.end(), knownBadge));
}

bool badgeRowEnabled(const std::vector<std::string>& shown, const std::string& wireKey, bool saving) {
  if (saving) return false;
  const bool ticked = std::find(shown.begin(), shown.end(), wireKey) != shown.end();
  // A ticked row stays enabled at the limit, since unticking one is how room is made for another.
  return ticked || knownShownCount(shown) < kMaxShownBadges;
}

std::string inviteAvailabilityText(const std::vector<JsonObject>& codes) {
  const auto free = std::count_if(codes.begin(), codes.end(), [](const JsonObject& c) { return !c.contains("used_by"); });
  const std::string f = std::to_string(free), t = std::to_string(codes.size());
  return tr(f + " de " + t + " disponíveis. Cada código cria uma conta.",
            f + " of " + t + " available. Each code creates one account.");
}

}  // namespace tolvek
