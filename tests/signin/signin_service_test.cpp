// The sign-in screens' calls through the real client to the fake homeserver: names, tokens and
// codes with "&", "#" and "/" arrive as typed, and the product's sign-up routes answer in turn.
#include <gtest/gtest.h>

#include "core/api/api_exception.h"
#include "signin/login_controller.h"
#include "signin/signin_service.h"
#include "support/client_harness.h"

namespace tolvek {
namespace {

using testing::ClientHarness;

// Runs ClientSigninService through a TolvekClient against the fake homeserver, one call at a time
// to completion. The first test looks at the requests the server recorded, so the error answers
// don't matter to it. The second walks one account from a held name to a signed-in session, and
// its calls depend on their order: the server's record made by the sign-up start is what the later
// refusals, mails and activation work on.
TEST(SigninService, AwkwardTextsTravelEncoded) {
  ClientHarness h;
  TolvekClient& client = h.openClient();
  ClientSigninService service(client);
  const std::string server = h.hs.baseUrl();

  // The refusal is expected, and the request is still recorded, so the checks below read what
  // arrived rather than the answer.
  EXPECT_THROW(runUntilComplete(service.checkUsername(server, "a&b#c/d")), ApiException);
  auto checks = h.hs.requestsTo("/_matrix/client/v3/register/available");
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].queryValue("username"), "a&b#c/d");
  // Sent raw, "a&b#c/d" would read as username "a" plus a second name "b", with the part from "#"
  // cut off as a fragment.
  EXPECT_EQ(checks[0].queryNames(), std::vector<std::string>{"username"}) << "the & did not split the query";

  EXPECT_THROW(runUntilComplete(service.signupStatus(server, "t&k=1#/x")), ApiException);
  auto status = h.hs.requestsTo("/_matrix/client/unstable/zentor/signup/status");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].queryValue("token"), "t&k=1#/x");

  EXPECT_THROW(runUntilComplete(service.signupInvite(server, "ana/x&y#z", "AB&C-D#/E")), ApiException);
  auto invite = h.hs.requestsTo("/_matrix/client/unstable/zentor/signup/invite");
  ASSERT_EQ(invite.size(), 1u);
  EXPECT_EQ(optString(invite[0].json(), "username"), "ana/x&y#z");
  EXPECT_EQ(optString(invite[0].json(), "code"), "AB&C-D#/E");
}

TEST(SigninService, TwoStepSignUpToASession) {
  ClientHarness h;
  TolvekClient& client = h.openClient();
  ClientSigninService service(client);
  const std::string server = h.hs.baseUrl();
  // Registered up front so that the signupInvite call further down succeeds with this same code; a
  // refusal there would throw and end the test.
  h.hs.inviteCodes.insert("ABCD-EFGH");

  runUntilComplete(service.checkUsername(server, "ana"));
  SignupStart started = runUntilComplete(service.signupStart(server, "ana@mail.com", "ana"));
  EXPECT_EQ(started.status, "waitlist");
  try {
    runUntilComplete(service.checkUsername(server, "ana"));
    // Without this line a call that wrongly succeeds would skip the catch block and the test would
    // pass unnoticed.
    ADD_FAILURE() << "a held name is taken";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.errcode, "M_USER_IN_USE");
  }
  try {
    runUntilComplete(service.login(server, "ana", "x"));
    ADD_FAILURE() << "a reserved account does not sign in";
  } catch (const ApiException& e) {
    EXPECT_TRUE(e.isAccountReserved());
    EXPECT_EQ(e.reservedStatus(), "waitlist");
  }
  runUntilComplete(service.signupInvite(server, "ana", "ABCD-EFGH"));
  runUntilComplete(service.signupResend(server, "ana@mail.com"));
  // Three mailing calls have run for ana by now: start, invite and resend.
  EXPECT_EQ(h.hs.signups.at("ana").mails, 3);
  const std::string token = h.hs.signups.at("ana").token;
  SignupStatus st = runUntilComplete(service.signupStatus(server, token));
  EXPECT_EQ(st.username, "ana");
  EXPECT_EQ(st.emailMasked, "a***@mail.com");
  // Activation alone leaves the client with a session; no login call follows it.
  runUntilComplete(service.activateSignup(server, token, "s3gr3d0"));
  ASSERT_TRUE(client.session());
  EXPECT_EQ(client.session()->userId, "@ana:tolvek.test");
}

}  // namespace
}  // namespace tolvek
