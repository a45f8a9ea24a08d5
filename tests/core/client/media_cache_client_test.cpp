/*
 * Runs the client's media lookup and avatar calls against a scripted fake homeserver and checks
 * the returned paths together with the requests that reached the server. A lookup answers at once:
 * a path when a file is on disk, otherwise nullopt, with a download going on behind it where one
 * is allowed. The end of a download, good or bad, is announced through mediaReady, so the tests
 * ask, wait for the announcement and ask again. Before asserting that something did not happen
 * they call settle(), which gives unwanted late work time to show. The avatar tests add the
 * locally primed copy, and the last ones change accounts on the same client object.
 */
#include <gtest/gtest.h>

#include "base/files.h"
#include "core/media/media_library.h"
#include "core/model/room.h"
#include "support/signed_in_fixture.h"
#include "support/client_test_access.h"

namespace tolvek {
namespace {

using testing::pumpUntil;
using testing::settle;
using testing::SignedInFixture;

namespace fs = std::filesystem;

// The length is passed because the literal holds NUL bytes: built from the pointer alone, the
// string would end after the 8-byte PNG signature instead of holding all 25 bytes.
const std::string kCachePng = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x02\0\0\0\x03\x08", 25);
const std::string kCacheGif = std::string("GIF89a\x2c\x01\xc8\x00\0\0", 12);

// Records each key that mediaReady announces. `ready` is declared before `sub`, so the vector
// exists before the listener can push to it and outlives the subscription on destruction.
struct MediaClient : SignedInFixture {
  std::vector<std::string> ready;
  // The listener captures `this`, so a MediaClient has to stay where it was built; a copy or a
  // move would leave the listener writing to the old object.
  Subscription sub = client->mediaReady().listen([this](const std::string& k) { ready.push_back(k); });

