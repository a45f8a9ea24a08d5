// Folders of app/ are layers: an include may only point at the folder itself or at a folder it is
// allowed to use, and GTK stays in the few folders that draw or talk to the desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A list for building the table below, not the table itself: a core folder added only here would
// be no layer, since layerOf knows just the keys of allowedUses().
const std::vector<std::string> kCore = {"core/model", "core/api", "core/events", "core/store",
                                        "core/media", "core/markdown", "core/highlight", "core/emoji",
                                        "core/client",
                                        "core/diagnostics"};
// Feature folders hold state and view models over the core; none of them draws.
const std::vector<std::string> kFeatures = {"chat",    "search", "groups",     "communities",
                                            "call",    "notify", "onboarding", "changelog",
                                            "update",  "shell",  "startup", "signin", "settings"};

// Order and repeats in the result don't matter, because it is only searched for a name.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// What each folder may include besides itself.
std::map<std::string, std::vector<std::string>> allowedUses() {
  // An empty list means the folder may include nothing but itself. Uses are not inherited:
  // core/media lists core/model itself, although core/api, which it may use, lists it too.
  std::map<std::string, std::vector<std::string>> uses = {
      {"base", {}},
      {"l10n", {"base"}},
      {"core/model", {"base", "l10n"}},
      {"core/api", {"base", "l10n", "core/model"}},
      {"core/events", {"base", "l10n", "core/model"}},
      {"core/store", {"base", "l10n", "core/model"}},
      {"core/media", {"base", "l10n", "core/model", "core/api", "core/store"}},
      {"core/markdown", {"base"}},
      {"core/highlight", {"base"}},
      {"core/emoji", {"base"}},
      {"core/client", {"base", "l10n", "core/model", "core/api", "core/events", "core/store",
                       "core/media", "core/markdown", "core/emoji"}},
      {"core/diagnostics", {"base", "l10n", "core/model", "core/api"}},
  };
  // Features may use each other freely. A feature's own name ends up in its list as well, which
  // changes nothing, since includes within a folder are accepted before the list is searched.
  for (const auto& f : kFeatures) uses[f] = join({{"base", "l10n"}, kCore, kFeatures});
  // The last three layers build on each other: ui may use platform, and entry may use both, but
  // not the other way round. No list contains entry, so no other layer may include from it.
  uses["platform"] = join({{"base", "l10n"}, kCore, kFeatures});
  uses["ui"] = join({{"base", "l10n", "platform"}, kCore, kFeatures});
  uses["entry"] = join({{"base", "l10n", "platform", "ui"}, kCore, kFeatures});
  return uses;
}

// Kept apart from the table because GTK headers are outside app/ and belong to no layer.
const std::set<std::string> kMayUseGtk = {"ui", "entry", "platform"};

// The layer a path under app/ belongs to: the longest known folder that prefixes it.
std::string layerOf(const std::string& relative, const std::map<std::string, std::vector<std::string>>& uses) {
  // The added slash makes the match end at a folder name: "core/model/x.h" is in core/model, but
  // "core/models/x.h" is not. An empty result means that no layer holds the path.
  std::string best;
  for (const auto& [folder, _] : uses) {
    if (relative.rfind(folder + "/", 0) == 0 && folder.size() > best.size()) best = folder;
  }
  return best;
}

// One include line: the file is relative to app/, the line counts from 1, and the target is kept
// as written between the delimiters.
struct Include {
  std::string file;
  int line;
  std::string target;
  bool angled;
};

std::vector<Include> includesOf(const fs::path& app) {
  // Group 1 is the opening delimiter and group 2 the target. The match starts at the line's
  // beginning, so an include after "//" is skipped, but one inside a block comment or an inactive
  // #if still counts.
  static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> out;
  for (const auto& entry : fs::recursive_directory_iterator(app)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp" && ext != ".cc" && ext != ".hpp") continue;
    std::ifstream in(entry.path());
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
      ++number;
      std::smatch m;
      if (std::regex_search(text, m, kInclude)) {
        // The target is copied into a string here, because the match points into text, which the
        // next getline overwrites.
        out.push_back({fs::relative(entry.path(), app).string(), number, m[2], m[1] == "<"});
      }
    }
  }
  return out;
}

// Prefixes without a slash cover both "gtkmm.h" and "gtkmm/button.h"; those with one match only
// headers inside that folder.
bool isGtk(const std::string& target) {
  for (const char* prefix : {"gtk/", "gtkmm", "gdk/", "gdkmm", "gtksourceview", "gspell", "atk/", "atkmm"}) {
    if (target.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Every broken rule as "file:line includes target".
std::vector<std::string> violations(const fs::path& app) {
  const auto uses = allowedUses();
  std::vector<std::string> out;
  for (const auto& inc : includesOf(app)) {
    const std::string from = layerOf(inc.file, uses);
    const std::string where = inc.file + ":" + std::to_string(inc.line) + " includes " + inc.target;
    // Must come before the table lookup below, which needs a known layer as its key.
    if (from.empty()) {
      out.push_back(where + " (the file is in no layer)");
      continue;
    }
    // Angled includes are checked for GTK alone; the layer rules apply to quoted ones.
    if (inc.angled) {
      if (isGtk(inc.target) && !kMayUseGtk.count(from)) out.push_back(where + " (GTK outside ui, entry, platform)");
      continue;
    }
    // The target is read as a path from app/, not from the including file. "core/store/db.h" gives
    // core/store, while a bare "db.h" gives no layer and is accepted.
    const std::string to = layerOf(inc.target, uses);
    if (to.empty() || to == from) continue;  // same folder, or outside app/ (embedder headers)
    const auto& allowed = uses.at(from);
    if (std::find(allowed.begin(), allowed.end(), to) == allowed.end()) {
      out.push_back(where + " (" + from + " may not use " + to + ")");
    }
  }
  return out;
}

}  // namespace

TEST(Layering, IncludesPointOnlyAtAllowedLayers) {
  const auto found = violations(TOLVEK_APP_DIR);
  std::string all;
  // All broken rules are joined into one message, so a single run shows the whole list.
  for (const auto& v : found) all += v + "\n";
  EXPECT_TRUE(found.empty()) << all;
}

TEST(Layering, EveryFolderOfTheApplicationIsALayer) {
  // A new folder must be placed in the table above before it can hold code.
  const auto uses = allowedUses();
  std::vector<std::string> unplaced;
  for (const auto& entry : fs::recursive_directory_iterator(TOLVEK_APP_DIR)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    const auto relative = fs::relative(entry.path(), TOLVEK_APP_DIR).string();
    // Finds files that have no include lines too, which the test above never sees because it works
    // from includes.
    if (layerOf(relative, uses).empty()) unplaced.push_back(relative);
  }
  EXPECT_TRUE(unplaced.empty()) << "not in any layer: " << (unplaced.empty() ? "" : unplaced.front());
}
