// The application's language choice, read by every text the core words outside a screen.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvek {

class AppLocalizations;

enum class AppLocale { system, pt, en };

// "system", "pt" or "en"; parse gives system for anything else (case matters: "EN" is system).
std::string_view appLocaleName(AppLocale l);
AppLocale parseAppLocale(std::string_view name);
// The locale a choice fixes: "pt" or "en", none for system.
std::optional<std::string> fixedLocaleOf(AppLocale l);

struct L10n {
  // The current choice; the client sets it at start-up and when the user changes it.
  static AppLocale choice;
  // The texts object for the current choice.
  static const AppLocalizations& current();
  // "pt" or "en": the current choice resolved (for system, against the operating system's list
  // of this moment).
  static std::string locale();
};

// The canonical language code of a locale name, lower case: "pt_BR.UTF-8@euro" and "pt-BR" give
// "pt", the deprecated "iw" gives "he" and "por" gives "pt"; "" for an empty name.
std::string canonicalLanguage(std::string_view name);

// The supported locales, in the order a preferred-locale entry is compared with them.
inline constexpr std::string_view kSupportedLocales[] = {"pt", "en"};

// The supported locale ("pt" or "en") that the first matching entry of a preferred-locale list
// picks, region and script dropped; "pt" when no entry is Portuguese or English. Entries may be
// POSIX names ("pt_BR.UTF-8@euro") or tags ("en-GB"); deprecated language codes are compared in
// their current form.
std::string resolveSupportedLocale(const std::vector<std::string>& preferred);
// The operating system's preferred locales, most wanted first (LANGUAGE / LC_ALL / LC_MESSAGES /
// LANG through GLib), without the "C" and "POSIX" placeholders.
std::vector<std::string> systemPreferredLocales();
// "pt" or "en": the choice itself, or for system resolveSupportedLocale of the operating system's
// current list.
std::string resolveAppLocale(AppLocale l);
// The same with an explicit preferred list standing in for the operating system's.
std::string resolveAppLocaleFrom(AppLocale l, const std::vector<std::string>& preferred);
// True when texts are Portuguese under the current choice.
bool l10nIsPt();
// The text of a pair in the current language.
inline std::string tr(std::string_view pt, std::string_view en) { return std::string(l10nIsPt() ? pt : en); }

}  // namespace tolvek
