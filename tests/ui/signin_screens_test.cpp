// The sign-in, sign-up and e-mail verification screens on the fake homeserver, driven with real
// key and pointer events, in both languages; screenshots go to build/screens/.
#include <gtest/gtest.h>

#include "core/client/deep_links.h"
#include "signin_ui_util.h"

namespace tolvek {
namespace {

using uitest::SigninApp;

// Takes an account from typed credentials, a sign-up or an e-mailed link up to the shell, with the
// fake homeserver holding the accounts, sign-up records and mail counters. A test prepares that
// server state first, then types and clicks, and waits until the expected text or the name given
// by home() appears, since replies come in through the main loop. typeText() on the window goes to
// the focused field, so many steps also depend on the screen having put the focus in the right
// place. The parameterised fixtures carry the language, and the expected texts are chosen from it.
class SignIn : public ::testing::TestWithParam<AppLocale> {};

TEST_P(SignIn, WrongThenRightPasswordReachesTheSignedInPlace) {
  REQUIRE_DISPLAY();
  SigninApp f(GetParam());
  f.hs.addAccount("ana", "s3gr3d0");
  ASSERT_EQ(f.home(), "login-screen");
  const bool pt = GetParam() == AppLocale::pt;
  EXPECT_TRUE(f.shows(pt ? "Tolvek\nEntrar" : "Tolvek\nSign in")) << f.labels();
  // The next typing is sent to the window and not to an entry, so "ana" reaches the user name
  // field only if it has the focus.
  EXPECT_TRUE(uitest::waitFor([&] { return f.entry("user").has_focus(); })) << "the user name field has the focus";
  uitest::screenshot(f.window, "signin-empty-" + f.lang());

  // A slow refusal: the button says to wait, the text buttons rest.
  f.hs.script("POST", "/_matrix/client/v3/login",
              fake::Reply::delayed(1500, fake::Reply::error(403, "M_FORBIDDEN", "Usuário ou senha incorretos")));
  uitest::typeText(f.window, "ana");
  uitest::fillField(f.entry("password"), "errada");
  uitest::sendKey(f.window, GDK_KEY_Return);
  // The reply is held back for 1.5 seconds, which leaves time to see the waiting state and press
  // again before the refusal arrives.
  ASSERT_TRUE(uitest::waitFor([&] { return f.button("primary").get_label() == (pt ? "Aguarde…" : "Please wait…"); }));
  EXPECT_FALSE(f.button("primary").get_sensitive());
  EXPECT_FALSE(f.button("secondary").get_sensitive());
  uitest::screenshot(f.window, "signin-busy-" + f.lang());
  uitest::click(f.button("primary"));  // a second press while busy
  // The scripted refusal carries a Portuguese text, yet the English run expects English: the
  // screen words the error itself and does not show the server's message.
  ASSERT_TRUE(f.waitShows(pt ? "Usuário ou senha incorretos" : "Wrong username or password"));
  // Counted after the refusal has come back, so a request caused by the second press would have
  // shown up as well.
  EXPECT_EQ(f.hs.requestsTo("/_matrix/client/v3/login").size(), 1u);
  EXPECT_EQ(f.entry("user").get_text(), "ana") << "the typed user name stays";
  EXPECT_EQ(f.button("primary").get_label(), pt ? "Entrar" : "Sign in");
  EXPECT_TRUE(f.button("primary").get_sensitive());
  uitest::screenshot(f.window, "signin-error-" + f.lang());

  // Replaces the wrong password instead of adding to it. The scripted reply has been used up, so
  // this attempt is judged by the account added above.
  uitest::fillField(f.entry("password"), "s3gr3d0");
  uitest::click(f.button("primary"));
  ASSERT_TRUE(uitest::waitFor([&] { return f.home() == "shell"; })) << f.labels();
  EXPECT_EQ(f.client.myUserId(), "@ana:tolvek.test");
}

// A TEST_P body runs through an instantiation, here once in Portuguese and once in English.
INSTANTIATE_TEST_SUITE_P(Languages, SignIn, ::testing::Values(AppLocale::pt, AppLocale::en));

TEST(SignInScreen, ALanguageSwitchRewordsTheErrorAndKeepsTheFields) {
  REQUIRE_DISPLAY();
  SigninApp f(AppLocale::pt);
  f.hs.addAccount("ana", "s3gr3d0");
  uitest::typeText(f.window, "ana");
  uitest::fillField(f.entry("password"), "errada");
  uitest::click(f.button("primary"));
  ASSERT_TRUE(f.waitShows("Usuário ou senha incorretos"));
  // Switches the language while the error is on screen. The message has to change with it, so the
  // screen must keep what went wrong and not the finished sentence.
  runUntilComplete(f.client.setLocale(AppLocale::en));
  uitest::settle();
  EXPECT_TRUE(f.shows("Wrong username or password")) << f.labels();
  EXPECT_FALSE(f.shows("Usuário ou senha incorretos"));
  EXPECT_TRUE(f.shows("Sign in"));
  EXPECT_EQ(f.entry("user").get_text(), "ana");
  EXPECT_EQ(f.entry("password").get_text(), "errada");
}

TEST(SignInScreen, AnUnreachableServerSaysSoWithinTheConnectTimeOut) {
  REQUIRE_DISPLAY();
  // A port that was just free: nothing listens there.
  std::string closed;
  {
    // The server takes a port, its address is copied out, and the end of the block closes it
    // again. That gives an address on this machine that nothing answers.
    fake::FakeHomeserver gone;
    closed = gone.baseUrl();
  }
  SigninApp f(AppLocale::pt, closed);
  uitest::typeText(f.window, "ana");
  uitest::fillField(f.entry("password"), "s3gr3d0");
  const gint64 start = g_get_monotonic_time();
  uitest::click(f.button("primary"));
  // The wait allows 12 seconds, longer than the limit checked next, so an error that comes
  // slightly late is reported as too slow and not as missing.
  ASSERT_TRUE(uitest::waitFor([&] { return f.findErrorLine(); }, 12000)) << f.labels();
  // The clock counts microseconds: 10500 * 1000 is 10.5 seconds, half a second more than the
  // time-out itself. The cast keeps the product in 64 bits.
  EXPECT_LT(g_get_monotonic_time() - start, gint64(10500) * 1000) << "within the 10 s connect time-out";
  EXPECT_TRUE(f.shows("Não encontrei um servidor Tolvek em \"" + closed + "\"")) << f.labels();
  EXPECT_EQ(f.entry("user").get_text(), "ana");
  EXPECT_EQ(f.entry("password").get_text(), "s3gr3d0");
  EXPECT_EQ(f.home(), "login-screen");
}

TEST(SignInScreen, AReservedAccountLeadsToTheInvitePages) {
  REQUIRE_DISPLAY();
  SigninApp f(AppLocale::pt);
  // These are sign-up records and not accounts, so no password can be right yet. The third value
  // decides the page: "invited" leads to the check-your-mail page, "waitlist" to the one that asks
  // for an invite code.
  f.hs.signups["maria"] = fake::SignupRecord{"maria", "maria@mail.com", "invited", "tok-maria"};
  f.hs.signups["joao"] = fake::SignupRecord{"joao", "joao@mail.com", "waitlist", "tok-joao"};
  f.hs.inviteCodes.insert("ABCD-EFGH");

  // Typed with a capital letter while the record says "maria"; the name is matched all the same,
  // and the field later still shows it as typed.
  uitest::typeText(f.window, "Maria");
  uitest::fillField(f.entry("password"), "qualquer");
  uitest::click(f.button("primary"));
  ASSERT_TRUE(f.waitShows("Você está dentro!"));
  // A user name was typed here, so the page does not name the address; the second half of the test
  // types the address and sees it repeated.
  EXPECT_TRUE(f.shows("Confira seu e-mail para definir a senha."));
  EXPECT_EQ(f.button("resend").get_label(), "Reenviar e-mail") << "ready at once after a reserved sign-in";
  uitest::click(f.button("resend"));
  // One resend brings the counter to 2, as the record starts with one mail counted as sent. The
  // 60-second pause then begins.
  ASSERT_TRUE(uitest::waitFor([&] { return f.hs.signups.at("maria").mails == 2; }));
  EXPECT_TRUE(uitest::waitFor([&] { return f.button("resend").get_label() == "Reenviar em 60 s"; }));
  EXPECT_TRUE(f.waitShows("E-mail enviado.")) << "the toast";
  uitest::click(f.named("secondary"));
  ASSERT_TRUE(f.waitShows("Criar uma conta"));
  EXPECT_EQ(f.entry("user").get_text(), "Maria");

  uitest::fillField(f.entry("user"), "joao@mail.com");
  uitest::fillField(f.entry("password"), "qualquer");
  uitest::sendKey(f.window, GDK_KEY_Return);
  ASSERT_TRUE(f.waitShows("Sua conta está na fila"));
  uitest::screenshot(f.window, "signup-reserved-invite-pt");
  // Typed to the window without choosing a field, so the invite code entry must already have the
  // focus.
  uitest::typeText(f.window, "ABCD-EFGH");
  uitest::sendKey(f.window, GDK_KEY_Return);
  ASSERT_TRUE(f.waitShows("Você está dentro!"));
  EXPECT_TRUE(f.shows("Confira joao@mail.com para definir a senha.")) << "typed with an e-mail: that address";
  // Here the mail has just been sent by accepting the code, so the pause runs from the start,
  // unlike after the reserved sign-in above.
  EXPECT_EQ(f.button("resend").get_label(), "Reenviar em 60 s");
  EXPECT_FALSE(f.button("resend").get_sensitive());
  EXPECT_EQ(f.hs.signups.at("joao").status, "invited");
}

class SignUpPages : public ::testing::TestWithParam<AppLocale> {};

// Walks one new user through the whole path: details, invite page, waitlist, invite code, mailed
// link, password, shell. The server's sign-up record for "biatriz" ties the steps together.
TEST_P(SignUpPages, DetailsInviteWaitlistAndInvited) {
  REQUIRE_DISPLAY();
  SigninApp f(GetParam());
  const bool pt = GetParam() == AppLocale::pt;
  const std::string lang = f.lang();
  // The server announces sign-up as an unstable feature; this is set before the sign-up page is
  // opened.
  f.hs.unstableFeatures = JsonObject{{"zentor.signup", true}};
  f.hs.addAccount("bia", "x");
  f.hs.inviteCodes.insert("WXYZ-1234");
  uitest::click(f.named("secondary"));
  ASSERT_TRUE(f.waitShows(pt ? "Criar conta\n1 de 2" : "Create account\n1 of 2")) << f.labels();
  uitest::settle();
  uitest::screenshot(f.window, "signup-details-empty-" + lang);
  // Pressed with empty fields, so the page has to name the missing e-mail and stay where it is.
  uitest::click(f.button("primary"));
  ASSERT_TRUE(f.waitShows(pt ? "Informe o e-mail" : "Enter your e-mail"));
  uitest::fillField(f.entry("email"), "ana@mail.com");
  uitest::fillField(f.entry("user"), "bia");
  ASSERT_TRUE(f.waitShows(pt ? "Este nome de usuário já existe" : "That username is already taken")) << f.labels();
  uitest::screenshot(f.window, "signup-details-taken-" + lang);
  // Adds to the text already in the focused field: "bia" is taken, and "bia" plus "triz" gives
  // "biatriz", which is free.
  uitest::typeText(f.window, "triz");
  ASSERT_TRUE(f.waitShows(pt ? "@biatriz está livre" : "@biatriz is available"));
  EXPECT_FALSE(f.shows(pt ? "Este nome de usuário já existe" : "That username is already taken"));
  uitest::screenshot(f.window, "signup-details-" + lang);
  uitest::click(f.button("primary"));
  ASSERT_TRUE(f.waitShows(pt ? "Tem um convite?\n2 de 2" : "Got an invite?\n2 of 2")) << f.labels();
  // The record exists as soon as step two is shown, before an invite code is given or passed over.
  EXPECT_EQ(f.hs.signups.at("biatriz").email, "ana@mail.com");
  uitest::screenshot(f.window, "signup-invite-" + lang);
  // The second button on this page goes on without a code, which puts the name on the waitlist.
  uitest::click(f.named("secondary"));
  ASSERT_TRUE(f.waitShows(pt ? "Guardamos @biatriz para você. Avisamos por e-mail quando abrir."
                             : "We're holding @biatriz for you. We'll e-mail you when it opens."));
  uitest::screenshot(f.window, "signup-waitlist-" + lang);
  uitest::click(f.named("secondary"));  // "Tenho um convite"
  ASSERT_TRUE(uitest::waitFor([&] { return uitest::findByName(*f.root, "invite-code") != nullptr; }));
  uitest::fillField(f.entry("invite-code"), "WXYZ-1234");
  uitest::click(f.button("primary"));
  ASSERT_TRUE(f.waitShows(pt ? "Você está dentro!" : "You're in!"));
  EXPECT_TRUE(f.shows(pt ? "Confira ana@mail.com para definir a senha." : "Check ana@mail.com to set your password."));
  // The 60-second label may be gone before it can be read, so the test waits for 59, which also
  // proves that the countdown moves.
  ASSERT_TRUE(uitest::waitFor([&] { return f.button("resend").get_label() == (pt ? "Reenviar em 59 s" : "Resend in 59 s"); },
                              3000))
      << "counting down from 60";
  uitest::screenshot(f.window, "signup-invited-" + lang);

  // The e-mailed link: the set-password page.
  const std::string token = f.hs.signups.at("biatriz").token;
  // Hands over the link's contents directly, with the token the fake server put in the record, in
  // place of opening a mail.
  DeepLinks::signupLink().set(SignupLink{token, std::string("biatriz")});
  ASSERT_TRUE(f.waitShows("@biatriz")) << f.labels();
  // The page shows the address with its middle masked, although the earlier pages repeated it in
  // full.
  EXPECT_TRUE(f.shows("a***@mail.com"));
  // is_focus() asks whether the entry is its window's focus widget, whether or not the window is
  // the active one; has_focus() would need that too.
  ASSERT_TRUE(uitest::waitFor([&] { return f.entry("password").is_focus(); })) << "the new password has the focus";
  uitest::typeText(f.window, "s3gr3d0");
  // Differs from the first password in its last character, the letter o in place of a zero, so the
  // two fields do not match.
  uitest::fillField(f.entry("password2"), "s3gr3do");
  uitest::sendKey(f.window, GDK_KEY_Return);
  ASSERT_TRUE(f.waitShows(pt ? "As senhas não são iguais." : "The passwords don't match."));
  uitest::screenshot(f.window, "signup-password-" + lang);
  uitest::fillField(f.entry("password2"), "s3gr3d0");
  uitest::click(f.button("primary"));
  ASSERT_TRUE(uitest::waitFor([&] { return f.home() == "shell"; })) << f.labels();
  EXPECT_EQ(f.client.myUserId(), "@biatriz:tolvek.test");
}

INSTANTIATE_TEST_SUITE_P(Languages, SignUpPages, ::testing::Values(AppLocale::pt, AppLocale::en));

TEST(SignInScreen, AnUsedSignupLinkWithANameAsksForThePassword) {
  REQUIRE_DISPLAY();
  SigninApp f(AppLocale::pt);
  f.hs.addAccount("ana", "s3gr3d0");
  // The token contains &, # and /, which have a meaning of their own in a URL. Unescaped, the
  // query value would end at "used"; the check below wants the whole token to reach the server.
  DeepLinks::signupLink().set(SignupLink{"used&token#/1", std::string("ana")});
  ASSERT_TRUE(f.waitShows("Conta ativa: entre com a sua senha.")) << f.labels();
  EXPECT_EQ(f.hs.requestsTo("/_matrix/client/unstable/zentor/signup/status").at(0).queryValue("token"),
            "used&token#/1");
  // The name comes from the link, so just the password is missing and the focus goes there.
  EXPECT_EQ(f.entry("user").get_text(), "ana");
  EXPECT_TRUE(uitest::waitFor([&] { return f.entry("password").has_focus(); }));
  uitest::screenshot(f.window, "signin-account-active-pt");
  uitest::typeText(f.window, "s3gr3d0");
  uitest::sendKey(f.window, GDK_KEY_Return);
  ASSERT_TRUE(uitest::waitFor([&] { return f.home() == "shell"; }));
}

class Verification : public ::testing::TestWithParam<AppLocale> {};

// The sign-in itself succeeds; it is the unconfirmed address on the account that puts this screen
// in front of the shell. Both fields are therefore set on the server before signing in.
TEST_P(Verification, TheScreenWaitsForTheConfirmedAddress) {
  REQUIRE_DISPLAY();
  SigninApp f(GetParam());
  const bool pt = GetParam() == AppLocale::pt;
  const std::string userId = f.hs.addAccount("ana", "s3gr3d0");
  f.hs.account(userId)->email = "ana@mail.com";
  f.hs.account(userId)->emailVerified = false;
  uitest::typeText(f.window, "ana");
  uitest::fillField(f.entry("password"), "s3gr3d0");
  uitest::click(f.button("primary"));
  ASSERT_TRUE(uitest::waitFor([&] { return f.home() == "verify-email-screen"; })) << f.labels();
  EXPECT_TRUE(f.shows(pt ? "Confirme seu e-mail\nEnviamos um link para ana@mail.com. Abra-o para ativar sua conta."
                         : "Confirm your e-mail\nWe sent a link to ana@mail.com. Open it to activate your account."))
      << f.labels();
  // The pause is already running when the screen opens, as the first mail counts as just sent.
  EXPECT_EQ(f.button("resend").get_label(), pt ? "Reenviar em 60 s" : "Resend in 60 s");
  EXPECT_FALSE(f.button("resend").get_sensitive());
  uitest::screenshot(f.window, "verify-email-" + f.lang());
  uitest::click(f.button("change-email"));
  ASSERT_TRUE(uitest::waitFor([&] { return uitest::findByName(*f.root, "new-email") != nullptr; }));
  uitest::screenshot(f.window, "verify-email-change-" + f.lang());
  uitest::click(f.named("cancel"));
  // Cancelling brings the resend button back, which shows that the address form has been left with
  // nothing changed.
  ASSERT_TRUE(uitest::waitFor([&] { return uitest::findByName(*f.root, "resend") != nullptr; }));

  // Confirmed elsewhere: the poll finds it within 5 s and the shell follows.
  f.hs.account(userId)->emailVerified = true;
  // No button is pressed here. Twelve seconds leave room for two polls at 5-second intervals.
  ASSERT_TRUE(uitest::waitFor([&] { return f.home() == "shell"; }, 12000));
}

INSTANTIATE_TEST_SUITE_P(Languages, Verification, ::testing::Values(AppLocale::pt, AppLocale::en));

// Signing out from the verification screen goes through a question first; the session ends after
// the confirming button, not after the first press.
TEST(VerifyEmailScreen, SigningOutAsksFirst) {
  REQUIRE_DISPLAY();
  SigninApp f(AppLocale::pt);
  const std::string userId = f.hs.addAccount("ana", "s3gr3d0");
  f.hs.account(userId)->email = "ana@mail.com";
  f.hs.account(userId)->emailVerified = false;
  uitest::typeText(f.window, "ana");
  uitest::fillField(f.entry("password"), "s3gr3d0");
  uitest::click(f.button("primary"));
  ASSERT_TRUE(uitest::waitFor([&] { return f.home() == "verify-email-screen"; }));
  uitest::click(f.button("sign-out"));
  ASSERT_TRUE(f.waitShows("Você vai precisar entrar de novo para ver suas conversas neste aparelho."));
  uitest::screenshot(f.window, "verify-email-sign-out-pt");
  uitest::click(f.button("confirm-yes"));
  ASSERT_TRUE(uitest::waitFor([&] { return f.home() == "login-screen"; }));
  // The login screen alone would not prove it, so the client is asked too: no session may be left.
  EXPECT_FALSE(f.client.session());
}

}  // namespace
}  // namespace tolvek
