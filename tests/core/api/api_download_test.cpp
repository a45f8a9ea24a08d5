// Downloads into memory and into files, and the media URLs they fetch.
#include <filesystem>

#include "support/api_test_util.h"
#include "base/clock.h"
#include "base/files.h"
#include "support/temp_dir.h"

namespace tolvek {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so each one gets its own directory and
// scripted answer, and files left by one test can't satisfy the checks of another.
class ApiDownload : public ApiFixture {
 protected:
  // A media URL whose answer is scripted.
  std::string scriptedUrl(Reply reply) {
    // This path has to be the one mediaUri builds for the mxc address below. If the two drift
    // apart, the request misses the scripted reply.
    hs.script("GET", "/_matrix/client/v1/media/download/tolvek.test/scripted", std::move(reply));
    return *api->mediaUri("mxc://tolvek.test/scripted");
  }
  // A body is collected under the target's name plus ".part" until it is complete, so a failed
  // download is only clean when both names are absent.
  static bool nothingAt(const fs::path& file) {
    return !fs::exists(file) && !fs::exists(file.string() + ".part");
  }
  TempDir dir;
};

// The transfers of 100 MiB below run under a virtual clock: their head and stall deadlines count
// virtual time, so a loaded machine cannot time them out. Only the real-time guard bounds them.
constexpr int64_t kBigTransferGuardMs = 100000;

TEST_F(ApiDownload, ToFile_AcceptsExactly100MiB_AndReportsProgress) {
  ScopedVirtualClock clock;
  // 100 * 1024 * 1024 bytes, the largest size still accepted. The refusal tests use 104857601, one
  // byte more.
  const int64_t cap = 104857600;
  std::string mxc = hs.putMedia(std::string(cap, 'z'));
  // The test doesn't create "sub", so the download has to make the missing directory itself.
  const fs::path target = dir / "sub" / "big.bin";
  int64_t lastReceived = 0;
  std::optional<int64_t> total;
  int calls = 0;
  run(api->downloadTo(*api->mediaUri(mxc), target,
                      [&](int64_t received, std::optional<int64_t> declared) {
                        // Strictly greater, starting from 0: a report without new bytes, or one
                        // repeating the last count, fails here.
                        EXPECT_GT(received, lastReceived);
                        lastReceived = received;
                        total = declared;
                        ++calls;
                      }),
      kBigTransferGuardMs);
  EXPECT_EQ(fs::file_size(target), static_cast<uintmax_t>(cap));
  EXPECT_FALSE(fs::exists(target.string() + ".part"));
  EXPECT_EQ(lastReceived, cap);
  EXPECT_EQ(total, cap);
  // More than one call shows that progress is told during the transfer and not just once at its
  // end.
  EXPECT_GT(calls, 1);
  EXPECT_FALSE(hs.last().header("content-type"));
  EXPECT_EQ(hs.last().header("authorization"), "Bearer " + token);
}

TEST_F(ApiDownload, ToFile_RefusesOneByteMoreBeforeWritingAnything) {
  const fs::path target = dir / "big.bin";
  // Only three bytes arrive and then the reply stalls, so the 413 has to come from the declared
  // length alone, without waiting for a body.
  auto e = apiFailure(api->downloadTo(scriptedUrl(Reply::stall("abc", 104857601)), target));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->status, 413);
  EXPECT_EQ(e->errcode, "M_TOO_LARGE");
  EXPECT_EQ(e->message, "Media unavailable");
  EXPECT_TRUE(nothingAt(target));
  EXPECT_FALSE(fs::exists(dir / "big.bin.part"));
}

TEST_F(ApiDownload, ToFile_UndeclaredBodyOverTheCapFailsAndLeavesNothing) {
  ScopedVirtualClock clock;
  const fs::path target = dir / "endless.bin";
  // No length is declared here, so the cap can only be noticed by counting bytes as they come. By
  // then a part file may hold a lot of data, and it must be removed.
  auto e = apiFailure(api->downloadTo(scriptedUrl(Reply::closeDelimited(std::string(104857601, 'o'))), target),
                      kBigTransferGuardMs);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->status, 413);
  EXPECT_EQ(e->errcode, "M_TOO_LARGE");
  EXPECT_TRUE(nothingAt(target));
}

TEST_F(ApiDownload, ToFile_UndeclaredLengthIsAcceptedAsItComes) {
  const fs::path target = dir / "x.bin";
  // Starts with a value on purpose: the check for an empty total at the end passes only if the
  // callback ran and was given no declared length.
  std::optional<int64_t> total = 1;
  run(api->downloadTo(scriptedUrl(Reply::closeDelimited("hello world")), target,
                      [&](int64_t, std::optional<int64_t> declared) { total = declared; }));
  EXPECT_EQ(readFileNow(target), "hello world");
  EXPECT_FALSE(total);
}

