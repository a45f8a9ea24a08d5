#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "support/temp_dir.h"

using namespace tolvek;

TEST(Files, QueuedWritesToOnePathLandInOrderAndDeleteIsQueuedToo) {
  TempDir dir;
  auto p = dir / "sub/room.json";
  std::vector<Task<void>> writes;
  for (int i = 0; i < 20; ++i) writes.push_back(writeFileAtomic(p, "v" + std::to_string(i)));
  auto all = flushFileWrites();
  runUntilComplete(all);
  EXPECT_EQ(readFileNow(p), "v19");
  // A delete queued behind a write wins; the write cannot resurrect the file.
  auto w = writeFileAtomic(p, "late");
  auto r = removeFileQueued(p);
  runUntilComplete(r);
  EXPECT_TRUE(w.done());
  EXPECT_FALSE(std::filesystem::exists(p));
  EXPECT_EQ(pendingFileWrites(), 0u);
  // No temporary files are left beside the target.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "sub"));
}

// At exit nothing runs the main loop any more: finishing the queue by hand lands every write,
// including those queued behind one that is still running.
TEST(Files, WritesQueuedWhenTheLoopStopsAreFinishedByHand) {
  TempDir dir;
  std::vector<Task<void>> writes;
  for (int i = 0; i < 5; ++i) {
    writes.push_back(writeFileAtomic(dir / "settings.json", "v" + std::to_string(i)));
    writes.push_back(writeFileAtomic(dir / ("room" + std::to_string(i) + ".json"), "r"));
  }
  ASSERT_GT(pendingFileWrites(), 0u);
  EXPECT_TRUE(finishFileWritesNow(std::chrono::seconds(10)));
  EXPECT_EQ(pendingFileWrites(), 0u);
  EXPECT_EQ(readFileNow(dir / "settings.json"), "v4");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(readFileNow(dir / ("room" + std::to_string(i) + ".json")), "r");
  for (const auto& w : writes) EXPECT_TRUE(w.done());
}

TEST(Files, FailedWriteReportsAndLeavesOldContent) {
  TempDir dir;
  auto p = dir / "f";
  writeFileAtomicNow(p, "old");
  std::filesystem::create_directories(dir / "blocker");
  auto bad = writeFileAtomic(dir / "blocker", "x");  // a folder stands where the file goes
  EXPECT_THROW(runUntilComplete(bad), FileError);
  EXPECT_EQ(readFileNow(p), "old");
  EXPECT_FALSE(isSafeFileName("../x"));
  EXPECT_FALSE(isSafeFileName(".."));
  EXPECT_TRUE(isSafeFileName("a.jpg"));
}

TEST(Files, WholeWritesAndPrefixReadsOfOneFile) {
  TempDir dir;
  const auto p = dir / "part";
  writeFileNow(p, "first content");
  writeFileNow(p, "second");  // replaces, never appends
  EXPECT_EQ(readFileNow(p), "second");
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(std::filesystem::status(p).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644 & ~mask));
  EXPECT_EQ(readFilePrefixNow(p, 3), "sec");
  EXPECT_EQ(readFilePrefixNow(p, 100), "second");
  EXPECT_EQ(readFilePrefixNow(p, 0), "");
  const std::string big(200000, 'x');
  writeFileNow(p, big);
  EXPECT_EQ(readFilePrefixNow(p, 150000), big.substr(0, 150000));
  EXPECT_THROW(readFilePrefixNow(dir / "missing", 10), FileError);
  EXPECT_THROW(writeFileNow(dir / "no-such-folder" / "f", "x"), FileError);
}

// Each write is queued by the coroutine that the previous write just resumed: the chain of the
// path must stay one chain (a second, concurrent one ran writes twice and crashed).
TEST(Files, WriteQueuedFromTheResumeOfThePreviousOneJoinsTheSameChain) {
  TempDir dir;
  auto p = dir / "meta.json";
  auto other = dir / "other.json";
  Task<void> chain = [](fs::path p) -> Task<void> {
    for (int i = 0; i < 30; ++i) {
      Task<void> w = writeFileAtomic(p, "v" + std::to_string(i));
      co_await w;
    }
  }(p);
  std::vector<Task<void>> beside;  // a second path kept busy at the same time
  for (int i = 0; i < 30; ++i) beside.push_back(writeFileAtomic(other, "o" + std::to_string(i)));
  runUntilComplete(chain);
  auto all = flushFileWrites();
  runUntilComplete(all);
  EXPECT_EQ(readFileNow(p), "v29");
  EXPECT_EQ(readFileNow(other), "o29");
  EXPECT_EQ(pendingFileWrites(), 0u);
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}
