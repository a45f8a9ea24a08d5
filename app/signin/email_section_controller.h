// The e-mail row of the account settings, without widgets: the account's address, an address
// waiting for confirmation, and adding or changing it through a link sent by e-mail.
#pragma once

#include <optional>
#include <string>

#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"
#include "core/api/api_records.h"

namespace tolvek {

class VerifyService;

class EmailSectionController : public ChangeNotifier {
 public:
  // Asks the server for the e-mail state at once.
  explicit EmailSectionController(VerifyService& service);
  ~EmailSectionController() override { life_.end(); }

  // The confirmed address, else the session's; none when the account has neither.
  std::optional<std::string> address() const;
  // "{pending} aguardando confirmação" when an address waits for its link; else none.
  std::optional<std::string> pendingLine() const;
  // "Adicionar e-mail" with neither an address nor a pending one, else "Trocar e-mail".
  std::string buttonLabel() const;
  // The dialog's title: "Adicionar e-mail" until a confirmed address is known, else "Trocar e-mail".
  std::string dialogTitle() const;
  const std::optional<EmailStatus>& status() const { return status_; }

  // Texts for a toast.
  Broadcast<std::string> toasts;

  // What the dialog gave (none when cancelled): sends the link and reloads the state.
  void submit(std::optional<std::string> typed);

 private:
  Task<void> load();
  Task<void> change(std::string address);

  VerifyService& service_;
  std::optional<EmailStatus> status_;
  LifeGuard life_;
};

}  // namespace tolvek
