// The sign-in screen's decisions in virtual time against a service that answers when told.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "core/api/api_exception.h"
#include "fake_signin_service.h"
#include "l10n/l10n_choice.h"
#include "signin/login_controller.h"

namespace tolvek {
namespace {

using testing::FakeSigninService;

// Exercises the sign-in controller from typed fields and sign-up links through service calls to
// the page, error and button it ends up with. Time moves only when a test advances the clock, and
// a service call ends only when the test answers or fails it, so late and crossed replies can be
// staged exactly. The controller holds on to the service and the links, so it is declared after
// them and destroyed before them. The language is global state: the fixture starts in Portuguese,
// tests may switch it, and the destructor restores the system choice.
struct LoginFixture {
  LoginFixture() { L10n::choice = AppLocale::pt; }
  ~LoginFixture() { L10n::choice = AppLocale::system; }
  ScopedVirtualClock clock;
  FakeSigninService service;
  ValueNotifier<std::optional<SignupLink>> links;
  LoginController c{service, "tolvek.test", links};

  void type(LoginField f, std::string text) { c.setField(f, std::move(text)); }
  size_t checks() { return service.callsTo("checkUsername").size(); }
};

// The body is needed only where the controller reads more than the code and message, as with the
// status and name of a reserved account.
ApiException apiError(int status, std::string code, std::string message, std::optional<Json> body = std::nullopt) {
  return ApiException(status, std::move(code), std::move(message), std::move(body));
}

TEST(LoginController, NormalizeKeepsEmailsAndLowersNames) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  @Ana.Silva ", "ana.silva"}, {"ANA", "ana"},           {" Ana@Mail.COM ", "Ana@Mail.COM"},
      {"@ana@mail.com", "ana@mail.com"}, {"@@x", "@x"},       {"ÁLVARO", "álvaro"},
      {"", ""},
  };
  // Trimming comes first, then one leading @ is dropped, so "@@x" keeps its second one. What still
  // contains an @ inside is an e-mail and keeps its case; other names are lowered, accented
  // letters included.
  for (const auto& k : cases) EXPECT_EQ(LoginController::normalize(k.in), k.out) << k.in;
  EXPECT_TRUE(LoginController::isEmail("a@b"));
  EXPECT_FALSE(LoginController::isEmail("@a@b")) << "a leading @ is a user name, whatever follows";
  EXPECT_FALSE(LoginController::isEmail("ana"));
}

TEST(LoginController, AvailabilityWaitsFor400msOfQuietAndThreeCharacters) {
  LoginFixture f;
  f.c.go(LoginMode::details);
  f.c.usernameChanged("a");
  f.c.usernameChanged("ab");
  f.clock->advance(5000);
  EXPECT_EQ(f.checks(), 0u) << "one or two characters are never checked";

  f.c.usernameChanged("abc");
  // 399 ms and then 1 ms pin the wait to exactly 400 ms after the last keystroke.
  f.clock->advance(399);
  EXPECT_EQ(f.checks(), 0u);
  f.clock->advance(1);
  ASSERT_EQ(f.checks(), 1u) << "the third character starts the 400 ms wait";
  EXPECT_EQ(f.service.argsOf("checkUsername"), (std::vector<std::string>{"tolvek.test", "abc"}));

  // Typing on with gaps under 400 ms sends nothing; the pause sends the text of that moment.
  f.c.usernameChanged("abcd");
  f.clock->advance(300);
  f.c.usernameChanged("@ABCDE");
  // By now 699 ms have passed since "abcd" was typed. Had the second keystroke not restarted the
  // wait, a check would already have gone out.
  f.clock->advance(399);
  EXPECT_EQ(f.checks(), 1u);
  f.clock->advance(1);
  ASSERT_EQ(f.checks(), 2u);
  EXPECT_EQ(f.service.argsOf("checkUsername", 1)[1], "abcde") << "checked without the @, in lower case";

  // The reply for "abc" arrives late: it never changes the line.
  f.service.answer("checkUsername", 0);
  EXPECT_EQ(f.c.availability(), Avail::unknown);
  // Index 1 is the check for "abcde", which is still the current name, so its refusal does count.
  f.service.fail("checkUsername", apiError(400, "M_USER_IN_USE", "Nome em uso"), 1);
  EXPECT_EQ(f.c.availability(), Avail::taken);
  EXPECT_EQ(f.c.availabilityError(), "Este nome de usuário já existe");
  L10n::choice = AppLocale::en;
  EXPECT_EQ(f.c.availabilityError(), "That username is already taken") << "kept as a way to word it";

  // The next keystroke clears the line at once.
  f.c.usernameChanged("abcdef");
  EXPECT_EQ(f.c.availability(), Avail::unknown);
  EXPECT_EQ(f.c.availabilityError(), std::nullopt);
  // The check for the new name exists only after its own pause; answering it sooner would make the
  // fake throw.
  f.clock->advance(400);
  f.service.answer("checkUsername", 2);
  EXPECT_EQ(f.c.availability(), Avail::free);
}

