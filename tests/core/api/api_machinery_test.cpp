// The request machinery: answer handling, hooks, time-outs, closing, sync and uploads.
#include <filesystem>
#include <fstream>

#include "support/api_test_util.h"
#include "base/clock.h"
#include "base/text.h"
#include "core/api/error_text.h"
#include "support/temp_dir.h"

namespace tolvek {
namespace {

// Runs an Api client against a fake homeserver and checks both what the caller gets back and what
// the server saw. A test usually scripts a reply for one method and path, starts the call as a
// Task, and then passes it to run() for its value or to apiFailure() for the ApiException it ended
// with. Sent requests are read back through hs. The hooks and the language choice are static, so
// they act on calls of every Api object. Tests of deadlines replace real time with a virtual clock
// and wait until the server holds the request before they move it.
class ApiMachinery : public ApiFixture {};

// A success without a body becomes an empty object, so callers always get a JSON value. A list or
// a bare string comes back unchanged, because get() does not insist on an object.
TEST_F(ApiMachinery, SuccessBodies_EmptyGivesEmptyObject_OtherJsonAsIs) {
  struct Case {
    Reply reply;
    std::string expected;
  };
  const Case cases[] = {
      {Reply::empty(200), "{}"},
      {Reply::empty(204), "{}"},
      {Reply::text(200, "[]", "application/json"), "[]"},
      {Reply::text(200, "\"x\"", "application/json"), "\"x\""},
      {Reply::text(201, R"({"a":1,"b":[true]})", "application/json"), R"({"a":1,"b":[true]})"},
  };
  for (const auto& c : cases) {
    // A scripted reply serves one request unless it is marked otherwise, so each round scripts its
    // own.
    hs.script("GET", "/x", c.reply);
    EXPECT_EQ(toJson(run(api->get("/x"))), c.expected);
  }
}

// The status always comes from the answer. Each other part has its own fallback: a missing errcode
// becomes M_UNKNOWN and a missing error text becomes "Error" with the status.
TEST_F(ApiMachinery, ErrorAnswers_BecomeApiExceptions) {
  struct Case {
    Reply reply;
    int status;
    std::string errcode;
    std::string message;
    // An answer that is not a JSON object still gives a body, the empty object. Only a failure
    // without any usable answer leaves the body unset, as the time-out test below expects.
    std::string body;
  };
  // The list [1,2] is valid JSON but no object, so it is treated like the HTML page and the broken
  // bytes. The last case shows that the fallbacks are independent: the errcode is M_UNKNOWN, while
  // the message "slow" and the whole body are kept.
  const Case cases[] = {
      {Reply::gatewayHtml(), 502, "M_UNKNOWN", "Error 502", "{}"},
      {Reply::empty(500), 500, "M_UNKNOWN", "Error 500", "{}"},
      {Reply::text(400, "[1,2]", "application/json"), 400, "M_UNKNOWN", "Error 400", "{}"},
      {Reply::text(400, "\xff\xfe{", "application/json"), 400, "M_UNKNOWN", "Error 400", "{}"},
      {Reply::error(403, "M_FORBIDDEN", "No way"), 403, "M_FORBIDDEN", "No way",
       R"({"errcode":"M_FORBIDDEN","error":"No way"})"},
      {Reply::json(429, JsonObject{{"error", "slow"}}), 429, "M_UNKNOWN", "slow", R"({"error":"slow"})"},
  };
  for (const auto& c : cases) {
    hs.script("POST", "/x", c.reply);
    auto e = apiFailure(api->post("/x", JsonObject{}));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status, c.status);
    EXPECT_EQ(e->errcode, c.errcode);
    EXPECT_EQ(e->message, c.message);
    ASSERT_TRUE(e->body);
    EXPECT_EQ(toJson(*e->body), c.body);
  }
  // The language of our own message follows the choice when the exception is made.
  L10n::choice = AppLocale::pt;
  hs.script("GET", "/x", Reply::gatewayHtml());
  auto pt = apiFailure(api->get("/x"));
  ASSERT_TRUE(pt);
  EXPECT_EQ(pt->message, "Erro 502");
  // The exception's text for the user differs from its message: for this 502 it says that the
  // server is down, where the message holds only the number.
  EXPECT_EQ(pt->toString(), "O servidor está fora do ar agora. Tente de novo em instantes.");
}

// The getters look at the errcode and the kept body. Both token codes count as auth failures,
// while the reserved account, a 403 with its own code, must not.
TEST_F(ApiMachinery, ErrorGetters_AuthAndReservedAccount) {
  hs.script("GET", "/x", Reply::error(401, "M_UNKNOWN_TOKEN", "gone"));
  auto auth = apiFailure(api->get("/x"));
  ASSERT_TRUE(auth);
  EXPECT_TRUE(auth->isAuth());
  hs.script("GET", "/x", Reply::error(401, "M_MISSING_TOKEN", "none"));
  EXPECT_TRUE(apiFailure(api->get("/x"))->isAuth());

  // The "status" key here is a string inside the body and has nothing to do with the HTTP status
  // 403. reservedStatus() returns the string.
  hs.script("POST", "/x",
            Reply::json(403, JsonObject{{"errcode", "ZENTOR_ACCOUNT_RESERVED"}, {"status", "invited"},
                                        {"username", "bob"}}));
  auto reserved = apiFailure(api->post("/x", JsonObject{}));
  ASSERT_TRUE(reserved);
  EXPECT_TRUE(reserved->isAccountReserved());
  EXPECT_FALSE(reserved->isAuth());
  EXPECT_EQ(reserved->reservedStatus(), "invited");
}

TEST_F(ApiMachinery, EmailUnverified_HookFiresOncePerAnswerBeforeTheException) {
  int calls = 0;
  // The hook is static and holds calls by reference, so it must not be invoked after this test's
  // locals are gone; it is cleared further down.
  Api::onEmailUnverified = [&] { ++calls; };
  hs.script("GET", "/x", Reply::error(403, "ZENTOR_EMAIL_UNVERIFIED", "confirme"));
  auto e = apiFailure(api->get("/x"));
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->isEmailUnverified());
  EXPECT_EQ(calls, 1);

