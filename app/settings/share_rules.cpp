/*
 * Turns the dialog's choices into a capture request by table lookup.
 */
#include "settings/share_rules.h"

#include <cmath>

namespace tolvek {

// The small subtraction absorbs floating-point error: 1.1 * 200 comes out just above 220 and would
// otherwise round up to 221.
int shareThumbnailSize(double devicePixelRatio) { return int(std::ceil(devicePixelRatio * 200 - 1e-9)); }

ScreenSelection shareSelection(const std::string& sourceId, const ShareChoices& choices) {
  // The indexes are not checked and must be 0 to 2; the defaults give 1080 and 30.
  return {sourceId, kShareHeights[choices.resolutionIndex], kShareFps[choices.fpsIndex],
          choices.audio && choices.audioSupport == ScreenAudioSupport::supported};
}

bool shareEnabled(const ScreenSourceCatalog& catalog) {
  return catalog.access() == ScreenCaptureAccess::granted && catalog.selected().has_value();
}

}  // namespace tolvek
