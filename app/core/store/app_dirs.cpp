/*
 * Settles where a profile keeps its data and cache, and moves old cache folders out of the data
 * directory. resolve reads the environment and passes the setting to layout, which names a cache
 * subfolder after a hash of the normalised path. A change to normalizePathText or fnv64Hex would
 * therefore point a profile with its own data folder at a different cache. migrateLegacyCache then
 * works on the resulting pair of directories.
 */
#include "core/store/app_dirs.h"

#include <cstdlib>
#include <vector>

#include <glib.h>

#include "base/app_log.h"
#include "base/text.h"

namespace tolvek {

namespace fs = std::filesystem;

std::string fnv64Hex(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (char16_t unit : toUtf16(text)) {
    h ^= static_cast<uint64_t>(unit);
    h *= 0x100000001b3ULL;
  }
  const auto v = static_cast<int64_t>(h);
  char buf[32];
  std::string out;
  if (v < 0) {
    // The magnitude of the most negative value does not fit an int64; print it unsigned.
    uint64_t mag = static_cast<uint64_t>(0) - h;
    // For h = 0xffffffffffffffff the magnitude is 1, which gives "-1" and, once padded,
    // "00000000000000-1".
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(mag));
    out = std::string("-") + buf;
  } else {
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
    out = buf;
  }
  // A minus sign with 16 digits makes 17 characters, for which 16 - size would wrap around; the
  // test keeps such text as it is.
  if (out.size() < 16) out.insert(0, 16 - out.size(), '0');
  return out;
}

// Works on the text alone and does not follow symbolic links. "/a/./b/../c/" gives "/a/c", "/../x"
// gives "/x", "../x" stays as it is, and "a/.." gives ".".
std::string normalizePathText(std::string_view path) {
  const bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> segs;
  for (auto& seg : split(path, "/")) {
    if (seg.empty() || seg == ".") continue;
    if (seg == ".." && !segs.empty() && segs.back() != "..") {
      segs.pop_back();
      continue;
    }
    if (seg == ".." && absolute) continue;  // nothing above the root
    segs.push_back(seg);
  }
  std::string out = absolute ? "/" : "";
  out += join(segs, "/");
  if (out.empty()) out = ".";
  return out;
}

AppDirs AppDirs::layout(const std::optional<std::string>& setting, const fs::path& cacheBase,
                        const fs::path& supportBase) {
  AppDirs dirs;
  if (setting && !setting->empty()) {
    dirs.dataDir = fs::path(*setting);
    // Only the hash uses the normalised form, so "/p//x/" and "/p/x" share one cache folder.
    dirs.cacheDir = cacheBase / "tolvek" / ("perfil-" + fnv64Hex(normalizePathText(*setting)).substr(0, 8));
  } else {
    dirs.dataDir = supportBase / "tolvek";
    dirs.cacheDir = cacheBase / "tolvek";
  }
  return dirs;
}

Task<AppDirs> AppDirs::resolve() {
  const char* env = std::getenv("TOLVEK_DATA_DIR");
  std::optional<std::string> setting;
  if (env) setting = env;
  // A relative folder means the one under the working directory, as the runner locks it; named
  // as typed, two profiles started from different folders would share one cache subfolder.
  if (setting && !setting->empty() && (*setting)[0] != '/') setting = (fs::current_path() / *setting).string();
  const char* cache = g_get_user_cache_dir();
  const char* support = g_get_user_data_dir();
  if (!cache || !support || !*cache || !*support) throw std::runtime_error("sem pastas de usuário (XDG)");
  co_return layout(setting, cache, support);
}

// The count includes entries that were deleted, not just those moved. The members are read again
// after the await, so the object must outlive the task.
Task<int> AppDirs::migrateLegacyCache() const {
  struct Outcome {
    int count = 0;
    std::vector<std::string> errors;  // logged on the UI thread afterwards
  };
  Outcome out;
  const fs::path data = dataDir, cache = cacheDir;
  // out is captured by reference and lives in the suspended coroutine, so it may be read only
  // after the await below.
  std::function<void()> work = [&out, data, cache] {
    for (const char* name : {"media", "previews"}) {
      fs::path source = data / name, target = cache / name;
      // If both paths were the same folder, the removal at the end of the loop would delete the
      // live cache.
      if (source.lexically_normal() == target.lexically_normal()) continue;
      if (!fs::exists(fs::symlink_status(source))) continue;
      fs::create_directories(target);  // throws: ends the migration
      // The entries are listed first because the loop below renames and removes them, which could
      // disturb a running directory iterator.
      std::vector<fs::directory_entry> entries;
      for (const auto& e : fs::directory_iterator(source)) entries.push_back(e);
      for (const auto& entry : entries) {
        ++out.count;
        const fs::path& p = entry.path();
        std::error_code ec;
        auto removeLogged = [&] {
          std::error_code rec;
          fs::remove_all(p, rec);
          if (rec) out.errors.push_back("cache antigo " + p.string() + ": " + rec.message());
        };
        if (endsWith(p.filename().string(), ".part")) {
          removeLogged();
        } else if (!fs::exists(fs::symlink_status(target / p.filename(), ec))) {
          // A rename fails across file systems, for instance; the old entry is then deleted, as
          // cache content can be fetched again.
          fs::rename(p, target / p.filename(), ec);
          if (ec) removeLogged();
        } else {
          removeLogged();
        }
      }
      std::error_code ec;
      fs::remove_all(source, ec);
      if (ec) out.errors.push_back("pasta antiga " + source.string() + ": " + ec.message());
    }
  };
  co_await runOnWorker(std::move(work));
  for (const auto& e : out.errors) logE("dirs", e);
  if (out.count > 0) {
    logI("dirs", std::to_string(out.count) + " itens de cache saíram de " + dataDir.string() + " para " +
                     cacheDir.string());
  }
  co_return out.count;
}

}  // namespace tolvek