  // The sync request and uploads pass through the same handling.
  hs.script("GET", "/_matrix/client/v3/sync", Reply::error(403, "ZENTOR_EMAIL_UNVERIFIED", "confirme"));
  EXPECT_TRUE(apiFailure(api->sync(std::nullopt, 0, false)));
  hs.script("POST", "/_matrix/media/v3/upload", Reply::error(403, "ZENTOR_EMAIL_UNVERIFIED", "confirme"));
  EXPECT_TRUE(apiFailure(api->uploadMedia("a.txt", "text/plain", "abc")));
  // One call came from the GET, one from the sync and one from the upload. A higher number would
  // mean that some answer went through the handling twice.
  EXPECT_EQ(calls, 3);

  // Without the hook it only raises.
  Api::onEmailUnverified = nullptr;
  hs.script("GET", "/x", Reply::error(403, "ZENTOR_EMAIL_UNVERIFIED", "confirme"));
  EXPECT_TRUE(apiFailure(api->get("/x"))->isEmailUnverified());
}

TEST_F(ApiMachinery, Timing_ReportsAnswersAndFailuresOfTheFivePrimitivesOnly) {
  struct Seen {
    std::string method, path;
    int64_t ms;
    int status;
  };
  std::vector<Seen> seen;
  Api::onTiming = [&](const std::string& m, const std::string& p, int64_t ms, int s) { seen.push_back({m, p, ms, s}); };
  // The braces stand for one path segment of any content, so this script answers for @bob:x.
  hs.script("GET", "/_matrix/client/v3/profile/{}", Reply::error(404, "M_NOT_FOUND", "x"));
  EXPECT_TRUE(apiFailure(api->get("/_matrix/client/v3/profile/@bob:x", QueryList{{"q", "1"}})));
  run(api->put("/_matrix/client/v3/user/" + alice + "/account_data/t", JsonObject{}));
  // Nothing is scripted for /gone, so the server's own 404 is what the hook reports below.
  EXPECT_TRUE(apiFailure(api->del("/gone")));
  // This has to be an assertion that ends the test, since the lines below index three entries.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/_matrix/client/v3/profile/@bob:x");  // no base URL, no query
  EXPECT_EQ(seen[0].status, 404);
  EXPECT_EQ(seen[1].method, "PUT");
  EXPECT_EQ(seen[1].status, 200);
  EXPECT_EQ(seen[2].method, "DELETE");
  EXPECT_EQ(seen[2].status, 404);

  // Sync, uploads and downloads are not reported.
  seen.clear();
  // The upload supplies the mxc address that mediaUri() turns into a download address, so the
  // three calls depend on this order.
  run(api->sync(std::nullopt, 0, false));
  std::string mxc = run(api->upload("a.txt", "text/plain", "abc"));
  run(api->download(*api->mediaUri(mxc)));
  EXPECT_TRUE(seen.empty());
}