TEST_F(ApiDownload, ToFile_ShortBodyFailsAsNetworkError_AndKeepsTheOldFile) {
  const fs::path target = dir / "doc.pdf";
  writeFileAtomicNow(target, "previous");
  // 5000 of 9000 declared bytes arrive. The connection's end alone must not count as success when
  // a length was promised.
  auto e = apiFailure(api->downloadTo(scriptedUrl(Reply::shortBody(std::string(5000, 'a'), 9000)), target));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->status, 0);
  EXPECT_EQ(e->errcode, "M_NETWORK");
  EXPECT_EQ(e->message, "Can't reach the server");
  EXPECT_FALSE(fs::exists(target.string() + ".part"));
  EXPECT_EQ(readFileNow(target), "previous");  // never replaced by a partial body
}

TEST_F(ApiDownload, ToFile_StallOfThirtySecondsFails_AndLeavesNoPartFile) {
  ScopedVirtualClock clock;
  const fs::path target = dir / "slow.bin";
  int64_t received = 0;
  // The task is kept instead of being run to its end, so the test can move the clock while the
  // transfer is under way.
  Task<void> t = api->downloadTo(scriptedUrl(Reply::stall(std::string(1000, 's'), 5000)), target,
                                 [&](int64_t r, std::optional<int64_t>) { received = r; });
  runMainLoopUntil([&] { return received == 1000; }, 10000);
  EXPECT_TRUE(fs::exists(target.string() + ".part"));
  // One millisecond short of the limit: 29999 + 1 = 30000. Draining the main context lets a timer
  // that fired too early show itself before the task is checked.
  clock->advance(29999);
  drainMainContext();
  EXPECT_FALSE(t.done());
  clock->advance(1);
  runMainLoopUntil([&] { return t.done(); }, 10000);
  EXPECT_THROW(t.result(), NetworkError);
  EXPECT_TRUE(nothingAt(target));
}

TEST_F(ApiDownload, ToFile_NoHeadWithinTwentySecondsFails) {
  ScopedVirtualClock clock;
  Task<void> t = api->downloadTo(scriptedUrl(Reply::hanging()), dir / "never.bin");
  waitHeld();
  // The head has its own, shorter deadline: 19999 + 1 = 20000 ms, against 30000 ms for a body that
  // stalls.
  clock->advance(19999);
  drainMainContext();
  EXPECT_FALSE(t.done());
  clock->advance(1);
  runMainLoopUntil([&] { return t.done(); }, 10000);
  EXPECT_THROW(t.result(), NetworkError);
  EXPECT_TRUE(nothingAt(dir / "never.bin"));
}

TEST_F(ApiDownload, ToFile_ErrorStatusIsMediaUnavailable) {
  const fs::path target = dir / "gone.bin";
  auto e = apiFailure(api->downloadTo(scriptedUrl(Reply::error(404, "ZENTOR_MEDIA_EXPIRED", "x")), target));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->status, 404);
  // A download to a file reports the general code even though the server sent a more specific one.
  // The in-memory download below keeps the server's code for the same reply.
  EXPECT_EQ(e->errcode, "M_NOT_FOUND");
  EXPECT_EQ(e->message, "Media unavailable");
  EXPECT_TRUE(nothingAt(target));
}

TEST_F(ApiDownload, ToMemory_BodiesAndErrors) {
  ScopedVirtualClock clock;
  std::string mxc = hs.putMedia("the bytes", "text/plain");
  EXPECT_EQ(run(api->download(*api->mediaUri(mxc))), "the bytes");
  // With a size, mediaUri gives the thumbnail URL instead of the download URL.
  EXPECT_EQ(run(api->download(*api->mediaUri(mxc, 96))), "the bytes");

  struct Case {
    Reply reply;
    int status;
    std::string errcode;
    std::string message;
  };
  // A text errcode from the server is kept. An HTML page or a numeric errcode falls back to
  // M_NOT_FOUND, while the HTTP status stays as sent (502, 403). A declared length over the cap
  // gives 413 even though the body is also short; 3 of 10 bytes is a network error with status 0.
  const Case cases[] = {
      {Reply::error(404, "ZENTOR_MEDIA_EXPIRED", "Expirou"), 404, "ZENTOR_MEDIA_EXPIRED",
       "This file expired and was deleted from the server"},
      {Reply::error(404, "M_NOT_FOUND", "Mídia não encontrada"), 404, "M_NOT_FOUND", "Media unavailable"},
      {Reply::gatewayHtml(), 502, "M_NOT_FOUND", "Media unavailable"},
      {Reply::json(403, JsonObject{{"errcode", 7}}), 403, "M_NOT_FOUND", "Media unavailable"},
      {Reply::shortBody("abc", 104857601), 413, "M_TOO_LARGE", "Media unavailable"},
      {Reply::closeDelimited(std::string(104857601, 'q')), 413, "M_TOO_LARGE", "Media unavailable"},
      {Reply::shortBody("abc", 10), 0, "M_NETWORK", "Can't reach the server"},
  };
  for (const auto& c : cases) {
    auto e = apiFailure(api->download(scriptedUrl(c.reply)), kBigTransferGuardMs);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status, c.status) << c.errcode;
    EXPECT_EQ(e->errcode, c.errcode);
    EXPECT_EQ(e->message, c.message);
    EXPECT_FALSE(e->body);
  }
}

