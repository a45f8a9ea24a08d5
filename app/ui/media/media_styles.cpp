/*
 * Registers the CSS rules for the media widgets' class names, with font sizes, padding and radii
 * multiplied by the scale factor and colours taken from the palette.
 */
#include "ui/media/media_styles.h"

#include <string>

#include "ui/components/ui_scale.h"
#include "ui/theme/palette.h"
#include "ui/theme/stylesheet.h"

namespace tolvek {

using namespace palette;

void ensureMediaStyles() {
  // The flag makes repeated calls harmless, so a widget can call this before it uses a class
  // without the rules being added twice.
  static bool installed = false;
  if (installed) return;
  installed = true;
  // The text is built from the factor passed in, not from a stored one, so the same callback
  // serves another scale. Font weights and colours do not depend on it.
  addScaledScreenStyles([](double f) {
    auto len = [f](double v) { return cssLength(v, f); };
    std::string s;
    s += ".media-note { font-size: " + len(12) + "; color: " + css(kMuted) + "; }\n";
    s += ".media-path { font-size: " + len(13) + "; color: " + css(kText) + "; }\n";
    s += ".crop-hint { font-size: " + len(12) + "; color: " + css(kMuted) + "; }\n";
    s += ".expiry-badge { font-size: " + len(11) + "; color: " + css(kMuted) + "; }\n";
    s += ".expiry-badge.boxed { background-color: " + css(0xCC1E1F22) + "; border-radius: " + len(4) +
         "; padding: " + len(2) + " " + len(6) + "; }\n";
    s += ".media-link { font-size: " + len(12) + "; font-weight: 600; color: " + css(kAccentLight) + "; }\n";
    s += ".media-link-off { font-size: " + len(12) + "; font-weight: 600; color: " + css(kMuted) + "; }\n";
    s += ".media-error { font-size: " + len(11) + "; color: " + css(kDanger) + "; }\n";
    return s;
  });
}

}  // namespace tolvek
