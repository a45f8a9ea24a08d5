// MediaLibrary against the fake homeserver: downloads through ".part" files into category
// folders, the index on disk, name collisions, the automatic policy, expiry and error texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/task.h"
#include "core/api/api.h"
#include "core/api/api_exception.h"
#include "core/media/media_library.h"
#include "core/model/message.h"
#include "core/store/secret_store.h"
#include "core/store/store.h"
#include "fake_homeserver.h"
#include "l10n/l10n_choice.h"
#include "support/temp_dir.h"

using namespace tolvek;
namespace fs = std::filesystem;

namespace {

// Gives each test its own server, store and home folder, so the default library folder lies inside
// the temporary directory. The language and HOME are global to the process, so they are saved here
// and put back at the end.
struct LibraryFixture : ::testing::Test {
  fake::FakeHomeserver hs;
  TempDir tmp;
  MemorySecretStore secrets;
  std::unique_ptr<Store> store;
  std::shared_ptr<Api> api;
  std::unique_ptr<MediaLibrary> library;
  AppLocale savedLocale = L10n::choice;
  std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  fs::path data = tmp.path() / "data";
  fs::path home = tmp.path() / "home";
  fs::path folder = home / "Tolvek";

  LibraryFixture() {
    L10n::choice = AppLocale::pt;
    // HOME has to be set before the library opens, because the default folder is derived from it.
    setenv("HOME", home.c_str(), 1);
    std::string user = hs.addAccount("ana", "pw");
    api = std::make_shared<Api>(hs.baseUrl(), hs.tokenFor(user));
    store = std::make_unique<Store>(data, secrets);
    // The store must be open before the library is built on it: the download mode and the chosen
    // folder are kept there.
    runUntilComplete(store->open(), 10000);
    openLibrary();
  }
  ~LibraryFixture() override {
    // The library goes first, while the store it refers to and the temporary HOME are still in
    // place.
    library.reset();
    L10n::choice = savedLocale;
    setenv("HOME", savedHome.c_str(), 1);
  }
  // Also serves as a restart within a test: the old library is destroyed before the new one reads
  // the index, so the two never work on the same file at once.
  void openLibrary() {
    library.reset();
    // The session is fetched through a function instead of being passed once, so a test can sign
    // out by resetting the pointer.
    library = std::make_unique<MediaLibrary>([this] { return api; }, data, *store);
    runUntilComplete(library->open(), 10000);
  }
  // Uploads the bytes and returns a reference that declares their true size. Tests change the
  // reference afterwards to imitate a sender who left something out or declared it wrongly.
  MediaRef put(const std::string& bytes, const std::string& mime, std::optional<std::string> name) {
    MediaRef ref;
    ref.url = hs.putMedia(bytes, mime, name.value_or(""));
    ref.mimeType = mime;
    ref.size = static_cast<int64_t>(bytes.size());
    ref.fileName = std::move(name);
    return ref;
  }
  fs::path get(const MediaRef& ref, int64_t realTimeoutMs = 10000) {
    return runUntilComplete(library->download(ref), realTimeoutMs);
  }
  // Waits for the end of the download and hands back its exception instead of letting it escape,
  // so a test can look at both the error and the state it left. The result is null if the download
  // succeeded.
  std::exception_ptr failure(const MediaRef& ref) {
    Task<fs::path> t = library->download(ref);
    runMainLoopUntil([&] { return t.done(); }, 40000);
    return t.error();
  }
  // Counts requests, not successes. That is how the tests tell an answer from disk or memory from
  // one that went to the server.
  int downloads() const {
    int n = 0;
    for (const auto& r : hs.requests()) n += r.path.find("/media/download/") != std::string::npos;
    return n;
  }
  // Waits for the pending write first; reading straight away could return the index from before
  // the last change.
  Json index() {
    runUntilComplete(library->indexWritten(), 10000);
    return parseJson(readFileNow(data / "library.json"));
  }
  std::vector<std::string> filesIn(const fs::path& p) const {
    std::vector<std::string> out;
    if (!fs::exists(p)) return out;
    for (const auto& e : fs::recursive_directory_iterator(p)) out.push_back(fs::relative(e.path(), p).string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(LibraryFixture, ADownloadLandsInItsCategoryFolderThroughAPartFileAndIsIndexed) {
  MediaRef ref = put("PNGDATA", "image/png", "a.png");
  std::vector<std::string> seenDuring;
  Task<fs::path> first = library->download(ref);
  // The progress entry exists as soon as download() returns, before the main loop has run. Its
  // value stays empty until there is something to report.
  ASSERT_TRUE(library->progressOf(ref.url));
  EXPECT_EQ(library->progressOf(ref.url)->value(), std::nullopt);
  // Lists the folder at each progress change and keeps only the last listing, which is the one
  // closest to the rename.
  Subscription sub = library->progressOf(ref.url)->listen([&] { seenDuring = filesIn(folder / "Imagens"); });
  Task<fs::path> second = library->download(ref);  // joins the running transfer
  fs::path file = runUntilComplete(first, 10000);
  // Both callers get the same path from a single request. Without the join, the second would have
  // fetched the file again and saved it under a numbered name.
  EXPECT_EQ(runUntilComplete(second, 10000), file);
  EXPECT_EQ(file, folder / "Imagens" / "a.png");
  EXPECT_EQ(readFileNow(file), "PNGDATA");
  EXPECT_EQ(downloads(), 1);
  EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"Imagens", "Imagens/a.png"}));
  // While the body was written only the ".part" file existed; the final name came with the rename.
  EXPECT_EQ(seenDuring, std::vector<std::string>{"a.png.part"});
  EXPECT_EQ(library->progressOf(ref.url), nullptr);