  // Counts requests on the full-size and the thumbnail route together. It counts attempts rather
  // than results, so a download the server refuses adds one too.
  size_t downloads() const {
    return requests("GET", "/media/download/").size() + requests("GET", "/media/thumbnail/").size();
  }
  // `n` is the total since the fixture was built, not a number of further announcements, so a test
  // passes 1, then 2, then 3. Failed downloads are announced as well and count towards it.
  void waitReady(size_t n) { pumpUntil([&] { return ready.size() >= n; }); }
  // Every file under the temporary folders of the test.
  std::vector<fs::path> allFiles() const {
    std::vector<fs::path> out;
    // Both roots are walked, so a file written into the data folder by mistake is found as well as
    // one in the cache.
    for (const fs::path& root : {h.data.path(), h.cache.path()})
      for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(e.path());
    return out;
  }
};

TEST(MediaCacheClientTest, OneDownloadPerKeyIntoTheCacheFolder) {
  MediaClient f;
  const std::string url = f.h.hs.putMedia(kCachePng, "image/png");
  EXPECT_EQ(f.client->mediaFile(url), std::nullopt);
  EXPECT_EQ(f.client->mediaFile(url), std::nullopt);  // asked again while downloading
  // The key is marked as in flight from the first lookup on, which is how the second one knows not
  // to start another download.
  EXPECT_TRUE(f.client->mediaCache().inFlight(TolvekClient::mediaKey(url)));
  f.waitReady(1);
  // Without this pause a second download started by the repeated lookup could arrive after the
  // count below and go unnoticed.
  settle();
  EXPECT_EQ(f.downloads(), 1u);
  EXPECT_EQ(f.ready, std::vector<std::string>{TolvekClient::mediaKey(url)});
  EXPECT_EQ(f.client->mediaCacheDir(), f.h.cache.path() / "media");
  auto file = f.client->mediaFile(url);
  ASSERT_TRUE(file);
  // The file name is the media key plus an extension that fits the content, so the key alone is
  // not the complete file name.
  EXPECT_EQ(*file, f.client->mediaCacheDir() / (TolvekClient::mediaKey(url) + ".png"));
  EXPECT_EQ(readFileNow(*file), kCachePng);
  EXPECT_FALSE(f.client->mediaFailed(url));

  // A cropped 96 thumbnail is its own key; the thumbnail route serves it.
  EXPECT_EQ(f.client->mediaFile(url, 96), std::nullopt);
  // Two in total: the full-size file announced earlier and now the thumbnail.
  f.waitReady(2);
  EXPECT_EQ(f.ready.back(), TolvekClient::mediaKey(url) + "_t96");
  auto thumbs = f.requests("GET", "/media/thumbnail/");
  ASSERT_EQ(thumbs.size(), 1u);
  EXPECT_EQ(thumbs[0].queryValue("width"), "96");
  EXPECT_EQ(thumbs[0].queryValue("method"), "crop");
  EXPECT_TRUE(f.client->mediaFile(url, 96));
  // One request per key, the full file and the thumbnail; the lookup just above was answered from
  // disk.
  EXPECT_EQ(f.downloads(), 2u);
}

TEST(MediaCacheClientTest, FailedKeysWaitForRetryAndExpiredMediaIsReported) {
  MediaClient f;
  const std::string gone = "mxc://tolvek.test/nothing-here";
  EXPECT_EQ(f.client->mediaFile(gone), std::nullopt);
  f.waitReady(1);
  EXPECT_TRUE(f.client->mediaFailed(gone));
  // Failure is kept per key, and the size is part of the key: a failed full-size download says
  // nothing about the 96 thumbnail.
  EXPECT_FALSE(f.client->mediaFailed(gone, 96));
  EXPECT_EQ(f.client->mediaFile(gone), std::nullopt);
  settle();
  EXPECT_EQ(f.downloads(), 1u);  // failed: no new download
  // The arguments after the URI are the size, the crop flag and the retry flag. The retry flag
  // lets a failed key be downloaded again; the plain lookup above left it alone.
  EXPECT_EQ(f.client->mediaFile(gone, std::nullopt, true, true), std::nullopt);
  f.waitReady(2);
  EXPECT_EQ(f.downloads(), 2u);  // the retry asked again
  EXPECT_TRUE(f.client->mediaFailed(gone));

  // Media the server reports as expired fails and is marked expired in the library.
  const std::string url = f.h.hs.putMedia(kCacheGif, "image/gif");
  // Expired before the first lookup, so no cached copy can answer and the download itself meets
  // the server's refusal.
  f.h.hs.expireMedia(url);
  MediaRef ref;
  ref.url = url;
  // Still false although the server has already dropped the file: the mark comes from a download
  // that was told so, which the same check after waitReady(3) confirms.
  EXPECT_FALSE(f.client->library().isExpired(ref));
  EXPECT_EQ(f.client->mediaFile(url), std::nullopt);
  f.waitReady(3);
  EXPECT_TRUE(f.client->mediaFailed(url));
  EXPECT_TRUE(f.client->library().isExpired(ref));
}

TEST(MediaCacheClientTest, BadAddressesAndSignedOutStartNothing) {
  MediaClient f;
  // Covers an empty string, another scheme, a missing server or media id, path traversal, an extra
  // path segment and plain text.
  for (const std::string bad : {"", "https://example.org/a.png", "mxc://", "mxc://tolvek.test", "mxc:///id",
                                "mxc://tolvek.test/../../etc/passwd", "mxc://a/b/c", "not a uri"}) {
    EXPECT_EQ(f.client->mediaFile(bad), std::nullopt) << bad;
    // Asked with a size too, because a thumbnail has its own key and goes to another route.
    EXPECT_EQ(f.client->mediaFile(bad, 96), std::nullopt) << bad;
  }
  f.waitReady(0);
  settle();
  // Whatever was asked, cache files carry hashed names directly in the cache folder, and a URI
  // without a download address is neither fetched nor marked failed.
  for (const auto& e : fs::recursive_directory_iterator(f.h.cache.path())) {
    if (!e.is_regular_file()) continue;
    // Requiring the cache folder as direct parent catches both a URI segment turned into a
    // subfolder and a "../" that climbs out of it.
    EXPECT_EQ(e.path().parent_path(), f.client->mediaCacheDir()) << e.path();
    EXPECT_EQ(e.path().filename().string().find("passwd"), std::string::npos) << e.path();
  }
  for (const fs::path& p : f.allFiles()) EXPECT_NE(p.filename(), "passwd") << p;
  // Limited to inputs that are not mxc URIs; the malformed mxc ones are not checked for their
  // failed or in-flight state here.
  for (const std::string notMxc : {"", "https://example.org/a.png", "not a uri"}) {
    EXPECT_FALSE(f.client->mediaFailed(notMxc)) << notMxc;
    EXPECT_FALSE(f.client->mediaCache().inFlight(TolvekClient::mediaKey(notMxc))) << notMxc;
  }
  for (const auto& r : f.h.hs.requests())
    EXPECT_EQ(r.path.find("example.org"), std::string::npos) << r.path;

  // Signed out: no download, nothing failed, nothing announced.
  const std::string url = f.h.hs.putMedia(kCachePng, "image/png");
  runUntilComplete(f.client->logout());
  const size_t announced = f.ready.size();
  // Drops the requests logout made itself, so that an empty list below speaks for the lookup
  // alone. The announcement count is likewise taken after logout.
  f.h.hs.clearRequests();
  EXPECT_EQ(f.client->mediaFile(url), std::nullopt);
  settle();
  EXPECT_TRUE(f.h.hs.requests().empty());
  EXPECT_FALSE(f.client->mediaFailed(url));
  EXPECT_EQ(f.ready.size(), announced);
}

TEST(MediaCacheClientTest, SetAvatarPrimesBothThumbnailsBeforeTheServerHearsOfIt) {
  MediaClient f;
  // 99 means that nothing was announced yet. The first announcement replaces it with the number of
  // avatar PUTs seen so far, and the guard keeps later announcements from overwriting that; a
  // final 0 proves that priming came before the PUT.
  size_t avatarPutsWhenPrimed = 99;
  Subscription order = f.client->mediaReady().listen([&](const std::string&) {
    if (avatarPutsWhenPrimed == 99) avatarPutsWhenPrimed = f.requests("PUT", "/avatar_url").size();
  });
  const int64_t rev = f.client->profileRev().value();
  Task<void> t = f.client->setAvatar(kCachePng);
  f.drive(t);

  auto uploads = f.requests("POST", "/_matrix/media/v3/upload");
  ASSERT_EQ(uploads.size(), 1u);
  // setAvatar is given bytes and nothing else, so the file name and the content type have to be
  // worked out by the client.
  EXPECT_EQ(uploads[0].queryValue("filename"), "avatar.png");
  EXPECT_EQ(uploads[0].header("content-type"), "image/png");
  ASSERT_TRUE(f.client->avatarUrl());
  const std::string url = *f.client->avatarUrl();
  EXPECT_EQ(f.h.hs.account(f.alice)->avatarUrl, url);
  EXPECT_EQ(avatarPutsWhenPrimed, 0u);
  // Both keys are there without waitReady because priming happens inside setAvatar, with 96
  // announced before 192.
  EXPECT_EQ(f.ready, (std::vector<std::string>{TolvekClient::mediaKey(url, 96), TolvekClient::mediaKey(url, 192)}));
  EXPECT_GT(f.client->profileRev().value(), rev);
  EXPECT_FALSE(f.client->settingAvatar());

  // The primed copy stands in for both cropped avatar sizes without a download, not for others.
  const fs::path primed = f.client->mediaCacheDir() / (primedKey(url) + ".png");
  EXPECT_EQ(f.client->mediaFile(url, 96), primed);
  EXPECT_EQ(f.client->mediaFile(url, 192), primed);
  EXPECT_TRUE(f.client->hasCachedAvatar(url));
  EXPECT_EQ(f.downloads(), 0u);
  EXPECT_EQ(f.client->mediaFile(url, 96, false), std::nullopt);  // scaled: its own download
  EXPECT_EQ(f.client->mediaFile(url, 64), std::nullopt);
  // Four in total: the two primed keys announced by setAvatar and the two downloads just started,
  // the scaled 96 and the cropped 64.
  f.waitReady(4);
  EXPECT_EQ(f.downloads(), 2u);

  // Removing asks the server and then reads the profile back. (The sync first catches up with
  // the new avatar, so that its late member event cannot bring the old one back.)
  pumpUntil([&] {
    // The member is looked up again on each pass, since it may be missing or replaced while the
    // sync runs.
    const Member* me = f.room().member(f.alice);
    return me && me->avatar == url;
  });
  Task<void> rm = f.client->removeAvatar();
  f.drive(rm);
  EXPECT_EQ(f.client->avatarUrl(), std::nullopt);
  EXPECT_EQ(f.h.hs.account(f.alice)->avatarUrl, std::nullopt);
}

TEST(MediaCacheClientTest, RefusedAvatarRestoresThePreviousOne) {
  MediaClient f;
  f.quiet();
  testing::ClientTestAccess::setOwnAvatar(*f.client, "mxc://tolvek.test/old");
  const int64_t rev = f.client->profileRev().value();
  std::vector<std::optional<std::string>> seen;
  Subscription s = f.client->listen([&] { seen.push_back(f.client->avatarUrl()); });
  // The upload is left to succeed and the profile write is refused, so the failure comes after the
  // new picture is already showing.
  f.h.hs.script("PUT", "/_matrix/client/v3/profile/{}/avatar_url", fake::Reply::error(403, "M_FORBIDDEN", "Não"));
  Task<void> t = f.client->setAvatar(kCachePng);
  EXPECT_EQ(f.failureOf(t).errcode, "M_FORBIDDEN");
  EXPECT_EQ(f.client->avatarUrl(), "mxc://tolvek.test/old");
  // One step for showing the new avatar and one for putting the old one back. Restoring has to
  // count as a change too, or whoever watches the revision would keep the refused picture.
  EXPECT_EQ(f.client->profileRev().value(), rev + 2);
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_TRUE(seen[0]);
  EXPECT_NE(*seen[0], "mxc://tolvek.test/old");  // shown at once, then taken back
  EXPECT_EQ(seen[1], "mxc://tolvek.test/old");
  EXPECT_FALSE(f.client->settingAvatar());

  // An upload that fails changes nothing at all.
  f.h.hs.script("POST", "/_matrix/media/v3/upload", fake::Reply::error(413, "M_TOO_LARGE", "grande"));
  // The upload fails before there is a URI to show, so the revision stays at rev + 2 and no third
  // entry reaches `seen`.
  Task<void> t2 = f.client->setAvatar(kCachePng);
  EXPECT_EQ(f.failureOf(t2).errcode, "M_TOO_LARGE");
  EXPECT_EQ(f.client->profileRev().value(), rev + 2);
  EXPECT_EQ(seen.size(), 2u);
}

TEST(MediaCacheClientTest, PrimedFilesAreDroppedWhenTheServerKeepsAnotherAvatar) {
  MediaClient f;
  // The server stores the avatar under a URI of its own.
  f.h.hs.route("GET", "/_matrix/client/v3/profile/{}", [](const fake::RecordedRequest&) {
    // The same answer whatever was PUT, so the profile read that follows the write disagrees with
    // the URI the client uploaded.
    return fake::Reply::ok(JsonObject{{"avatar_url", "mxc://tolvek.test/server-copy"}, {"displayname", "Alice"}});
  });
  Task<void> t = f.client->setAvatar(kCachePng);
  f.drive(t);
  EXPECT_EQ(f.client->avatarUrl(), "mxc://tolvek.test/server-copy");
  // Taken from the recorded PUT body, because the client now reports the server's URI and no
  // longer the uploaded one.
  const std::string uploaded = f.requests("PUT", "/avatar_url").at(0).json().as_object().at("avatar_url").as_string().c_str();
  EXPECT_FALSE(fs::exists(f.client->mediaCacheDir() / (primedKey(uploaded) + ".png")));
  EXPECT_FALSE(f.client->hasCachedAvatar(uploaded));
  // While setAvatar ran, the profile read primed the server's URI with the new bytes.
  EXPECT_TRUE(fs::exists(f.client->mediaCacheDir() / (primedKey("mxc://tolvek.test/server-copy") + ".png")));
}

TEST(MediaCacheClientTest, AvatarOfFollowsItsOrderAndFetchesUnknownUsers) {
  MediaClient f;
  testing::ClientTestAccess::setOwnAvatar(*f.client, "mxc://tolvek.test/me");
  Room& lobby = f.room();
  // A room the client does not hold; it takes part only where its pointer is passed to avatarOf.
  Room other("!other:tolvek.test");
  other.members.put(f.bob, Member(Membership::join, f.bob, MemberInit{.avatar = "mxc://tolvek.test/bob-here"}));
  if (Member* b = lobby.member(f.bob)) b->avatar = "mxc://tolvek.test/bob-lobby";

  // The order checked here: the own avatar for the own id, then the member entry of the room
  // passed in, then the lobby's entry when no room is given. A hint loses to a member's avatar.
  EXPECT_EQ(f.client->avatarOf(f.alice), "mxc://tolvek.test/me");
  EXPECT_EQ(f.client->avatarOf(f.bob, &other), "mxc://tolvek.test/bob-here");
  EXPECT_EQ(f.client->avatarOf(f.bob), "mxc://tolvek.test/bob-lobby");
  EXPECT_EQ(f.client->avatarOf(f.bob, &other, "mxc://hint"), "mxc://tolvek.test/bob-here");

  // A stranger: the hint now, a profile fetch in the background, the cached avatar afterwards.
  const std::string carol = f.h.hs.addAccount("carol", "pw", "Carol");
  f.h.hs.account(carol)->avatarUrl = "mxc://tolvek.test/carol";
  const int64_t rev = f.client->profileRev().value();
  EXPECT_EQ(f.client->avatarOf(carol, nullptr, "mxc://hint"), "mxc://hint");
  // Asked again while the profile fetch is still under way; the request count of 1 below shows
  // that it joins that fetch instead of starting another.
  EXPECT_EQ(f.client->avatarOf(carol, nullptr, "mxc://hint"), "mxc://hint");
  pumpUntil([&] { return f.client->profiles().find(carol) != nullptr; });
  EXPECT_EQ(f.requests("GET", "/profile/" + carol).size(), 1u);
  EXPECT_GT(f.client->profileRev().value(), rev);
  EXPECT_EQ(f.client->avatarOf(carol), "mxc://tolvek.test/carol");
  // A cached profile without an avatar gives the hint.
  const std::string dave = f.h.hs.addAccount("dave", "pw", "Dave");
  EXPECT_EQ(f.client->avatarOf(dave, nullptr, "mxc://hint"), "mxc://hint");
  pumpUntil([&] { return f.client->profiles().find(dave) != nullptr; });
  EXPECT_EQ(f.client->avatarOf(dave, nullptr, "mxc://hint"), "mxc://hint");
  // With no hint to fall back on, the same cached profile gives nullopt.
  EXPECT_EQ(f.client->avatarOf(dave), std::nullopt);
}

}  // namespace
}  // namespace tolvek

