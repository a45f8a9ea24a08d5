#include "l10n/l10n_choice.h"

#include <glib.h>

#include "base/text.h"

namespace tolvek {

AppLocale L10n::choice = AppLocale::system;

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

std::string resolveAppLocaleFrom(AppLocale l, const std::vector<std::string>& preferred) {
  if (l == AppLocale::pt) return "pt";
  if (l == AppLocale::en) return "en";
  for (const auto& name : preferred) {
    // "pt_BR.UTF-8@euro" -> "pt"; deprecated codes map to their current form.
    std::string lang = asciiLower(name.substr(0, name.find_first_of("_.@-")));
    if (lang == "por") lang = "pt";
    if (lang == "eng") lang = "en";
    if (lang == "pt" || lang == "en") return lang;
  }
  return "pt";
}

std::string resolveAppLocale(AppLocale l) {
  std::vector<std::string> names;
  for (const gchar* const* n = g_get_language_names(); n && *n; ++n) {
    if (std::string_view(*n) != "C" && std::string_view(*n) != "POSIX") names.emplace_back(*n);
  }
  return resolveAppLocaleFrom(l, names);
}

bool l10nIsPt() { return resolveAppLocale(L10n::choice) == "pt"; }

}  // namespace tolvek