TEST_F(ApiDownload, ToMemory_NoAnswerIsANetworkErrorNotAnApiException) {
  ScopedVirtualClock clock;
  Task<std::string> t = api->download(scriptedUrl(Reply::hanging()));
  waitHeld();
  // In memory the wait for an answer is 119999 + 1 = 120000 ms, six times the limit for the head
  // of a file download.
  clock->advance(119999);
  drainMainContext();
  EXPECT_FALSE(t.done());
  clock->advance(1);
  runMainLoopUntil([&] { return t.done(); }, 10000);
  EXPECT_THROW(t.result(), NetworkError);
}

// Error bodies may come from a gateway and hold anything, so whatever isn't the expected shape
// gives an empty result instead of a parse error.
TEST(MediaErrorCode, ReadsOnlyATextErrcodeOfAnObject) {
  EXPECT_EQ(mediaErrorCode(R"({"errcode":"ZENTOR_MEDIA_EXPIRED"})"), "ZENTOR_MEDIA_EXPIRED");
  EXPECT_FALSE(mediaErrorCode(R"({"errcode":5})"));
  EXPECT_FALSE(mediaErrorCode(R"(["errcode"])"));
  EXPECT_FALSE(mediaErrorCode("<html>"));
  // The byte 0xff can't occur in valid UTF-8, so this is not valid JSON text although its
  // structure looks right.
  EXPECT_FALSE(mediaErrorCode("{\"errcode\":\"\xff\"}"));
  EXPECT_FALSE(mediaErrorCode(""));
}

TEST(MediaUri, DownloadAndThumbnailUrls_OnlyForWellFormedContentUris) {
  Api api("https://hs.example");
  EXPECT_EQ(api.mediaUri("mxc://example.org/AbC-12_x"),
            "https://hs.example/_matrix/client/v1/media/download/example.org/AbC-12_x");
  // The one size serves as both width and height, and cropping is the default. Passing false as
  // the third argument, as below, asks for scaling.
  EXPECT_EQ(api.mediaUri("mxc://example.org:8448/id", 96),
            "https://hs.example/_matrix/client/v1/media/thumbnail/example.org:8448/id?width=96&height=96&method=crop");
  EXPECT_EQ(api.mediaUri("mxc://[::1]:8008/id", 32, false),
            "https://hs.example/_matrix/client/v1/media/thumbnail/[::1]:8008/id?width=32&height=32&method=scale");
  EXPECT_EQ(api.mediaUri("mxc://1.2.3.4/id"), "https://hs.example/_matrix/client/v1/media/download/1.2.3.4/id");
  // Anything else has no URL: it could otherwise steer the request elsewhere.
  for (const char* bad :
       {"mxc://example.org", "mxc://example.org/", "mxc:///id", "https://example.org/id", "MXC://example.org/id",
        "mxc://example.org/a/b", "mxc://example.org/../../account", "mxc://example.org/id?x=1", "mxc://example.org/id#f",
        "mxc://ex ample.org/id", "mxc://user@example.org/id", "mxc://example.org:port/id", "mxc://example.org/%2e%2e",
        "mxc://example.org/ünï", "mxc://[zz]/id", "mxc://example.org:123456/id", ""}) {
    EXPECT_FALSE(api.mediaUri(bad)) << bad;
    // Checked with a size as well, because the thumbnail URL is built from the same server name
    // and media id.
    EXPECT_FALSE(api.mediaUri(bad, 64)) << bad;
  }
}

TEST(MediaUri, PreviewImagesOnlyThroughTheHomeserversPreviewPath) {
  Api api("https://hs.example");
  // The path is appended to the homeserver's base URL with its query unchanged.
  EXPECT_EQ(api.previewMediaUri("/_matrix/client/unstable/zentor/preview/media?u=abc&s=1"),
            "https://hs.example/_matrix/client/unstable/zentor/preview/media?u=abc&s=1");
  for (const char* bad : {"/_matrix/client/unstable/zentor/preview/media", "https://evil.example/x.png",
                          "/_matrix/client/v1/media/download/a/b", "//evil.example/_matrix/client/unstable/zentor/preview/media?u=1"}) {
    // Refused in turn: the right path without a query, an absolute URL, another path on the
    // homeserver, and a reference starting with "//", which names a host of its own even though it
    // begins with a slash.
    EXPECT_FALSE(api.previewMediaUri(bad)) << bad;
  }
}

}  // namespace
}  // namespace tolvek