TEST(LoginController, AvailabilityShowsOnlyTheTwoRefusals) {
  LoginFixture f;
  // The page is still sign-in here: a changed user name starts the check without a move to the
  // details page.
  f.c.usernameChanged("maria");
  f.clock->advance(400);
  // A server fault says nothing about the name, so the line stays empty rather than calling the
  // name taken.
  f.service.fail("checkUsername", apiError(500, "M_UNKNOWN", "boom"));
  EXPECT_EQ(f.c.availability(), Avail::unknown);
  EXPECT_EQ(f.c.availabilityError(), std::nullopt);
  f.c.usernameChanged("maria!");
  f.clock->advance(400);
  f.service.fail("checkUsername", apiError(400, "M_INVALID_USERNAME", "x"), 1);
  // A malformed name shares the taken state with a name in use; only the wording tells them apart,
  // and the server's own message is not shown.
  EXPECT_EQ(f.c.availability(), Avail::taken);
  EXPECT_EQ(f.c.availabilityError(), "Nome de usuário: 3 a 20 caracteres, só letras minúsculas e números");
}

TEST(LoginController, LocalChecksSendNothingAndFollowTheLanguage) {
  LoginFixture f;
  // Sign-in with an empty field: refused silently.
  f.type(LoginField::user, "  ");
  f.type(LoginField::password, "pw");
  f.c.submit();
  f.type(LoginField::user, "ana");
  f.type(LoginField::password, "");
  f.c.submit();
  EXPECT_TRUE(f.service.calls.empty());
  EXPECT_EQ(f.c.error(), std::nullopt);

  struct Case {
    LoginMode mode;
    std::function<void(LoginFixture&)> act;
    const char* pt;
    const char* en;
  } cases[] = {
      {LoginMode::register_,
       [](LoginFixture& x) {
         // The other fields are filled so that the missing e-mail is the only thing left to
         // refuse.
         x.type(LoginField::user, "ana");
         x.type(LoginField::password, "pw");
         x.type(LoginField::email, "  ");
         x.c.submit();
       },
       "Informe o e-mail", "Enter your e-mail"},
      {LoginMode::details,
       [](LoginFixture& x) {
         x.type(LoginField::email, "");
         x.c.usernameChanged("ana");
         x.c.submitDetails();
       },
       "Informe o e-mail", "Enter your e-mail"},
      {LoginMode::details,
       [](LoginFixture& x) {
         x.type(LoginField::email, "ana@mail.com");
         // Trimming and dropping the @ leave nothing, so this counts as no name at all.
         x.c.usernameChanged(" @ ");
         x.c.submitDetails();
       },
       "Informe o nome de usuário", "Enter a username"},
      {LoginMode::invite,
       [](LoginFixture& x) {
         x.type(LoginField::inviteCode, "   ");
         x.c.submitInvite();
       },
       "Informe o código de convite.", "Enter your invite code."},
  };
  for (auto& k : cases) {
    // The round before left the language in English, so each round has to start from Portuguese
    // again.
    L10n::choice = AppLocale::pt;
    f.c.go(k.mode);
    k.act(f);
    EXPECT_EQ(f.c.error(), k.pt);
    L10n::choice = AppLocale::en;
    EXPECT_EQ(f.c.error(), k.en) << "the same error in the new language";
  }
  // The clock never moves in this test, so the availability checks scheduled by the typed names
  // cannot go out either.
  EXPECT_TRUE(f.service.calls.empty()) << "local checks send nothing";
}

