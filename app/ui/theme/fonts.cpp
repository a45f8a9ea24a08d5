/*
 * Finds the shipped font configuration, adds it to the process's current fontconfig configuration
 * and asks that configuration which families a name leads to. The queries read whatever is
 * current, so they reflect the shipped rules only after loadFontConfig has succeeded.
 */
#include "ui/theme/fonts.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <set>

#include "base/app_log.h"

namespace tolvek {

std::optional<std::filesystem::path> shippedFontConfig() {
  Dl_info info{};
  // The address of this very function tells dladdr which binary holds it. For /opt/x/lib/libt.so
  // the first candidate becomes /opt/x/share/tolvek/fonts.conf once lexically_normal folds the
  // dot-dot.
  if (dladdr(reinterpret_cast<void*>(&shippedFontConfig), &info) && info.dli_fname) {
    const auto libDir = std::filesystem::path(info.dli_fname).parent_path();
    for (const auto& candidate : {libDir / ".." / "share" / "tolvek" / "fonts.conf",
                                  libDir / "share" / "tolvek" / "fonts.conf"}) {
      std::error_code ec;
      if (std::filesystem::is_regular_file(candidate, ec)) return candidate.lexically_normal();
    }
  }
#ifdef TOLVEK_BUILD_FONTS_CONF
  std::error_code ec;
  if (std::filesystem::is_regular_file(TOLVEK_BUILD_FONTS_CONF, ec)) return std::filesystem::path(TOLVEK_BUILD_FONTS_CONF);
#endif
  return std::nullopt;
}

bool loadFontConfig(const std::filesystem::path& file) {
  // Holds only paths that loaded, so a file that failed is tried again on the next call. The key
  // is the path as spelled.
  static std::set<std::string> loaded;
  if (loaded.count(file.string())) return true;
  FcConfig* config = FcConfigGetCurrent();
  if (!config || !FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue)) {
    logE("theme", "fontes: não consegui ler " + file.string());
    return false;
  }
  loaded.insert(file.string());
  PangoFontMap* map = pango_cairo_font_map_get_default();
  if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
  return true;
}

std::string resolvedFamily(const std::string& requested) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(requested.c_str()));
  // FcFontMatch needs both substitutions done first: this one applies the configured aliases, the
  // next fills in defaults.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string family;
  FcChar8* name = nullptr;
  // The name belongs to match, so it is copied before match is destroyed. With no match the result
  // stays empty.
  if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) family = reinterpret_cast<char*>(name);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return family;
}

}  // namespace tolvek

namespace tolvek {

std::vector<std::string> fallbackFamilies(const std::string& requested, size_t n) {
  std::vector<std::string> out;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(requested.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  // Without trimming, several faces of one family can appear in the set, which is why the loop
  // skips families it already kept.
  FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  for (int i = 0; set && i < set->nfont && out.size() < n; ++i) {
    FcChar8* name = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) != FcResultMatch) continue;
    std::string family = reinterpret_cast<char*>(name);
    if (std::find(out.begin(), out.end(), family) == out.end()) out.push_back(family);
  }
  if (set) FcFontSetDestroy(set);
  FcPatternDestroy(pattern);
  return out;
}

}  // namespace tolvek
