// The account page's decisions: which name to store, the badge choice and which badge rows can be
// changed, and the availability line of the user's invite codes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/api/api_records.h"

namespace tolvek {

// The trimmed text to store as the display name, or none when it is blank or unchanged.
std::optional<std::string> displayNameToSave(const std::string& typed, const std::string& current);

inline constexpr int kMaxShownBadges = 3;

// The shown list after ticking or unticking a badge, or none when nothing changes (a fourth
// badge, a badge already shown). Unknown keys in the list count towards the limit.
std::optional<std::vector<std::string>> toggledShownBadges(const std::vector<std::string>& shown,
                                                           const std::string& wireKey, bool ticked);
// Known badges in the shown list (what the rows' limit counts).
int knownShownCount(const std::vector<std::string>& shown);
// A row can change while nothing is saving and either it is ticked or fewer than 3 known badges
// are shown.
bool badgeRowEnabled(const std::vector<std::string>& shown, const std::string& wireKey, bool saving);

// "{free} de {total} disponíveis. …" over the user's invite codes (a code without "used_by" is
// free).
std::string inviteAvailabilityText(const std::vector<JsonObject>& codes);

}  // namespace tolvek
