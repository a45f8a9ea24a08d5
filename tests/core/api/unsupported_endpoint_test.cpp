// A plain Matrix homeserver does not serve the product's own endpoints: however it says so (404 or
// 400 "M_UNRECOGNIZED", a bare 404 or 405 from the server or a proxy), the failure is the one
// recognisable "unsupported by this server" error with its own text, never a silent or raw one.
#include "support/api_test_util.h"
#include "core/api/error_text.h"

namespace tolvek {
namespace {

using UnsupportedEndpoint = ApiFixture;

struct ServerAnswer {
  const char* what;
  Reply reply;
};

std::vector<ServerAnswer> plainMatrixAnswers() {
  return {
      {"404 M_UNRECOGNIZED", Reply::error(404, "M_UNRECOGNIZED", "Unrecognized request")},
      {"400 M_UNRECOGNIZED", Reply::error(400, "M_UNRECOGNIZED", "Unrecognized request")},
      {"405 M_UNRECOGNIZED", Reply::error(405, "M_UNRECOGNIZED", "Unrecognized request")},
      {"404 from a proxy", Reply::text(404, "<html><body>404 Not Found</body></html>", "text/html")},
      {"405 without a body", Reply::empty(405)},
      {"501 with a JSON body without errcode", Reply::json(501, JsonObject{{"error", "Not implemented"}})},
  };
}

// Every product call a screen makes first on a new server, each answered in every plain way.
TEST_F(UnsupportedEndpoint, ProductEndpointsFailAsUnsupportedWithTheirText) {
  struct Call {
    const char* pattern;
    const char* method;
    std::function<std::optional<ApiException>(Api&, const std::string&)> run;
  };
  const std::vector<Call> calls = {
      {"/_matrix/client/unstable/zentor/email/status", "GET",
       [](Api& api, const std::string&) { return apiFailure(api.emailStatus()); }},
      {"/_matrix/client/unstable/zentor/signup/start", "POST",
       [](Api&, const std::string& base) { return apiFailure(Api::signupStart(base, "a@b.c", "pt", "ana")); }},
      {"/_matrix/client/unstable/zentor/rtc/regions", "GET",
       [](Api& api, const std::string&) { return apiFailure(api.rtcRegions()); }},
      {"/_matrix/client/unstable/zentor/groups/{}/channels", "POST",
       [](Api& api, const std::string&) {
         return apiFailure(api.createChannel("!g:tolvek.test", std::nullopt, "text", "geral"));
       }},
      {"/_matrix/client/unstable/zentor/diagnostics", "POST",
       [](Api& api, const std::string&) { return apiFailure(api.sendDiagnosticsWithId(JsonObject{{"kind", "bug"}})); }},
  };
  for (const Call& call : calls) {
    for (const ServerAnswer& answer : plainMatrixAnswers()) {
      SCOPED_TRACE(std::string(call.pattern) + " answered " + answer.what);
      hs.script(call.method, call.pattern, answer.reply);
      std::optional<ApiException> e = call.run(*api, hs.baseUrl());
      ASSERT_TRUE(e);
      EXPECT_TRUE(e->isUnsupportedByServer());
      EXPECT_EQ(e->errcode, "M_UNRECOGNIZED");
      EXPECT_EQ(e->status, answer.reply.status);
      EXPECT_EQ(apiErrorText(*e, AppLocale::pt), "Endpoint não suportado por este servidor");
      EXPECT_EQ(apiErrorText(*e, AppLocale::en), "This server doesn't support that feature");
    }
  }
}

// The fake homeserver itself answers a route it does not have the way a Matrix server does.
TEST_F(UnsupportedEndpoint, AnUnknownProductRouteOfTheServerIsUnsupported) {
  auto e = apiFailure(api->get("/_matrix/client/unstable/zentor/no-such-feature"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->status, 404);
  EXPECT_TRUE(e->isUnsupportedByServer());
}

// What is not an unknown product route keeps its own error: a product route that found nothing,
// and a Matrix route's bare 404.
TEST_F(UnsupportedEndpoint, OtherRefusalsKeepTheirOwnError) {
  hs.script("GET", "/_matrix/client/unstable/zentor/invites/{}", Reply::error(404, "M_NOT_FOUND", "Convite não encontrado"));
  auto missingInvite = apiFailure(api->invitePreview("nope"));
  ASSERT_TRUE(missingInvite);
  EXPECT_FALSE(missingInvite->isUnsupportedByServer());
  EXPECT_EQ(missingInvite->errcode, "M_NOT_FOUND");
  EXPECT_EQ(apiErrorText(*missingInvite, AppLocale::pt), "Convite não encontrado");

  hs.script("GET", "/_matrix/client/v3/profile/{}", Reply::text(404, "Not Found"));
  auto profile = apiFailure(api->profile("@ghost:tolvek.test"));
  ASSERT_TRUE(profile);
  EXPECT_FALSE(profile->isUnsupportedByServer());
  EXPECT_EQ(profile->errcode, "M_UNKNOWN");

  hs.script("POST", "/_matrix/client/unstable/zentor/diagnostics", Reply::error(403, "M_FORBIDDEN", "Não"));
  auto forbidden = apiFailure(api->sendDiagnostics(JsonObject{}));
  ASSERT_TRUE(forbidden);
  EXPECT_FALSE(forbidden->isUnsupportedByServer());
}

}  // namespace
}  // namespace tolvek
