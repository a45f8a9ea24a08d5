// What the sign-in screens ask of the chat core, behind one small interface so that their
// controllers can be driven in tests without a server. ClientSigninService is the real one.
#pragma once

#include <optional>
#include <string>

#include "base/notifier.h"
#include "base/task.h"
#include "core/api/api_records.h"

namespace tolvek {

class TolvekClient;

class SigninService {
 public:
  virtual ~SigninService() = default;
  // Signing in and the classic account form; success installs a session in the client.
  virtual Task<void> login(std::string server, std::string user, std::string password) = 0;
  virtual Task<void> registerAccount(std::string server, std::string user, std::string password,
                                     std::string email, std::string inviteCode) = 0;
  // The product's sign-up.
  virtual Task<bool> supportsSignup(std::string server) = 0;
  virtual Task<void> checkUsername(std::string server, std::string name) = 0;
  virtual Task<SignupStart> signupStart(std::string server, std::string email, std::string name) = 0;
  virtual Task<void> signupInvite(std::string server, std::string account, std::string code) = 0;
  virtual Task<void> signupResend(std::string server, std::string account) = 0;
  virtual Task<SignupStatus> signupStatus(std::string server, std::string token) = 0;
  virtual Task<void> activateSignup(std::string server, std::string token, std::string password) = 0;
};

// The e-mail verification screen's needs: the session's e-mail state and the e-mail calls.
class VerifyService {
 public:
  virtual ~VerifyService() = default;
  // A session is signed in and its e-mail is not yet verified.
  virtual bool awaitingVerification() const = 0;
  // The session's e-mail address, if it has one.
  virtual std::optional<std::string> sessionEmail() const = 0;
  virtual Task<EmailStatus> emailStatus() = 0;
  virtual void markEmailVerified(std::optional<std::string> email) = 0;
  virtual Task<std::optional<std::string>> resendEmail() = 0;
  virtual Task<std::optional<std::string>> setEmail(std::string email) = 0;
  virtual Task<void> logout() = 0;
};

// Both over a TolvekClient, which must outlive it.
class ClientSigninService final : public SigninService, public VerifyService {
 public:
  explicit ClientSigninService(TolvekClient& client) : client_(client) {}
  Task<void> login(std::string server, std::string user, std::string password) override;
  Task<void> registerAccount(std::string server, std::string user, std::string password, std::string email,
                             std::string inviteCode) override;
  Task<bool> supportsSignup(std::string server) override;
  Task<void> checkUsername(std::string server, std::string name) override;
  Task<SignupStart> signupStart(std::string server, std::string email, std::string name) override;
  Task<void> signupInvite(std::string server, std::string account, std::string code) override;
  Task<void> signupResend(std::string server, std::string account) override;
  Task<SignupStatus> signupStatus(std::string server, std::string token) override;
  Task<void> activateSignup(std::string server, std::string token, std::string password) override;

  bool awaitingVerification() const override;
  std::optional<std::string> sessionEmail() const override;
  Task<EmailStatus> emailStatus() override;
  void markEmailVerified(std::optional<std::string> email) override;
  Task<std::optional<std::string>> resendEmail() override;
  Task<std::optional<std::string>> setEmail(std::string email) override;
  Task<void> logout() override;

 private:
  TolvekClient& client_;
};

// The server the sign-in screen talks to: TOLVEK_HOMESERVER when set, else the service's default.
std::string signinServer();

}  // namespace tolvek
