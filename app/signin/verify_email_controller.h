// The e-mail verification screen's state and decisions, without widgets: the 5-second poll that
// moves on once the address is confirmed (or signs out when the token is gone), the resend
// button with its cooldown, and changing the address.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"
#include "signin/resend_countdown.h"

namespace tolvek {

class VerifyService;

class VerifyEmailController : public ChangeNotifier {
 public:
  static constexpr int64_t kPollMs = 5000;

  // Starts polling; the first check runs one period after this.
  explicit VerifyEmailController(VerifyService& service);
  ~VerifyEmailController() override;

  // "Enviamos um link para {address}…" or the sentence without an address.
  std::string body() const;
  bool editing() const { return editing_; }
  bool changing() const { return changing_; }
  int changeCounter() const { return changeCounter_; }
  const std::string& newAddress() const { return newAddress_; }
  // The resend button; replaced (with a fresh cooldown) by each successful change of address.
  ResendCountdown& resendButton() { return *resend_; }

  // Texts for a toast.
  Broadcast<std::string> toasts;

  void setNewAddress(std::string text) { newAddress_ = std::move(text); }
  void startEditing();
  void cancelEditing();
  // Sends a link to the new address.
  void change();
  // Signs out (after the user confirmed).
  void signOut();
  // One poll: asks the server whether the address is confirmed.
  Task<void> check();
  // Sends the link again; true when it went out.
  Task<bool> resend();

 private:
  void schedulePoll();
  Task<void> changeTask();

  VerifyService& service_;
  Timer poll_;
  bool editing_ = false;
  bool changing_ = false;
  int changeCounter_ = 0;
  std::string newAddress_;
  std::unique_ptr<ResendCountdown> resend_;
  LifeGuard life_;
};

}  // namespace tolvek
