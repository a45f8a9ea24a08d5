// The sign-in screen's state and decisions, without widgets: which page shows (sign-in, the
// classic account form, the sign-up steps, the set-password page), what the fields hold, the busy
// flag, the error and success lines, the user-name availability check and the sign-up link.
//
// One submitted operation runs at a time (busy). Every continuation after a wait checks that the
// controller still exists; the widgets of the screen own it and may go away at any wait. Errors
// and success lines are kept as LocalText, so a language switch shows them in the new language.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/life_guard.h"
#include "base/notifier.h"
#include "base/task.h"
#include "core/api/api_records.h"
#include "core/client/deep_links.h"
#include "l10n/local_text.h"
#include "signin/resend_countdown.h"

namespace tolvek {

class SigninService;

enum class LoginMode { signIn, register_, details, invite, invited, password, waitlist };
enum class Avail { unknown, free, taken };

// The five text fields of the screen.
enum class LoginField { user, password, password2, email, inviteCode };

class LoginController : public ChangeNotifier {
 public:
  static constexpr int64_t kCheckDelayMs = 400;

  // links: the holder of the latest sign-up link (DeepLinks::signupLink() in the program).
  LoginController(SigninService& service, std::string server,
                  ValueNotifier<std::optional<SignupLink>>& links);
  ~LoginController() override;

  // ---- what the page shows ----
  const std::string& server() const { return server_; }
  LoginMode mode() const { return mode_; }
  bool busy() const { return busy_; }
  // The error line, else the success line, in the language of the moment.
  std::optional<std::string> error() const;
  std::optional<std::string> success() const;
  const std::string& field(LoginField f) const;
  const std::string& pendingAccount() const { return pendingAccount_; }
  const std::optional<std::string>& heldUserName() const { return heldUserName_; }
  const std::optional<std::string>& accountEmail() const { return accountEmail_; }
  bool fromReserved() const { return fromReserved_; }
  bool inviteSent() const { return inviteSent_; }
  Avail availability() const { return avail_; }
  std::optional<std::string> availabilityError() const;
  const std::optional<std::string>& signupToken() const { return signupToken_; }
  const std::optional<SignupStatus>& signupStatus() const { return signupStatus_; }
  // The resend button of the invited page; made anew each time that page is entered.
  ResendCountdown* resendButton() const { return resend_.get(); }
  // "Aguarde…" while busy, else label.
  std::string primaryLabel(std::string label) const;

  // Asks the screen to put the focus in the password field of the sign-in form.
  ChangeNotifier passwordFocus;
  // Short texts for a toast (resend results).
  Broadcast<std::string> toasts;

  // ---- what the user does ----
  // A field's text as typed; changes nothing else (the user-name field of step 1 goes through
  // usernameChanged).
  void setField(LoginField f, std::string text);
  void go(LoginMode mode);
  // The sign-in and classic account form's primary action (and Enter in its fields).
  void submit();
  void startSignup();
  void onSignupLink();
  void submitPassword();
  void backToSignIn();
  void usernameChanged(std::string text);
  void submitDetails();
  void submitInvite();
  // Sends the sign-up e-mail again; true when it went out.
  Task<bool> resend();

  // The bare lower-case user name, or the trimmed e-mail address.
  static std::string normalize(std::string_view text);
  static bool isEmail(std::string_view text);

 private:
  using Action = Task<void> (LoginController::*)(LifeGuard::Watch);
  // Runs one operation under the busy flag; its failure becomes the error line.
  void run(Action action);
  Task<void> runAction(Action action);
  void fail(std::exception_ptr error);
  void setError(LocalText text);
  void reserved(const std::string& status, std::optional<std::string> userName);
  Task<void> signInAction(LifeGuard::Watch alive);
  Task<void> registerAction(LifeGuard::Watch alive);
  Task<void> startSignupAction(LifeGuard::Watch alive);
  Task<void> activateAction(LifeGuard::Watch alive);
  Task<void> detailsAction(LifeGuard::Watch alive);
  Task<void> inviteAction(LifeGuard::Watch alive);
  Task<void> checkName(std::string name, int sequence);
  Task<void> lookUpSignup(SignupLink link);

  SigninService& service_;
  const std::string server_;
  std::string fields_[5];
  LoginMode mode_ = LoginMode::signIn;
  bool busy_ = false;
  LocalText error_;
  LocalText success_;
  std::string pendingAccount_;
  std::optional<std::string> heldUserName_;
  std::optional<std::string> accountEmail_;
  bool fromReserved_ = false;
  Avail avail_ = Avail::unknown;
  LocalText availError_;
  Timer checkTimer_;
  int checkSequence_ = 0;
  bool inviteSent_ = false;
  std::optional<std::string> signupToken_;
  std::optional<SignupStatus> signupStatus_;
  std::unique_ptr<ResendCountdown> resend_;
  ValueNotifier<std::optional<SignupLink>>& links_;
  Subscription linksSub_;
  LifeGuard life_;
};

}  // namespace tolvek
