// The release notes: version arithmetic, the index, the strict reading of a version's file with
// its error texts, and the files that ship with the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/assets.h"
#include "base/files.h"
#include "base/json.h"
#include "base/task.h"
#include "changelog/changelog.h"
#include "support/temp_dir.h"

namespace tolvek {
namespace {

TEST(ChangelogVersions, ParseAndCompare) {
  // A version may have any number of parts. Spaces around it and the build number after the plus
  // are dropped, so " 1.4.2+87 " gives 1, 4, 2.
  EXPECT_EQ(parseVersion("1.4.2"), (std::vector<int64_t>{1, 4, 2}));
  EXPECT_EQ(parseVersion(" 1.4.2+87 "), (std::vector<int64_t>{1, 4, 2}));
  EXPECT_EQ(parseVersion("2"), (std::vector<int64_t>{2}));
  // One bad part spoils the whole version; no leading part is kept, so "1.x" is not read as 1.
  for (const char* bad : {"1.4-beta", "+5", "1.-2", "", "1..2", "1.x"}) EXPECT_EQ(parseVersion(bad), std::nullopt) << bad;
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {{"1.3", "1.3.0", 0}, {"1.10", "1.9", 1}, {"1.3.0+12", "1.3.0", 0}, {"x", "1.0", -1},
               {"1.0", "x", 1},     {"x", "y", 0},      {"0.9.9", "1.0", -1}};
  // Missing parts count as zero, so 1.3 equals 1.3.0, and parts compare as numbers, so 1.10 is
  // above 1.9. A text that is no version ranks below any that is, and two such texts are equal,
  // which keeps the ordering usable for sorting.
  for (const Case& c : cases) {
    const int got = compareVersions(c.a, c.b);
    // Reduces the result to -1, 0 or 1, because only its sign matters and not its size.
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(ChangelogIndex, NewestFirstWithoutDuplicatesAndRejectedWholeForOneBadVersion) {
  // The given order does not matter: 1.4.0 is listed twice and comes out once, at the front.
  EXPECT_EQ(parseIndex(parseJson(R"({"versions":["1.2.0","1.4.0","1.3.1","1.3.0","1.4.0"]})")),
            (std::vector<std::string>{"1.4.0", "1.3.1", "1.3.0", "1.2.0"}));
  for (const char* bad : {R"({"versions":["1.2.0","1.x"]})", R"({"versions":"1.0"})", R"([])", R"({"versions":[1]})"}) {
    try {
      parseIndex(parseJson(bad));
      // Reached only when nothing was thrown. An exception of another type passes the catch below
      // and fails the test as well.
      ADD_FAILURE() << bad;
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), "changelog: index.json sem \"versions\" válido");
    }
  }
}

TEST(ChangelogEntry, ReadsSectionsInOrderAndNamesTheFirstFault) {
  const std::string item = R"({"title_pt":" Novo ","body_pt":"corpo","title_en":"New","body_en":"body"})";
  ChangelogEntry e = ChangelogEntry::fromJson(parseJson(
      R"({"version":"1.4.0","build":87,"date":"2026-02-03","art":"aurora","sections":{"fixes":[)" + item +
      R"(],"new":[)" + item + "," + item + "]}}"));
  EXPECT_EQ(e.version, "1.4.0");
  // Packs the three fields into one number, 2026 × 10000 + 2 × 100 + 3, so that one comparison
  // covers them all.
  EXPECT_EQ(e.year * 10000 + e.month * 100 + e.day, 20260203);
  EXPECT_EQ(e.art, "aurora");
  EXPECT_EQ(e.items(ChangeKind::added).size(), 2u);
  // A section that is left out reads as an empty list; only a missing "sections" object is an
  // error.
  EXPECT_TRUE(e.items(ChangeKind::improved).empty());
  EXPECT_EQ(e.items(ChangeKind::fixed).size(), 1u);
  EXPECT_EQ(e.items(ChangeKind::added)[0].titlePt, "Novo");

  // The rows follow the order in which the reader checks: version, build, date, art, sections,
  // items. Most break off after the faulty member, so a row also proves that its fault is named
  // before the absence of the later ones. The date is checked against the calendar too, which is
  // why 2026-02-30 fails although its shape is right.
  struct Case {
    std::string json, error;
  } cases[] = {
      {"[]", "changelog: raiz não é objeto"},
      {R"({"version":"1.x"})", "changelog: \"version\" inválida: 1.x"},
      {R"({"version":"1.0","build":"7"})", "1.0: \"build\" não é inteiro"},
      {R"({"version":"1.0","build":7,"date":"2026-2-03"})", "1.0: \"date\" não é AAAA-MM-DD: 2026-2-03"},
      {R"({"version":"1.0","build":7,"date":"2026-02-30"})", "1.0: \"date\" não é AAAA-MM-DD: 2026-02-30"},
      {R"({"version":"1.0","build":7,"date":"2026-02-03","art":""})", "1.0: \"art\" inválida"},
      {R"({"version":"1.0","build":7,"date":"2026-02-03"})", "1.0: \"sections\" ausente"},
      {R"({"version":"1.0","build":7,"date":"2026-02-03","sections":{"news":[],"x":[]}})",
       "1.0: seção desconhecida news, x"},
      {R"({"version":"1.0","build":7,"date":"2026-02-03","sections":{"fixes":{}}})", "1.0: \"fixes\" não é lista"},
      {R"({"version":"1.0","build":7,"date":"2026-02-03","sections":{"new":[3]}})", "1.0 new[0]: item não é objeto"},
      {R"({"version":"1.0","build":7,"date":"2026-02-03","sections":{"improvements":[)" + item +
           R"(,{"title_pt":"a","body_pt":" ","title_en":"a","body_en":"b"}]}})",
       "1.0 improvements[1]: \"body_pt\" ausente ou vazio"},
  };
  // Item faults carry the section's name and an index counted from zero: the second improvement is
  // improvements[1].
  for (const Case& c : cases) {
    try {
      ChangelogEntry::fromJson(parseJson(c.json));
      ADD_FAILURE() << c.json;
    } catch (const FormatError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

TEST(Changelog, ReadsFromItsFolderAndNeverLeavesIt) {
  TempDir root;
  const auto dir = root.path() / "assets" / "changelog";
  // The index names 0.9.0 but no file is written for it, which the check on several entries below
  // relies on.
  writeFileAtomicNow(dir / "index.json", R"({"versions":["0.9.0","1.0.0"]})");
  writeFileAtomicNow(dir / "1.0.0.json",
                     R"({"version":"1.0.0","build":2,"date":"2026-12-01","sections":{"new":[)"
                     R"({"title_pt":"a","body_pt":"b","title_en":"c","body_en":"d"}]}})");
  Changelog notes(root.path());
  EXPECT_EQ(runUntilComplete(notes.index()), (std::vector<std::string>{"1.0.0", "0.9.0"}));
  EXPECT_EQ(runUntilComplete(notes.entry("1.0.0")).items(ChangeKind::added)[0].titleEn, "c");
  // One unreadable version fails the whole request instead of returning the others.
  EXPECT_THROW(runUntilComplete(notes.entries({"1.0.0", "0.9.0"})), std::exception) << "0.9.0 has no file";
  // Joined to the folder as a file name, this would climb out of it. It must fail as a malformed
  // version, with FormatError, and not merely because no such file is found.
  EXPECT_THROW(runUntilComplete(notes.entry("1.0+/../../index")), FormatError);

  // The notes that ship with the program read cleanly.
  Changelog shipped(shippedAssetRoot());
  const auto versions = runUntilComplete(shipped.index());
  // Without this, an empty index would make the count comparison below pass with no file read.
  ASSERT_FALSE(versions.empty());
  EXPECT_EQ(runUntilComplete(shipped.entries(versions)).size(), versions.size());
}

}  // namespace
}  // namespace tolvek
