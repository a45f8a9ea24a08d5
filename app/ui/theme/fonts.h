// The fontconfig file shipped beside the program maps the families the interface asks for to the
// Debian fonts: "Vimo" to Inter, "Lilex" to JetBrains Mono, "Tesslin" to Material Icons, with
// "Noto Color Emoji" behind them. Loading it adds its rules to the process's font configuration
// and tells Pango to forget what it matched before.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvek {

// The shipped file: <bundle>/share/tolvek/fonts.conf beside the library that holds this code,
// else the copy in the build tree; none when neither exists.
std::optional<std::filesystem::path> shippedFontConfig();
// Loads the file into the current font configuration once per process; false when it could not
// be read (the interface then falls back to the system's default families).
bool loadFontConfig(const std::filesystem::path& file);
// The family fontconfig picks for a requested family ("Vimo" gives "Inter").
std::string resolvedFamily(const std::string& requested);
// The families fontconfig falls back through for a requested family, best first, without
// repeats (the first n).
std::vector<std::string> fallbackFamilies(const std::string& requested, size_t n);

}  // namespace tolvek