TEST(LoginController, SetPasswordRefusesDifferentPasswordsAndSendsTheTokenAsGiven) {
  LoginFixture f;
  // Setting the link is enough to switch the page and request the sign-up status. The token holds
  // characters that have a meaning in URLs, to show that the controller passes it on unescaped.
  f.links.set(SignupLink{"t&k#/1", std::nullopt});
  EXPECT_EQ(f.c.mode(), LoginMode::password);
  EXPECT_EQ(f.links.value(), std::nullopt) << "the link is consumed once";
  f.service.answer("signupStatus");
  ASSERT_TRUE(f.c.signupStatus());
  f.type(LoginField::password, "s3gr3d0");
  // Differs from the first password only in its last character, a letter o instead of a zero.
  f.type(LoginField::password2, "s3gr3do");
  f.c.submitPassword();
  EXPECT_EQ(f.c.error(), "As senhas não são iguais.");
  L10n::choice = AppLocale::en;
  EXPECT_EQ(f.c.error(), "The passwords don't match.");
  EXPECT_TRUE(f.service.callsTo("activateSignup").empty());
  // Only the second field is typed again, so the refusal must have left the first one as it was.
  f.type(LoginField::password2, "s3gr3d0");
  f.c.submitPassword();
  EXPECT_EQ(f.service.argsOf("activateSignup"), (std::vector<std::string>{"tolvek.test", "t&k#/1", "s3gr3d0"}));
}

TEST(LoginController, BusyRunsOneOperationAndKeepsTheFieldsOnFailure) {
  LoginFixture f;
  f.type(LoginField::user, " ana ");
  f.type(LoginField::password, "wrong");
  f.c.submit();
  EXPECT_TRUE(f.c.busy());
  EXPECT_EQ(f.c.primaryLabel("Entrar"), "Aguarde…");
  L10n::choice = AppLocale::en;
  EXPECT_EQ(f.c.primaryLabel("Sign in"), "Please wait…");
  f.c.submit();
  // Starting a sign-up would call a different operation. Counting all calls shows that one busy
  // state covers both.
  f.c.startSignup();
  EXPECT_EQ(f.service.calls.size(), 1u) << "a second press while busy does nothing";
  EXPECT_EQ(f.service.argsOf("login"), (std::vector<std::string>{"tolvek.test", " ana ", "wrong"}))
      << "fields go as typed; the client trims";

  // Failing the call resumes the waiting sign-in at once, so the lines below can check the outcome
  // without waiting.
  f.service.fail("login", apiError(403, "M_FORBIDDEN", "Senha incorreta, tente outra vez"));
  EXPECT_FALSE(f.c.busy());
  EXPECT_EQ(f.c.primaryLabel("Sign in"), "Sign in");
  EXPECT_EQ(f.c.error(), "Senha incorreta, tente outra vez") << "the server's own words stay as sent";
  EXPECT_EQ(f.c.field(LoginField::user), " ana ");
  EXPECT_EQ(f.c.field(LoginField::password), "wrong");
  EXPECT_EQ(f.c.mode(), LoginMode::signIn);
}

TEST(LoginController, AGoneScreenDropsTheAnswer) {
  ScopedVirtualClock clock;
  FakeSigninService service;
  ValueNotifier<std::optional<SignupLink>> links;
  // Held by pointer so that the test can destroy the controller while its calls are still waiting.
  auto c = std::make_unique<LoginController>(service, "s", links);
  c->setField(LoginField::user, "ana");
  c->setField(LoginField::password, "pw");
  c->submit();
  c->usernameChanged("maria");
  // Lets the availability check go out too, so that two different calls outlive the controller.
  clock->advance(400);
  c.reset();
  // Both answers resume work whose controller is gone. That work must notice this before it
  // touches any member.
  service.fail("login", ApiException(403, "M_FORBIDDEN", "x"));
  service.answer("checkUsername");
  // A link that arrives with no screen stays for the next one.
  links.set(SignupLink{"later", std::nullopt});
  EXPECT_EQ(links.value(), (SignupLink{"later", std::nullopt}));
}

