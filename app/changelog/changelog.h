// The release notes that ship with the program: an index of versions and one file per version
// with its date, an optional banner art name and three sections of two-language items. Reading is
// strict: a file that breaks a rule fails with a FormatError naming what is wrong.
//
// <root>/assets/changelog/index.json  {"versions":["0.1.0", ...]}
// <root>/assets/changelog/<v>.json    {"version":"0.1.0","build":1,"date":"2026-12-18","art":"...",
//                                      "sections":{"new":[{"title_pt","body_pt","title_en","body_en"}],
//                                                  "improvements":[...],"fixes":[...]}}
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/task.h"

namespace tolvek {

enum class ChangeKind { added, improved, fixed };
inline constexpr ChangeKind kChangeKinds[] = {ChangeKind::added, ChangeKind::improved, ChangeKind::fixed};
// "new", "improvements", "fixes".
std::string_view changeKindKey(ChangeKind kind);

struct ChangeItem {
  std::string titlePt, bodyPt, titleEn, bodyEn;  // trimmed, never empty
  // location names the item in errors ("1.4.0 fixes[2]").
  static ChangeItem fromJson(const Json& value, const std::string& location);
};

struct ChangelogEntry {
  std::string version;  // as written
  int year = 0, month = 0, day = 0;
  std::optional<std::string> art;
  std::array<std::vector<ChangeItem>, 3> sections;  // by ChangeKind
  const std::vector<ChangeItem>& items(ChangeKind kind) const { return sections[size_t(kind)]; }
  static ChangelogEntry fromJson(const Json& value);
};

// The numbers of a version text ("1.4.2+87" gives 1, 4, 2); none when it is not one.
std::optional<std::vector<int64_t>> parseVersion(std::string_view text);
// Negative, zero or positive as a is older than, equal to or newer than b; 1.2 equals 1.2.0.
int compareVersions(std::string_view a, std::string_view b);
// The index's versions without duplicates, newest first; FormatError unless every one is valid.
std::vector<std::string> parseIndex(const Json& value);

class Changelog {
 public:
  // root holds assets/changelog.
  explicit Changelog(std::filesystem::path root) : root_(std::move(root)) {}
  Task<std::vector<std::string>> index() const;
  Task<ChangelogEntry> entry(std::string version) const;
  Task<std::vector<ChangelogEntry>> entries(std::vector<std::string> versions) const;

 private:
  std::filesystem::path root_;
};

}  // namespace tolvek
