/*
 * Runs the media cache against a fake homeserver and checks what is downloaded, stored and
 * reported. A call to file() answers with a path when the picture is on disk; otherwise it starts
 * a download and returns nothing, and the key arrives later through the ready callback, for
 * failures as well as successes. The sets of running and failed keys belong to the fixture and are
 * shared by the short-lived cache objects. Tests must run the main loop between asking for a
 * picture and checking its outcome.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/api/api.h"
#include "base/clock.h"
#include "base/task.h"
#include "core/media/media_cache.h"
#include "core/media/media_helpers.h"
#include "fake_homeserver.h"
#include "support/temp_dir.h"

using namespace tolvek;
namespace fs = std::filesystem;

namespace {

// The length is given because the text holds zero bytes, which would end a plain C string early.
// The 25 bytes stop right after the bit depth and describe a picture of 2 x 3.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x02\0\0\0\x03\x08", 25);

struct MediaCacheFixture : ::testing::Test {
  fake::FakeHomeserver hs;
  TempDir tmp;
  fs::path dir = tmp.path() / "cache" / "media";
  // These outlive the cache objects, so a second cache sees the download that the first one
  // started.
  std::set<std::string> inFlight, failed;
  std::unique_ptr<LifeGuard> life = std::make_unique<LifeGuard>();
  std::vector<std::string> ready, expired;
  std::shared_ptr<Api> api;

  MediaCacheFixture() {
    std::string user = hs.addAccount("ana", "pw");
    api = std::make_shared<Api>(hs.baseUrl(), hs.tokenFor(user));
  }
  // Builds a new cache for each use, so a test passes only if the state lives in the fixture's
  // sets and in the folder. The lambdas capture the fixture, which has to outlive a running
  // download unless the life guard is reset first.
  MediaCache cache() {
    MediaCache c(dir, inFlight, failed, life->watch());
    c.setOnReady([this](const std::string& k) { ready.push_back(k); });
    c.setOnExpired([this](const std::string& u) { expired.push_back(u); });
    return c;
  }
  int downloads() const {
    int n = 0;
    // Each request adds 0 or 1, whatever its answer was, so failed downloads count too.
    for (const auto& r : hs.requests()) n += r.path.find("/media/download/") != std::string::npos ||
                                            r.path.find("/media/thumbnail/") != std::string::npos;
    return n;
  }
  // The count is cumulative because ready is not cleared: the second download of a test waits for
  // 2.
  void waitReady(size_t n) { runMainLoopUntil([&] { return ready.size() >= n; }, 10000); }
  // Folders are listed along with files, so an empty result also proves that no cache folder was
  // created. Sorting is needed because directory iteration has no fixed order.
  std::vector<std::string> filesIn(const fs::path& p) const {
    std::vector<std::string> out;
    if (!fs::exists(p)) return out;
    for (const auto& e : fs::recursive_directory_iterator(p)) out.push_back(fs::relative(e.path(), p).string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(MediaCacheFixture, OneDownloadPerKeyThenTheCachedFile) {
  std::string url = hs.putMedia(kPng, "image/png");
  EXPECT_EQ(cache().file(url, std::nullopt, true, false, api), std::nullopt);
  EXPECT_EQ(cache().file(url, std::nullopt, true, false, api), std::nullopt);  // asked twice at once
  EXPECT_TRUE(cache().inFlight(mediaKey(url)));
  waitReady(1);
  // Gives a wrongly started second download the chance to report before the counts are checked.
  drainMainContext();
  EXPECT_EQ(downloads(), 1);
  EXPECT_EQ(ready, std::vector<std::string>{mediaKey(url)});
  auto file = cache().file(url, std::nullopt, true, false, api);
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, dir / (mediaKey(url) + ".png"));
  EXPECT_EQ(filesIn(tmp.path()), (std::vector<std::string>{"cache", "cache/media", "cache/media/" + mediaKey(url) + ".png"}));
  EXPECT_FALSE(cache().inFlight(mediaKey(url)));
  EXPECT_EQ(downloads(), 1);

  // A thumbnail is its own key and its own download.
  EXPECT_EQ(cache().file(url, 96, true, false, api), std::nullopt);
  waitReady(2);
  EXPECT_EQ(ready.back(), mediaKey(url) + "_t96");
  EXPECT_TRUE(fs::exists(dir / (mediaKey(url) + "_t96.png")));
}

TEST_F(MediaCacheFixture, FailedKeysWaitForRetry) {
  std::string url = "mxc://" + hs.serverName() + "/missing";
  EXPECT_EQ(cache().file(url, std::nullopt, true, false, api), std::nullopt);
  waitReady(1);
  EXPECT_TRUE(cache().failed(url, std::nullopt, true));
  // The failed key blocks this call: without the retry flag no new request goes out, and the count
  // stays at 1.
  EXPECT_EQ(cache().file(url, std::nullopt, true, false, api), std::nullopt);
  drainMainContext();
  EXPECT_EQ(downloads(), 1);
  EXPECT_TRUE(expired.empty());
  // Retry after the file appeared on the server.
  hs.script("GET", "/_matrix/client/v1/media/download/{}/{}", fake::Reply::text(200, "GIF89a\x01\0\x01\0\0", "image/gif"));
  // The fourth argument asks for a retry, which lifts the block on the failed key and starts a
  // second download.
  EXPECT_EQ(cache().file(url, std::nullopt, true, true, api), std::nullopt);
  waitReady(2);
  EXPECT_FALSE(cache().failed(url, std::nullopt, true));
  EXPECT_TRUE(fs::exists(dir / (mediaKey(url) + ".gif")));
}

TEST_F(MediaCacheFixture, ExpiredAndOversizedDownloadsFailCleanly) {
  std::string gone = "mxc://" + hs.serverName() + "/gone";
  hs.script("GET", "/_matrix/client/v1/media/download/{}/{}",
            fake::Reply::error(404, "ZENTOR_MEDIA_EXPIRED", "expirou"));
  (void)cache().file(gone, std::nullopt, true, false, api);
  waitReady(1);
  // The expiry callback receives the URL, while the ready callback receives the key.
  EXPECT_EQ(expired, std::vector<std::string>{gone});
  EXPECT_TRUE(cache().failed(gone, std::nullopt, true));

  // Larger than the download cap: refused from its declared length, nothing left on disk.
  std::string huge = "mxc://" + hs.serverName() + "/huge";
  // The body is two bytes and only its declared length exceeds the cap by one, so the test needs
  // no large transfer.
  hs.script("GET", "/_matrix/client/v1/media/download/{}/{}", fake::Reply::shortBody("xx", Api::kMaxDownloadBytes + 1));
  (void)cache().file(huge, std::nullopt, true, false, api);
  waitReady(2);
  EXPECT_TRUE(cache().failed(huge, std::nullopt, true));
  // A refusal for size counts as a failure but not as an expiry, so the list keeps its single
  // entry.
  EXPECT_EQ(expired.size(), 1u);
  EXPECT_TRUE(filesIn(tmp.path()).empty());
}

TEST_F(MediaCacheFixture, MalformedUrisAndMissingSessionStartNothing) {
  for (const char* url : {"https://example.com/a.png", "mxc://", "mxc://srv", "mxc://srv/", "mxc:///id",
                          "mxc://srv/../../etc/passwd", "mxc://srv/a/b", "mxc://sr v/id", ""}) {
    EXPECT_EQ(cache().file(url, std::nullopt, true, false, api), std::nullopt) << url;
    // A malformed address is not recorded as failed either; it is turned away before any state
    // changes.
    EXPECT_FALSE(cache().failed(url, std::nullopt, true)) << url;
  }
  std::string url = hs.putMedia(kPng, "image/png");
  // Without a session the key must enter neither set, or a later call with a session would find it
  // blocked.
  EXPECT_EQ(cache().file(url, std::nullopt, true, false, nullptr), std::nullopt);
  drainMainContext();
  EXPECT_TRUE(inFlight.empty());
  EXPECT_TRUE(ready.empty());
  EXPECT_EQ(downloads(), 0);
  EXPECT_TRUE(filesIn(tmp.path()).empty());
}

TEST_F(MediaCacheFixture, PrimedAvatarStandsInForCroppedAvatarThumbnails) {
  const std::string url = "mxc://" + hs.serverName() + "/avatar1";
  // Seeds an earlier failure to show that priming clears it.
  failed.insert(mediaKey(url, 96, true));
  runUntilComplete(cache().prime(url, kPng));
  // One primed file serves two sizes, so both keys are announced, 96 before 192.
  EXPECT_EQ(ready, (std::vector<std::string>{mediaKey(url, 96, true), mediaKey(url, 192, true)}));
  EXPECT_FALSE(cache().failed(url, 96, true));
  const fs::path primed = dir / (primedKey(url) + ".png");
  EXPECT_TRUE(fs::exists(primed));
  EXPECT_EQ(cache().file(url, 96, true, false, api), primed);
  EXPECT_EQ(cache().file(url, 192, true, false, api), primed);
  EXPECT_TRUE(cache().hasCachedAvatar(url));
  // Scaled or other sizes never use the primed copy.
  EXPECT_EQ(cache().file(url, 96, false, false, nullptr), std::nullopt);
  // The null session makes these pure lookups: a miss cannot turn into a download.
  EXPECT_EQ(cache().file(url, 48, true, false, nullptr), std::nullopt);
  cache().dropPrimed(url);
  EXPECT_FALSE(fs::exists(primed));
  EXPECT_FALSE(cache().hasCachedAvatar(url));
  EXPECT_FALSE(fs::exists(dir / (primedKey(url) + ".png.part")));
}

TEST_F(MediaCacheFixture, DownloadEndingAfterOwnerIsGoneTouchesNothing) {
  std::string url = hs.putMedia(kPng, "image/png");
  // The delay of 100 ms keeps the answer back until the guard below has been reset.
  hs.script("GET", "/_matrix/client/v1/media/download/{}/{}", fake::Reply::delayed(100, fake::Reply::text(200, kPng, "image/png")));
  (void)cache().file(url, std::nullopt, true, false, api);
  life.reset();
  // The bytes still land in the cache folder; only the owner's state is left alone.
  runMainLoopUntil([&] { return fs::exists(dir / (mediaKey(url) + ".png")); }, 5000);
  // The file can appear before the completion code has run; draining lets that code finish, so a
  // forbidden callback would show up.
  drainMainContext();
  EXPECT_TRUE(ready.empty());
  EXPECT_EQ(inFlight.size(), 1u);  // the owner's sets are no longer touched
}

}  // namespace
