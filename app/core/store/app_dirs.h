// Where the program keeps its files: a data directory for what must survive and a cache
// directory for what can be fetched again. TOLVEK_DATA_DIR runs separate profiles side by side.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/task.h"

namespace tolvek {

struct AppDirs {
  std::filesystem::path dataDir;
  std::filesystem::path cacheDir;

  // Reads TOLVEK_DATA_DIR and the XDG data and cache directories.
  static Task<AppDirs> resolve();
  // The two directories for a data-directory setting (empty or none: the default profile),
  // the cache base and the support base.
  static AppDirs layout(const std::optional<std::string>& dataDirSetting, const std::filesystem::path& cacheBase,
                        const std::filesystem::path& supportBase);
  // Moves "media" and "previews" of earlier versions from the data to the cache directory;
  // returns the number of entries handled.
  Task<int> migrateLegacyCache() const;
};

// 64-bit FNV-1a over the UTF-16 code units of text, printed as signed hexadecimal and padded
// with zeros in front (of a minus sign too) to 16 characters.
std::string fnv64Hex(std::string_view text);
// The path normalised for naming: repeated separators collapsed, "." dropped, ".." resolved
// against a preceding segment, no trailing separator.
std::string normalizePathText(std::string_view path);

}  // namespace tolvek
