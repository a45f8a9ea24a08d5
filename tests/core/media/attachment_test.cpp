// Attachments built from files and bytes: their type from the first bytes before the name, the
// upload limit at its exact size, skipped unreadable paths, the file-type icon rule, and the
// names of pasted pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/task.h"
#include "core/media/attachment.h"
#include "core/model/media_policy.h"
#include "support/temp_dir.h"

using namespace tolvek;
namespace fs = std::filesystem;

namespace {

// The explicit length of 16 is needed because the header contains NUL bytes, at which a plain C
// string would end.
const std::string kPngHeader("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// Swaps the shared current policy for one tier with the given byte limit. The old policy is saved
// by the member initialiser, before the constructor body overwrites it, and the destructor
// restores it even when an ASSERT leaves the test early.
struct PolicyGuard {
  MediaPolicy saved = MediaPolicy::current;
  explicit PolicyGuard(int64_t maxBytes) {
    MediaPolicy::current = MediaPolicy{{MediaTier{"a", maxBytes, std::nullopt}}};
  }
  ~PolicyGuard() { MediaPolicy::current = saved; }
};

// PNG bytes win over a .txt name. Without a known signature the extension decides, and if that is
// unknown too the type is application/octet-stream.
TEST(Attachment, TypeComesFromTheSignatureBeforeTheName) {
  TempDir tmp;
  struct Case {
    std::string name;
    std::string bytes;
    std::string type;
  };
  const std::vector<Case> cases = {
      {"photo.txt", kPngHeader + "rest", "image/png"},
      {"notes.txt", "just words", "text/plain"},
      {"blob.zzqx", "no signature here", "application/octet-stream"},
      {"scan", std::string("%PDF-1.7\n"), "application/pdf"},
      {"clip.bin", std::string("\x1A\x45\xDF\xA3", 4) + "webm", "video/webm"},
  };
  for (const auto& c : cases) {
    const fs::path p = tmp.path() / c.name;
    writeFileNow(p, c.bytes);
    auto a = runUntilComplete(Attachment::fromPath(p));
    EXPECT_EQ(a->mimeType, c.type) << c.name;
    EXPECT_EQ(a->name, c.name);
    EXPECT_EQ(a->size, static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(a->path, p);
    // An attachment made from a path does not hold the content, which is why read() can still fail
    // later.
    EXPECT_FALSE(a->bytes);
  }
  // In memory: typed from its own (10) bytes.
  auto mem = Attachment::fromBytes("x.txt", kPngHeader.substr(0, 10));
  // Ten bytes are enough, since the PNG signature takes the first eight.
  EXPECT_EQ(mem->size, 10);
  EXPECT_EQ(mem->mimeType, "image/png");
  EXPECT_TRUE(mem->isImage());
  EXPECT_EQ(runUntilComplete(mem->read()), kPngHeader.substr(0, 10));
  // A missing file fails fromPath and read() of a file that has gone fails too.
  EXPECT_THROW(runUntilComplete(Attachment::fromPath(tmp.path() / "missing")), FileError);
  // The file must exist for fromPath and be gone before read(), so that the error comes from the
  // second step.
  const fs::path gone = tmp.path() / "gone.txt";
  writeFileNow(gone, "bye");
  auto a = runUntilComplete(Attachment::fromPath(gone));
  fs::remove(gone);
  EXPECT_THROW(runUntilComplete(a->read()), FileError);
}

// The limit is inclusive: 100 bytes pass and 101 do not.
TEST(Attachment, FromPathsKeepsOrderSkipsUnreadableAndSendsTheTooBigAside) {
  TempDir tmp;
  PolicyGuard policy(100);
  const fs::path exact = tmp.path() / "exact.bin", over = tmp.path() / "over.bin", small = tmp.path() / "small.bin";
  writeFileNow(exact, std::string(100, 'a'));
  writeFileNow(over, std::string(101, 'b'));
  writeFileNow(small, "c");
  std::vector<std::string> tooBig;
  // The missing path and the directory are dropped without a callback. The oversized file goes to
  // the callback and stays out of the list, and the other two keep the order in which they were
  // given.
  auto list = runUntilComplete(Attachment::fromPaths({small, tmp.path() / "nope", over, tmp.path(), exact},
                                                     [&](const Attachment::Ptr& a) { tooBig.push_back(a->name); }));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->name, "small.bin");
  EXPECT_EQ(list[1]->name, "exact.bin");
  EXPECT_EQ(tooBig, std::vector<std::string>{"over.bin"});
  EXPECT_TRUE(list[1]->size == MediaPolicy::current.maxUpload() && !list[1]->tooBig());

  // With no paths the list is empty and the callback does not run.
  int calls = 0;
  EXPECT_TRUE(runUntilComplete(Attachment::fromPaths({}, [&](const Attachment::Ptr&) { ++calls; })).empty());
  EXPECT_EQ(calls, 0);
}

// The type is compared without regard to case or parameters such as charset. Some rules also read
// the name: main.rs gets the same icon as HTML even as application/octet-stream, and JSON gets a
// different one when named .txt. Without a type, the extension decides.
TEST(Attachment, IconForFileFollowsTheRuleOrder) {
  struct Case {
    std::optional<std::string> type;
    std::string name;
    char32_t icon;
  };
  const std::vector<Case> cases = {
      {"image/png", "a.png", 0xF154},
      {"video/mp4", "a.mp4", 0xF155},
      {"audio/ogg", "a.ogg", 0xF156},
      {"application/pdf", "REPORT.PDF", 0xF159},
      {"APPLICATION/PDF", "x", 0xF159},
      {"application/zip", "a.zip", 0xF158},
      {"application/x-7z-compressed", "a.7z", 0xF158},
      {"application/vnd.rar", "a.rar", 0xF11E},
      {"text/markdown", "notes.md", 0xF157},
      {"application/octet-stream", "notes.md", 0xF11E},
      {"text/html", "page.html", 0xF15A},
      {"application/octet-stream", "main.rs", 0xF15A},
      {"application/json", "data.json", 0xF15A},
      {"application/json", "data.txt", 0xF157},
      {"text/plain; charset=utf-8", "readme", 0xF157},
      {"application/x-thing", "a.thing", 0xF11E},
      {std::nullopt, "pic.PNG", 0xF154},
      {std::nullopt, "no-extension", 0xF11E},
  };
  for (const auto& c : cases) {
    // The view borrows the string held in cases, which outlives the call.
    const auto type = c.type ? std::optional<std::string_view>(*c.type) : std::nullopt;
    EXPECT_EQ(iconForFile(type, c.name), c.icon) << c.type.value_or("(none)") << " " << c.name;
  }
}

// The extension is made to match the picture's format: a differing one is replaced, a missing one
// is added, and a name that already fits is unchanged.
TEST(Attachment, PastedPictureNames) {
  EXPECT_EQ(pastedImageFileName("Pasted image 2026-01-02 03.04.05.png", "png"), "Pasted image 2026-01-02 03.04.05.png");
  EXPECT_EQ(pastedImageFileName("shot.PNG", "jpg"), "shot.jpg");
  EXPECT_EQ(pastedImageFileName("shot", "png"), "shot.png");
  // Local time, every field but the year on two digits.
  setenv("TZ", "UTC", 1);
  // Makes the C library read TZ again, so the expected local time does not depend on the machine's
  // zone.
  tzset();
  // The stamp takes milliseconds. Widening to int64_t before multiplying keeps the product from
  // overflowing a 32-bit integer.
  EXPECT_EQ(pasteStamp(int64_t(1767323045) * 1000), "2026-01-02 03.04.05");
}

}  // namespace
