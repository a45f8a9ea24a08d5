// The texts of the downloads section of the settings, kept apart from its widget.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/media/media_library.h"

namespace tolvek {

class AppLocalizations;

// The folder for display: the home folder itself, or a path inside it, begins with "~"
// ($HOME, else $USERPROFILE); anything else is shown as it is.
std::string prettyLibraryPath(const std::filesystem::path& path);
// What the current mode does, with the two automatic limits written by humanSize.
std::string downloadsModeExplanation(const AppLocalizations& texts, DownloadsMode mode);
// The category subfolders and what the server does with its copy.
std::string libraryFootnote(const AppLocalizations& texts);

}  // namespace tolvek
