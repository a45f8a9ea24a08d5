/*
 * Answers from its arguments alone, apart from one process-wide count of open settings windows.
 * settingsCategories decides which pages exist and in what order, while the key, label and icon
 * come from separate switches. A new category therefore needs a case in all three switches and a
 * place in that list, or it gets the fallback values and never appears.
 */
#include "settings/settings_rules.h"

#include <algorithm>

#include "l10n/l10n_choice.h"

namespace tolvek {

namespace {
// The count has no lock, so windows must be opened and closed on one thread.
int& openCount() {
  static int count = 0;
  return count;
}
}  // namespace

std::string_view settingsCategoryKey(SettingsCategory category) {
  switch (category) {
    case SettingsCategory::account: return "account";
    case SettingsCategory::voice: return "voice";
    case SettingsCategory::notifications: return "notifications";
    case SettingsCategory::appearance: return "appearance";
    case SettingsCategory::files: return "files";
    case SettingsCategory::updates: return "updates";
    case SettingsCategory::diagnostics: return "diagnostics";
    case SettingsCategory::admin: return "admin";
  }
  // Reached only by a value without a case. Leaving out a default label lets the compiler warn
  // when a new category is not handled.
  return "account";
}

std::string settingsCategoryLabel(SettingsCategory category) {
  switch (category) {
    case SettingsCategory::account: return tr("Minha conta", "My account");
    case SettingsCategory::voice: return tr("Voz e vídeo", "Voice and video");
    case SettingsCategory::notifications: return tr("Notificações", "Notifications");
    case SettingsCategory::appearance: return tr("Aparência e idioma", "Appearance and language");
    case SettingsCategory::files: return tr("Arquivos", "Files");
    case SettingsCategory::updates: return tr("Atualizações", "Updates");
    case SettingsCategory::diagnostics: return tr("Relatórios e modo dev", "Reports and dev mode");
    case SettingsCategory::admin: return tr("Administração", "Administration");
  }
  return {};
}

// These code points lie in Unicode's private use area, so they show a picture only with the font
// that defines them.
char32_t settingsCategoryIcon(SettingsCategory category) {
  switch (category) {
    case SettingsCategory::account: return 0xF124;
    case SettingsCategory::voice: return 0xF100;
    case SettingsCategory::notifications: return 0xF144;
    case SettingsCategory::appearance: return 0xF125;
    case SettingsCategory::files: return 0xF126;
    case SettingsCategory::updates: return 0xF11F;
    case SettingsCategory::diagnostics: return 0xF127;
    case SettingsCategory::admin: return 0xF128;
  }
  return 0xF124;
}

std::vector<SettingsCategory> settingsCategories(bool notificationsService, bool administrator) {
  // The order of insertion is the order on screen: six entries when both flags are false, eight
  // when both are true.
  std::vector<SettingsCategory> out = {SettingsCategory::account, SettingsCategory::voice};
  if (notificationsService) out.push_back(SettingsCategory::notifications);
  for (auto c : {SettingsCategory::appearance, SettingsCategory::files, SettingsCategory::updates,
                 SettingsCategory::diagnostics})
    out.push_back(c);
  if (administrator) out.push_back(SettingsCategory::admin);
  return out;
}

SettingsSize settingsWindowSize(int windowWidth, int windowHeight) {
  // A 1024 by 600 window gives 900 by 552: the width reaches its cap, the height is 600 - 48. The
  // outer max covers windows smaller than the margin.
  return {std::max(0, std::min(900, windowWidth - 48)), std::max(0, std::min(620, windowHeight - 48))};
}

bool settingsKeyOpens(const KeyPress& press, bool signedIn, bool emailVerified) {
  // The settings combination refuses auto-repeat, so holding the key down doesn't ask again.
  return signedIn && emailVerified && AppKeys::matches(press, AppKeys::settings());
}

int SettingsWindowCount::open() { return openCount(); }
// Taking a hold doesn't check the limit, so mayOpen() has to be asked first. Held can't be copied,
// which keeps each increment paired with one decrement.
SettingsWindowCount::Held::Held() { ++openCount(); }
SettingsWindowCount::Held::~Held() { --openCount(); }

}  // namespace tolvek
