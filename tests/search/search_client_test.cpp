// The search against the fake homeserver through the client: the request the endpoint gets, the
// answer read into hits, paging through the controller, a time-out told apart from an error, a
// malformed answer, and the conversation around a message.
#include <gtest/gtest.h>

#include <string>

#include "core/api/error_text.h"
#include "core/client/tolvek_client.h"
#include "search/message_context.h"
#include "search/search_controller.h"
#include "search/search_scopes.h"
#include "support/signed_in_fixture.h"

namespace tolvek {
namespace {

using testing::pumpUntil;
using testing::SignedInFixture;

constexpr const char* kSearchPath = "/_matrix/client/unstable/zentor/search";

struct SearchClientTest : ::testing::Test {
  // The fixture comes first because the two members below are initialised from its client and its
  // lobby, and members are destroyed in reverse order.
  SignedInFixture f;
  SearchDeps deps = searchDeps(*f.client);
  SearchScope lobby{SearchScopeKind::room, f.lobby, "Lobby"};

  // Calls the search function directly, without the controller, so neither the debounce nor paging
  // plays a part.
  SearchPage run(SearchRequest r) { return runUntilComplete(deps.search(std::move(r)), 10000); }
};

TEST_F(SearchClientTest, FindsWordsWithoutCaseAndSendsTheQueryAsTheEndpointWantsIt) {
  f.h.hs.sendText(f.lobby, f.bob, "Relatório final pronto");
  f.h.hs.sendText(f.lobby, f.alice, "nada a ver");
  f.h.hs.sendText(f.lobby, f.alice, "o relatório? amanhã");
  f.caughtUp();

  SearchRequest r{.scope = lobby, .input = parseSearchInput("RELATÓRIO antes:2100-01-01 tem:link")};
  // The typed text carries tem:link, but none of the messages holds a link. Dropping that filter
  // keeps the words and the date, and the parameter names checked below contain no entry for it.
  r.input.has.reset();
  r.senderId = std::nullopt;
  const SearchPage page = run(r);
  // Two of the three messages contain the word, written with different case; "nada a ver" does
  // not.
  ASSERT_EQ(page.hits.size(), 2u);
  EXPECT_FALSE(page.next);
  // Newest first, the word marked where it stands.
  EXPECT_EQ(page.hits[0].snippet, "o \xEE\x80\x80relatório\xEE\x80\x81? amanhã");
  EXPECT_EQ(page.hits[1].sender, f.bob);
  EXPECT_EQ(page.hits[1].roomId, f.lobby);
  EXPECT_GT(page.hits[1].ts, 0);
  const auto sent = f.h.hs.requestsTo(kSearchPath).back();
  // The exact list also shows that unset options, such as the sender or a paging token, are left
  // out of the query and not sent empty.
  EXPECT_EQ(sent.queryNames(), (std::vector<std::string>{"scope", "id", "q", "limit", "order", "before"}));
  EXPECT_EQ(sent.queryValue("scope"), "room");
  EXPECT_EQ(sent.queryValue("q"), "RELATÓRIO");
  EXPECT_EQ(sent.queryValue("limit"), "25");
  EXPECT_EQ(sent.queryValue("order"), "recent");

  // A resolved channel replaces the scope; the sender narrows the results.
  SearchRequest narrowed{.scope = {SearchScopeKind::dms, std::nullopt, ""},
                         .input = parseSearchInput("relatório"),
                         .order = SearchOrder::relevant,
                         .senderId = f.bob,
                         .channelRoomId = f.lobby};
  // The request starts from the direct messages, which have no id, yet goes out as a room search
  // with the lobby's id. Alice's matching message drops out through the sender.
  const SearchPage bobs = run(narrowed);
  ASSERT_EQ(bobs.hits.size(), 1u);
  EXPECT_EQ(bobs.hits[0].sender, f.bob);
  const auto second = f.h.hs.requestsTo(kSearchPath).back();
  EXPECT_EQ(second.queryValue("scope"), "room");
  EXPECT_EQ(second.queryValue("id"), f.lobby);
  EXPECT_EQ(second.queryValue("sender"), f.bob);
  EXPECT_EQ(second.queryValue("order"), "relevant");
}

TEST_F(SearchClientTest, TheControllerPagesThroughTheServersResults) {
  // With pages of 25, thirty matches make one full page and a second one of 5.
  for (int i = 0; i < 30; ++i) f.h.hs.sendText(f.lobby, f.bob, "ping " + std::to_string(i));
  f.caughtUp();
  SearchPaletteController c(deps.search);
  c.setScope(lobby);
  c.setText("PING", std::nullopt, std::nullopt);
  // Typing only arms the debounce. The clock has to be moved past it before a request goes out,
  // and the pump then lets the answer arrive.
  f.clock->advance(SearchPaletteController::kDebounceMs);
  pumpUntil([&] { return c.status() != SearchStatus::searching; });
  ASSERT_EQ(c.status(), SearchStatus::results);
  EXPECT_EQ(c.hits().size(), 25u);
  ASSERT_TRUE(c.next());
  c.loadMore();
  pumpUntil([&] { return !c.loadingMore(); });
  EXPECT_EQ(c.hits().size(), 30u);
  EXPECT_FALSE(c.next());
  EXPECT_EQ(f.h.hs.requestsTo(kSearchPath).size(), 2u);
  // The token handed out with the first page comes back unchanged as the start of the second.
  EXPECT_EQ(f.h.hs.requestsTo(kSearchPath).back().queryValue("from"), "o25");
}

TEST_F(SearchClientTest, ATimeOutAnErrorAndAMalformedAnswerEachShowTheirState) {
  f.quiet();
  SearchPaletteController c(deps.search);
  c.setScope(lobby);

  // A scripted reply serves one request, so a new one is set before each step, and the last retry
  // reaches the server's own search.
  f.h.hs.script("GET", kSearchPath, fake::Reply::hanging());
  c.setText("x", std::nullopt, std::nullopt);
  f.clock->advance(SearchPaletteController::kDebounceMs);
  // The request must have reached the server before the clock moves on, so that the time-out
  // measured is that of a request already under way.
  pumpUntil([&] { return f.h.hs.heldRequests() > 0; });
  f.clock->advance(Api::kRequestTimeoutMs);
  pumpUntil([&] { return c.status() != SearchStatus::searching; });
  EXPECT_EQ(c.status(), SearchStatus::timeout);

  f.h.hs.script("GET", kSearchPath, fake::Reply::error(500, "M_UNKNOWN", "índice quebrado"));
  // A retry goes out without the debounce, which is why the clock is not advanced here or below.
  c.retry();
  pumpUntil([&] { return c.status() != SearchStatus::searching; });
  EXPECT_EQ(c.status(), SearchStatus::error);
  EXPECT_NE(errorText(c.error()).find("índice quebrado"), std::string::npos);

  // The first hit is well formed and the second has text where a number belongs. The whole answer
  // is refused, so not even the first hit is shown.
  f.h.hs.script("GET", kSearchPath,
                fake::Reply::ok(parseJson(R"({"results":[{"event_id":"$1","ts":1},{"event_id":"$2","ts":"ontem"}]})")));
  c.retry();
  pumpUntil([&] { return c.status() != SearchStatus::searching; });
  EXPECT_EQ(c.status(), SearchStatus::error);
  EXPECT_TRUE(c.hits().empty());
  EXPECT_NE(errorText(c.error()).find("\"ts\""), std::string::npos) << errorText(c.error());

  c.retry();  // the server's own answer again
  pumpUntil([&] { return c.status() != SearchStatus::searching; });
  EXPECT_EQ(c.status(), SearchStatus::empty);
}

TEST_F(SearchClientTest, TheContextAroundAMessageListsItsNeighboursInOrder) {
  std::vector<std::string> ids;
  // Even numbers are Alice's and odd ones Bob's, which makes the target m15 Bob's and its
  // successor Alice's.
  for (int i = 0; i < 30; ++i) ids.push_back(f.h.hs.sendText(f.lobby, i % 2 ? f.bob : f.alice, "m" + std::to_string(i)));
  const JsonObject answer = runUntilComplete(f.client->api().roomContext(f.lobby, ids[15], 20), 10000);
  const auto lines = contextLinesFrom(answer);
  // The limit of 20 is split into ten messages on either side: m5 to m14, the target m15 at index
  // 10, then m16 to m25, 21 lines in all.
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines.front().body, "m5");
  EXPECT_EQ(lines[10].body, "m15");
  EXPECT_TRUE(lines[10].target);
  EXPECT_EQ(lines.back().body, "m25");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const ContextLine& l) { return l.target; }), 1);
  EXPECT_EQ(lines[10].sender, f.bob);
  EXPECT_EQ(lines[11].sender, f.alice);
}

}  // namespace
}  // namespace tolvek
