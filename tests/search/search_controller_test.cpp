// The palette's controller over a search of the test's own: the debounce, generations, paging,
// failures and the selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "core/api/api_exception.h"
#include "base/json.h"
#include "l10n/l10n_choice.h"
#include "search/search_controller.h"

namespace tolvek {
namespace {

// Turns a completion into the task the controller expects. The parameter is taken by value, so the
// coroutine frame keeps its own handle on the completion for as long as it waits.
Task<SearchPage> answerOf(Completion<SearchPage> answer) { co_return co_await answer; }

// Every search the controller asks for, answered when the test says so.
struct FakeSearch {
  struct Call {
    SearchRequest request;
    Completion<SearchPage> answer;
  };
  // Kept in the order the controller asked. A new search can reallocate the vector, so a reference
  // to an element must not be held across one; the tests index afresh.
  std::vector<Call> calls;
  SearchPaletteController::SearchFn fn() {
    // The function captures this object by address, so the object has to stay in place and outlive
    // the controller that holds the function.
    return [this](SearchRequest r) {
      Completion<SearchPage> answer;
      // The stored copy and the one given to the task share their state: completing the entry in
      // the list is what answers the controller.
      calls.push_back({std::move(r), answer});
      return answerOf(answer);
    };
  }
};

// The kind is left at its default, a message, so the hit's key is "m:" followed by the event id,
// as in "m:$a3".
SearchHit message(const std::string& eventId) {
  SearchHit h;
  h.eventId = eventId;
  h.roomId = "!r:h";
  return h;
}

// n hits "<prefix>0" … with the paging token.
SearchPage page(const std::string& prefix, int n, std::optional<std::string> next = std::nullopt) {
  SearchPage p;
  for (int i = 0; i < n; ++i) p.hits.push_back(message(prefix + std::to_string(i)));
  p.next = std::move(next);
  return p;
}

// Has the same status 0 and code M_NETWORK as the offline failure tested below; the flag is the
// one thing that tells a time-out apart.
std::exception_ptr timedOut() {
  ApiException e(0, "M_NETWORK", "no answer");
  e.timedOut = true;
  return std::make_exception_ptr(e);
}

struct SearchControllerTest : ::testing::Test {
  // The order of the members matters: the virtual clock is in place before the controller exists,
  // the search outlives the controller that calls it, and the subscription goes first of all,
  // while the counter and the controller are still there.
  ScopedVirtualClock clock;
  FakeSearch search;
  SearchPaletteController c{search.fn()};
  int notified = 0;
  Subscription sub = c.listen([this] { ++notified; });
  const SearchScope room{SearchScopeKind::room, "!r:h", "#geral"};