// The deadline is pinned from both sides: at 29999 ms the task is still open, and one more
// millisecond makes it fail.
TEST_F(ApiMachinery, GetWithoutAnswer_FailsAfterThirtySeconds) {
  ScopedVirtualClock clock;
  std::vector<std::pair<int64_t, int>> seen;
  Api::onTiming = [&](const std::string&, const std::string&, int64_t ms, int s) { seen.emplace_back(ms, s); };
  hs.script("GET", "/slow", Reply::hanging());
  Task<Json> t = api->get("/slow");
  // The request must have reached the server before the clock moves. Otherwise the advance could
  // happen before the deadline is set, and the failure would come later than expected.
  waitHeld();
  clock->advance(29999);
  // Runs whatever is already due, so that the check on the next line would notice a deadline that
  // fired too early.
  drainMainContext();
  EXPECT_FALSE(t.done());
  clock->advance(1);
  auto e = apiFailure(std::move(t));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->status, 0);
  EXPECT_EQ(e->errcode, "M_NETWORK");
  EXPECT_EQ(e->message, "Can't reach the server");
  // No answer arrived, so there is no body at all, not even the empty object that error answers
  // get.
  EXPECT_FALSE(e->body);
  ASSERT_EQ(seen.size(), 1u);
  // The duration is measured on the same virtual clock, which is why it can be compared exactly.
  // Status 0 marks a call that ended without an answer.
  EXPECT_EQ(seen[0].first, 30000);
  EXPECT_EQ(seen[0].second, 0);
}

TEST_F(ApiMachinery, Close_FailsRequestsInFlightAndEveryLaterOne) {
  hs.script("GET", "/slow", Reply::hanging());
  Task<Json> pending = api->get("/slow");
  waitHeld();
  api->close();
  // The limit of 3000 is far below the 30 second request time-out, so the failure has to come from
  // close() and not from the deadline.
  auto inFlight = apiFailure(std::move(pending), 3000);
  ASSERT_TRUE(inFlight);
  EXPECT_EQ(inFlight->errcode, "M_NETWORK");
  // Counted after the pending request has failed, so that request is included and only the three
  // calls below could raise the number.
  const size_t recorded = hs.requests().size();
  EXPECT_EQ(apiFailure(api->get("/x"))->errcode, "M_NETWORK");
  EXPECT_EQ(apiFailure(api->sync(std::nullopt, 0, false))->errcode, "M_NETWORK");
  EXPECT_EQ(apiFailure(api->upload("a", "text/plain", "b"))->errcode, "M_NETWORK");
  EXPECT_EQ(hs.requests().size(), recorded);  // nothing reached the server
}

