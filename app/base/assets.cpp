#include "base/assets.h"

#include <dlfcn.h>

namespace tolvek {

std::filesystem::path shippedAssetRoot() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&shippedAssetRoot), &info) && info.dli_fname) {
    const auto libDir = std::filesystem::path(info.dli_fname).parent_path();
    // The installed program has both its library and the bundle; the build's test programs do not.
    for (const auto& candidate : {libDir / ".." / "share" / "tolvek", libDir / "share" / "tolvek"}) {
      std::error_code ec;
      if (std::filesystem::is_directory(candidate / "sounds", ec)) return candidate.lexically_normal();
    }
  }
#ifdef TOLVEK_BUILD_SHARE_DIR
  return std::filesystem::path(TOLVEK_BUILD_SHARE_DIR);
#else
  return {};
#endif
}

}  // namespace tolvek
