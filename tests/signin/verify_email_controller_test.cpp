// The e-mail verification screen's decisions in virtual time.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "core/api/api_exception.h"
#include "fake_signin_service.h"
#include "l10n/l10n_choice.h"
#include "signin/verify_email_controller.h"

namespace tolvek {
namespace {

using testing::FakeSigninService;

// Tests the e-mail verification screen's controller on a virtual clock with a fake service whose
// answers are given by hand. Building the fixture opens the screen, so the 5 s poll and the 60 s
// resend countdown start at time zero. A test advances the clock to trigger a call, then answers
// or fails that call by name and position, and reads the outcome from the controller, the recorded
// toasts and the fake's counters. The clock and the service are declared before the controller, so
// they outlive it.
struct VerifyFixture {
  // The language choice is global and the expected texts are Portuguese, so it is pinned here and
  // put back by the destructor for the tests that follow.
  VerifyFixture() { L10n::choice = AppLocale::pt; }
  ~VerifyFixture() { L10n::choice = AppLocale::system; }
  ScopedVirtualClock clock;
  FakeSigninService service;
  // Held by pointer so that a test can destroy the screen early while the clock, the service and
  // the toast list live on.
  std::unique_ptr<VerifyEmailController> c = std::make_unique<VerifyEmailController>(service);
  std::vector<std::string> toasts;
  // Declared after the toast list that its callback writes to, so the subscription ends before the
  // list is destroyed.
  Subscription sub = c->toasts.listen([this](const std::string& t) { toasts.push_back(t); });
  size_t polls() { return service.callsTo("emailStatus").size(); }
};

TEST(VerifyEmailController, PollsEvery5sAndMovesOnWhenTheServerSaysVerified) {
  VerifyFixture f;
  // The two advances, 4999 and 1, pin the first check to exactly 5000 ms.
  f.clock->advance(4999);
  EXPECT_EQ(f.polls(), 0u) << "the first check runs 5 s after opening";
  f.clock->advance(1);
  ASSERT_EQ(f.polls(), 1u);
  f.service.fail("emailStatus", ApiException(0, "M_NETWORK", "offline"));
  EXPECT_EQ(f.service.logouts, 0) << "other failures are ignored";
  f.clock->advance(5000);
  ASSERT_EQ(f.polls(), 2u) << "the next tick tries again";
  f.service.email = EmailStatus{false, std::nullopt, std::string("ana@mail.com")};
  // Positions count from zero: 1 is the second emailStatus call, made at 10 s. The address is set
  // but the verified flag is false, so nothing is marked.
  f.service.answer("emailStatus", 1);
  EXPECT_TRUE(f.service.verifiedMarks.empty());
  f.clock->advance(5000);
  f.service.email = EmailStatus{true, std::string("ana@mail.com"), std::nullopt};
  f.service.answer("emailStatus", 2);
  ASSERT_EQ(f.service.verifiedMarks.size(), 1u);
  EXPECT_EQ(f.service.verifiedMarks[0], "ana@mail.com");
  // Polls ran at 5, 10 and 15 s; the clock now reaches 20 s and the count stays at 3.
  f.clock->advance(5000);
  EXPECT_EQ(f.polls(), 3u) << "nothing is asked once the session is verified";
}

TEST(VerifyEmailController, AnUnknownTokenSignsOut) {
  for (const char* code : {"M_UNKNOWN_TOKEN", "M_MISSING_TOKEN"}) {
    // A new fixture for each code, so the expected logout count of 1 starts from zero both times.
    VerifyFixture f;
    f.clock->advance(5000);
    f.service.fail("emailStatus", ApiException(401, code, "Token de acesso inválido"));
    EXPECT_EQ(f.service.logouts, 1) << code;
  }
}

TEST(VerifyEmailController, ResendStartsCoolingAndCountsDown) {
  VerifyFixture f;
  // This reference holds while the address stays the same. A successful address change replaces
  // the button, so the test for that asks the controller for it again each time.
  ResendCountdown& button = f.c->resendButton();
  EXPECT_EQ(button.label(), "Reenviar em 60 s");
  EXPECT_FALSE(button.enabled());
  f.clock->advance(30000);
  EXPECT_EQ(button.label(), "Reenviar em 30 s");
  f.clock->advance(30000);
  EXPECT_EQ(button.label(), "Reenviar e-mail");
  button.press();
  f.service.answer("resendEmail");
  EXPECT_EQ(f.toasts, (std::vector<std::string>{"E-mail enviado para ana@mail.com"})) << "the session's address";
  EXPECT_EQ(button.label(), "Reenviar em 60 s");
  // The successful resend restarted the cooling, so the full 60 s must pass again before the next
  // press.
  f.clock->advance(60000);
  f.service.mailedTo = "nova@mail.com";
  button.press();
  f.service.answer("resendEmail", 1);
  EXPECT_EQ(f.toasts.back(), "E-mail enviado para nova@mail.com") << "the answer's address first";
  f.clock->advance(60000);
  button.press();
  // The third resend fails and the button stays enabled: a failure starts no cooling, so the user
  // can retry at once.
  f.service.fail("resendEmail", ApiException(500, "M_UNKNOWN", "Servidor de e-mail fora do ar"), 2);
  EXPECT_TRUE(button.enabled());
  EXPECT_EQ(f.toasts.back(), "Servidor de e-mail fora do ar");
}

TEST(VerifyEmailController, ChangingTheAddress) {
  VerifyFixture f;
  EXPECT_EQ(f.c->body(), "Enviamos um link para ana@mail.com. Abra-o para ativar sua conta.");
  f.c->startEditing();
  f.c->setNewAddress("   ");
  f.c->change();
  EXPECT_TRUE(f.service.callsTo("setEmail").empty()) << "a blank address does nothing";

  f.c->setNewAddress(" usada@mail.com ");
  f.c->change();
  EXPECT_TRUE(f.c->changing());
  // A second change while the first is still unanswered sends nothing, which is why the call count
  // below stays at 1.
  f.c->change();
  EXPECT_EQ(f.service.callsTo("setEmail").size(), 1u);
  // The address is sent trimmed, while the field keeps the text as typed, spaces included, as
  // checked after the failure.
  EXPECT_EQ(f.service.argsOf("setEmail")[0], "usada@mail.com");
  f.service.fail("setEmail", ApiException(400, "M_THREEPID_IN_USE", "Este e-mail já está em uso"));
  EXPECT_FALSE(f.c->changing());
  EXPECT_TRUE(f.c->editing()) << "a failure keeps the field and the editing";
  EXPECT_EQ(f.c->newAddress(), " usada@mail.com ");
  EXPECT_EQ(f.toasts.back(), "Este e-mail já está em uso");

  // Lets the first button finish cooling, so that finding it disabled after the change shows that
  // the countdown began again.
  f.clock->advance(60000);
  EXPECT_TRUE(f.c->resendButton().enabled());
  f.c->setNewAddress("nova@mail.com");
  f.c->change();
  f.service.sessionAddress = "nova@mail.com";  // what the client stores when the server answers
  f.service.answer("setEmail", 1);
  EXPECT_FALSE(f.c->editing());
  EXPECT_EQ(f.c->newAddress(), "");
  EXPECT_EQ(f.c->changeCounter(), 1);
  EXPECT_EQ(f.toasts.back(), "E-mail enviado para nova@mail.com") << "the typed address when the answer has none";
  EXPECT_FALSE(f.c->resendButton().enabled()) << "a new button, cooling again for 60 s";
  EXPECT_EQ(f.c->resendButton().label(), "Reenviar em 60 s");
  EXPECT_EQ(f.c->body(), "Enviamos um link para nova@mail.com. Abra-o para ativar sua conta.");
  L10n::choice = AppLocale::en;
  // No call or answer happens between these lines, so body() reads the language and the session's
  // address anew when asked, and falls back to a general wording without an address.
  f.service.sessionAddress.reset();
  EXPECT_EQ(f.c->body(), "We sent a confirmation link to your e-mail. Open it to activate your account.");
}

TEST(VerifyEmailController, AnswersAfterTheScreenIsGoneChangeNothing) {
  VerifyFixture f;
  f.clock->advance(5000);
  f.c->startEditing();
  f.c->setNewAddress("x@mail.com");
  f.c->change();
  // Two calls, emailStatus and setEmail, are still open here. Their answers arrive after the
  // controller is gone and must not reach it.
  f.c.reset();
  f.service.email = EmailStatus{true, std::string("x@mail.com"), std::nullopt};
  f.service.answer("emailStatus");
  f.service.answer("setEmail");
  EXPECT_TRUE(f.service.verifiedMarks.empty());
  EXPECT_TRUE(f.toasts.empty());
  EXPECT_EQ(f.clock->pendingTimers(), 0u) << "the poll and the countdown stop with the screen";
}

}  // namespace
}  // namespace tolvek
