// Body text shaped without the composition lookups, where that changes nothing: the decision per
// run, and, for the installed faces, the same glyphs at the same places with the lookups off as
// with them on, over every character the decision lets through.
#include <gtest/gtest.h>

#include <pango/pangocairo.h>

#include <string>
#include <vector>

#include "ui/components/glyph_composition.h"
#include "ui/theme/fonts.h"

namespace tolvek {
namespace {

struct Fonts {
  Fonts() { loadFontConfig(TOLVEK_FONTS_CONF); }
};

TEST(GlyphComposition, NeededOnlyAroundMarksJoinersAndOtherFaces) {
  Fonts fonts;
  struct Case {
    const char* text;
    bool needed;
  };
  const std::vector<Case> cases = {
      {"Hey @bob, I pushed the fix \xE2\x80\x94 could you look? \xF0\x9F\x8E\x89", false},  // em dash, party popper
      {"naïve café Ångström Łódź", false},  // precomposed letters
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5", false},  // Cyrillic, Greek
      {"tab\tand\nnewline \xEF\xBF\xBC", false},                                       // controls, object
      {"cafe\xCC\x81", true},                                                          // e + combining acute
      {"1\xEF\xB8\x8F\xE2\x83\xA3", true},                                             // keycap one
      {"\xE2\x9D\xA4\xEF\xB8\x8F", true},                                              // heart + VS16
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", true},                                      // thumbs up, skin tone
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", true},  // family (ZWJ)
      {"\xF0\x9F\x87\xA7\xF0\x9F\x87\xB7", true},                                      // flag (regional indicators)
      {"\xEE\x80\x80", true},                                                          // private use
      {"\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", true},                              // Arabic: another face
      {"\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87", true},  // Devanagari
      {"\xFF", true},                                                                  // not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(needsGlyphComposition(c.text), c.needed) << c.text;
}

struct Glyph {
  int glyph, width, x, y;
  std::string face;
  bool operator==(const Glyph&) const = default;
};

std::vector<Glyph> shaped(PangoContext* context, const std::string& text, const char* font, bool without) {
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* d = pango_font_description_from_string(font);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  pango_layout_set_text(layout, text.data(), int(text.size()));
  if (without) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_font_features_new(kWithoutGlyphComposition));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  pango_layout_set_width(layout, 600 * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  std::vector<Glyph> out;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    if (!run) continue;
    PangoFontDescription* fd = pango_font_describe(run->item->analysis.font);
    const std::string face = pango_font_description_get_family(fd);
    pango_font_description_free(fd);
    for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
      const PangoGlyphInfo& g = run->glyphs->glyphs[i];
      out.push_back({int(g.glyph), g.geometry.width, g.geometry.x_offset, g.geometry.y_offset, face});
    }
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
  g_object_unref(layout);
  return out;
}

TEST(GlyphComposition, TextThatDoesNotNeedItShapesToTheSameGlyphsWithoutIt) {
  Fonts fonts;
  // Every character the decision lets through, each next to the ones around it in code order and
  // in reverse, and words as messages hold them.
  std::string all, reversed;
  std::vector<std::string> chars;
  for (gunichar c = 0x20; c < 0x1FB00; ++c) {
    if (!g_unichar_validate(c) || (c >= 0x3000 && c < 0x1F000)) continue;
    char buf[8];
    const std::string one(buf, size_t(g_unichar_to_utf8(c, buf)));
    if (!needsGlyphComposition(one)) chars.push_back(one);
  }
  for (const auto& c : chars) all += c;
  for (auto it = chars.rbegin(); it != chars.rend(); ++it) reversed += *it;
  ASSERT_GT(chars.size(), 1000u) << "the installed faces are not the ones the decision knows";
  const std::vector<std::string> texts = {
      all, reversed,
      "Hey @bob, I pushed the fix for the sync loop 12 \xF0\x9F\x8E\x89 \xE2\x80\x94 could you take a look at the retry "
      "timing? “Fi”, fl, ffi, ij, ıȷ Ä 1/2 -> 10:30 #3 *ok*"};
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  for (const char* font : {"Vimo 14px", "Vimo Italic 14px", "Vimo Semi-Bold 14px", "Vimo Bold 32px"}) {
    for (size_t i = 0; i < texts.size(); ++i) {
      const auto with = shaped(context, texts[i], font, false);
      const auto without = shaped(context, texts[i], font, true);
      ASSERT_FALSE(with.empty());
      EXPECT_TRUE(with == without) << font << ", text " << i;
    }
  }
  // The comparison sees what the lookups do where they act: an A in an enclosing square becomes
  // the one glyph of the squared letter, an i before a combining dot above loses its own dot.
  for (const char* marked : {"A\u20DE", "i\u0307"})
    EXPECT_FALSE(shaped(context, marked, "Vimo 14px", false) == shaped(context, marked, "Vimo 14px", true)) << marked;
  g_object_unref(context);
}

}  // namespace
}  // namespace tolvek
