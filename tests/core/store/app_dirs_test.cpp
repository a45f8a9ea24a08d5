/*
 * Checks where the program keeps its data and its cache, and how old media moves from the first to
 * the second. A setting, read from TOLVEK_DATA_DIR, names the data folder, and a hash of its
 * normalized path names a separate cache folder. The layout is tested with plain arguments, while
 * resolve needs the real environment and working directory, which those tests put back. The
 * migration test works on real files in a temporary folder.
 */
#include <gtest/gtest.h>

#include "core/store/app_dirs.h"
#include "base/app_log.h"
#include "base/files.h"
#include "support/temp_dir.h"

using namespace tolvek;
namespace fs = std::filesystem;

// The 64-bit hash is printed as a signed number, padded with zeros to 16 characters with the sign
// counted. The last value has 14 digits and a minus, 15 characters, so one zero goes in front of
// the sign.
TEST(AppDirs, Fnv64HexPrintsSignedAndPadsInFrontOfTheSign) {
  EXPECT_EQ(fnv64Hex(""), "-340d631b7bdddcdb");
  EXPECT_EQ(fnv64Hex("/srv/dados"), "02631e72404ce8af");
  EXPECT_EQ(fnv64Hex("/tmp/d62800"), "0-93bb0edbd9a6c0");
}

// Without a setting both folders are the default ones. With one, the data folder keeps the exact
// spelling, but the cache name uses the first 8 characters of the normalized path's hash, so three
// spellings of /srv/dados share perfil-02631e72. Those 8 characters can include the sign, as in
// 0-93bb0e.
TEST(AppDirs, LayoutTable) {
  struct Case {
    std::optional<std::string> setting;
    const char* data;
    const char* cache;
  } cases[] = {
      {std::nullopt, "/s/tolvek", "/c/tolvek"},
      {std::string(""), "/s/tolvek", "/c/tolvek"},
      {std::string("/srv/dados"), "/srv/dados", "/c/tolvek/perfil-02631e72"},
      {std::string("/srv/dados/"), "/srv/dados/", "/c/tolvek/perfil-02631e72"},
      {std::string("/srv//x/../dados/."), "/srv//x/../dados/.", "/c/tolvek/perfil-02631e72"},
      {std::string("/tmp/d62800"), "/tmp/d62800", "/c/tolvek/perfil-0-93bb0e"},
  };
  for (const auto& c : cases) {
    auto d = AppDirs::layout(c.setting, "/c", "/s");
    EXPECT_EQ(d.dataDir.string(), c.data);
    EXPECT_EQ(d.cacheDir.string(), c.cache);
  }
}

TEST(AppDirs, ResolveReadsTheEnvironment) {
  setenv("TOLVEK_DATA_DIR", "/srv/dados", 1);
  auto d = runUntilComplete(AppDirs::resolve());
  EXPECT_EQ(d.dataDir, "/srv/dados");
  EXPECT_EQ(d.cacheDir.filename(), "perfil-02631e72");
  unsetenv("TOLVEK_DATA_DIR");
  d = runUntilComplete(AppDirs::resolve());
  EXPECT_EQ(d.dataDir.filename(), "tolvek");
}

TEST(AppDirs, RelativeSettingNamesTheFolderUnderTheWorkingDirectory) {
  TempDir tmp;
  fs::create_directories(tmp / "one");
  fs::create_directories(tmp / "two");
  // The working directory belongs to the whole process, so it is restored before the checks.
  const fs::path before = fs::current_path();
  setenv("TOLVEK_DATA_DIR", "perfil", 1);
  fs::current_path(tmp / "one");
  auto first = runUntilComplete(AppDirs::resolve());
  fs::current_path(tmp / "two");
  auto second = runUntilComplete(AppDirs::resolve());
  fs::current_path(before);
  unsetenv("TOLVEK_DATA_DIR");
  EXPECT_EQ(first.dataDir, tmp / "one" / "perfil");
  EXPECT_EQ(second.dataDir, tmp / "two" / "perfil");
  // The same relative setting under two working directories must not share a cache, so the hash is
  // taken from the absolute path.
  EXPECT_NE(first.cacheDir, second.cacheDir);
  EXPECT_EQ(second.cacheDir.filename(),
            "perfil-" + fnv64Hex(normalizePathText((tmp / "two" / "perfil").string())).substr(0, 8));
}

TEST(AppDirs, MigratesLegacyMediaOnceWithOneInfoLine) {
  TempDir tmp;
  AppDirs dirs{tmp / "data", tmp / "cache"};
  fs::create_directories(dirs.dataDir / "media");
  fs::create_directories(dirs.cacheDir / "media");
  writeFileAtomicNow(dirs.dataDir / "media/a.jpg", "A");
  writeFileAtomicNow(dirs.dataDir / "media/b.jpg.part", "B");
  writeFileAtomicNow(dirs.dataDir / "media/c.jpg", "legacy C");
  writeFileAtomicNow(dirs.cacheDir / "media/c.jpg", "cached C");
  AppLog::instance().resetForTests();
  // All three old entries count, though only a.jpg arrives in the cache: the partial file is
  // dropped, and c.jpg gives way to the copy already cached.
  EXPECT_EQ(runUntilComplete(dirs.migrateLegacyCache()), 3);
  EXPECT_EQ(readFileNow(dirs.cacheDir / "media/a.jpg"), "A");
  EXPECT_EQ(readFileNow(dirs.cacheDir / "media/c.jpg"), "cached C");
  EXPECT_FALSE(fs::exists(dirs.cacheDir / "media/b.jpg.part"));
  EXPECT_FALSE(fs::exists(dirs.dataDir / "media"));
  auto lines = AppLog::instance().recent();
  EXPECT_NE(lines.find("I [dirs] 3 itens de cache saíram de " + dirs.dataDir.string() + " para " +
                       dirs.cacheDir.string()),
            std::string::npos)
      << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 0);
  // A second start finds nothing, returns 0 and logs nothing.
  AppLog::instance().resetForTests();
  EXPECT_EQ(runUntilComplete(dirs.migrateLegacyCache()), 0);
  EXPECT_EQ(AppLog::instance().ringSize(), 0u);
}