TEST(LoginController, ReservedAccountOpensTheSignUpPages) {
  struct Case {
    const char* typed;
    const char* status;
    std::optional<std::string> serverName;
    LoginMode mode;
    std::string pending;
    std::optional<std::string> held;
    std::optional<std::string> email;
  } cases[] = {
      {"Ana@Mail.com ", "invited", std::nullopt, LoginMode::invited, "Ana@Mail.com", std::nullopt, "Ana@Mail.com"},
      {" @Ana", "waitlist", std::nullopt, LoginMode::invite, "ana", "ana", std::nullopt},
      {"ana@mail.com", "waitlist", "ana2", LoginMode::invite, "ana@mail.com", "ana2", "ana@mail.com"},
  };
  for (const auto& k : cases) {
    LoginFixture f;
    f.type(LoginField::user, k.typed);
    f.type(LoginField::password, "pw");
    f.c.submit();
    JsonObject body{{"errcode", "ZENTOR_ACCOUNT_RESERVED"}, {"status", k.status}};
    if (k.serverName) body["username"] = *k.serverName;
    f.service.fail("login", apiError(403, "ZENTOR_ACCOUNT_RESERVED", "reservada", Json(body)));
    EXPECT_EQ(f.c.mode(), k.mode) << k.typed;
    EXPECT_EQ(f.c.error(), std::nullopt) << "a reserved account is not an error";
    EXPECT_EQ(f.c.pendingAccount(), k.pending);
    EXPECT_EQ(f.c.heldUserName(), k.held);
    EXPECT_EQ(f.c.accountEmail(), k.email);
    EXPECT_TRUE(f.c.fromReserved());
    // A reserved account clears the password, unlike a wrong password, which leaves the field for
    // another try.
    EXPECT_EQ(f.c.field(LoginField::password), "");
    EXPECT_FALSE(f.c.busy());
    if (k.mode == LoginMode::invited) {
      ASSERT_NE(f.c.resendButton(), nullptr);
      EXPECT_TRUE(f.c.resendButton()->enabled()) << "arriving from a reserved sign-in, resend is ready";
      f.c.resendButton()->press();
      EXPECT_EQ(f.service.argsOf("signupResend")[1], "Ana@Mail.com") << "the resend goes to the typed address";
    } else {
      f.type(LoginField::inviteCode, " ABCD-EFGH ");
      f.c.submitInvite();
      // The code goes with the pending account, not the held name; the last case shows the
      // difference.
      EXPECT_EQ(f.service.argsOf("signupInvite")[1], k.pending);
    }
  }
}

TEST(LoginController, AcceptedInviteCountsTheResendDownFrom60) {
  LoginFixture f;
  std::vector<std::string> toasts;
  Subscription sub = f.c.toasts.listen([&](const std::string& t) { toasts.push_back(t); });
  f.type(LoginField::email, "ana@mail.com");
  f.c.usernameChanged("Ana");
  f.c.submitDetails();
  // The fake's default start is a waitlist answer without a name, and it then returns the
  // submitted one, here "ana" after lowering.
  f.service.answer("signupStart");
  EXPECT_EQ(f.c.mode(), LoginMode::invite);
  EXPECT_EQ(f.c.heldUserName(), "ana");
  f.type(LoginField::inviteCode, "ABCD-EFGH");
  f.c.submitInvite();
  EXPECT_EQ(f.service.argsOf("signupInvite"), (std::vector<std::string>{"tolvek.test", "ana", "ABCD-EFGH"}));
  f.service.answer("signupInvite");
  ASSERT_EQ(f.c.mode(), LoginMode::invited);
  // The reference is used through the countdown and both resends, so the page has to keep this
  // same button object all along.
  ResendCountdown& button = *f.c.resendButton();
  EXPECT_EQ(button.label(), "Reenviar em 60 s");
  EXPECT_FALSE(button.enabled());
  button.press();
  EXPECT_TRUE(f.service.callsTo("signupResend").empty()) << "disabled while counting";
  f.clock->advance(1000);
  EXPECT_EQ(button.label(), "Reenviar em 59 s");
  L10n::choice = AppLocale::en;
  EXPECT_EQ(button.label(), "Resend in 59 s");
  // 59 of the 60 seconds are gone after this, which leaves 1 s on the label; the next second
  // enables the button.
  f.clock->advance(58000);
  EXPECT_EQ(button.label(), "Resend in 1 s");
  f.clock->advance(1000);
  EXPECT_EQ(button.label(), "Resend e-mail");
  EXPECT_TRUE(button.enabled());
  EXPECT_EQ(f.clock->pendingTimers(), 0u) << "the timer stops at zero";

  button.press();
  EXPECT_TRUE(button.sending());
  button.press();
  EXPECT_EQ(f.service.callsTo("signupResend").size(), 1u) << "one request at a time";
  f.service.fail("signupResend", apiError(429, "M_LIMIT_EXCEEDED", "Muitas tentativas"));
  EXPECT_TRUE(button.enabled()) << "a failed resend leaves the button ready, no cooldown";
  // The refusal is reported as a toast; only the successful resend below starts a new count from
  // 60.
  ASSERT_EQ(toasts.size(), 1u);
  button.press();
  f.service.answer("signupResend", 1);
  // The resend call returns nothing, so the address comes from what the controller kept from the
  // details page.
  EXPECT_EQ(toasts.back(), "E-mail sent to ana@mail.com");
  EXPECT_EQ(button.label(), "Resend in 60 s");
}

