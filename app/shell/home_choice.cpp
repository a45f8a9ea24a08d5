/*
 * Turns the session into a screen and a screen into a fixed name, with login as the answer without
 * a session and for a value outside the enum.
 */
#include "shell/home_choice.h"

namespace tolvek {

HomeScreen homeFor(const std::optional<Session>& session) {
  if (!session) return HomeScreen::login;
  return session->emailVerified ? HomeScreen::shell : HomeScreen::verifyEmail;
}

std::string_view homeScreenName(HomeScreen home) {
  switch (home) {
    case HomeScreen::login: return "login";
    case HomeScreen::verifyEmail: return "verify-email";
    case HomeScreen::shell: return "shell";
  }
  return "login";
}

}  // namespace tolvek
