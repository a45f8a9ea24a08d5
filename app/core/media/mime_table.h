// The system's table of MIME types and file extensions (/etc/mime.types, read once), with a small
// built-in table when the system has none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvek {

// The first extension the table lists for the type (matched in lower case), without a dot.
std::optional<std::string> extensionForMime(std::string_view mime);
// The first type that lists the file name's extension (matched in lower case); none without one.
std::optional<std::string> mimeForFileName(std::string_view name);

}  // namespace tolvek