  // With no text typed yet, setting the scope sends nothing, so the first entry in the list of
  // calls belongs to the test.
  void SetUp() override { c.setScope(room); }
  // Searches the test left unanswered end as the network would end them, so that nothing of them
  // is left waiting when the test goes.
  void TearDown() override {
    for (const auto& call : search.calls)
      if (!call.answer.ready()) call.answer.setError(timedOut());
    // Runs what the errors above have queued while the controller still exists; the members are
    // destroyed right after this.
    drainMainContext();
  }
  // Types text and lets the debounce run out.
  void typeAndWait(const std::string& text) {
    c.setText(text, std::nullopt, std::nullopt);
    clock->advance(SearchPaletteController::kDebounceMs);
  }
};

TEST_F(SearchControllerTest, ABurstOfTypingSendsOneSearchAndOrderOrScopeSendAtOnce) {
  c.setText("r", std::nullopt, std::nullopt);
  // Each change restarts the 200 ms debounce. The two waits of 80 ms do not add up with the later
  // one: 199 ms after the last change nothing is sent, and one more sends it.
  clock->advance(80);
  c.setText("re", std::nullopt, std::nullopt);
  clock->advance(80);
  c.setText("rel", "@ana:h", std::nullopt);
  // The status turns to searching as soon as the text changes, before a request exists.
  EXPECT_EQ(c.status(), SearchStatus::searching);
  clock->advance(199);
  EXPECT_TRUE(search.calls.empty());
  clock->advance(1);
  ASSERT_EQ(search.calls.size(), 1u);
  EXPECT_EQ(search.calls[0].request.input.text, "rel");
  EXPECT_EQ(search.calls[0].request.senderId, "@ana:h");
  EXPECT_EQ(search.calls[0].request.order, SearchOrder::recent);
  EXPECT_FALSE(search.calls[0].request.from);

  // Sent within the call itself, with no clock movement, unlike a change of the text.
  c.setOrder(SearchOrder::relevant);
  ASSERT_EQ(search.calls.size(), 2u);
  EXPECT_EQ(search.calls[1].request.order, SearchOrder::relevant);
  c.setOrder(SearchOrder::relevant);  // unchanged: nothing
  const SearchScope dms{SearchScopeKind::dms, std::nullopt, "Direct messages"};
  c.setScope(dms);
  ASSERT_EQ(search.calls.size(), 3u);
  EXPECT_EQ(search.calls[2].request.scope, dms);
  // The same scope under another label is no change.
  c.setScope({SearchScopeKind::dms, std::nullopt, "Conversas diretas"});
  EXPECT_EQ(search.calls.size(), 3u);
  EXPECT_FALSE(c.debouncing());
}

TEST_F(SearchControllerTest, OperatorsAloneOrBlanksStayIdleAndClearResults) {
  typeAndWait("relatório");
  // Answering resumes the controller at once, so its state can be checked on the next line without
  // pumping the main loop.
  search.calls[0].answer.setValue(page("$a", 3));
  EXPECT_EQ(c.status(), SearchStatus::results);
  // Once the operators are taken out, none of these leaves a word to search for, and the resolved
  // sender passed along is not enough to start a search.
  for (const char* text : {"from:@ana", "  ", "has:link before:2026-01-01"}) {
    c.setText(text, "@ana:h", std::nullopt);
    // Five times the debounce, so a search that had been armed by mistake would show up in the
    // count below.
    clock->advance(1000);
    EXPECT_EQ(c.status(), SearchStatus::idle) << text;
    EXPECT_TRUE(c.hits().empty());
    EXPECT_EQ(c.current(), nullptr);
  }
  EXPECT_EQ(search.calls.size(), 1u);
}

TEST_F(SearchControllerTest, AnAnswerOfASupersededSearchIsDropped) {
  typeAndWait("a");
  // The first search is still unanswered when the second goes out. The test then answers them in
  // the opposite order, as a slow network might.
  typeAndWait("ab");
  ASSERT_EQ(search.calls.size(), 2u);
  search.calls[1].answer.setValue(page("$new", 1));
  EXPECT_EQ(c.status(), SearchStatus::results);
  const int before = notified;
  search.calls[0].answer.setValue(page("$old", 5));
  EXPECT_EQ(notified, before);
  ASSERT_EQ(c.hits().size(), 1u);
  EXPECT_EQ(c.hits()[0].key(), "m:$new0");

  // After dispose, even the current search is dropped without a word.
  typeAndWait("abc");
  c.dispose();
  const int atDispose = notified;
  search.calls.back().answer.setValue(page("$late", 2));
  EXPECT_EQ(notified, atDispose);
  // Still the single hit of the search for "ab"; the two late ones were not taken over.
  EXPECT_EQ(c.hits().size(), 1u);
}

TEST_F(SearchControllerTest, FurtherPagesLeaveOutHitsAlreadyShown) {
  typeAndWait("x");
  search.calls[0].answer.setValue(page("$a", 25, "t1"));
  c.moveSelection(3);
  c.loadMore();
  EXPECT_TRUE(c.loadingMore());
  c.loadMore();  // one at a time
  ASSERT_EQ(search.calls.size(), 2u);
  EXPECT_EQ(search.calls[1].request.from, "t1");
  EXPECT_EQ(search.calls[1].request.input.text, "x");
  // 25 more, two of which were shown already, and one new hit twice within the page.
  SearchPage second = page("$b", 22, "t2");
  // The 22 new hits become 25 entries: $a3 and $a24 are already shown, and $b0 stands in the page
  // twice.
  second.hits.insert(second.hits.begin() + 5, message("$a3"));
  second.hits.push_back(message("$a24"));
  second.hits.push_back(message("$b0"));
  search.calls[1].answer.setValue(second);
  // 25 entries less the two already shown leave 23. The comparison is with the hits shown before
  // the page, so the second $b0 within it stays, at the very end.
  EXPECT_EQ(c.hits().size(), 25u + 23u);
  EXPECT_EQ(c.hits()[25].key(), "m:$b0");
  EXPECT_EQ(c.hits().back().key(), "m:$b0");
  EXPECT_EQ(c.next(), "t2");
  EXPECT_FALSE(c.loadingMore());
  EXPECT_EQ(c.selected(), 3u);  // paging keeps the selection
  EXPECT_EQ(c.status(), SearchStatus::results);
}

TEST_F(SearchControllerTest, ARestartDuringAFurtherPageDropsThatPage) {
  typeAndWait("x");
  search.calls[0].answer.setValue(page("$a", 25, "t1"));
  c.loadMore();
  // The calls are now the first page (0), the further page still waiting (1) and the new search
  // (2).
  typeAndWait("xy");
  EXPECT_FALSE(c.loadingMore());
  ASSERT_EQ(search.calls.size(), 3u);
  // Its hits are not appended, and its token t9 does not replace the one the new search brings.
  search.calls[1].answer.setValue(page("$late", 25, "t9"));
  EXPECT_EQ(c.hits().size(), 25u);
  EXPECT_EQ(c.hits()[0].key(), "m:$a0");  // the old list shows while the new search runs
  search.calls[2].answer.setValue(page("$n", 25, "t2"));
  EXPECT_EQ(c.next(), "t2");
  EXPECT_FALSE(c.loadingMore());
  c.loadMore();
  ASSERT_EQ(search.calls.size(), 4u);
  EXPECT_EQ(search.calls[3].request.from, "t2");
}

TEST_F(SearchControllerTest, ATimeOutAndOtherFailuresAreApartAndRetrySearchesAgain) {
  struct Case {
    std::exception_ptr failure;
    SearchStatus want;
  };
  const std::vector<Case> cases = {
      {timedOut(), SearchStatus::timeout},
      {std::make_exception_ptr(ApiException(0, "M_NETWORK", "offline")), SearchStatus::error},
      {std::make_exception_ptr(ApiException(500, "M_UNKNOWN", "boom")), SearchStatus::error},
      {std::make_exception_ptr(FormatError("search: \"ts\" is not a number")), SearchStatus::error},
  };
  for (const Case& k : cases) {
    // Every case makes two calls, the search and its retry, so the texts run q0, q2, q4, q6 and
    // each is a real change.
    typeAndWait("q" + std::to_string(search.calls.size()));
    search.calls.back().answer.setError(k.failure);
    EXPECT_EQ(c.status(), k.want);
    // Exception pointers compare equal when they refer to the same exception object, so this
    // checks that the failure is handed on as it came.
    EXPECT_EQ(c.error(), k.failure);
    c.retry();
    EXPECT_EQ(c.status(), SearchStatus::searching);
    search.calls.back().answer.setValue(page("$r", 0));
    EXPECT_EQ(c.status(), SearchStatus::empty);
    EXPECT_EQ(c.error(), nullptr);
  }
}

TEST_F(SearchControllerTest, AFailedFurtherPageKeepsTheResultsAndCanBeTriedAgain) {
  typeAndWait("x");
  search.calls[0].answer.setValue(page("$a", 25, "t1"));
  c.loadMore();
  // A failed further page sets the error but leaves the status at results. The token t1 is kept,
  // and that lets the next call ask for the same page again.
  search.calls[1].answer.setError(timedOut());
  EXPECT_EQ(c.status(), SearchStatus::results);
  EXPECT_EQ(c.hits().size(), 25u);
  EXPECT_EQ(c.next(), "t1");
  EXPECT_TRUE(c.error());
  EXPECT_FALSE(c.loadingMore());
  c.loadMore();
  EXPECT_EQ(search.calls.size(), 3u);
}

TEST_F(SearchControllerTest, SelectionStaysWithinTheHits) {
  c.moveSelection(1);  // no hits: nothing
  EXPECT_EQ(c.selected(), 0u);
  typeAndWait("x");
  search.calls[0].answer.setValue(page("$a", 3));
  const int start = notified;
  c.moveSelection(-1);
  EXPECT_EQ(c.selected(), 0u);
  EXPECT_EQ(notified, start);  // no change, no word
  c.moveSelection(1);
  // From index 1 a step of 5 would reach 6; it stops at 2, the last of three hits.
  c.moveSelection(5);
  EXPECT_EQ(c.selected(), 2u);
  EXPECT_EQ(c.current()->key(), "m:$a2");
  c.select(7);
  EXPECT_EQ(c.selected(), 2u);
  c.select(0);
  EXPECT_EQ(c.current()->key(), "m:$a0");
  // Counted are 0 to 1, 1 to 2 and 2 back to 0. Selecting 7 changed nothing and stayed silent.
  EXPECT_EQ(notified, start + 3);  // three moves that changed something
  // A new answer starts at the top again.
  c.select(2);
  typeAndWait("y");
  search.calls[1].answer.setValue(page("$b", 2));
  EXPECT_EQ(c.selected(), 0u);
}

TEST(SearchFailureText, AnUnreadableAnswerInTheUsersLanguageOtherFailuresAsErrorText) {
  const AppLocale saved = L10n::choice;
  struct Case {
    AppLocale lang;
    std::exception_ptr failure;
    std::string want;
  };
  // An unreadable answer gets a fixed sentence in the chosen language in place of its technical
  // detail, a server error shows the server's own message, and a null failure falls back to the
  // general text.
  const std::vector<Case> cases = {
      {AppLocale::pt, std::make_exception_ptr(FormatError("search: \"ts\" is not a number")),
       "O servidor respondeu num formato inesperado."},
      {AppLocale::en, std::make_exception_ptr(FormatError("answer is not a JSON object")),
       "The server answered in an unexpected format."},
      {AppLocale::en, std::make_exception_ptr(ApiException(500, "M_UNKNOWN", "index offline")), "index offline"},
      {AppLocale::pt, nullptr, "Algo deu errado."},
  };
  for (const Case& k : cases) {
    L10n::choice = k.lang;
    EXPECT_EQ(searchFailureText(k.failure), k.want);
  }
  // The language is global to the process. The checks in the loop do not stop the test when they
  // fail, so this line is still reached and later tests see the old choice.
  L10n::choice = saved;
}

}  // namespace
}  // namespace tolvek
