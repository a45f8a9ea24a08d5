/*
 * Polls the e-mail state while the verification page exists and lets the user resend the link or
 * change the address. Each poll tick starts check, which tells the service about a verified
 * address or signs out when the session is refused. The resend button calls back into resend, and
 * a successful change replaces that button.
 */
#include "signin/verify_email_controller.h"

#include "base/text.h"
#include "core/api/api_exception.h"
#include "core/api/error_text.h"
#include "l10n/l10n_choice.h"
#include "signin/signin_service.h"

namespace tolvek {

VerifyEmailController::VerifyEmailController(VerifyService& service) : service_(service) {
  // Starts in its cooldown, so the first resend has to wait.
  resend_ = std::make_unique<ResendCountdown>([this] { return resend(); }, true);
  schedulePoll();
}

VerifyEmailController::~VerifyEmailController() { life_.end(); }

void VerifyEmailController::schedulePoll() {
  poll_.start(kPollMs, [this] {
    // Armed again before the check starts, so a slow or failed request doesn't stop the polling.
    schedulePoll();
    spawn("verify", check());
  });
}

std::string VerifyEmailController::body() const {
  if (auto email = service_.sessionEmail()) {
    return tr("Enviamos um link para ", "We sent a link to ") + *email +
           tr(". Abra-o para ativar sua conta.", ". Open it to activate your account.");
  }
  return tr("Enviamos um link de confirmação para o seu e-mail. Abra-o para ativar sua conta.",
            "We sent a confirmation link to your e-mail. Open it to activate your account.");
}

Task<void> VerifyEmailController::check() {
  // Without a session, or once the address is verified, a tick sends no request.
  if (!service_.awaitingVerification()) co_return;
  auto alive = life_.watch();
  Attempt<EmailStatus> status = co_await attempt(service_.emailStatus());
  if (!alive) co_return;
  if (status.value) {
    if (status.value->verified) service_.markEmailVerified(status.value->email);
    co_return;
  }
  try {
    std::rethrow_exception(status.failure);
  } catch (const ApiException& e) {
    // Just an authentication error ends the session; with other API errors the user stays signed
    // in and polling goes on.
    if (!e.isAuth()) co_return;
  } catch (...) {
    // Anything else: the next tick tries again.
    co_return;
  }
  // Stands after the handlers because C++ doesn't allow co_await inside a catch block.
  co_await service_.logout();
}

Task<bool> VerifyEmailController::resend() {
  auto alive = life_.watch();
  Attempt<std::optional<std::string>> sent = co_await attempt(service_.resendEmail());
  if (!alive) co_return !sent.failure;
  if (sent.failure) {
    toasts.emit(errorText(sent.failure));
    co_return false;
  }
  // Falls back from the service's answer to the session's address, then to an empty text.
  std::string address = sent.value->value_or(service_.sessionEmail().value_or(""));
  toasts.emit(tr("E-mail enviado para ", "E-mail sent to ") + address);
  co_return true;
}

void VerifyEmailController::startEditing() {
  editing_ = true;
  notifyListeners();
}

void VerifyEmailController::cancelEditing() {
  editing_ = false;
  notifyListeners();
}

void VerifyEmailController::change() {
  if (changing_ || trimmed(newAddress_).empty()) return;
  spawn("verify", changeTask());
}

Task<void> VerifyEmailController::changeTask() {
  auto alive = life_.watch();
  // Copied before the wait, so the request and the toast name the same address even if the field
  // is edited meanwhile.
  const std::string address = trimmed(newAddress_);
  changing_ = true;
  notifyListeners();
  Attempt<std::optional<std::string>> sent = co_await attempt(service_.setEmail(address));
  if (!alive) co_return;
  if (sent.value) {
    newAddress_.clear();
    editing_ = false;
    ++changeCounter_;
    // A new button restarts the cooldown, as a link has just gone to the new address.
    resend_ = std::make_unique<ResendCountdown>([this] { return resend(); }, true);
    toasts.emit(tr("E-mail enviado para ", "E-mail sent to ") + sent.value->value_or(address));
  } else {
    // The editor stays open with the typed address, ready for another try.
    toasts.emit(errorText(sent.failure));
  }
  changing_ = false;
  notifyListeners();
}

void VerifyEmailController::signOut() { spawn("verify", service_.logout()); }

}  // namespace tolvek
