/*
 * These tests check what a click on a link in a message leads to. planMessageLink sorts a URI into
 * a route and says whether a question comes first; openMessageLink then acts on that through
 * hooks. The first test reads the plan alone from a table, while the others run whole clicks
 * through a Desk, whose hooks write to lists instead of touching the system. The lists grow over
 * the life of a Desk, so a test that needs a clean count starts a new one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/task.h"
#include "core/client/message_links.h"
#include "l10n/app_localizations.h"

using namespace tolvek;

namespace {
// A refused link has confirmFirst false as well, because there is nothing to ask about a link that
// won't be opened.
struct LinkCase {
  const char* uri;
  MessageLinkRoute route;
  bool confirmFirst;
};

// Records what a click did, answering the question with `answer`.
struct Desk {
  bool answer = false;
  bool launchWorks = true;
  std::vector<std::string> asked, toasts, launched, deep;

  // The lambdas hold a pointer to this Desk, so it must outlive the task that uses them. click()
  // keeps to that by running the task to its end before it returns.
  MessageLinkHooks hooks() {
    MessageLinkHooks h;
    h.confirm = [this](std::string title, std::string message, std::string detail, std::string button) -> Task<bool> {
      // The four texts are joined with "|" so that one comparison covers their content and their
      // order.
      asked.push_back(title + "|" + message + "|" + detail + "|" + button);
      co_return answer;
    };
    h.toast = [this](const std::string& t) { toasts.push_back(t); };
    h.launch = [this](const std::string& uri) {
      // Recorded before the result is given back, so a launch that fails is still listed.
      launched.push_back(uri);
      return launchWorks;
    };
    h.deepLink = [this](const std::string& uri) { deep.push_back(uri); };
    return h;
  }
  // The expected texts are Portuguese unless the click passes another language.
  void click(const std::string& uri, const char* lang = "pt") {
    runUntilComplete(openMessageLink(lookupAppLocalizations(lang), uri, hooks()));
  }
};
}  // namespace

TEST(MessageLinks, WhatAClickDoes) {
  // The scheme matches in either case, as the TOLVEK row shows. On the app's own hosts the
  // invite-like paths go to the deep link hook and other pages open without a question. A host
  // that merely begins with tolvek.app, as in the evil.example row, counts as foreign and asks.
  const LinkCase cases[] = {
      {"tolvek://room/!a:h", MessageLinkRoute::deepLink, false},
      {"TOLVEK://anything/at/all", MessageLinkRoute::deepLink, false},
      {"https://tolvek.app/i/AbCd-123", MessageLinkRoute::deepLink, false},
      {"https://www.tolvek.app/c/some_group", MessageLinkRoute::deepLink, false},
      {"https://help.tolvek.app/docs/start", MessageLinkRoute::open, false},
      // A login token in a message never signs in: the browser gets it.
      {"https://tolvek.app/verify?login_token=tok", MessageLinkRoute::open, false},
      {"https://example.org/a?b=c", MessageLinkRoute::open, true},
      {"http://tolvek.app.evil.example/x", MessageLinkRoute::open, true},
      {"mailto:ana@example.org", MessageLinkRoute::open, true},
      {"file:///etc/passwd", MessageLinkRoute::refuse, false},
      {"javascript:alert(1)", MessageLinkRoute::refuse, false},
      {"ftp://example.org/x", MessageLinkRoute::refuse, false},
      {"not a link", MessageLinkRoute::refuse, false},
  };
  for (const auto& c : cases) {
    auto plan = planMessageLink(c.uri);
    EXPECT_EQ(plan.route, c.route) << c.uri;
    EXPECT_EQ(plan.confirmFirst, c.confirmFirst) << c.uri;
  }
  // The host has to match at a dot: a.b.tolvek.app belongs, nottolvek.app just ends in the same
  // letters. The scheme counts too, so ftp on the right host is still no.
  EXPECT_TRUE(isTolvekLink("https://a.b.tolvek.app/x"));
  EXPECT_FALSE(isTolvekLink("https://nottolvek.app/x"));
  EXPECT_FALSE(isTolvekLink("ftp://tolvek.app/x"));
}

TEST(MessageLinks, ForeignLinksAskWithTheHostAndTheFullLink) {
  // The answer stays false here, so the question is asked but nothing may launch. The question
  // shows the host in lower case, while the detail keeps the link as it was written.
  Desk declined;
  declined.click("https://Example.org/a?b=c");
  ASSERT_EQ(declined.asked.size(), 1u);
  EXPECT_EQ(declined.asked[0],
            "Abrir link|Você está saindo do Tolvek para example.org. Abrir?|https://Example.org/a?b=c|Abrir");
  EXPECT_TRUE(declined.launched.empty());

  Desk confirmed;
  confirmed.answer = true;
  confirmed.click("https://example.org/a", "en");
  EXPECT_EQ(confirmed.asked.at(0), "Open link|You are leaving Tolvek for example.org. Open it?|https://example.org/a|Open");
  EXPECT_EQ(confirmed.launched, std::vector<std::string>{"https://example.org/a"});

  Desk mail;
  mail.answer = true;
  mail.click("mailto:ana@example.org");
  EXPECT_EQ(mail.asked.at(0), "Abrir link|Você está saindo do Tolvek para . Abrir?|mailto:ana@example.org|Abrir");
  EXPECT_EQ(mail.launched.size(), 1u);
}

TEST(MessageLinks, OwnLinksNeedNoQuestion) {
  // The answer is left false, so a link that did ask would also be absent from the launched list.
  Desk desk;
  desk.click("tolvek://room/!a:h");
  desk.click("https://tolvek.app/i/AbCd-123");
  desk.click("https://help.tolvek.app/docs");
  desk.click("https://tolvek.app/verify?login_token=tok");
  EXPECT_TRUE(desk.asked.empty());
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(desk.deep, (std::vector<std::string>{"tolvek://room/!a:h", "https://tolvek.app/i/AbCd-123"}));
  EXPECT_EQ(desk.launched,
            (std::vector<std::string>{"https://help.tolvek.app/docs", "https://tolvek.app/verify?login_token=tok"}));
}

TEST(MessageLinks, OtherSchemesAreRefusedWithAToast) {
  Desk desk;
  // With the answer set to yes, an empty launched list can't be the result of a declined question.
  desk.answer = true;
  desk.click("file:///etc/passwd");
  desk.click("javascript:alert(1)", "en");
  EXPECT_TRUE(desk.asked.empty());
  EXPECT_TRUE(desk.launched.empty());
  EXPECT_TRUE(desk.deep.empty());
  // The toast names the scheme with its colon, not the whole link, in the language of its click.
  EXPECT_EQ(desk.toasts, (std::vector<std::string>{"Este tipo de link não é aberto: file:",
                                                   "This kind of link isn't opened: javascript:"}));

  // A launch that fails stays quiet for the user.
  Desk broken;
  broken.launchWorks = false;
  broken.click("https://help.tolvek.app/x");
  EXPECT_TRUE(broken.toasts.empty());
}