TEST(LoginController, StepOneGoesWhereTheServerSays) {
  for (const char* status : {"invited", "waitlist"}) {
    LoginFixture f;
    f.type(LoginField::user, "keep");
    f.c.startSignup();
    // This answer chooses the kind of sign-up: true leads to the details page, false, as at the
    // end of this test, to the plain registration page.
    f.service.answer("supportsSignup");
    ASSERT_EQ(f.c.mode(), LoginMode::details);
    // The server may hold another name than the one asked for. Its "ana_kept" then replaces "ana"
    // as the pending account.
    f.service.start = SignupStart{status, "ana_kept"};
    f.type(LoginField::email, " ana@mail.com ");
    f.c.usernameChanged("ana");
    f.c.submitDetails();
    EXPECT_EQ(f.service.argsOf("signupStart"), (std::vector<std::string>{"tolvek.test", "ana@mail.com", "ana"}));
    f.service.answer("signupStart");
    EXPECT_EQ(f.c.mode(), std::string(status) == "invited" ? LoginMode::invited : LoginMode::invite);
    EXPECT_EQ(f.c.pendingAccount(), "ana_kept");
    // An accepted invite starts the button with a 60 s count; arriving straight from the details
    // page does not.
    if (f.c.resendButton()) {
      EXPECT_TRUE(f.c.resendButton()->enabled()) << "from step 1 resend is ready at once";
    }
  }
  LoginFixture f;
  f.service.supports = false;
  f.c.startSignup();
  f.service.answer("supportsSignup");
  EXPECT_EQ(f.c.mode(), LoginMode::register_);
}

TEST(LoginController, InviteRefusalsAndTheWayBack) {
  LoginFixture f;
  f.type(LoginField::email, "ana@mail.com");
  f.c.usernameChanged("ana");
  f.c.submitDetails();
  f.service.answer("signupStart");
  // Emptied so that the "ana" found in this field later can only come from the pending account.
  f.type(LoginField::user, "");
  f.type(LoginField::inviteCode, "XXXX-YYYY");
  f.c.submitInvite();
  f.service.fail("signupInvite", apiError(404, "M_NOT_FOUND", "nada"));
  EXPECT_EQ(f.c.mode(), LoginMode::invite);
  // The controller words this refusal itself; the server's "nada" is not shown.
  EXPECT_EQ(f.c.error(), "Conta não encontrada. Comece o cadastro de novo.");
  // Nothing is typed again: a refused code stays in its field, ready for another try.
  f.c.submitInvite();
  f.service.fail("signupInvite", apiError(403, "ZENTOR_INVITE_INVALID", "x"), 1);
  EXPECT_EQ(f.c.error(), "Código de convite inválido");
  EXPECT_EQ(f.c.field(LoginField::inviteCode), "XXXX-YYYY");
  f.c.submitInvite();
  // An account that is already active needs no invite, so this refusal leaves the page and
  // prepares the sign-in, with the explanation shown as an error.
  f.service.fail("signupInvite", apiError(409, "ZENTOR_ACCOUNT_ACTIVE", "ativa"), 2);
  EXPECT_EQ(f.c.mode(), LoginMode::signIn);
  EXPECT_EQ(f.c.field(LoginField::user), "ana");
  EXPECT_EQ(f.c.error(), "Esta conta já está ativa. Entre com sua senha.");

  // Back to sign-in fills the user name only when it is empty.
  f.c.go(LoginMode::waitlist);
  f.type(LoginField::user, "");
  f.c.backToSignIn();
  EXPECT_EQ(f.c.field(LoginField::user), "ana");
  // The pending account is still "ana" in this second round, yet a name the user typed must not be
  // overwritten.
  f.c.go(LoginMode::waitlist);
  f.type(LoginField::user, "outra");
  f.c.backToSignIn();
  EXPECT_EQ(f.c.field(LoginField::user), "outra");
  EXPECT_EQ(f.c.mode(), LoginMode::signIn);
}