namespace tolvek {
namespace {

// An avatar change still waiting for the server when its account signs out leaves the
// signed-out client and the next account's picture alone.
TEST(MediaCacheClientTest, AvatarChangeOfAnAccountThatSignedOutTouchesNothingOfTheNext) {
  MediaClient f;
  f.quiet();
  testing::ClientTestAccess::setOwnAvatar(*f.client, "mxc://tolvek.test/old");
  // A reply that does not come keeps setAvatar suspended at its profile write, after the new
  // avatar has been uploaded.
  f.h.hs.script("PUT", "/_matrix/client/v3/profile/{}/avatar_url", fake::Reply::hanging());
  Task<void> t = f.client->setAvatar(kCachePng);
  // Logout has to come after the PUT has reached the server; any earlier and the test would cover
  // an interrupted upload instead.
  pumpUntil([&] { return !f.requests("PUT", "/avatar_url").empty(); });

  runUntilComplete(f.client->logout());
  // The task has to end although its request was not answered; otherwise it could resume under the
  // next account.
  pumpUntil([&] { return t.done(); });
  settle();
  EXPECT_EQ(f.client->avatarUrl(), std::nullopt);
  EXPECT_FALSE(f.client->settingAvatar());
  runUntilComplete(f.client->login(f.h.hs.baseUrl(), "bob", "hunter2"));
  pumpUntil([&] { return f.client->room(f.lobby) != nullptr; });
  settle();
  // The second account has no picture of its own, so any value here would be left over from the
  // first.
  EXPECT_EQ(f.client->avatarUrl(), std::nullopt);
  EXPECT_FALSE(f.client->settingAvatar());
}

// Downloads that failed or still ran under one account do not hold back the next one.
TEST(MediaCacheClientTest, FailedAndRunningDownloadsBelongToTheirAccount) {
  MediaClient f;
  const std::string failed = f.h.hs.putMedia(kCacheGif, "image/gif");
  const std::string running = f.h.hs.putMedia(kCachePng, "image/png");
  // A scripted reply without repeat() or always() is used up by one request. This one goes to
  // `failed`, the hanging one below to `running`, and later downloads get the real file.
  f.h.hs.script("GET", "/_matrix/client/v1/media/download/{}/{}", fake::Reply::error(500, "M_UNKNOWN", "busy"));
  EXPECT_EQ(f.client->mediaFile(failed), std::nullopt);
  f.waitReady(1);
  ASSERT_TRUE(f.client->mediaFailed(failed));
  f.h.hs.script("GET", "/_matrix/client/v1/media/download/{}/{}", fake::Reply::hanging());
  EXPECT_EQ(f.client->mediaFile(running), std::nullopt);
  // One failed and one hanging request: the second must have reached the server before logout for
  // it to count as running.
  pumpUntil([&] { return f.downloads() == 2; });

  runUntilComplete(f.client->logout());
  runUntilComplete(f.client->login(f.h.hs.baseUrl(), "bob", "hunter2"));
  pumpUntil([&] { return f.client->room(f.lobby) != nullptr; });
  settle();
  EXPECT_FALSE(f.client->mediaFailed(failed));
  EXPECT_FALSE(f.client->mediaFailed(running));
  // Taken after the account change and used as a base, so that an announcement made while the old
  // download was being ended does not upset the wait below.
  const size_t ready = f.ready.size();
  EXPECT_EQ(f.client->mediaFile(failed), std::nullopt);
  EXPECT_EQ(f.client->mediaFile(running), std::nullopt);
  f.waitReady(ready + 2);
  // Two requests under the first account and two under the second: neither the failed mark nor the
  // in-flight entry held a download back.
  EXPECT_EQ(f.downloads(), 4u);
  EXPECT_TRUE(f.client->mediaFile(failed));
  EXPECT_TRUE(f.client->mediaFile(running));
}

}  // namespace
}  // namespace tolvek
