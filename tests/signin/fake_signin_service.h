// A SigninService and VerifyService whose every call waits until the test answers it, so that
// tests decide the order and the time of the server's answers.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/task.h"
#include "core/api/api_exception.h"
#include "signin/signin_service.h"

namespace tolvek::testing {

class FakeSigninService final : public SigninService, public VerifyService {
 public:
  struct Call {
    std::string op;
    std::vector<std::string> args;
    Completion<void> gate;
  };
  std::vector<Call> calls;

  // Calls the test left unanswered fail when the service goes, as a real request fails at its
  // deadline or when its client closes, so that the coroutines waiting on them end and free
  // their frames. An answer may start further calls, which end the same way.
  ~FakeSigninService() override {
    for (size_t i = 0; i < calls.size(); ++i) {
      Completion<void> gate = calls[i].gate;  // a copy: answering may add calls and move the vector
      gate.setError(std::make_exception_ptr(ApiException(0, "M_NETWORK", "the service went away")));
    }
  }

  // What the calls answer once let through.
  bool supports = true;
  SignupStart start{"waitlist", ""};
  SignupStatus status{"ana", "a***@mail.com"};
  EmailStatus email;
  std::optional<std::string> mailedTo;
  bool awaiting = true;
  std::optional<std::string> sessionAddress = std::string("ana@mail.com");
  std::vector<std::optional<std::string>> verifiedMarks;
  int logouts = 0;

  // The calls of one operation, in order.
  std::vector<Call*> callsTo(const std::string& op) {
    std::vector<Call*> out;
    for (auto& c : calls) {
      if (c.op == op) out.push_back(&c);
    }
    return out;
  }
  std::vector<std::string> argsOf(const std::string& op, size_t i = 0) { return callsTo(op).at(i)->args; }
  // Lets the i-th call of op finish with its value, or fail with error.
  void answer(const std::string& op, size_t i = 0) { gateOf(op, i).setValue(); }
  void fail(const std::string& op, const ApiException& error, size_t i = 0) {
    gateOf(op, i).setError(std::make_exception_ptr(error));
  }

  Task<void> login(std::string server, std::string user, std::string password) override {
    std::vector<std::string> args{server, user, password};
    co_await enter("login", std::move(args));
  }
  Task<void> registerAccount(std::string server, std::string user, std::string password, std::string mail,
                             std::string code) override {
    std::vector<std::string> args{server, user, password, mail, code};
    co_await enter("register", std::move(args));
  }
  Task<bool> supportsSignup(std::string server) override {
    std::vector<std::string> args{server};
    co_await enter("supportsSignup", std::move(args));
    co_return supports;
  }
  Task<void> checkUsername(std::string server, std::string name) override {
    std::vector<std::string> args{server, name};
    co_await enter("checkUsername", std::move(args));
  }
  Task<SignupStart> signupStart(std::string server, std::string mail, std::string name) override {
    std::vector<std::string> args{server, mail, name};
    co_await enter("signupStart", std::move(args));
    SignupStart out = start;
    if (out.username.empty()) out.username = name;
    co_return out;
  }
  Task<void> signupInvite(std::string server, std::string account, std::string code) override {
    std::vector<std::string> args{server, account, code};
    co_await enter("signupInvite", std::move(args));
  }
  Task<void> signupResend(std::string server, std::string account) override {
    std::vector<std::string> args{server, account};
    co_await enter("signupResend", std::move(args));
  }
  Task<SignupStatus> signupStatus(std::string server, std::string token) override {
    std::vector<std::string> args{server, token};
    co_await enter("signupStatus", std::move(args));
    co_return status;
  }
  Task<void> activateSignup(std::string server, std::string token, std::string password) override {
    std::vector<std::string> args{server, token, password};
    co_await enter("activateSignup", std::move(args));
  }

  bool awaitingVerification() const override { return awaiting; }
  std::optional<std::string> sessionEmail() const override { return sessionAddress; }
  Task<EmailStatus> emailStatus() override {
    std::vector<std::string> args{};
    co_await enter("emailStatus", std::move(args));
    co_return email;
  }
  void markEmailVerified(std::optional<std::string> address) override {
    verifiedMarks.push_back(address);
    awaiting = false;
  }
  Task<std::optional<std::string>> resendEmail() override {
    std::vector<std::string> args{};
    co_await enter("resendEmail", std::move(args));
    co_return mailedTo;
  }
  Task<std::optional<std::string>> setEmail(std::string address) override {
    std::vector<std::string> args{address};
    co_await enter("setEmail", std::move(args));
    co_return mailedTo;
  }
  Task<void> logout() override {
    ++logouts;
    awaiting = false;
    co_return;
  }

 private:
  Completion<void> enter(std::string op, std::vector<std::string> args) {
    calls.push_back(Call{std::move(op), std::move(args), Completion<void>()});
    return calls.back().gate;
  }
  Completion<void> gateOf(const std::string& op, size_t i) {
    auto list = callsTo(op);
    if (i >= list.size()) throw std::logic_error("no call " + op + " #" + std::to_string(i));
    return list[i]->gate;
  }
};

}  // namespace tolvek::testing