TEST_F(ApiMachinery, RefusedConnection_IsNetworkError) {
  std::string deadUrl;
  {
    // The server lives only inside this block. Once it is destroyed nobody listens on its port,
    // which leaves an address that refuses connections.
    FakeHomeserver gone;
    deadUrl = gone.baseUrl();
  }
  Api dead(deadUrl, token);
  auto e = apiFailure(dead.get("/x"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->status, 0);
  EXPECT_EQ(e->errcode, "M_NETWORK");
}

TEST_F(ApiMachinery, Requests_CarryExactHeadersBodiesAndQueries) {
  hs.script("POST", "/echo", Reply::ok(JsonObject{}));
  // The keys are deliberately out of alphabetical order. The body must keep the order of
  // insertion, z, a, m, along with the nested null and the unescaped ç.
  JsonObject body;
  body["z"] = 1;
  body["a"] = JsonObject{{"y", true}, {"b", nullptr}};
  body["m"] = "ç";
  run(api->post("/echo", body));
  const auto& post = hs.last();
  EXPECT_EQ(post.body, R"({"z":1,"a":{"y":true,"b":null},"m":"ç"})");
  EXPECT_EQ(post.header("content-type"), "application/json");
  EXPECT_EQ(post.header("authorization"), "Bearer " + token);
  EXPECT_EQ(post.header("user-agent"), "Tolvek/0.1");

  hs.script("GET", "/q", Reply::ok(JsonObject{}));
  run(api->get("/q", QueryList{{"b", "x y&z=1"}, {"a", "é/?#"}}));
  const auto& get = hs.last();
  EXPECT_FALSE(get.header("content-type"));
  EXPECT_EQ(get.header("authorization"), "Bearer " + token);
  // The order of the list is kept, b before a. A space is sent as %20 and not as a plus sign, and
  // é becomes its two UTF-8 bytes, %C3%A9.
  EXPECT_EQ(get.query, "b=x%20y%26z%3D1&a=%C3%A9%2F%3F%23");
  EXPECT_EQ(get.queryValue("b"), "x y&z=1");
  EXPECT_EQ(get.queryValue("a"), "é/?#");
  EXPECT_TRUE(get.body.empty());

  // Without a token the authorization header is left out entirely; it is not sent empty.
  Api anonymous(hs.baseUrl());
  hs.script("GET", "/q", Reply::ok(JsonObject{}));
  run(anonymous.get("/q"));
  EXPECT_FALSE(hs.last().header("authorization"));
  EXPECT_TRUE(anonymous.authHeaders().empty());
  EXPECT_EQ(api->authHeaders(), (Headers{{"authorization", "Bearer " + token}}));
}

TEST_F(ApiMachinery, NonJsonSuccessBody_IsAFormatErrorNotACrash) {
  // The three bodies are plain HTML, JSON that is cut off, and bytes that are not UTF-8. The
  // status is 200, so they raise FormatError and not ApiException.
  for (std::string body : {"<html>ok</html>", "{\"a\":", "\xff\xfe"}) {
    hs.script("GET", "/x", Reply::text(200, body, "application/json"));
    EXPECT_THROW(run(api->get("/x")), FormatError) << body;
  }
  // The same list is fine for get(), but sync() promises an object and has to refuse it.
  hs.script("GET", "/_matrix/client/v3/sync", Reply::text(200, "[]", "application/json"));
  EXPECT_THROW(run(api->sync(std::nullopt, 0, false)), FormatError);
  hs.script("POST", "/_matrix/media/v3/upload", Reply::ok(JsonObject{{"content_uri", 5}}));
  EXPECT_THROW(run(api->uploadMedia("a", "text/plain", "b")), FormatError);
}

// The sync loop reads its answer as a document; every answer reads there as it reads as an object.
TEST_F(ApiMachinery, SyncDocument_ReadsEveryAnswerAsTheObjectDoes) {
  struct Case {
    const char* name;
    Reply reply;
    std::string expected;  // the answer's JSON, or the errcode / "format" it fails with
  };
  const Case cases[] = {
      {"an object", Reply::text(200, R"({"next_batch":"s1","rooms":{"join":{}}})", "application/json"),
       R"({"next_batch":"s1","rooms":{"join":{}}})"},
      {"a lone surrogate, mended", Reply::text(200, R"({"a":"x\ud800"})", "application/json"),
       "{\"a\":\"x\xEF\xBF\xBD\"}"},
      {"an empty success", Reply::text(200, "", "application/json"), "{}"},
      {"a list", Reply::text(200, "[]", "application/json"), "format"},
      {"not UTF-8", Reply::text(200, "{\"a\":\"\xff\"}", "application/json"), "format"},
      {"not JSON", Reply::text(200, "{\"a\":", "application/json"), "format"},
      {"a refused token", Reply::text(401, R"({"errcode":"M_UNKNOWN_TOKEN","error":"x"})", "application/json"),
       "M_UNKNOWN_TOKEN"},
  };
  // Reduces every way a read can end to one string: the JSON, "format", or the errcode. Both paths
  // can then be compared with the same expected value.
  auto outcome = [&](auto read) -> std::string {
    try {
      return read();
    } catch (const FormatError&) {
      return "format";
    } catch (const ApiException& e) {
      return e.errcode;
    }
  };
  for (const auto& c : cases) {
    hs.script("GET", "/_matrix/client/v3/sync", c.reply);
    const std::string document = outcome([&] {
      // The document is converted to the object type first, so both sides are printed by the same
      // toJson(). The text is made while the temporary document still exists.
      return run(api->syncDocument(std::nullopt, 0, false)).visit([](auto root) { return toJson(root.toBoost()); });
    });
    // The first read used up the scripted reply, so the second path needs the same one again.
    hs.script("GET", "/_matrix/client/v3/sync", c.reply);
    const std::string object = outcome([&] { return toJson(Json(run(api->sync(std::nullopt, 0, false)))); });
    EXPECT_EQ(document, c.expected) << c.name;
    EXPECT_EQ(object, c.expected) << c.name;
  }
  // A body that is not UTF-8 fails as such on both paths, not as a parse of what it holds.
  for (const bool asDocument : {true, false}) {
    hs.script("GET", "/_matrix/client/v3/sync", Reply::text(200, "{\"a\":\"\xff\"}", "application/json"));
    try {
      if (asDocument) run(api->syncDocument(std::nullopt, 0, false));
      else run(api->sync(std::nullopt, 0, false));
      // Reached only when nothing was thrown. Without this line a read that wrongly succeeds would
      // pass unnoticed.
      ADD_FAILURE() << "read as " << (asDocument ? "a document" : "an object");
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), "answer is not UTF-8") << (asDocument ? "a document" : "an object");
    }
  }
}

