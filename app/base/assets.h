// Where the files that ship with the program live (sound cues, release notes): the bundle's
// share/tolvek folder beside the library that holds this code, else the build's own.
#pragma once

#include <filesystem>

namespace tolvek {

std::filesystem::path shippedAssetRoot();

}  // namespace tolvek
