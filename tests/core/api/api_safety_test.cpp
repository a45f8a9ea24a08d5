// What outside input can and cannot do to a request: path segments, query values, redirects,
// discovery of a homeserver and the base URLs a server hands us.
#include "support/api_test_util.h"
#include "base/text.h"

namespace tolvek {
namespace {

// Checks that ids, query values, redirects and server answers cannot steer a request to another
// path, parameter or host. The first tests send hostile-looking values and compare the raw path
// with the parts the fake server decoded from it. The redirect tests use a second server to see
// which headers cross to another origin. The discovery tests first check the pure rules for
// candidates and base URLs, then run discovery, login and probing against a live server that
// depends on those rules.
class ApiSafety : public ApiFixture {};

TEST_F(ApiSafety, IdsStayOnePathSegmentWhateverTheyHold) {
  struct Case {
    std::string roomId;
    std::string encoded;
  };
  // Only characters that would end or split the segment, and bytes outside ASCII, are encoded. A
  // percent sign is encoded too, so the literal text %2F in an id travels as %252F and decodes
  // back to the same id.
  const Case cases[] = {
      {"!abc:tolvek.test", "!abc:tolvek.test"},  // valid ids keep their characters
      {"!a/b:x", "!a%2Fb:x"},
      {"!a?b=c:x", "!a%3Fb=c:x"},
      {"!a#frag:x", "!a%23frag:x"},
      {"!a%2F:x", "!a%252F:x"},
      {"!ünï:x", "!%C3%BCn%C3%AF:x"},
  };
  for (const auto& c : cases) {
    auto e = apiFailure(api->send(c.roomId, "m.room.message", "txn/1", JsonObject{{"body", "x"}}));
    ASSERT_TRUE(e) << c.roomId;
    // The send route answered, for a room it does not know by that exact id.
    EXPECT_EQ(e->message, "Sala não encontrada") << c.roomId;
    const auto& req = hs.last();
    // rawPath is the path before decoding, which shows the encoding itself; params below hold the
    // decoded segments.
    EXPECT_EQ(req.rawPath, "/_matrix/client/v3/rooms/" + c.encoded + "/send/m.room.message/txn%2F1");
    // Exactly three parts, room, type and transaction id. An unencoded slash would have changed
    // the count or missed the route.
    ASSERT_EQ(req.params.size(), 3u);
    EXPECT_EQ(req.params[0], c.roomId);
    EXPECT_EQ(req.params[2], "txn/1");
    EXPECT_TRUE(req.query.empty());
  }
}

TEST(ApiPaths, DotSegmentsCannotClimbOutOfTheirPlace) {
  // (The test server refuses such paths itself, so the built path is checked directly.)
  EXPECT_EQ(Api::roomStatePath(".."), "/_matrix/client/v3/rooms/%2E%2E/state");
  EXPECT_EQ(Api::roomStatePath("."), "/_matrix/client/v3/rooms/%2E/state");
  // The encoded slashes already keep this in one segment, so its dots stay as they are. Dots are
  // encoded only when they make up the whole id, as in the two cases above.
  EXPECT_EQ(Api::roomStatePath("../../account/whoami"), "/_matrix/client/v3/rooms/..%2F..%2Faccount%2Fwhoami/state");
  EXPECT_EQ(Api::roomStatePath("!r:x"), "/_matrix/client/v3/rooms/!r:x/state");
}

TEST_F(ApiSafety, UserIdsAndTypesInOtherPathsAreEncodedToo) {
  run(api->setAccountData(alice, "zentor.odd/type?x", JsonObject{{"k", 1}}));
  EXPECT_EQ(hs.last().rawPath, "/_matrix/client/v3/user/@alice:tolvek.test/account_data/zentor.odd%2Ftype%3Fx");
  // The server files the data under the decoded type, so the encoding is invisible to whoever
  // reads it back.
  EXPECT_EQ(hs.account(alice)->accountData.count("zentor.odd/type?x"), 1u);

  std::string room = hs.createRoom(alice, "R");
  run(api->sendState(room, "m.room.topic", "", JsonObject{{"topic", "t"}}));
  // An empty state key still leaves its slash at the end of the path.
  EXPECT_TRUE(endsWith(hs.last().rawPath, "/state/m.room.topic/"));
  run(api->sendState(room, "zentor.voice", "a/b", JsonObject{}));
  EXPECT_TRUE(endsWith(hs.last().rawPath, "/state/zentor.voice/a%2Fb"));
  ASSERT_TRUE(hs.room(room)->stateEvent("zentor.voice", "a/b"));
}

TEST_F(ApiSafety, JoinByAliasReachesTheRoom) {
  std::string bob = hs.addAccount("bob", "pw");
  std::string room = hs.createRoom(bob, "Public", true, std::string("lobby"));
  run(api->join("#lobby:tolvek.test"));
  // A bare # would start a fragment, which is not sent to the server, so the alias would be lost
  // without %23.
  EXPECT_EQ(hs.last().rawPath, "/_matrix/client/v3/join/%23lobby:tolvek.test");
  EXPECT_EQ(hs.room(room)->membership[alice], "join");
}

TEST_F(ApiSafety, QueryValuesCannotAddParameters) {
  hs.script("GET", "/_matrix/client/unstable/zentor/search", Reply::ok(JsonObject{}));
  Api::SearchQuery q;
  q.scope = "room&scope=dms";
  q.q = "a&limit=1000#x";
  run(api->search(q));
  const auto& req = hs.last();
  // Each name appears once. The limit of 25 is the default of the query object; the limit=1000
  // inside the search text remains text.
  EXPECT_EQ(req.queryNames(), (std::vector<std::string>{"scope", "q", "limit", "order"}));
  EXPECT_EQ(req.queryValue("scope"), "room&scope=dms");
  EXPECT_EQ(req.queryValue("q"), "a&limit=1000#x");
  EXPECT_EQ(req.queryValue("limit"), "25");
}

TEST_F(ApiSafety, SameOriginRedirectKeepsTheToken_OtherOriginNeverSeesIt) {
  FakeHomeserver other;
  // Both servers answer /landing, and the "where" value tells which of them the client ended up
  // at.
  other.script("GET", "/landing", Reply::ok(JsonObject{{"where", "other"}}));
  hs.script("GET", "/landing", Reply::ok(JsonObject{{"where", "home"}}));

  // The target has no host, so it is resolved against the server that sent it and the origin stays
  // the same.
  hs.script("GET", "/moved", Reply::redirect(302, "/landing"));
  EXPECT_EQ(toJson(run(api->get("/moved"))), R"({"where":"home"})");
  EXPECT_EQ(hs.last().path, "/landing");
  EXPECT_EQ(hs.last().header("authorization"), "Bearer " + token);

  // Another port is another origin, even on the same host.
  hs.script("GET", "/away", Reply::redirect(307, other.baseUrl() + "/landing"));
  EXPECT_EQ(toJson(run(api->get("/away"))), R"({"where":"other"})");
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_FALSE(other.last().header("authorization"));

  // A redirect back home after leaving still carries no token to the stranger in between, and
  // media downloads follow the same rule.
  std::string mxc = hs.putMedia("secret-free");
  other.script("GET", "/file", Reply::text(200, "bytes", "application/octet-stream"));
  hs.script("GET", "/_matrix/client/v1/media/download/tolvek.test/moved", Reply::redirect(301, other.baseUrl() + "/file"));
  EXPECT_EQ(run(api->download(*api->mediaUri("mxc://tolvek.test/moved"))), "bytes");
  EXPECT_FALSE(other.last().header("authorization"));
}

TEST_F(ApiSafety, RedirectsAreFollowedAtMostFiveTimes) {
  // The reply repeats without end, so only the client's own limit can stop the loop. The sixth
  // answer is still a redirect, and that one is reported as a network error.
  hs.script("GET", "/loop", Reply::redirect(302, "/loop").always());
  auto e = apiFailure(api->get("/loop"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->errcode, "M_NETWORK");
  EXPECT_EQ(hs.requestsTo("/loop").size(), 6u);  // the request and five redirects
}

TEST(Discovery, CandidatesTryPlainHttpOnlyForThisMachineOrWhenWritten) {
  struct Case {
    std::string input;
    std::vector<std::string> expected;
  };
  // For this machine plain http is tried first and https second. The host is compared as a whole,
  // so localhost.evil.org gets https only, while any 127.x.x.x address counts as local. A scheme
  // that was typed is the only one tried and keeps its spelling.
  const std::vector<Case> cases = {
      {"example.org", {"https://example.org"}},
      {"  example.org/  ", {"https://example.org"}},
      {"example.org:8008", {"https://example.org:8008"}},  // a port alone never means plain http
      {"example.org:80", {"https://example.org:80"}},
      {"matrix.example.org:8080/", {"https://matrix.example.org:8080"}},
      {"localhost:8008", {"http://localhost:8008", "https://localhost:8008"}},
      {"localhost", {"http://localhost", "https://localhost"}},
      {"127.0.0.1:6167", {"http://127.0.0.1:6167", "https://127.0.0.1:6167"}},
      {"127.8.9.10", {"http://127.8.9.10", "https://127.8.9.10"}},
      {"[::1]:8008", {"http://[::1]:8008", "https://[::1]:8008"}},
      {"localhost.evil.org", {"https://localhost.evil.org"}},
      {"127.0.0.1.evil.org", {"https://127.0.0.1.evil.org"}},
      {"http://example.org:8008", {"http://example.org:8008"}},  // written by the user
      {"https://example.org///", {"https://example.org"}},
      {"HTTPS://Example.org", {"HTTPS://Example.org"}},
      {"", {"https://"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Api::discoveryCandidates(c.input), c.expected) << c.input;
}

// Stricter than the candidates above: an address handed out by a server may use plain http for
// this machine only, and a scheme without a host is refused.
TEST(Discovery, BaseUrlsFromServersOnlyOverHttpsOrOnThisMachine) {
  EXPECT_TRUE(Api::acceptableBaseUrl("https://matrix.example.org"));
  EXPECT_TRUE(Api::acceptableBaseUrl("https://matrix.example.org:8448/prefix"));
  EXPECT_TRUE(Api::acceptableBaseUrl("http://127.0.0.1:8008"));
  EXPECT_TRUE(Api::acceptableBaseUrl("http://localhost"));
  EXPECT_TRUE(Api::acceptableBaseUrl("http://[::1]:8008"));
  EXPECT_FALSE(Api::acceptableBaseUrl("http://matrix.example.org"));
  EXPECT_FALSE(Api::acceptableBaseUrl("http://localhost.example.org"));
  EXPECT_FALSE(Api::acceptableBaseUrl("ftp://matrix.example.org"));
  EXPECT_FALSE(Api::acceptableBaseUrl("javascript:alert(1)"));
  EXPECT_FALSE(Api::acceptableBaseUrl("https://"));
  EXPECT_FALSE(Api::acceptableBaseUrl(""));
}

// Lets real I/O run for ms of real time.
void pumpRealMs(guint ms) {
  bool fired = false;
  // A lambda without captures can serve as a C callback, so the flag travels as the data pointer.
  // It may live on the stack because the function does not return before the timer has fired.
  g_timeout_add(ms, [](gpointer p) -> gboolean {
    *static_cast<bool*>(p) = true;
    // Removes the timer after one run; a second run would write to a flag that no longer exists.
    return G_SOURCE_REMOVE;
  }, &fired);
  while (!fired) g_main_context_iteration(nullptr, TRUE);
}

class DiscoveryAgainstServer : public ApiFixture {
 protected:
  // Has no scheme and ends in a slash, so discovery must clean it. As a loopback address it yields
  // the http candidate first, which is the fake server itself.
  std::string input() const { return "127.0.0.1:" + std::to_string(hs.port()) + "/"; }
};

TEST_F(DiscoveryAgainstServer, VersionsAnswerMakesTheCandidateTheServer) {
  EXPECT_EQ(run(Api::discover(input())), hs.baseUrl());
  auto wk = hs.requestsTo("/.well-known/matrix/client");
  // The well-known file is asked for once, and since it offers nothing usable, the versions
  // request decides.
  ASSERT_EQ(wk.size(), 1u);
  EXPECT_EQ(hs.requestsTo("/_matrix/client/versions").size(), 1u);
}

TEST_F(DiscoveryAgainstServer, WellKnownHttpsBaseIsTakenWithoutFurtherRequests) {
  // The trailing slashes are trimmed from the base. The host need not exist, because an acceptable
  // https base is adopted without being contacted.
  hs.wellKnown = Json(JsonObject{{"m.homeserver", JsonObject{{"base_url", "https://matrix.example.org//"}}}});
  EXPECT_EQ(run(Api::discover(input())), "https://matrix.example.org");
  EXPECT_TRUE(hs.requestsTo("/_matrix/client/versions").empty());
}

TEST_F(DiscoveryAgainstServer, WellKnownThatCannotBeAdoptedFallsThroughToVersions) {
  const Json unusable[] = {
      JsonObject{{"m.homeserver", JsonObject{{"base_url", "http://matrix.example.org"}}}},  // plain http elsewhere
      JsonObject{{"m.homeserver", JsonObject{{"base_url", 5}}}},
      JsonObject{{"m.homeserver", "https://x"}},
      JsonArray{},
  };
  for (const Json& wk : unusable) {
    hs.wellKnown = wk;
    // Forgets the requests of the round before, so the count of one below holds for each case
    // separately.
    hs.clearRequests();
    EXPECT_EQ(run(Api::discover(input())), hs.baseUrl()) << toJson(wk);
    EXPECT_EQ(hs.requestsTo("/_matrix/client/versions").size(), 1u);
  }
  hs.wellKnown.reset();
  hs.script("GET", "/.well-known/matrix/client", Reply::text(200, "not json", "text/plain"));
  EXPECT_EQ(run(Api::discover(input())), hs.baseUrl());
}

TEST_F(DiscoveryAgainstServer, NoServerFailsWithTheCleanedInputQuoted) {
  // The https candidate talks TLS to a plain server, which never answers: its two requests end
  // at their 8 s time-outs, run here in virtual time.
  ScopedVirtualClock clock;
  // The http candidate does reach the server, but a 502 for versions rules it out and discovery
  // goes on to https.
  hs.script("GET", "/_matrix/client/versions", Reply::gatewayHtml());
  Task<std::string> t = Api::discover(" " + input() + "// ");
  // Each step gives real sockets 20 ms and then moves the deadlines by one second. The second
  // request starts its time-out only after the first has ended, so a single large jump would not
  // cover both. Two time-outs need about 16 of the 40 steps.
  for (int step = 0; step < 40 && !t.done(); ++step) {
    pumpRealMs(20);
    clock->advance(1000);
  }
  auto e = apiFailure(std::move(t));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->status, 0);
  EXPECT_EQ(e->errcode, "M_UNKNOWN");
  EXPECT_EQ(e->message, "Couldn't find a Tolvek server at \"127.0.0.1:" + std::to_string(hs.port()) + "\"");
  EXPECT_FALSE(e->body);

  L10n::choice = AppLocale::pt;
  auto empty = apiFailure(Api::discover("   "));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->message, "Não encontrei um servidor Tolvek em \"\"");
}

TEST_F(DiscoveryAgainstServer, LoginAnswerMovesTheSessionOnlyToAnAcceptableBase) {
  // Logs in with a scripted answer; passing null leaves the well_known key out altogether.
  auto loginWith = [&](const Json& wellKnown) {
    JsonObject answer{{"user_id", alice}, {"device_id", "D"}, {"access_token", "t"}};
    if (!wellKnown.is_null()) answer["well_known"] = wellKnown;
    hs.script("POST", "/_matrix/client/v3/login", Reply::ok(answer));
    return run(Api::login(hs.baseUrl(), "alice", "secret", "Tolvek"));
  };
  EXPECT_EQ(loginWith(nullptr).homeserver, hs.baseUrl());
  EXPECT_EQ(loginWith(JsonObject{{"m.homeserver", JsonObject{{"base_url", "https://hs.example.org/"}}}}).homeserver,
            "https://hs.example.org");
  // A refused base does not fail the login. The session simply stays on the server it logged in
  // to.
  EXPECT_EQ(loginWith(JsonObject{{"m.homeserver", JsonObject{{"base_url", "http://hs.example.org"}}}}).homeserver,
            hs.baseUrl());
}

TEST_F(DiscoveryAgainstServer, ProbeTimesTheSecondOfTwoRequests) {
  // Even a 404 counts as a measurement, because the probe is about the time to an answer and not
  // its content.
  hs.script("GET", "/probe", Reply::error(404, "M_NOT_FOUND", "whatever").always());
  auto d = run(Api::probe(hs.baseUrl() + "/probe"));
  ASSERT_TRUE(d);
  EXPECT_GT(d->count(), 0);
  EXPECT_EQ(hs.requestsTo("/probe").size(), 2u);

  // Both requests are delayed by 30 ms, including the second one that is timed. The result counts
  // microseconds, so 25000 leaves a margin of 5 ms.
  hs.script("GET", "/slow", Reply::delayed(30, Reply::ok(JsonObject{})).repeat(2));
  auto slow = run(Api::probe(hs.baseUrl() + "/slow"));
  ASSERT_TRUE(slow);
  EXPECT_GE(slow->count(), 25000);

  std::string dead;
  {
    FakeHomeserver gone;
    dead = gone.baseUrl();
  }
  // A dead server and an unusable address both give an empty result, so callers of probe() need
  // not catch anything for them.
  EXPECT_FALSE(run(Api::probe(dead + "/probe")));
  EXPECT_FALSE(run(Api::probe("not a url")));
}

}  // namespace
}  // namespace tolvek
