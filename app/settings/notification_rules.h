// The notifications page's words: until when something is muted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tolvek {

class AppLocalizations;

// "Silenciado até você ligar" for a mute without end (0); the time alone when it ends on the
// same local calendar day as now; otherwise the abbreviated month and day, then the time.
std::string mutedLabel(const AppLocalizations& texts, int64_t untilMs, std::optional<int64_t> nowMs = std::nullopt);

}  // namespace tolvek