TEST(LoginController, InvalidSignupTokenWithANameTurnsIntoSignIn) {
  LoginFixture f;
  int focusAsks = 0;
  Subscription sub = f.c.passwordFocus.listen([&] { ++focusAsks; });
  f.type(LoginField::password, "old");
  // The name in the link decides what a dead token means. With it, the account is taken to be
  // active already and the page turns to sign-in, with the name filled in, the old password
  // cleared and the focus asked for once.
  f.links.set(SignupLink{"tok1", std::string("ana")});
  f.service.fail("signupStatus", apiError(400, "ZENTOR_TOKEN_INVALID", "expirado"));
  EXPECT_EQ(f.c.mode(), LoginMode::signIn);
  EXPECT_EQ(f.c.field(LoginField::user), "ana");
  EXPECT_EQ(f.c.field(LoginField::password), "");
  EXPECT_EQ(f.c.success(), "Conta ativa: entre com a sua senha.");
  EXPECT_EQ(f.c.error(), std::nullopt);
  EXPECT_EQ(f.c.signupToken(), std::nullopt);
  EXPECT_EQ(focusAsks, 1);
  L10n::choice = AppLocale::en;
  EXPECT_EQ(f.c.success(), "Account active: sign in with your password.");

  // Without a name the set-password page says why and offers only the way back.
  L10n::choice = AppLocale::pt;
  f.links.set(SignupLink{"tok2", std::nullopt});
  // Index 1 is the status request of the second link; the first link's call has already failed.
  f.service.fail("signupStatus", apiError(400, "ZENTOR_TOKEN_INVALID", "expirado"), 1);
  EXPECT_EQ(f.c.mode(), LoginMode::password);
  EXPECT_EQ(f.c.error(), "Este link expirou ou já foi usado.");
  EXPECT_EQ(f.c.signupStatus(), std::nullopt);
}

TEST(LoginController, ANewerSignupLinkWinsOverALateStatus) {
  LoginFixture f;
  f.links.set(SignupLink{"old", std::nullopt});
  // The first status request is still open, and a new link must not wait for it, so two calls are
  // now pending.
  f.links.set(SignupLink{"new", std::nullopt});
  f.service.status = SignupStatus{"nova", std::nullopt};
  f.service.answer("signupStatus", 1);
  f.service.status = SignupStatus{"velha", std::nullopt};
  // The older call ends last. Its failure must neither replace the newer status nor show an error.
  f.service.fail("signupStatus", ApiException(500, "M_UNKNOWN", "x"), 0);
  ASSERT_TRUE(f.c.signupStatus());
  EXPECT_EQ(f.c.signupStatus()->username, "nova");
  EXPECT_EQ(f.c.error(), std::nullopt) << "the older link's failure is dropped too";
}

TEST(LoginController, ALinkThatCameBeforeTheScreenIsTakenUpOnRequest) {
  ScopedVirtualClock clock;
  FakeSigninService service;
  ValueNotifier<std::optional<SignupLink>> links;
  links.set(SignupLink{"early", std::nullopt});
  LoginController c(service, "s", links);
  EXPECT_EQ(c.mode(), LoginMode::signIn);
  // Creating the controller does not take up a link that is already set, as the unchanged mode
  // shows. Whoever opens the screen has to make this call, or the early link stays unused.
  c.onSignupLink();
  EXPECT_EQ(c.mode(), LoginMode::password);
  EXPECT_EQ(service.argsOf("signupStatus")[1], "early");
}

}  // namespace
}  // namespace tolvek
