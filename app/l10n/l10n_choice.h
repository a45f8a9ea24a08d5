// The application's language choice, read by every text the core words outside a screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvek {

enum class AppLocale { system, pt, en };

// "system", "pt" or "en"; parse gives system for anything else.
std::string_view appLocaleName(AppLocale l);
AppLocale parseAppLocale(std::string_view name);

struct L10n {
  // The current choice; the client sets it at start-up and when the user changes it.
  static AppLocale choice;
};

// "pt" or "en": the choice itself, or for system the first of the operating system's preferred
// languages that is Portuguese or English, and Portuguese when none is.
std::string resolveAppLocale(AppLocale l);
// The same with an explicit list of preferred locale names (LANGUAGE / LC_MESSAGES order).
std::string resolveAppLocaleFrom(AppLocale l, const std::vector<std::string>& preferred);
// True when texts are Portuguese under the current choice.
bool l10nIsPt();
// The text of a pair in the current language.
inline std::string tr(std::string_view pt, std::string_view en) { return std::string(l10nIsPt() ? pt : en); }

}  // namespace tolvek
