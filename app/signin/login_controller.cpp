/*
 * Drives the screen as a state machine: go switches the page, and the submit methods check the
 * fields and pass an action to run. runAction awaits that action under busy_ and turns an
 * exception that escapes it into the error line, so actions handle just the failures that lead to
 * another page or text and rethrow the rest. The link look-up and the name check run outside busy_
 * and drop stale answers by comparing the token or a sequence number. The pages share fields_,
 * pendingAccount_ and inviteSent_, which must be set before go.
 */
#include "signin/login_controller.h"

#include "base/text.h"
#include "core/api/api_exception.h"
#include "core/api/error_text.h"
#include "signin/signin_service.h"

namespace tolvek {

namespace {

// Rethrows to learn the type, as an exception_ptr can't be inspected directly; null means some
// other kind of exception. e must hold an exception, since rethrowing an empty pointer is
// undefined.
const ApiException* apiErrorOf(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const ApiException& api) {
    // The exception object lives as long as the exception_ptr that the caller holds.
    return &api;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

LoginController::LoginController(SigninService& service, std::string server,
                                 ValueNotifier<std::optional<SignupLink>>& links)
    : service_(service), server_(std::move(server)), links_(links) {
  linksSub_ = links_.listen([this] { onSignupLink(); });
}

// Ends the watches that suspended coroutines hold, so they return after their wait without
// touching members.
LoginController::~LoginController() { life_.end(); }

std::optional<std::string> LoginController::error() const {
  if (error_) return error_();
  return std::nullopt;
}

std::optional<std::string> LoginController::success() const {
  if (success_) return success_();
  return std::nullopt;
}

std::optional<std::string> LoginController::availabilityError() const {
  if (availError_) return availError_();
  return std::nullopt;
}

// The values of LoginField index fields_, so a new field also needs a larger array.
const std::string& LoginController::field(LoginField f) const { return fields_[static_cast<int>(f)]; }

void LoginController::setField(LoginField f, std::string text) { fields_[static_cast<int>(f)] = std::move(text); }

std::string LoginController::primaryLabel(std::string label) const {
  return busy_ ? tr("Aguarde…", "Please wait…") : label;
}

bool LoginController::isEmail(std::string_view text) { return text.find('@') != std::string_view::npos && !startsWith(text, "@"); }

// Examples: " @Ana " becomes "ana", while an e-mail address is trimmed but keeps its case. A lone
// "@" becomes empty, which submitDetails refuses.
std::string LoginController::normalize(std::string_view text) {
  std::string t = trimmed(text);
  if (isEmail(t)) return t;
  if (startsWith(t, "@")) t.erase(0, 1);
  return unicodeLower(t);
}

// Clears both message lines, so a caller that wants a message on the new page must set it after
// this call. inviteSent_ must be set before it, because it decides here whether the new resend
// button starts in its cooldown.
void LoginController::go(LoginMode mode) {
  mode_ = mode;
  error_ = nullptr;
  success_ = nullptr;
  if (mode == LoginMode::invited) {
    resend_ = std::make_unique<ResendCountdown>([this] { return resend(); }, inviteSent_);
  } else {
    resend_.reset();
  }
  notifyListeners();
}

void LoginController::setError(LocalText text) {
  error_ = std::move(text);
  notifyListeners();
}

// Keeps the exception and builds its text at each read. It doesn't notify; the caller does.
void LoginController::fail(std::exception_ptr error) {
  error_ = [error] { return errorText(error); };
}

void LoginController::run(Action action) {
  // A second action is dropped, not queued.
  if (busy_) return;
  spawn("signin", runAction(action));
}

Task<void> LoginController::runAction(Action action) {
  auto alive = life_.watch();
  busy_ = true;
  error_ = nullptr;
  success_ = nullptr;
  notifyListeners();
  // attempt hands back the exception instead of throwing, so busy_ is cleared after a failure too.
  // Any go inside the action has run by now, so it can't wipe the error set below.
  std::exception_ptr failure = co_await attempt((this->*action)(alive));
  if (!alive) co_return;
  if (failure) fail(failure);
  busy_ = false;
  notifyListeners();
}

// ---- sign-in and the classic account form ----

void LoginController::submit() {
  // The password is not trimmed: one made of spaces counts as filled in.
  if (busy_ || trimmed(field(LoginField::user)).empty() || field(LoginField::password).empty()) return;
  if (mode_ == LoginMode::register_) {
    if (trimmed(field(LoginField::email)).empty()) {
      setError(localText("Informe o e-mail", "Enter your e-mail"));
      return;
    }
    run(&LoginController::registerAction);
    return;
  }
  run(&LoginController::signInAction);
}

Task<void> LoginController::signInAction(LifeGuard::Watch alive) {
  std::exception_ptr failure =
      co_await attempt(service_.login(server_, field(LoginField::user), field(LoginField::password)));
  // The failure is caught here just to recognise a reserved account, which leads to the invite
  // pages instead of an error line. Others are rethrown for runAction to show.
  if (!failure || !alive) co_return;
  if (const ApiException* api = apiErrorOf(failure); api && api->isAccountReserved()) {
    std::optional<std::string> name = api->body ? optString(*api->body, "username") : std::nullopt;
    reserved(api->reservedStatus().value_or(""), std::move(name));
    co_return;
  }
  std::rethrow_exception(failure);
}

Task<void> LoginController::registerAction(LifeGuard::Watch) {
  // Touches no member after the wait, so it has no use for the watch.
  co_await service_.registerAccount(server_, field(LoginField::user), field(LoginField::password),
                                    field(LoginField::email), field(LoginField::inviteCode));
}

void LoginController::startSignup() { run(&LoginController::startSignupAction); }

Task<void> LoginController::startSignupAction(LifeGuard::Watch alive) {
  const bool supported = co_await service_.supportsSignup(server_);
  if (!alive) co_return;
  // Clears what an earlier reserved account or name check left behind before the new sign-up
  // shows. A server without this sign-up gets the classic form.
  fromReserved_ = false;
  avail_ = Avail::unknown;
  availError_ = nullptr;
  go(supported ? LoginMode::details : LoginMode::register_);
}

// ---- the sign-up link and the set-password page ----

void LoginController::onSignupLink() {
  // An empty holder is ignored, which also ends any repeat call caused by clearing it below.
  std::optional<SignupLink> link = links_.value();
  if (!link) return;
  // Consumed once.
  links_.set(std::nullopt);
  // Set before the look-up starts, because lookUpSignup compares its own link with this token. The
  // password fields are emptied since the set-password page shares them with the other forms.
  signupToken_ = link->token;
  signupStatus_.reset();
  fields_[static_cast<int>(LoginField::password)].clear();
  fields_[static_cast<int>(LoginField::password2)].clear();
  go(LoginMode::password);
  spawn("signin", lookUpSignup(std::move(*link)));
}

Task<void> LoginController::lookUpSignup(SignupLink link) {
  auto alive = life_.watch();
  Attempt<SignupStatus> status = co_await attempt(service_.signupStatus(server_, link.token));
  // The token differs when a newer link arrived during the wait or backToSignIn dropped it; the
  // late answer must not change the page then.
  if (!alive || signupToken_ != link.token) co_return;
  if (status.value) {
    signupStatus_ = std::move(*status.value);
    notifyListeners();
    co_return;
  }
  const ApiException* api = apiErrorOf(status.failure);
  // An invalid token together with a user name in the link is taken as an account that is already
  // active, so the user goes to sign-in with the name filled in. Without a name the error line
  // shows instead.
  if (api && api->errcode == "ZENTOR_TOKEN_INVALID" && link.user) {
    signupToken_.reset();
    fields_[static_cast<int>(LoginField::user)] = *link.user;
    fields_[static_cast<int>(LoginField::password)].clear();
    go(LoginMode::signIn);
    // Comes after go, which would have cleared it.
    success_ = localText("Conta ativa: entre com a sua senha.", "Account active: sign in with your password.");
    notifyListeners();
    passwordFocus.notifyListeners();
    co_return;
  }
  fail(status.failure);
  notifyListeners();
}

void LoginController::submitPassword() {
  // The token comes from a sign-up link; without one there is nothing to activate.
  if (!signupToken_ || field(LoginField::password).empty()) return;
  if (field(LoginField::password) != field(LoginField::password2)) {
    setError(localText("As senhas não são iguais.", "The passwords don't match."));
    return;
  }
  run(&LoginController::activateAction);
}

Task<void> LoginController::activateAction(LifeGuard::Watch) {
  // Relies on submitPassword having checked signupToken_, as reading an empty optional is
  // undefined.
  co_await service_.activateSignup(server_, *signupToken_, field(LoginField::password));
}

void LoginController::backToSignIn() {
  // Dropping the token also makes lookUpSignup ignore an answer still on its way. The pending
  // account fills the user field just when that is blank, so typed text is kept.
  signupToken_.reset();
  signupStatus_.reset();
  if (!pendingAccount_.empty() && trimmed(field(LoginField::user)).empty()) {
    fields_[static_cast<int>(LoginField::user)] = pendingAccount_;
  }
  go(LoginMode::signIn);
}

// ---- sign-up step 1: details and the availability check ----

void LoginController::usernameChanged(std::string text) {
  // Cancelling stops a check that hasn't started; the new sequence number discards the answer of
  // one already sent. Typing "ana" and then "anab" within 400 ms checks just "anab". If "ana" was
  // already sent as 1, its answer no longer matches 2 and is dropped.
  checkTimer_.cancel();
  const int sequence = ++checkSequence_;
  fields_[static_cast<int>(LoginField::user)] = std::move(text);
  std::string name = normalize(field(LoginField::user));
  // Notifies just when an old result has to disappear, not at each key.
  if (avail_ != Avail::unknown || availError_) {
    avail_ = Avail::unknown;
    availError_ = nullptr;
    notifyListeners();
  }
  // Longer than two characters (code points, as a person counts them).
  if (codePoints(name).size() > 2) {
    // The count is taken after normalize: "@al" becomes "al", two code points, and starts no
    // check.
    checkTimer_.start(kCheckDelayMs, [this, name, sequence] { spawn("signin", checkName(name, sequence)); });
  }
}

Task<void> LoginController::checkName(std::string name, int sequence) {
  auto alive = life_.watch();
  std::exception_ptr failure = co_await attempt(service_.checkUsername(server_, name));
  if (!alive || sequence != checkSequence_) co_return;
  if (!failure) {
    avail_ = Avail::free;
    notifyListeners();
    co_return;
  }
  const ApiException* api = apiErrorOf(failure);
  // Just these codes say something about the name. After other failures, such as a lost
  // connection, availability stays unknown and no message shows.
  if (api && (api->errcode == "M_USER_IN_USE" || api->errcode == "M_INVALID_USERNAME")) {
    avail_ = Avail::taken;
    availError_ = [failure] { return errorText(failure); };
    notifyListeners();
  }
}

void LoginController::submitDetails() {
  if (busy_) return;
  if (trimmed(field(LoginField::email)).empty()) {
    setError(localText("Informe o e-mail", "Enter your e-mail"));
    return;
  }
  if (normalize(field(LoginField::user)).empty()) {
    setError(localText("Informe o nome de usuário", "Enter a username"));
    return;
  }
  run(&LoginController::detailsAction);
}

Task<void> LoginController::detailsAction(LifeGuard::Watch alive) {
  const std::string email = trimmed(field(LoginField::email));
  SignupStart started = co_await service_.signupStart(server_, email, normalize(field(LoginField::user)));
  if (!alive) co_return;
  // Later steps use the name the server answered with, which may differ from the typed one.
  pendingAccount_ = started.username;
  heldUserName_ = started.username;
  accountEmail_ = email;
  fields_[static_cast<int>(LoginField::inviteCode)].clear();
  // Set before go: no invite code was sent in this step, so a resend button made now can be
  // pressed at once.
  inviteSent_ = false;
  go(started.status == "invited" ? LoginMode::invited : LoginMode::invite);
}

// ---- sign-up step 2: the invite code ----

void LoginController::submitInvite() {
  if (busy_) return;
  if (trimmed(field(LoginField::inviteCode)).empty()) {
    setError(localText("Informe o código de convite.", "Enter your invite code."));
    return;
  }
  run(&LoginController::inviteAction);
}

Task<void> LoginController::inviteAction(LifeGuard::Watch alive) {
  std::exception_ptr failure =
      co_await attempt(service_.signupInvite(server_, pendingAccount_, field(LoginField::inviteCode)));
  if (!alive) co_return;
  if (!failure) {
    // Makes go start the resend button in its cooldown.
    inviteSent_ = true;
    go(LoginMode::invited);
    co_return;
  }
  const ApiException* api = apiErrorOf(failure);
  if (api && api->errcode == "ZENTOR_ACCOUNT_ACTIVE") {
    fields_[static_cast<int>(LoginField::user)] = pendingAccount_;
    go(LoginMode::signIn);
    // After go, which clears the error line. Returning normally keeps this text, as runAction
    // replaces it just on a failure.
    setError(localText("Esta conta já está ativa. Entre com sua senha.",
                       "This account is already active. Sign in with your password."));
    co_return;
  }
  if (api && api->errcode == "M_NOT_FOUND") {
    setError(localText("Conta não encontrada. Comece o cadastro de novo.",
                       "Account not found. Start the sign-up again."));
    co_return;
  }
  std::rethrow_exception(failure);
}

Task<bool> LoginController::resend() {
  auto alive = life_.watch();
  // The e-mail address names the account when known, else the account name does.
  const std::string account = accountEmail_.value_or(pendingAccount_);
  std::exception_ptr failure = co_await attempt(service_.signupResend(server_, account));
  // Without the controller there is nobody to show a toast, and the answer comes from the local
  // failure alone.
  if (!alive) co_return !failure;
  if (failure) {
    toasts.emit(errorText(failure));
    // False keeps the resend button out of its cooldown, so the user can try again at once.
    co_return false;
  }
  toasts.emit(accountEmail_ ? tr("E-mail enviado para ", "E-mail sent to ") + *accountEmail_
                            : tr("E-mail enviado.", "E-mail sent."));
  co_return true;
}

// ---- a reserved account found by signing in ----

void LoginController::reserved(const std::string& status, std::optional<std::string> userName) {
  const std::string identity = trimmed(field(LoginField::user));
  pendingAccount_ = normalize(identity);
  // The server's name wins. Without it, signing in as "@Ana" holds "ana" and leaves accountEmail_
  // empty, while signing in with an address holds no name and keeps the address in accountEmail_.
  if (userName) {
    heldUserName_ = std::move(userName);
  } else if (isEmail(identity)) {
    heldUserName_.reset();
  } else {
    heldUserName_ = pendingAccount_;
  }
  accountEmail_ = isEmail(identity) ? std::optional<std::string>(identity) : std::nullopt;
  fields_[static_cast<int>(LoginField::password)].clear();
  fields_[static_cast<int>(LoginField::inviteCode)].clear();
  fromReserved_ = true;
  inviteSent_ = false;
  go(status == "invited" ? LoginMode::invited : LoginMode::invite);
}

}  // namespace tolvek
