// The share dialog's choices and the request they make.
#pragma once

#include <string>

#include "call/screen_share.h"

namespace tolvek {

inline constexpr int kShareHeights[] = {720, 1080, 0};  // 720p, 1080p, native
inline constexpr int kShareFps[] = {15, 30, 60};

struct ShareChoices {
  int resolutionIndex = 1;
  int fpsIndex = 1;
  ScreenAudioSupport audioSupport = ScreenAudioSupport::supported;
  bool audio = true;
};

// The thumbnails are asked at 200 logical pixels times the device pixel ratio, rounded up.
int shareThumbnailSize(double devicePixelRatio);
ScreenSelection shareSelection(const std::string& sourceId, const ShareChoices& choices);
// The main button works while access is granted and a source is selected.
bool shareEnabled(const ScreenSourceCatalog& catalog);

}  // namespace tolvek
