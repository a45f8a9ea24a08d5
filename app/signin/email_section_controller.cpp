/*
 * Keeps the latest e-mail state in status_ and derives the row's texts from it at each call. The
 * constructor starts load; submit trims the dialog's text and hands it to change, which sends the
 * address and then asks for the state again. Both coroutines look at their life watch after each
 * wait before touching members.
 */
#include "signin/email_section_controller.h"

#include "base/text.h"
#include "core/api/error_text.h"
#include "l10n/l10n_choice.h"
#include "signin/signin_service.h"

namespace tolvek {

EmailSectionController::EmailSectionController(VerifyService& service) : service_(service) {
  spawn("email", load());
}

Task<void> EmailSectionController::load() {
  auto alive = life_.watch();
  Attempt<EmailStatus> status = co_await attempt(service_.emailStatus());
  // A failure leaves the row on the session's data.
  if (!alive || !status.value) co_return;
  status_ = std::move(*status.value);
  notifyListeners();
}

std::optional<std::string> EmailSectionController::address() const {
  // A loaded state without an address also falls back to the session, not just a failed load.
  if (status_ && status_->email) return status_->email;
  return service_.sessionEmail();
}

std::optional<std::string> EmailSectionController::pendingLine() const {
  if (!status_ || !status_->pendingEmail) return std::nullopt;
  return *status_->pendingEmail + tr(" aguardando confirmação", " waiting for confirmation");
}

std::string EmailSectionController::buttonLabel() const {
  const bool pending = status_ && status_->pendingEmail;
  return !address() && !pending ? tr("Adicionar e-mail", "Add e-mail") : tr("Trocar e-mail", "Change e-mail");
}

std::string EmailSectionController::dialogTitle() const {
  // Looks at status_ alone: with an address known just from the session, buttonLabel says "Trocar
  // e-mail" while this says "Adicionar e-mail".
  return status_ && status_->email ? tr("Trocar e-mail", "Change e-mail") : tr("Adicionar e-mail", "Add e-mail");
}

void EmailSectionController::submit(std::optional<std::string> typed) {
  if (!typed) return;
  std::string address = trimmed(*typed);
  if (address.empty()) return;
  spawn("email", change(std::move(address)));
}

Task<void> EmailSectionController::change(std::string address) {
  auto alive = life_.watch();
  Attempt<std::optional<std::string>> sent = co_await attempt(service_.setEmail(address));
  if (!alive) co_return;
  if (sent.failure) {
    toasts.emit(errorText(sent.failure));
    co_return;
  }
  Attempt<EmailStatus> status = co_await attempt(service_.emailStatus());
  if (!alive) co_return;
  // The address was already accepted here, so a failed reload keeps the old status_ and shows its
  // own error in place of the success toast.
  if (status.failure) {
    toasts.emit(errorText(status.failure));
    co_return;
  }
  status_ = std::move(*status.value);
  notifyListeners();
  toasts.emit(tr("E-mail enviado para ", "E-mail sent to ") + sent.value->value_or(address));
}

}  // namespace tolvek
