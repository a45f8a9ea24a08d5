// The account settings' e-mail row: what it shows for each e-mail state and how a change goes.
#include <gtest/gtest.h>

#include "core/api/api_exception.h"
#include "fake_signin_service.h"
#include "l10n/l10n_choice.h"
#include "signin/email_section_controller.h"

namespace tolvek {
namespace {

using testing::FakeSigninService;

// Runs the e-mail row's controller against a service whose calls wait for the test. Creating the
// controller already asks for the e-mail status, so each test settles that call first and then
// reads the texts the row would show. The expected texts are Portuguese and the language choice is
// global, so the fixture sets it and puts the system choice back afterwards.
struct SectionFixture {
  SectionFixture() { L10n::choice = AppLocale::pt; }
  ~SectionFixture() { L10n::choice = AppLocale::system; }
  FakeSigninService service;
};

TEST(EmailSection, ShowsTheStateTheServerReports) {
  struct Case {
    std::optional<std::string> session;
    EmailStatus status;
    std::optional<std::string> address;
    std::optional<std::string> pending;
    const char* button;
    const char* title;
  } cases[] = {
      {std::nullopt, {false, std::nullopt, std::nullopt}, std::nullopt, std::nullopt, "Adicionar e-mail",
       "Adicionar e-mail"},
      {std::nullopt, {false, std::nullopt, "nova@mail.com"}, std::nullopt, "nova@mail.com aguardando confirmação",
       "Trocar e-mail", "Adicionar e-mail"},
      {"velha@mail.com", {true, "ana@mail.com", std::nullopt}, "ana@mail.com", std::nullopt, "Trocar e-mail",
       "Trocar e-mail"},
  };
  for (const auto& k : cases) {
    SectionFixture f;
    f.service.sessionAddress = k.session;
    EmailSectionController c(f.service);
    // Before the status arrives the title offers to add an address, even in the last case, where
    // the session already has one.
    EXPECT_EQ(c.dialogTitle(), "Adicionar e-mail") << "no status yet";
    // Set before the call is answered, because the fake reads this value only when the call is let
    // through.
    f.service.email = k.status;
    f.service.answer("emailStatus");
    EXPECT_EQ(c.address(), k.address);
    EXPECT_EQ(c.pendingLine(), k.pending);
    EXPECT_EQ(c.buttonLabel(), k.button);
    EXPECT_EQ(c.dialogTitle(), k.title);
  }
}

TEST(EmailSection, AChangeSendsTheLinkAndReloads) {
  SectionFixture f;
  EmailSectionController c(f.service);
  std::vector<std::string> toasts;
  Subscription sub = c.toasts.listen([&](const std::string& t) { toasts.push_back(t); });
  f.service.fail("emailStatus", ApiException(0, "M_NETWORK", "x"));
  EXPECT_EQ(c.address(), "ana@mail.com") << "a failed first look stays on the session's data";
  c.submit(std::nullopt);
  c.submit(std::string("   "));
  EXPECT_TRUE(f.service.callsTo("setEmail").empty()) << "cancelled or blank: nothing";
  c.submit(std::string(" nova@mail.com "));
  EXPECT_EQ(f.service.argsOf("setEmail")[0], "nova@mail.com");
  f.service.answer("setEmail");
  f.service.email = EmailStatus{true, std::string("ana@mail.com"), std::string("nova@mail.com")};
  // Index 1 is the reload that follows the accepted change; call 0 was the first look, which
  // failed.
  f.service.answer("emailStatus", 1);
  EXPECT_EQ(c.pendingLine(), "nova@mail.com aguardando confirmação");
  // The fake returned no address from setEmail, so the toast names the one submitted, trimmed.
  EXPECT_EQ(toasts, (std::vector<std::string>{"E-mail enviado para nova@mail.com"}));
  c.submit(std::string("usada@mail.com"));
  f.service.fail("setEmail", ApiException(400, "M_UNKNOWN", "Este e-mail já está em uso"), 1);
  EXPECT_EQ(toasts.back(), "Este e-mail já está em uso");
  // The first look and one reload: a refused change does not ask for the status again.
  EXPECT_EQ(f.service.callsTo("emailStatus").size(), 2u);
}

}  // namespace
}  // namespace tolvek
