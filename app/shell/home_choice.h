// Which screen the root view shows for the client's session.
#pragma once

#include <optional>
#include <string_view>

#include "core/model/session.h"

namespace tolvek {

enum class HomeScreen { login, verifyEmail, shell };

// No session: sign-in; a session whose e-mail is verified: the shell (inside the onboarding and
// what's-new gates); otherwise the e-mail verification screen.
HomeScreen homeFor(const std::optional<Session>& session);
std::string_view homeScreenName(HomeScreen home);

}  // namespace tolvek