// Answers other than media are held whole in memory before they are read, so they are capped:
// one that declares more fails at once, one that sends more stops being read there. Either fails
// as too large, never as a lost connection (no retry can help) and never as a parse.
TEST_F(ApiMachinery, AnswersOverTheCapFailAsTooLarge) {
  ScopedVirtualClock clock;  // a declared body that never comes must not wait out a deadline
  const int64_t cap = Api::kMaxAnswerBytes;
  // The cap is 256 MiB, 256 * 1024 * 1024 bytes. The replies below use cap + 1, the smallest size
  // that must fail.
  ASSERT_EQ(cap, 268435456);
  // The ASSERT inside ends only this helper, not the test, so the remaining cases still run; the
  // label tells which one failed.
  auto tooLarge = [](const std::optional<ApiException>& e, const std::string& what) {
    ASSERT_TRUE(e) << what;
    EXPECT_EQ(e->errcode, "M_TOO_LARGE") << what;
    EXPECT_EQ(e->status, 0) << what;
    EXPECT_FALSE(e->body) << what;
  };
  // Declares one byte too many but sends just "{". The virtual clock stands still, so the failure
  // can come only from the declared length.
  hs.script("GET", "/x", Reply::stall("{", cap + 1));
  tooLarge(apiFailure(api->get("/x")), "declared, request");
  hs.script("GET", "/_matrix/client/v3/sync", Reply::stall("{", cap + 1));
  tooLarge(apiFailure(api->sync(std::nullopt, 0, false)), "declared, sync");
  hs.script("POST", "/_matrix/media/v3/upload", Reply::stall("{", cap + 1));
  tooLarge(apiFailure(api->uploadMedia("a", "text/plain", "b")), "declared, upload");
  {
    // A list holding nothing but spaces is valid JSON, so this body can be refused only for its
    // size. It is moved into the reply to avoid a second copy of more than 256 MiB.
    std::string body(cap + 1, ' ');
    body.front() = '[';
    body.back() = ']';
    hs.script("GET", "/x", Reply::closeDelimited(std::move(body)));
  }
  // With no length to check in advance, the client has to read up to the cap, which explains the
  // much longer waiting limit.
  tooLarge(apiFailure(api->get("/x"), 100000), "sent without a length");
  // The next answer reads as usual.
  hs.script("GET", "/x", Reply::text(200, R"({"a":1})", "application/json"));
  EXPECT_EQ(toJson(run(api->get("/x"))), R"({"a":1})");
}

