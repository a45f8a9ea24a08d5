/*
 * Turns wire keys into badges and badges into labels for the given texts. The two directions cover
 * different sets: group admin and community moderator have a label but no key that yields them.
 */
#include "ui/people/badge.h"

#include "l10n/app_localizations.h"

namespace tolvek {

std::optional<Badge> badgeFromWire(std::string_view key) {
  if (key == "verified") return Badge::verified;
  if (key == "global_moderator") return Badge::globalModerator;
  if (key == "developer") return Badge::developer;
  if (key == "beta") return Badge::beta;
  return std::nullopt;
}

std::vector<Badge> manualBadges(const std::vector<std::string>& keys) {
  std::vector<Badge> out;
  // A repeated key gives a repeated badge: "beta", "x", "beta" comes out as two beta badges.
  for (const auto& key : keys)
    if (auto badge = badgeFromWire(key)) out.push_back(*badge);
  return out;
}

std::string badgeLabel(const AppLocalizations& texts, Badge badge) {
  switch (badge) {
    case Badge::verified: return texts.tr("Verificado", "Verified");
    case Badge::groupAdmin: return texts.tr("Admin do grupo", "Group admin");
    case Badge::communityModerator: return texts.tr("Moderação da comunidade", "Community moderator");
    case Badge::globalModerator: return texts.tr("Moderação do Tolvek", "Tolvek moderator");
    case Badge::developer: return texts.tr("Desenvolvimento do Tolvek", "Tolvek developer");
    case Badge::beta: return texts.tr("Usuário beta", "Beta user");
  }
  // Every enumerator returns above, so only a value outside the enum gets this empty label.
  return {};
}

}  // namespace tolvek
