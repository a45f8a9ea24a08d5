// The marks shown after a user's name. Verified, global moderator, developer and beta are granted
// (their wire keys come in member records and the account's badge list); group admin and
// community moderator are derived, never granted by hand.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvek {

class AppLocalizations;

enum class Badge { verified, groupAdmin, communityModerator, globalModerator, developer, beta };

// The badge of a wire key; none for an unknown key and for the derived badges.
std::optional<Badge> badgeFromWire(std::string_view key);
// The known badges of a list of wire keys, in order, unknown keys dropped.
std::vector<Badge> manualBadges(const std::vector<std::string>& keys);
std::string badgeLabel(const AppLocalizations& texts, Badge badge);

}  // namespace tolvek
