// The one short sentence shown for a failure, in the app's language.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "core/api/api_exception.h"
#include "l10n/l10n_choice.h"

namespace tolvek {

// The sentence for an ApiException: our text for a known code, else a translation of a known
// server message, else the server's own words, else the gateway text for 502/503/504, else the
// message. lang: the language to use (the current choice when omitted).
std::string apiErrorText(const ApiException& e, std::optional<AppLocale> lang = std::nullopt);
// apiErrorText for an ApiException; the error's own string form for anything else.
std::string errorText(const std::exception& e, std::optional<AppLocale> lang = std::nullopt);
std::string errorText(std::exception_ptr e, std::optional<AppLocale> lang = std::nullopt);

// The failure of work that needs a session when there is none: 0 "M_LOGGED_OUT" with its text in
// the current language.
ApiException signedOutError();

}  // namespace tolvek