TEST_F(ApiMachinery, Sync_QueryInOrder_SinceAndFullPresenceOnlyTogetherWithAToken) {
  // Full presence is requested here but there is no token yet, so the parameter must be missing
  // from the query.
  run(api->sync(std::nullopt, 0, true));
  EXPECT_EQ(hs.last().queryNames(), (std::vector<std::string>{"timeout", "filter"}));
  EXPECT_EQ(hs.last().queryValue("filter"), R"({"room":{"timeline":{"limit":30}}})");
  EXPECT_EQ(hs.last().queryValue("timeout"), "0");
  EXPECT_FALSE(hs.last().header("content-type"));
  run(api->sync(std::string("s0"), 0, true));
  EXPECT_EQ(hs.last().queryNames(), (std::vector<std::string>{"timeout", "filter", "since", "full_presence"}));
  EXPECT_EQ(hs.last().queryValue("full_presence"), "true");
  run(api->sync(std::string("s0"), 0, false));
  EXPECT_EQ(hs.last().queryNames(), (std::vector<std::string>{"timeout", "filter", "since"}));
}

TEST_F(ApiMachinery, Sync_LongPollWakesOnANewEvent) {
  std::string room = hs.createRoom(alice, "Lobby");
  JsonObject first = run(api->sync(std::nullopt, 0, false));
  ASSERT_TRUE(first.at("rooms").at("join").as_object().contains(room));
  std::string since = *optString(first, "next_batch");

  Task<JsonObject> poll = api->sync(since, 20000, false);
  // The server must already be holding the poll. If the message were sent earlier, the answer
  // would come at once and no wake-up would be tested.
  waitHeld();
  EXPECT_FALSE(poll.done());
  std::string eventId = hs.sendText(room, alice, "hi");
  // The limit of 5000 lies well below the poll's own 20000, so an answer in time proves that the
  // event woke it.
  JsonObject next = run(std::move(poll), 5000);
  const Json& events = next.at("rooms").at("join").at(room).at("timeline").at("events");
  ASSERT_EQ(events.as_array().size(), 1u);
  EXPECT_EQ(optString(events.as_array()[0], "event_id"), eventId);
  EXPECT_NE(optString(next, "next_batch"), since);

  // Nothing new: the server answers when its time-out passes.
  JsonObject idle = run(api->sync(*optString(next, "next_batch"), 50, false), 5000);
  EXPECT_TRUE(idle.at("rooms").at("join").as_object().empty());
}

// The client waits longer than the server so that an idle poll gets its regular answer first:
// 30000 + 30000 gives 60000 ms, still open at 59999.
TEST_F(ApiMachinery, Sync_ClientTimeOutIsServerTimeOutPlusThirtySeconds) {
  ScopedVirtualClock clock;
  hs.script("GET", "/_matrix/client/v3/sync", Reply::hanging());
  Task<JsonObject> t = api->sync(std::string("s1"), 30000, false);
  waitHeld();
  clock->advance(59999);
  drainMainContext();
  EXPECT_FALSE(t.done());
  clock->advance(1);
  auto e = apiFailure(std::move(t));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->errcode, "M_NETWORK");
}

