#include "ui/components/glyph_composition.h"

#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

#include <cstring>
#include <unordered_map>

namespace tolvek {

namespace {

// The faces whose composition lookups were read: they act only around the characters below.
constexpr const char* kTextFace = "Inter";
constexpr const char* kEmojiFace = "Noto Color Emoji";

bool composes(gunichar c) {
  if (g_unichar_ismark(c)) return true;  // combining marks, enclosing ones too (keycap U+20E3)
  if (g_unichar_type(c) == G_UNICODE_PRIVATE_USE) return true;
  return c == 0x200C || c == 0x200D ||                    // joiners
         (c >= 0xFE00 && c <= 0xFE0F) ||                  // variation selectors
         (c >= 0xE0100 && c <= 0xE01EF) ||                //
         (c >= 0x1F3FB && c <= 0x1F3FF) ||                // emoji modifiers
         (c >= 0x1F1E6 && c <= 0x1F1FF) ||                // regional indicators
         (c >= 0xE0000 && c <= 0xE007F);                  // tags
}

std::string familyOf(PangoFont* font) {
  if (!font || !PANGO_IS_FC_FONT(font)) return {};
  FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(font));
  FcChar8* family = nullptr;
  if (!pattern || FcPatternGetString(pattern, FC_FAMILY, 0, &family) != FcResultMatch) return {};
  return reinterpret_cast<const char*>(family);
}

// Which face Pango takes for each character, asked once per character and font map state.
class FaceOracle {
 public:
  // Drops what it knew when the font configuration changed; false when the faces are not ours.
  bool ready() {
    refresh();
    return fontset_ != nullptr;
  }

  // Whether the printable ASCII characters are all drawn by the text face.
  bool asciiInText() const { return asciiInText_; }

  bool drawnByCheckedFace(gunichar c) {
    if (c >= 0x20 && c < 0x7F) return asciiInText_;
    auto it = verdicts_.find(c);
    if (it != verdicts_.end()) return it->second;
    PangoFont* font = pango_fontset_get_font(fontset_, c);
    const std::string family = familyOf(font);
    if (font) g_object_unref(font);
    const bool ok = family == kTextFace || family == kEmojiFace;
    if (verdicts_.size() < 4096) verdicts_.emplace(c, ok);
    return ok;
  }

 private:
  void refresh() {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    const guint serial = pango_font_map_get_serial(map);
    if (map == map_ && serial == serial_) return;
    map_ = map;
    serial_ = serial;
    verdicts_.clear();
    if (fontset_) g_object_unref(fontset_);
    fontset_ = nullptr;
    if (context_) g_object_unref(context_);
    context_ = pango_font_map_create_context(map);
    PangoFontDescription* d = pango_font_description_from_string("Vimo 14px");
    fontset_ = pango_context_load_fontset(context_, d, pango_language_get_default());
    pango_font_description_free(d);
    asciiInText_ = fontset_ != nullptr;
    for (gunichar c = 0x20; c < 0x7F && asciiInText_; ++c) {
      PangoFont* font = pango_fontset_get_font(fontset_, c);
      asciiInText_ = familyOf(font) == kTextFace;
      if (font) g_object_unref(font);
    }
  }

  PangoFontMap* map_ = nullptr;
  guint serial_ = 0;
  PangoContext* context_ = nullptr;
  PangoFontset* fontset_ = nullptr;
  bool asciiInText_ = false;
  std::unordered_map<gunichar, bool> verdicts_;
};

}  // namespace

bool needsGlyphComposition(std::string_view text) {
  static FaceOracle oracle;
  if (!oracle.ready()) return true;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    if (static_cast<unsigned char>(*p) < 0x80) {  // most of a text: no decoding, no lookup
      if (*p >= 0x20 && *p != 0x7F && !oracle.asciiInText()) return true;
      ++p;
      continue;
    }
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == gunichar(-1) || c == gunichar(-2)) return true;
    p = g_utf8_next_char(p);
    if (c < 0x20 || c == 0x7F || c == 0xFFFC) continue;
    if (composes(c) || !oracle.drawnByCheckedFace(c)) return true;
  }
  return false;
}

}  // namespace tolvek
