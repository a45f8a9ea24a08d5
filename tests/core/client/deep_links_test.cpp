/*
 * Checks how link strings become login tokens, sign-up links, room links and community handles,
 * and what the app does when a link arrives. The parsing tests are tables of a URI and its
 * expected result, with nullopt for a refused link, and the link builders are checked by exact
 * text and by parsing their output back. The later tests push links in through _receive or the
 * platform stream and watch the shared stream, the recorded sign-up value and the login binding.
 * That state is static and outlives a single test, so the sign-up value and the confirmation
 * callback are cleared after use.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/api/api_exception.h"
#include "base/clock.h"
#include "base/task.h"
#include "core/client/deep_links.h"
#include "l10n/l10n_choice.h"

using namespace tolvek;

namespace {

struct TokenCase {
  const char* uri;
  // A blank login_token must give nullopt here, not an empty string.
  std::optional<std::string> token;
};

TEST(DeepLinks, LoginTokenFromAcceptsOnlyItsForms) {
  // Values are decoded first and trimmed after, so "%20%20abc%20" gives "abc" and "%20" counts as
  // missing. A plus decodes to a space, and the first of two login_token values wins.
  const TokenCase cases[] = {
      {"tolvek://verify?login_token=abc", "abc"},
      {"TOLVEK://VERIFY?login_token=abc", "abc"},
      {"tolvek:verify?login_token=abc", "abc"},
      {"tolvek:///verify?login_token=abc", "abc"},
      {"tolvek://verify?login_token=%20%20abc%20", "abc"},
      {"tolvek://verify?login_token=a+b", "a b"},
      {"tolvek://verify?x=1&login_token=first&login_token=second", "first"},
      {"https://tolvek.app/verify?login_token=tok", "tok"},
      {"https://auth.TOLVEK.app/verify?login_token=tok", "tok"},
      // Empty, blank or missing values.
      {"tolvek://verify?login_token=", std::nullopt},
      {"tolvek://verify?login_token=%20", std::nullopt},
      {"tolvek://verify", std::nullopt},
      // Other paths and schemes.
      {"https://tolvek.app/verify/?login_token=tok", std::nullopt},
      {"http://tolvek.app/verify?login_token=tok", std::nullopt},
      {"tolvek://room/verify?login_token=tok", "tok"},  // any host with the path
      {"tolvek://room/verify/x?login_token=tok", std::nullopt},
      // Web links only on the service's own hosts.
      {"https://evil.example/verify?login_token=tok", std::nullopt},
      {"https://eviltolvek.app/verify?login_token=tok", std::nullopt},
      {"https://tolvek.app.evil.example/verify?login_token=tok", std::nullopt},
      {"https://tolvek.app@evil.example/verify?login_token=tok", std::nullopt},
      {"not a link", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DeepLinks::loginTokenFrom(c.uri), c.token) << c.uri;
}

TEST(DeepLinks, SignupLinkFromReadsTokenAndUser) {
  struct Case {
    const char* uri;
    // Two levels of optional: a missing token refuses the whole link, while a blank user only
    // leaves the user empty.
    std::optional<SignupLink> link;
  } cases[] = {
      {"tolvek://signup?token=T1&u=%40Maria", SignupLink{"T1", "maria"}},
      {"tolvek:signup?token=%20T1%20&u=%20", SignupLink{"T1", std::nullopt}},
      {"tolvek:///signup?token=T1", SignupLink{"T1", std::nullopt}},
      {"https://tolvek.app/ativar?token=T2&u=Jo%C3%83O", SignupLink{"T2", "joão"}},
      {"https://www.tolvek.app/ativar/?token=T2&u=@", SignupLink{"T2", std::nullopt}},
      {"https://tolvek.app/ativar?u=ana", std::nullopt},
      {"tolvek://signup?token=", std::nullopt},
      {"https://tolvek.app/ativar/x?token=T", std::nullopt},
      {"https://other.example/ativar?token=T", std::nullopt},
      {"https://tolvek.app/signup?token=T", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DeepLinks::signupLinkFrom(c.uri), c.link) << c.uri;
}

TEST(DeepLinks, RoomLinkFromAndBuilder) {
  // Empty path segments are skipped. A second segment counts as the event only when it starts with
  // "$"; otherwise it is dropped and the room is still returned.
  struct Case {
    const char* uri;
    std::optional<RoomLink> link;
  } cases[] = {
      {"tolvek://room/!abc:srv", RoomLink{"!abc:srv", std::nullopt}},
      {"tolvek://room/!abc:srv/$ev1", RoomLink{"!abc:srv", "$ev1"}},
      {"tolvek://room/!abc:srv/ev1", RoomLink{"!abc:srv", std::nullopt}},
      {"tolvek://room/!abc:srv/$ev1/extra", RoomLink{"!abc:srv", "$ev1"}},
      {"tolvek://room//!abc:srv//$ev1", RoomLink{"!abc:srv", "$ev1"}},
      {"tolvek://ROOM/%21abc%3Asrv", RoomLink{"!abc:srv", std::nullopt}},
      // An escaped slash stays inside the id (it is encoded again in every request).
      {"tolvek://room/!a%2Fb:srv", RoomLink{"!a/b:srv", std::nullopt}},
      {"tolvek://room/abc:srv", std::nullopt},
      {"tolvek://room/", std::nullopt},
      {"tolvek://room/!", std::nullopt},
      {"tolvek://room/!a%0Ab:srv", std::nullopt},
      {"tolvek://room/!a%20b:srv", std::nullopt},
      {"tolvek://room/!a%00b", std::nullopt},
      {"tolvek://c/!abc:srv", std::nullopt},
      {"https://tolvek.app/room/!abc:srv", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(roomLinkFrom(c.uri), c.link) << c.uri;
  // The length limit counts the leading "!": 1 + 255 = 256 characters are refused, 1 + 254 = 255
  // are accepted.
  EXPECT_FALSE(roomLinkFrom("tolvek://room/!" + std::string(255, 'a')));
  EXPECT_TRUE(roomLinkFrom("tolvek://room/!" + std::string(254, 'a')));

  EXPECT_EQ(roomLink("!abc:srv"), "tolvek://room/!abc:srv");
  EXPECT_EQ(roomLink("!abc:srv", "$e"), "tolvek://room/!abc:srv/$e");
  EXPECT_EQ(roomLinkFrom(roomLink("!abc:srv", "$e")), (RoomLink{"!abc:srv", "$e"}));
}

TEST(DeepLinks, CommunityHandleFromAndBuilder) {
  struct Case {
    const char* uri;
    // The handle keeps its case. Rows sit on both sides of each length bound: 2 characters refused
    // and 3 accepted, 24 accepted and 25 refused.
    std::optional<std::string> handle;
  } cases[] = {
      {"tolvek://c/Gamers_BR", "Gamers_BR"},
      {"tolvek://c/abc", "abc"},
      {"tolvek://c/ab", std::nullopt},
      {"tolvek://c/abcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrstuvwx"},
      {"tolvek://c/abcdefghijklmnopqrstuvwxy", std::nullopt},
      {"tolvek://c/abc/def", std::nullopt},
      {"tolvek://c/ab-c", std::nullopt},
      {"tolvek://c/ab%2Fc", std::nullopt},
      {"https://tolvek.app/c/gamers", "gamers"},
      {"http://WWW.tolvek.app/c/gamers", "gamers"},
      {"https://tolvek.app/c/gamers/", "gamers"},
      {"https://blog.tolvek.app/c/gamers", std::nullopt},
      {"https://evil.example/c/gamers", std::nullopt},
      {"https://tolvek.app/x/gamers", std::nullopt},
      {"https://tolvek.app/c/gamers/posts", std::nullopt},
      {"ftp://tolvek.app/c/gamers", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(communityHandleFrom(c.uri), c.handle) << c.uri;
  EXPECT_EQ(communityDeepLink("gamers"), "tolvek://c/gamers");
  EXPECT_EQ(communityHandleFrom(communityDeepLink("gamers")), "gamers");
}

TEST(DeepLinks, IsTolvekHostMatchesWholeLabels) {
  for (const char* host : {"tolvek.app", "TOLVEK.APP", "www.tolvek.app", "a.b.tolvek.app", "x-1.tolvek.app"})
    EXPECT_TRUE(isTolvekHost(host)) << host;
  // A suffix match alone is not enough: the part before it must end at a dot and be made of valid,
  // non-empty labels. "%2E" is not decoded into a dot.
  for (const char* host : {"", "eviltolvek.app", "tolvek.app.evil.com", "tolvek.ap", "app", "..tolvek.app",
                           "evil..tolvek.app", "tolvek.app.", "ev il.tolvek.app", "evil.com/tolvek.app",
                           "evil%2Etolvek.app"})
    EXPECT_FALSE(isTolvekHost(host)) << host;
}

// The static state lives for the process; each test listens from its own subscription.
TEST(DeepLinks, ReceiveRecordsSignupLinkAndEmitsEveryLink) {
  std::vector<std::string> seen;
  Subscription sub = DeepLinks::stream().listen([&](const std::string& u) { seen.push_back(u); });
  int signupNotices = 0;
  Subscription sub2 = DeepLinks::signupLink().listen([&] { ++signupNotices; });
  DeepLinks::signupLink().set(std::nullopt);
  // Clearing a value left by an earlier test may itself notify, so the count restarts after the
  // reset.
  signupNotices = 0;

  DeepLinks::_receive("tolvek://signup?u=ana");  // no token: emitted, not recorded
  EXPECT_EQ(DeepLinks::signupLink().value(), std::nullopt);
  DeepLinks::_receive("tolvek://signup?token=T&u=@Ana");
  DeepLinks::_receive("tolvek://room/!r:srv");
  // The room link that came last leaves the recorded sign-up link in place.
  EXPECT_EQ(DeepLinks::signupLink().value(), (SignupLink{"T", "ana"}));
  EXPECT_EQ(signupNotices, 1);
  // The stream carries the raw text: "@Ana" stays as received although the recorded user is "ana".
  EXPECT_EQ(seen, (std::vector<std::string>{"tolvek://signup?u=ana", "tolvek://signup?token=T&u=@Ana",
                                            "tolvek://room/!r:srv"}));
  DeepLinks::signupLink().set(std::nullopt);
}

TEST(DeepLinks, StartSubscribesToThePlatformStreamOnce) {
  std::vector<std::string> seen;
  Subscription sub = DeepLinks::stream().listen([&](const std::string& u) { seen.push_back(u); });
  DeepLinks::start();
  DeepLinks::start();
  EXPECT_TRUE(DeepLinks::started());
  // A second subscription would deliver this one link twice, and the single-entry comparison below
  // would fail.
  DeepLinks::platformLinks().emit("tolvek://c/gamers");
  EXPECT_EQ(seen, std::vector<std::string>{"tolvek://c/gamers"});
}

// A session owner for the login-link binding.
struct FakeSessionOwner {
  // Empty means no session. A successful login fills it, which is how the later cases find a
  // session active.
  std::optional<std::string> account;
  std::vector<std::string> logins;
  std::vector<std::string> notices;
  bool fail = false;
  LoginLinkTarget target() {
    return LoginLinkTarget{
        [this] { return account; },
        [this](std::string token) -> Task<void> {
          // Recorded before the failure check, so a refused attempt still shows up in logins.
          logins.push_back(token);
          if (fail) throw ApiException(403, "M_FORBIDDEN", "Invalid login token");
          account = "@new:srv";
          co_return;
        },
        [this](const std::string& text) { notices.push_back(text); },
    };
  }
};

TEST(DeepLinks, LoginLinksSignInOnlyWithoutSessionOrAfterConfirmation) {
  // The binding lives for the process, so one test drives every case in order.
  auto savedLocale = L10n::choice;
  L10n::choice = AppLocale::en;
  FakeSessionOwner owner;
  DeepLinks::bindLogin(owner.target());

  // No session: the token signs in.
  DeepLinks::_receive("tolvek://verify?login_token=one");
  // The login callback is a coroutine, so pending main-loop work is run before its effects are
  // checked.
  drainMainContext();
  EXPECT_EQ(owner.logins, std::vector<std::string>{"one"});

  // A session is active and no screen answers: the link is ignored.
  DeepLinks::confirmAccountSwitch = nullptr;
  DeepLinks::_receive("tolvek://verify?login_token=two");
  drainMainContext();
  EXPECT_EQ(owner.logins.size(), 1u);

  // The screen is asked with the current account's name; "no" keeps the session.
  std::vector<std::string> asked;
  bool answer = false;
  // The answer is captured by reference, so changing the variable later changes the reply without
  // setting the callback again.
  DeepLinks::confirmAccountSwitch = [&](std::string account) -> Task<bool> {
    asked.push_back(account);
    co_return answer;
  };
  DeepLinks::_receive("tolvek://verify?login_token=three");
  drainMainContext();
  // This account name was set by the login with token "one".
  EXPECT_EQ(asked, std::vector<std::string>{"@new:srv"});
  EXPECT_EQ(owner.logins.size(), 1u);

  // "yes" switches.
  answer = true;
  DeepLinks::_receive("tolvek://verify?login_token=four");
  drainMainContext();
  EXPECT_EQ(owner.logins, (std::vector<std::string>{"one", "four"}));

  // A failed sign-in becomes a notice with the error's user text.
  owner.account.reset();
  owner.fail = true;
  DeepLinks::_receive("https://tolvek.app/verify?login_token=five");
  drainMainContext();
  // Stops the test here if there is no notice, since the next line reads the first element.
  ASSERT_EQ(owner.notices.size(), 1u);
  EXPECT_FALSE(owner.notices[0].empty());
  EXPECT_EQ(owner.logins.back(), "five");

  // Links of other forms and foreign hosts never sign in.
  owner.fail = false;
  // The failed login left the account empty, so no confirmation stands in the way: only the form
  // of these links keeps them from signing in.
  DeepLinks::_receive("https://evil.example/verify?login_token=six");
  DeepLinks::_receive("tolvek://room/!r:srv?login_token=seven");
  drainMainContext();
  EXPECT_EQ(owner.logins.back(), "five");
  // The callback refers to this test's local variables, so it must be gone before they are.
  DeepLinks::confirmAccountSwitch = nullptr;
  L10n::choice = savedLocale;
}

}  // namespace
