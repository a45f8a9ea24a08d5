/*
 * Turns the language choice into a supported locale and the texts object that goes with it. A
 * fixed choice is used directly; the system choice reduces each name GLib reports to its language
 * code and takes the first supported one. The choice is resolved again at each read, so a change
 * of it shows at the next read.
 */
#include "l10n/l10n_choice.h"

#include <glib.h>
#include <unicode/locid.h>

#include "base/text.h"
#include "l10n/app_localizations.h"

namespace tolvek {

AppLocale L10n::choice = AppLocale::system;

const AppLocalizations& L10n::current() { return l10nFor(resolveAppLocale(choice)); }

std::string L10n::locale() { return resolveAppLocale(choice); }

std::string_view appLocaleName(AppLocale l) {
  switch (l) {
    case AppLocale::pt: return "pt";
    case AppLocale::en: return "en";
    default: return "system";
  }
}

AppLocale parseAppLocale(std::string_view name) {
  if (name == "pt") return AppLocale::pt;
  if (name == "en") return AppLocale::en;
  return AppLocale::system;
}

std::optional<std::string> fixedLocaleOf(AppLocale l) {
  if (l == AppLocale::system) return std::nullopt;
  return std::string(appLocaleName(l));
}

std::string canonicalLanguage(std::string_view name) {
  // Without a separator find_first_of gives npos, and substr then takes the whole name.
  std::string language = asciiLower(name.substr(0, name.find_first_of("_.@-")));
  // The supported codes are already canonical; only the rest needs the alias data.
  if (language.empty() || language == "pt" || language == "en") return language;
  return icu::Locale::createCanonical(language.c_str()).getLanguage();
}

std::string resolveSupportedLocale(const std::vector<std::string>& preferred) {
  for (const auto& entry : preferred) {
    const std::string language = canonicalLanguage(entry);
    // The entries are the outer loop, so the user's order beats the order of the supported list:
    // "fr", "en", "pt" gives "en".
    for (std::string_view supported : kSupportedLocales)
      if (language == supported) return std::string(supported);
  }
  return "pt";
}

std::vector<std::string> systemPreferredLocales() {
  std::vector<std::string> names;
  // GLib owns this null-terminated list, so the names are copied out and nothing is freed.
  for (const gchar* const* n = g_get_language_names(); n && *n; ++n) {
    if (std::string_view(*n) != "C" && std::string_view(*n) != "POSIX") names.emplace_back(*n);
  }
  return names;
}

std::string resolveAppLocaleFrom(AppLocale l, const std::vector<std::string>& preferred) {
  if (auto fixed = fixedLocaleOf(l)) return *fixed;
  return resolveSupportedLocale(preferred);
}

std::string resolveAppLocale(AppLocale l) {
  if (auto fixed = fixedLocaleOf(l)) return *fixed;
  return resolveSupportedLocale(systemPreferredLocales());
}

bool l10nIsPt() { return L10n::current().isPt(); }

}  // namespace tolvek
