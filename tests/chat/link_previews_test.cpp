// The link-preview store against the fake homeserver: one request per address however many
// cards watch it, no retry after a failure, and images only from the server's preview proxy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/link_previews.h"
#include "core/api/api.h"
#include "support/signed_in_fixture.h"

namespace tolvek {
namespace {

using testing::SignedInFixture;

struct LinkPreviewsTest : ::testing::Test {
  SignedInFixture f;
  // Declared after the fixture because its callbacks reach into it: members are destroyed in
  // reverse order, so the store goes first. The callbacks look up the client's current API and the
  // cache path when they are called.
  LinkPreviews previews{[this] { return f.client->currentApi(); }, [this] { return f.h.cache.path() / "previews"; }};
  // All previews use one endpoint, so requests are told apart by their url parameter; each match
  // adds 1.
  size_t requestsFor(const std::string& url) {
    size_t n = 0;
    for (const auto& r : f.h.hs.requestsTo("/_matrix/client/unstable/zentor/preview"))
      n += r.queryValue("url") == url;
    return n;
  }
};

TEST_F(LinkPreviewsTest, TenWatchersShareOneRequestAndAllSeeThePreview) {
  const std::string url = "https://a.example/page";
  f.h.hs.linkPreviews[url] = JsonObject{{"url", url}, {"title", "A page"}};
  std::vector<ValueNotifier<LinkPreviewState>*> cards;
  // The addresses of the notifiers are kept, so the references returned by earlier watches must
  // stay valid while later ones are made.
  for (int i = 0; i < 10; ++i) cards.push_back(&previews.watch(url));
  // Waiting for the first card is enough: the answer has to have reached the other nine by then
  // too.
  testing::pumpUntil([&] { return cards.front()->value().loaded; });
  for (auto* c : cards) {
    ASSERT_TRUE(c->value().preview);
    EXPECT_EQ(*c->value().preview->title, "A page");
  }
  EXPECT_EQ(requestsFor(url), 1u);
  // Later watches and fetches find the stored answer.
  EXPECT_EQ(previews.watch(url).value().preview, cards.front()->value().preview);
  // Previews are compared as pointers, so this expects the very object already stored, not an
  // equal copy from a second request.
  EXPECT_EQ(runUntilComplete(previews.fetch(url)), cards.front()->value().preview);
  EXPECT_EQ(requestsFor(url), 1u);
}

TEST_F(LinkPreviewsTest, FailureAndUnusableAnswersAreNoPreviewAndAreNotRetried) {
  struct Case {
    std::string url;
    std::function<void()> arrange;
  };
  // Three ways to end without a preview: a server error, a title of the wrong type, and a
  // well-formed answer holding only a site and an author.
  const std::vector<Case> cases = {
      {"https://fails.example/", [&] { f.h.hs.script("GET", "/_matrix/client/unstable/zentor/preview",
                                                      fake::Reply::error(500, "M_UNKNOWN", "boom")); }},
      {"https://number.example/", [&] { f.h.hs.linkPreviews["https://number.example/"] = JsonObject{{"title", 5}}; }},
      {"https://bare.example/",
       [&] { f.h.hs.linkPreviews["https://bare.example/"] = JsonObject{{"site", "S"}, {"author", "A"}}; }},
  };
  for (const Case& c : cases) {
    // The scripted error belongs to the endpoint, not to one address, so each case is arranged
    // just before its own request.
    c.arrange();
    std::vector<ValueNotifier<LinkPreviewState>*> cards;
    for (int i = 0; i < 10; ++i) cards.push_back(&previews.watch(c.url));
    // A failure must also set loaded, or this wait would not end as intended.
    testing::pumpUntil([&] { return cards.front()->value().loaded; });
    for (auto* card : cards) EXPECT_FALSE(card->value().preview) << c.url;
    // Asking again both ways must find the stored failure; the count below stays at 1.
    previews.watch(c.url);
    EXPECT_EQ(runUntilComplete(previews.fetch(c.url)), nullptr);
    EXPECT_EQ(requestsFor(c.url), 1u) << c.url;
  }
  // An image alone is enough for a preview, unlike the site and author above.
  const std::string imageOnly = "https://image.example/";
  f.h.hs.linkPreviews[imageOnly] = JsonObject{{"media", JsonObject{{"image", "/x"}}}};
  EXPECT_NE(runUntilComplete(previews.fetch(imageOnly)), nullptr);
}

TEST_F(LinkPreviewsTest, ImagesComeOnlyFromTheServersPreviewProxy) {
  // The proxy path is relative; the homeserver's base address is put in front of it.
  const std::string proxied = "/_matrix/client/unstable/zentor/preview/media?u=abc";
  auto image = proxyImage(previews, proxied);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->uri, f.h.hs.baseUrl() + proxied);
  // The request carries the session's token, so an image address must not lead to another host.
  // The search from position 0 tests for the prefix.
  bool bearer = false;
  for (const auto& [name, value] : image->headers) bearer |= name == "authorization" && value.rfind("Bearer ", 0) == 0;
  EXPECT_TRUE(bearer);
  // The right path on a foreign host gives no image, nor does another media path on our own
  // server.
  EXPECT_FALSE(proxyImage(previews, std::string("https://evil.example/_matrix/client/unstable/zentor/preview/media?u=1")));
  EXPECT_FALSE(proxyImage(previews, std::string("/_matrix/media/v3/download/x")));
  EXPECT_FALSE(proxyImage(previews, std::nullopt));
}

}  // namespace
}  // namespace tolvek
