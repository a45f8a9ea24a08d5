// Which link of a message is previewed, how a preview answer is read, and which sites an
// embedded player may show.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "chat/link_preview.h"

namespace tolvek {
namespace {

TEST(PreviewLinkOf, FirstWebLinkInReadingOrderOutsideCodeAndOffOurSite) {
  struct Case {
    std::string text;
    std::optional<std::string> link;
  };
  // Spoilers, quotes and nested list items are searched, inline code and code blocks are not. Our
  // own host and its subdomains are skipped, but a host that merely ends in the same letters is
  // not. Community links are the exception: they are previewed, and the app's own scheme is
  // rewritten to the web form, while a room link in that scheme gives nothing. A labelled link
  // counts by its target.
  const std::vector<Case> cases = {
      {"see **https://a.example/x** and https://b.example/", "https://a.example/x"},
      {"||https://s.example/|| then https://b.example/", "https://s.example/"},
      {"`https://code.example/` then https://b.example/", "https://b.example/"},
      {"```\nhttps://block.example/\n```", std::nullopt},
      {"> quoted https://q.example/", "https://q.example/"},
      {"- a\n  - https://nested.example/", "https://nested.example/"},
      {"https://tolvek.app/about", std::nullopt},
      {"https://docs.tolvek.app/x and ftp://f.example/", std::nullopt},
      {"https://nottolvek.app/x", "https://nottolvek.app/x"},
      {"https://tolvek.app/c/gardeners", "https://tolvek.app/c/gardeners"},
      {"tolvek://c/gardeners", "https://tolvek.app/c/gardeners"},
      {"tolvek://room/!r:h", std::nullopt},
      {"[label](https://l.example/p)", "https://l.example/p"},
      {"no links", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(previewLinkOf(c.text), c.link) << c.text;
}

LinkPreview read(const std::string& json) { return LinkPreview::fromJson(parseJson(json).as_object()); }

TEST(LinkPreviewJson, StrictTypesAndWhatCountsAsAPreview) {
  // One answer mixes good fields with badly typed ones, to show which are converted, which are
  // dropped and which survive beside them.
  const LinkPreview full = read(R"({"url":"https://a.example/","title":"T","media":{"image":"/p"},
      "duration_ms":12.9,"width":"wide","loop":true,"type":"video",
      "embed":{"kind":"video","src":"/m","navigate":["a.example",3,""]},
      "tolvek":{"kind":"community","slug":"gardeners","visibility":"private","member_count":4}})");
  EXPECT_EQ(full.title, "T");
  // The image is found inside the media object here, not at the top level.
  EXPECT_EQ(full.image, "/p");
  // The fraction is cut off, not rounded: 12.9 becomes 12.
  EXPECT_EQ(full.durationMs, 12);
  // A width of the wrong type counts as missing and does not spoil the rest.
  EXPECT_EQ(full.width, std::nullopt);
  EXPECT_TRUE(full.loop);
  ASSERT_TRUE(full.embed);
  // The number and the empty string are dropped from the list one by one; the valid site stays.
  EXPECT_EQ(full.embed->navigate, std::vector<std::string>{"a.example"});
  EXPECT_TRUE(full.playable());
  ASSERT_TRUE(full.card);
  EXPECT_EQ(full.card->handle, "gardeners");
  EXPECT_FALSE(full.card->isPublic);
  EXPECT_EQ(full.card->memberCount, 4);

  // Title and image are strict: a value that is not a string throws instead of being treated as
  // absent. The store must catch this, as its test with a numeric title expects no preview.
  EXPECT_THROW(read(R"({"title":7})"), std::invalid_argument);
  EXPECT_THROW(read(R"({"title":"t","image":5})"), std::invalid_argument);
  // An unknown embed kind, an empty source or a card that is not a community loses only that part;
  // reading the answer still succeeds.
  EXPECT_FALSE(read(R"({"embed":{"kind":"gif","src":"/x"}})").embed);
  EXPECT_FALSE(read(R"({"embed":{"kind":"video","src":""}})").embed);
  EXPECT_FALSE(read(R"({"tolvek":{"kind":"user","slug":"x"}})").card);
}

TEST(LinkEmbed, IframeNeedsHttpsAndAPermittedSite) {
  auto embed = [](std::string src, std::vector<std::string> nav) {
    LinkEmbed e;
    e.kind = LinkEmbedKind::iframe;
    e.src = std::move(src);
    e.navigate = std::move(nav);
    return e;
  };
  // With no permitted sites there is no player address, even over https.
  EXPECT_FALSE(embed("https://p.example/e/1", {}).iframeSrc());
  EXPECT_EQ(embed("https://p.example/e/1", {"p.example"}).iframeSrc(), "https://p.example/e/1");
  // A permitted host does not make up for plain http.
  EXPECT_FALSE(embed("http://p.example/e/1", {"p.example"}).iframeSrc());
  LinkPreview p;
  p.embed = embed("https://p.example/e/1", {});
  // Having an embed is not enough to be playable: an iframe must also have an address it may show.
  EXPECT_FALSE(p.playable());
}

TEST(NavigationAllowed, DotPatternsHostPatternsAndPathPatterns) {
  struct Case {
    std::string uri;
    std::vector<std::string> patterns;
    bool allowed;
  };
  // A leading dot admits the host itself and its subdomains, and the match must fall on a dot, so
  // "badvideo" fails. A bare host must match whole, ignoring case, and excludes subdomains. A
  // pattern with a slash fixes the host and the start of the path. Plain http fails even for a
  // listed host, and an empty list admits nothing.
  const std::vector<Case> cases = {
      {"https://video.example/x", {".video.example"}, true},
      {"https://www.video.example/x", {".video.example"}, true},
      {"https://badvideo.example/x", {".video.example"}, false},
      {"https://video.example/x", {"video.example"}, true},
      {"https://WWW.Video.Example/x", {"www.video.example"}, true},
      {"https://sub.video.example/x", {"video.example"}, false},
      {"http://video.example/x", {"video.example"}, false},
      {"https://site.example/embed/7", {"site.example/embed/"}, true},
      {"https://site.example/other/7", {"site.example/embed/"}, false},
      {"https://other.example/embed/7", {"site.example/embed/"}, false},
      {"https://site.example/x", {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(navigationAllowed(c.uri, c.patterns), c.allowed) << c.uri;
}

}  // namespace
}  // namespace tolvek