TEST_F(ApiMachinery, UploadTimeout_ThreeHundredSecondsPlusOnePer128KiB) {
  using std::chrono::seconds;
  // Only full blocks of 131072 bytes count, so 131071 bytes add nothing. For 10485760 bytes there
  // are 80 blocks, giving 300 + 80 = 380 seconds.
  EXPECT_EQ(Api::uploadTimeout(0), seconds(300));
  EXPECT_EQ(Api::uploadTimeout(131071), seconds(300));
  EXPECT_EQ(Api::uploadTimeout(131072), seconds(301));
  EXPECT_EQ(Api::uploadTimeout(10485760), seconds(380));
}

TEST_F(ApiMachinery, Upload_WithoutAnswerFailsExactlyAtItsTimeOut) {
  ScopedVirtualClock clock;
  hs.script("POST", "/_matrix/media/v3/upload", Reply::hanging());
  // 262144 bytes are two blocks of 128 KiB, so the limit is 302 seconds and the task must still be
  // open at 301999 ms.
  Task<UploadResult> t = api->uploadMedia("big.bin", "application/octet-stream", std::string(262144, 'x'));
  waitHeld();
  clock->advance(301999);
  drainMainContext();
  EXPECT_FALSE(t.done());
  clock->advance(1);
  auto e = apiFailure(std::move(t));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->errcode, "M_NETWORK");
}

TEST_F(ApiMachinery, UploadBytes_SendsFileNameTypeAndBody_AndReadsTheResult) {
  // The length is given because the data holds a zero byte; without it the string would end after
  // "PNG".
  UploadResult r = run(api->uploadMedia("ação 1.png", "image/png", std::string("\x89PNG\0\1", 6)));
  const auto& req = hs.last();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/_matrix/media/v3/upload");
  EXPECT_EQ(req.queryNames(), (std::vector<std::string>{"filename"}));
  EXPECT_EQ(req.queryValue("filename"), "ação 1.png");
  EXPECT_EQ(req.header("content-type"), "image/png");
  EXPECT_EQ(req.body, std::string("\x89PNG\0\1", 6));
  EXPECT_TRUE(startsWith(r.contentUri, "mxc://tolvek.test/"));
  EXPECT_FALSE(r.expiresAt);
  // The media id is whatever follows the last slash, and the server must have stored something
  // under it.
  ASSERT_TRUE(hs.media(r.contentUri.substr(r.contentUri.rfind('/') + 1)));

  hs.script("POST", "/_matrix/media/v3/upload",
            Reply::ok(JsonObject{{"content_uri", "mxc://s/m"}, {"zentor.expires_at", 1700000000123}, {"zentor.tier", "b"}}));
  UploadResult expiring = run(api->uploadMedia("a", "text/plain", "b"));
  EXPECT_EQ(expiring.contentUri, "mxc://s/m");
  EXPECT_EQ(expiring.expiresAt, 1700000000123);
  // upload() returns just the address. The prefix compared here is 18 characters long, and the
  // rest is an id chosen by the server.
  EXPECT_EQ(run(api->upload("c", "text/plain", "d")).substr(0, 18), "mxc://tolvek.test/");
}

TEST_F(ApiMachinery, UploadFile_StreamsTheFileWithItsLength) {
  TempDir dir;
  std::string bytes;
  // Since 7 and 256 share no factor, the pattern runs through all 256 byte values, zero and line
  // ends included, before it repeats.
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7);
  {
    // The block closes the stream, so every byte is on disk before the upload opens the file.
    std::ofstream f(dir / "clip.bin", std::ios::binary);
    f << bytes;
  }
  UploadResult r = run(api->uploadFile("clip.bin", "video/webm", dir / "clip.bin", 300000));
  const auto& req = hs.last();
  EXPECT_EQ(req.header("content-length"), "300000");
  EXPECT_EQ(req.header("content-type"), "video/webm");
  EXPECT_EQ(req.queryValue("filename"), "clip.bin");
  EXPECT_EQ(req.body, bytes);
  EXPECT_EQ(run(api->download(*api->mediaUri(r.contentUri))), bytes);

  // Only the fact that a missing file raises something is fixed here, not the type of the
  // exception.
  EXPECT_ANY_THROW(run(api->uploadFile("x", "text/plain", dir / "missing", 3)));
}

}  // namespace
}  // namespace tolvek
