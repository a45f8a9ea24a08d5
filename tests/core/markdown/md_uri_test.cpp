/*
 * Checks the URI type that holds link targets: how typed addresses are normalised, which strings
 * are refused, and how the parts are reported. Parsing is lenient in the path, query and fragment,
 * where unsuitable characters are percent-encoded, and strict in the scheme, host and port, where
 * most of them make it fail.
 */
#include <gtest/gtest.h>

#include "core/markdown/md_uri.h"

using namespace tolvek;

// Scheme and host become lower case, while the path keeps its case. A valid escape only gets
// upper-case digits, whereas a stray % becomes %25. The last @ ends the user part, so an earlier
// one is encoded. An empty port loses its colon.
TEST(MdUri, NormalisesWhatPeopleType) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"HTTP://Example.COM:8080/A/b?X=1#F", "http://example.com:8080/A/b?X=1#F"},
      {"https://pt.wikipedia.org/wiki/São_Paulo", "https://pt.wikipedia.org/wiki/S%C3%A3o_Paulo"},
      {"https://e.com/😀", "https://e.com/%F0%9F%98%80"},
      {"http://a/100%", "http://a/100%25"},
      {"http://a/%7e%2f%zz", "http://a/%7E%2F%25zz"},
      {"http://a/x\"y{z}|\\^`", "http://a/x%22y%7Bz%7D%7C%5C%5E%60"},
      {"http://a/p;q=1,2&r='s'(t)*+$!", "http://a/p;q=1,2&r='s'(t)*+$!"},
      {"http://a?b?c/d#e#f", "http://a?b?c/d#e%23f"},
      {"http://a@b@h/", "http://a%40b@h/"},
      {"http://[FE80::A]:80/x", "http://[fe80::a]:80/x"},
      {"http://[::ffff:192.0.2.1]/", "http://[::ffff:192.0.2.1]/"},
      {"http://[v1.X:y]/", "http://[v1.x:y]/"},
      {"http://café.fr/", "http://caf%C3%A9.fr/"},
      {"http://a:/x", "http://a/x"},
      {"tolvek://room/!id:server.org/$ev", "tolvek://room/!id:server.org/$ev"},
      {"http:///x", "http:///x"},
  };
  for (const auto& c : cases) {
    auto uri = MdUri::parse(std::string_view(c.in));
    // Must be ASSERT, since the next line dereferences the result.
    ASSERT_TRUE(uri) << c.in;
    EXPECT_EQ(uri->toString(), c.out) << c.in;
  }
}

// A stray % is refused in the host although the path would encode it. Bracketed addresses are
// checked for group count, a single "::" and octets up to 255.
TEST(MdUri, RefusesWhatIsNoUri) {
  for (const char* in : {"", "1http://a", "http//a", "://a", "ht tp://a", "http://a:b/", "http://a:80x",
                         "http://[::1/", "http://[1:2]/", "http://[::1]x/", "http://[1::2::3]/",
                         "http://[1:2:3:4:5:6:7:8:9]/", "http://[::1.2.3.256]/", "http://exa mple/", "http://a\"b/",
                         "http://a%zz/", "http://a{b}/"}) {
    EXPECT_FALSE(MdUri::parse(std::string_view(in))) << in;
  }
}

TEST(MdUri, GivesItsParts) {
  auto uri = MdUri::parse(std::string_view("HTTPS://u:p@Host.org:8443/a%20b?q=1#frag"));
  ASSERT_TRUE(uri);
  EXPECT_EQ(uri->scheme(), "https");
  EXPECT_TRUE(uri->hasAuthority());
  EXPECT_EQ(uri->userInfo(), "u:p");
  EXPECT_EQ(uri->host(), "host.org");
  EXPECT_EQ(uri->port(), "8443");
  EXPECT_EQ(uri->path(), "/a%20b");
  EXPECT_EQ(uri->query(), "q=1");
  EXPECT_EQ(uri->fragment(), "frag");

  // A missing user part, query or fragment is nullopt, but a missing port or path is an empty
  // string.
  auto bare = MdUri::parse(std::string_view("tolvek://c"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->userInfo(), std::nullopt);
  EXPECT_EQ(bare->host(), "c");
  EXPECT_EQ(bare->port(), "");
  EXPECT_EQ(bare->path(), "");
  EXPECT_EQ(bare->query(), std::nullopt);
  EXPECT_EQ(bare->fragment(), std::nullopt);

  // The "?" is present with nothing after it, so the query is empty rather than nullopt.
  auto noHost = MdUri::parse(std::string_view("http:///x?"));
  ASSERT_TRUE(noHost);
  EXPECT_EQ(noHost->host(), "");
  EXPECT_EQ(noHost->path(), "/x");
  EXPECT_EQ(noHost->query(), "");
}
