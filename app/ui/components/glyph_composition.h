// Whether a run of body text needs the "ccmp" (glyph composition) lookups of the faces it is
// drawn in. In the text face (Inter) and the emoji face (Noto Color Emoji) every one of those
// lookups starts from, or looks ahead to, a combining mark, a variation selector, a joiner, an
// emoji modifier, a regional indicator, a tag or a private-use character; on a run without any
// of these they find nothing, yet HarfBuzz still tries them at every letter, and in Inter that
// is half of the shaping time. Such a run is shaped with them off ("ccmp=0"): the same glyphs at
// the same places, half the work.
//
// The answer is "needs them" for every character drawn by another face (a fallback font for a
// script or symbol the two lack), and for all text when the families do not resolve to those
// two faces.
#pragma once

#include <string_view>

namespace tolvek {

// The features to shape a run with when it does not need composition.
inline constexpr const char* kWithoutGlyphComposition = "ccmp=0";

// Whether UTF-8 text shaped in the body family ("Vimo") needs the composition lookups. Text
// under a shape attribute (U+FFFC, our pills and emotes) and control characters never do.
bool needsGlyphComposition(std::string_view text);

}  // namespace tolvek