  // The index: compact JSON written through library.json.tmp, which is gone afterwards.
  EXPECT_EQ(readFileNow(data / "library.json").substr(0, 2), "{\"");
  EXPECT_EQ(index(), Json(JsonObject{{ref.url, file.string()}}));
  // Comparing the raw text as well shows that no spaces or line breaks are written, which the
  // parsed comparison above cannot see.
  EXPECT_EQ(readFileNow(data / "library.json"), toJson(Json(JsonObject{{ref.url, file.string()}})));
  EXPECT_FALSE(fs::exists(data / "library.json.tmp"));

  // Asked again, the indexed file answers without a request, also after a restart.
  EXPECT_EQ(get(ref), file);
  openLibrary();
  EXPECT_EQ(library->fileFor(ref), file);
  EXPECT_EQ(downloads(), 1);

  // A file deleted by hand drops out of the index at the next lookup.
  fs::remove(file);
  // The lookup itself notices the missing file, removes the entry and has the index written again,
  // so index() below finds an empty object.
  EXPECT_EQ(library->fileFor(ref), std::nullopt);
  EXPECT_EQ(index(), Json(JsonObject{}));
}

TEST_F(LibraryFixture, CollidingNamesGetNumbersAndAStalePartIsSkipped) {
  MediaRef one = put("1", "image/png", "a.png");
  MediaRef two = put("2", "image/png", "a.png");
  MediaRef three = put("3", "image/png", "a.png");
  EXPECT_EQ(get(one), folder / "Imagens" / "a.png");
  EXPECT_EQ(get(two), folder / "Imagens" / "a (2).png");
  // Frees the final name but leaves a part file beside it. Number 2 therefore still counts as
  // taken, and the third download moves on to 3 instead of writing over the leftover.
  fs::remove(folder / "Imagens" / "a (2).png");
  writeFileNow(folder / "Imagens" / "a (2).png.part", "left by a crash");
  EXPECT_EQ(get(three), folder / "Imagens" / "a (3).png");
  EXPECT_EQ(readFileNow(folder / "Imagens" / "a (3).png"), "3");
  // The index keeps its order of first addition.
  Json idx = index();
  std::vector<std::string> keys;
  for (const auto& [k, v] : idx.as_object()) keys.push_back(std::string(k));
  // The second entry is still listed although its file was removed: entries are dropped when they
  // are looked up, and nothing has asked for this one.
  EXPECT_EQ(keys, (std::vector<std::string>{one.url, two.url, three.url}));
}

TEST_F(LibraryFixture, FoldersByLanguageReuseAnExistingOneAndNamesStayInside) {
  // The folder has the English name while the language is Portuguese. It is used as it stands, so
  // changing the language does not split a category over two folders.
  fs::create_directories(folder / "Images");
  EXPECT_EQ(get(put("x", "image/jpeg", "p.jpg")), folder / "Images" / "p.jpg");
  EXPECT_FALSE(fs::exists(folder / "Imagens"));
  MediaRef escaping = put("x", "text/plain", "../../passwd");
  escaping.mimeType.reset();
  // Only the last part of the sender's name is kept, so "../../passwd" cannot climb out of the
  // category folder.
  EXPECT_EQ(get(escaping), folder / "Arquivos" / "passwd");
  // CON is a reserved device name on Windows. The stem is replaced by a neutral word and the
  // extension is kept.
  EXPECT_EQ(get(put("x", "text/plain", "CON.txt")), folder / "Arquivos" / "arquivo.txt");
  // A name that says image without a MIME type still goes by the type alone: Files.
  MediaRef untyped = put("x", "application/octet-stream", "photo.jpg");
  untyped.mimeType.reset();
  EXPECT_EQ(get(untyped), folder / "Arquivos" / "photo.jpg");
  // The library is not reopened here: the language is read when a folder is chosen.
  L10n::choice = AppLocale::en;
  EXPECT_EQ(get(put("x", "video/mp4", "clip.mp4")), folder / "Videos" / "clip.mp4");
}

TEST_F(LibraryFixture, TheAutomaticPolicyCapsSizesAndEnsureDoesNotRetryAFailure) {
  // The references share one URL because the policy looks only at type, size and name; nothing is
  // downloaded for them.
  auto sized = [&](const std::string& mime, std::optional<int64_t> size, std::optional<std::string> name = {}) {
    MediaRef r;
    r.url = "mxc://tolvek.test/policy";
    r.mimeType = mime.empty() ? std::nullopt : std::optional(mime);
    r.size = size;
    r.fileName = std::move(name);
    return r;
  };
  struct Case {
    MediaRef ref;
    bool expected;
  };
  // Pictures and sound are capped at 25 MiB (26214400 bytes), video and other files at 50 MiB
  // (52428800), and the limit itself still passes. An unknown size is let through. In the last
  // case there is no type, so the name decides: as a picture, 30000000 bytes is over the limit,
  // though it would pass as a plain file.
  const std::vector<Case> cases = {
      {sized("image/png", 26214400), true},  {sized("image/png", 26214401), false},
      {sized("audio/ogg", 26214401), false}, {sized("video/mp4", 52428800), true},
      {sized("video/mp4", 52428801), false}, {sized("application/zip", 52428801), false},
      {sized("image/png", std::nullopt), true}, {sized("", 30000000, "photo.jpg"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(library->shouldAutoDownload(c.ref), c.expected)
        << c.ref.mimeType.value_or("-") << " " << c.ref.size.value_or(-1);
  runUntilComplete(library->setMode(DownloadsMode::manual), 10000);
  EXPECT_EQ(store->getString("downloads_mode"), "manual");
  // Manual mode refuses even a single byte, so the mode is tested apart from the size.
  EXPECT_FALSE(library->shouldAutoDownload(sized("image/png", 1)));
  runUntilComplete(library->setMode(DownloadsMode::automatic), 10000);

  // A failed automatic download is not started again by ensure; a click retries and clears it.
  MediaRef ref = put("body", "image/png", "b.png");
  // The scripted error answers one request only; the click further down reaches the real file.
  hs.script("GET", "/_matrix/client/v1/media/download/{*}", fake::Reply::error(500, "M_UNKNOWN", "boom"));
  library->ensure(ref);
  runMainLoopUntil([&] { return library->errorOf(ref.url).has_value(); }, 10000);
  EXPECT_EQ(library->errorOf(ref.url), "Mídia indisponível");
  library->ensure(ref);
  // Lets a wrongly started second attempt send its request before the count is checked.
  drainMainContext();
  EXPECT_EQ(downloads(), 1);
  EXPECT_EQ(get(ref), folder / "Imagens" / "b.png");
  EXPECT_EQ(library->errorOf(ref.url), std::nullopt);
  EXPECT_EQ(downloads(), 2);
}

// Only a guard against a hang: 25 MiB through the loopback server, written to disk, takes well
// over ten seconds of real time in an instrumented build on a loaded machine.
constexpr int64_t kBigTransferGuardMs = 100000;

TEST_F(LibraryFixture, AnAutomaticDownloadStopsAtTheCategoryLimitWhateverTheSenderDeclared) {
  // 1000 bytes above the limit for pictures, so the transfer has to be cut near its end.
  MediaRef ref = put(std::string(26214400 + 1000, 'x'), "image/png", "big.png");
  ref.size = 1000;  // the sender understated it
  ASSERT_TRUE(library->shouldAutoDownload(ref));
  library->ensure(ref);
  ASSERT_TRUE(library->progressOf(ref.url));
  // Waits for the progress entry to vanish, which happens whether the transfer completed or was
  // stopped; the checks that follow tell the two apart.
  runMainLoopUntil([&] { return !library->progressOf(ref.url); }, kBigTransferGuardMs);
  EXPECT_EQ(library->fileFor(ref), std::nullopt);
  EXPECT_EQ(library->errorOf(ref.url), std::nullopt);  // no error shown: it waits for a click
  // The stop is remembered even though no error is shown. Otherwise each call to ensure would
  // fetch 25 MiB again, since the declared size still passes the policy.
  library->ensure(ref);
  EXPECT_EQ(library->progressOf(ref.url), nullptr);
  EXPECT_EQ(downloads(), 1);
  EXPECT_EQ(filesIn(folder / "Imagens"), std::vector<std::string>{});  // the ".part" file is gone
  // Still a manual download: a click fetches it whole.
  fs::path file = get(ref, kBigTransferGuardMs);
  EXPECT_EQ(fs::file_size(file), 26214400u + 1000u);
}

TEST_F(LibraryFixture, AnExpiredAnswerMakesLaterAttemptsFailWithoutARequest) {
  MediaRef ref = put("gone", "image/png", "old.png");
  hs.expireMedia(ref.url);
  std::exception_ptr first = failure(ref);
  ASSERT_TRUE(first);
  // The exception has to be thrown again to reach its fields. Another exception type would pass
  // this handler and fail the test.
  try {
    std::rethrow_exception(first);
  } catch (const ApiException& e) {
    EXPECT_EQ(e.status, 404);
    EXPECT_EQ(e.errcode, "ZENTOR_MEDIA_EXPIRED");
    EXPECT_EQ(e.message, "Este arquivo expirou e foi apagado do servidor");
  }
  EXPECT_TRUE(library->isExpired(ref));
  EXPECT_EQ(downloads(), 1);
  std::exception_ptr second = failure(ref);
  ASSERT_TRUE(second);
  // The count has not moved: the second failure comes from the remembered expiry.
  EXPECT_EQ(downloads(), 1);
  EXPECT_FALSE(fs::exists(folder / "Imagens" / "old.png.part"));

  // A reference past its expiry time fails without asking either.
  MediaRef dated = put("x", "image/png", "dated.png");
  // One millisecond in the past is enough. The server still has this file, so the refusal is
  // decided here from the reference alone.
  dated.expiresAt = nowMs() - 1;
  EXPECT_TRUE(failure(dated));
  EXPECT_EQ(downloads(), 1);
}

TEST_F(LibraryFixture, ErrorTextsFor404500AndATimeOut) {
  MediaRef missing;
  // This address was never uploaded, so the server answers with a plain 404, which gets a
  // different text from an expired file.
  missing.url = "mxc://tolvek.test/nothing-here";
  missing.mimeType = "image/png";
  EXPECT_TRUE(failure(missing));
  EXPECT_EQ(library->errorOf(missing.url), "Este arquivo não está mais no servidor");

  MediaRef broken = put("x", "image/png", "x.png");
  // The body is HTML, not the JSON of a normal error answer; the failure must still end in the
  // general text.
  hs.script("GET", "/_matrix/client/v1/media/download/{*}", fake::Reply::text(500, "<html>oops</html>", "text/html"));
  EXPECT_TRUE(failure(broken));
  EXPECT_EQ(library->errorOf(broken.url), "Mídia indisponível");

  MediaRef slow = put("x", "image/png", "slow.png");
  {
    // The virtual clock is confined to this block, so the rest of the test runs in real time
    // again.
    ScopedVirtualClock clock;
    hs.script("GET", "/_matrix/client/v1/media/download/{*}", fake::Reply::hanging());
    Task<fs::path> t = library->download(slow);
    // The request must have reached the server before time is moved; otherwise the 30 seconds
    // could pass before the transfer was waiting for an answer.
    runMainLoopUntil([&] { return hs.heldRequests() > 0; }, 10000);
    clock->advance(30000);
    runMainLoopUntil([&] { return t.done(); }, 10000);
    EXPECT_TRUE(t.error());
  }
  EXPECT_EQ(library->errorOf(slow.url), "Sem conexão com o servidor");
  L10n::choice = AppLocale::en;
  // The same recorded failure now reads in English, so the text is chosen when it is asked for,
  // not when the download fails.
  EXPECT_EQ(library->errorOf(slow.url), "Can't reach the server");

  // Signed out: refused at once, nothing recorded.
  api.reset();
  MediaRef later = put("x", "image/png", "later.png");
  EXPECT_TRUE(failure(later));
  // Being signed out says nothing about the file, so no error is kept that would stop ensure from
  // trying later.
  EXPECT_EQ(library->errorOf(later.url), std::nullopt);
}

TEST_F(LibraryFixture, AMalformedIndexStartsEmptyAndKeepsTheFilesOnDisk) {
  fs::create_directories(folder / "Imagens");
  writeFileNow(folder / "Imagens" / "kept.png", "old");
  writeFileNow(data / "library.json", "{not json");
  openLibrary();
  MediaRef ref = put("new", "image/png", "kept.png");
  // A file of the same name in the folder is not taken for this reference; only an index entry
  // links a URL to a file.
  EXPECT_EQ(library->fileFor(ref), std::nullopt);
  // The old file is unknown to the index but still occupies its name, so the new one is numbered
  // and the old content survives.
  EXPECT_EQ(get(ref), folder / "Imagens" / "kept (2).png");
  EXPECT_EQ(readFileNow(folder / "Imagens" / "kept.png"), "old");
  EXPECT_EQ(index(), Json(JsonObject{{ref.url, (folder / "Imagens" / "kept (2).png").string()}}));

  // Members that are not text pairs are skipped.
  writeFileNow(data / "library.json", "{\"mxc://a/b\": 3, \"mxc://a/c\": \"" + (folder / "Imagens" / "kept.png").string() + "\"}");
  openLibrary();
  MediaRef c;
  c.url = "mxc://a/c";
  MediaRef b;
  b.url = "mxc://a/b";
  // One unusable member does not discard the others: the entry after it is still loaded.
  EXPECT_EQ(library->fileFor(c), folder / "Imagens" / "kept.png");
  EXPECT_EQ(library->fileFor(b), std::nullopt);
}

TEST_F(LibraryFixture, FolderChoiceModeAndImports) {
  EXPECT_EQ(library->directory(), folder);
  EXPECT_TRUE(library->isDefaultDirectory());
  int notified = 0;
  Subscription sub = library->listen([&] { ++notified; });
  fs::path other = tmp.path() / "elsewhere";
  runUntilComplete(library->setDirectory(other), 10000);
  EXPECT_EQ(library->directory(), other);
  EXPECT_FALSE(library->isDefaultDirectory());
  EXPECT_EQ(store->getString("library_dir"), other.string());
  // Changing the folder stores the setting and tells listeners once, not once for each thing that
  // changed.
  EXPECT_EQ(notified, 1);

  // A sent file outside the library is copied in; one already inside is indexed where it is.
  writeFileNow(tmp.path() / "upload.pdf", "%PDF");
  MediaRef sent;
  sent.url = "mxc://tolvek.test/sent";
  sent.mimeType = "application/pdf";
  fs::path copied = runUntilComplete(library->importSent(tmp.path() / "upload.pdf", sent), 10000);
  // The reference has no file name, so the name comes from the source file and the folder from the
  // type.
  EXPECT_EQ(copied, other / "Arquivos" / "upload.pdf");
  EXPECT_EQ(readFileNow(copied), "%PDF");
  fs::create_directories(other / "Arquivos");
  writeFileNow(other / "Arquivos" / "inside.txt", "hi");
  MediaRef inside;
  inside.url = "mxc://tolvek.test/inside";
  // The path comes back unchanged. Copying here would leave a second, numbered file next to the
  // first.
  EXPECT_EQ(runUntilComplete(library->importSent(other / "Arquivos" / "inside.txt", inside), 10000),
            other / "Arquivos" / "inside.txt");
  MediaRef bytes;
  bytes.url = "mxc://tolvek.test/voice";
  bytes.mimeType = "audio/wav";
  // Bytes have no source path to take a name from, so the reference has to supply it.
  bytes.fileName = "voz.wav";
  EXPECT_EQ(runUntilComplete(library->importSentBytes("RIFF", bytes), 10000), other / "Áudio" / "voz.wav");

  // Back to the default: the old entries keep working while their files exist.
  runUntilComplete(library->setDirectory(std::nullopt), 10000);
  EXPECT_EQ(library->directory(), folder);
  EXPECT_TRUE(library->isDefaultDirectory());
  // The default is stored as an empty text, not as the path, so it keeps following HOME.
  EXPECT_EQ(store->getString("library_dir"), "");
  // Index entries hold full paths, so this file is still found in the folder that is no longer in
  // use.
  EXPECT_EQ(library->fileFor(sent), copied);

  std::vector<std::string> opened;
  // Replaces the launcher, so the test records the address instead of opening a file manager.
  library->setUriLauncher([&](const std::string& uri) { opened.push_back(uri); });
  runUntilComplete(library->openDirectory(), 10000);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(opened, std::vector<std::string>{"file://" + folder.string()});
}

}  // namespace
