// What the settings window decides without a display: its categories and their order, its size
// in the window, the one-window rule and when the settings key opens it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/app_keys.h"

namespace tolvek {

enum class SettingsCategory { account, voice, notifications, appearance, files, updates, diagnostics, admin };

// "account", "voice", ... : the identity of each page, so a change of category makes it anew.
std::string_view settingsCategoryKey(SettingsCategory category);
// The category's label in the current language.
std::string settingsCategoryLabel(SettingsCategory category);
char32_t settingsCategoryIcon(SettingsCategory category);

// The left column: the first seven in order (notifications only with the notifications
// service), then administration while the account is an administrator.
std::vector<SettingsCategory> settingsCategories(bool notificationsService, bool administrator);

struct SettingsSize {
  int width = 0;
  int height = 0;
};
// min(900, W − 48) by min(620, H − 48), never below 0.
SettingsSize settingsWindowSize(int windowWidth, int windowHeight);

// The settings key opens the window only for a signed-in account whose e-mail is verified.
bool settingsKeyOpens(const KeyPress& press, bool signedIn, bool emailVerified);

// The number of settings windows whose state exists; a second one never opens.
class SettingsWindowCount {
 public:
  static int open();
  static bool mayOpen() { return open() < 1; }
  // Held by a window for its whole life.
  class Held {
   public:
    Held();
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
  };
};

}  // namespace tolvek
