/*
 * Picks the server for signing in and carries both service interfaces over to one TolvekClient.
 * The requests are coroutines that await the matching client call, so a client exception passes
 * through unchanged to the controller, which decides what to show. Nothing is cached here: the
 * session questions read the client's session at each call, so their answers can change between
 * two calls.
 */
#include "signin/signin_service.h"

#include <cstdlib>

#include "core/client/deep_links.h"
#include "core/client/tolvek_client.h"

namespace tolvek {

std::string signinServer() {
  // An empty variable counts as unset, so TOLVEK_HOMESERVER="" also gives the default.
  const char* env = std::getenv("TOLVEK_HOMESERVER");
  // The service's own domain: server discovery turns it into the homeserver's base URL.
  return env && *env ? std::string(env) : std::string(kServiceWebDomain);
}

// Parameters are taken by value here and in the other requests: the strings live in the
// coroutine's own frame, so a caller's temporary or changed field can't affect a request that is
// waiting.
Task<void> ClientSigninService::login(std::string server, std::string user, std::string password) {
  co_await client_.login(std::move(server), std::move(user), std::move(password));
}

Task<void> ClientSigninService::registerAccount(std::string server, std::string user, std::string password,
                                                std::string email, std::string inviteCode) {
  co_await client_.registerAccount(std::move(server), std::move(user), std::move(password), std::move(email),
                                   std::move(inviteCode));
}

Task<bool> ClientSigninService::supportsSignup(std::string server) {
  co_return co_await client_.supportsSignup(std::move(server));
}

Task<void> ClientSigninService::checkUsername(std::string server, std::string name) {
  co_await client_.checkUsername(std::move(server), std::move(name));
}

Task<SignupStart> ClientSigninService::signupStart(std::string server, std::string email, std::string name) {
  co_return co_await client_.signupStart(std::move(server), std::move(email), std::move(name));
}

Task<void> ClientSigninService::signupInvite(std::string server, std::string account, std::string code) {
  co_await client_.signupInvite(std::move(server), std::move(account), std::move(code));
}

Task<void> ClientSigninService::signupResend(std::string server, std::string account) {
  co_await client_.signupResend(std::move(server), std::move(account));
}

Task<SignupStatus> ClientSigninService::signupStatus(std::string server, std::string token) {
  co_return co_await client_.signupStatus(std::move(server), std::move(token));
}

Task<void> ClientSigninService::activateSignup(std::string server, std::string token, std::string password) {
  co_await client_.activateSignup(std::move(server), std::move(token), std::move(password));
}

bool ClientSigninService::awaitingVerification() const {
  // Without a session the answer is false, not "unverified"; the session is tested first because
  // the second half dereferences it.
  return client_.session().has_value() && !client_.session()->emailVerified;
}

std::optional<std::string> ClientSigninService::sessionEmail() const {
  // None means either no session or a session without an address; callers can't tell the two
  // apart.
  return client_.session() ? client_.session()->email : std::nullopt;
}

Task<EmailStatus> ClientSigninService::emailStatus() { co_return co_await client_.emailStatus(); }

// A plain call, not a coroutine, so the client has been told by the time it returns.
void ClientSigninService::markEmailVerified(std::optional<std::string> email) {
  client_.markEmailVerified(std::move(email));
}

Task<std::optional<std::string>> ClientSigninService::resendEmail() { co_return co_await client_.resendEmail(); }

Task<std::optional<std::string>> ClientSigninService::setEmail(std::string email) {
  co_return co_await client_.setEmail(std::move(email));
}

Task<void> ClientSigninService::logout() { co_await client_.logout(); }

}  // namespace tolvek
