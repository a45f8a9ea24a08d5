/*
 * Shows a code point as label text and carries the icon font, pixel size and optional colour as
 * Pango attributes, so changing the glyph needs no restyling.
 */
#include "ui/components/icon.h"

#include <pangomm/attrlist.h>

#include "ui/components/ui_scale.h"
#include "ui/theme/icons.h"
#include "ui/theme/stylesheet.h"

namespace tolvek {

Icon::Icon(char32_t codePoint, double size, std::optional<uint32_t> argb)
    : codePoint_(codePoint), size_(size), argb_(argb) {
  get_style_context()->add_class(textstyle::kIcon);
  set_text(iconText(codePoint));
  followUiScale(*this, [this] { restyle(); });
}

void Icon::setCodePoint(char32_t codePoint) {
  codePoint_ = codePoint;
  set_text(iconText(codePoint));
}

void Icon::restyle() {
  Pango::AttrList attrs;
  Pango::FontDescription font;
  font.set_family(kIconFamily);
  font.set_absolute_size(pxf(size_) * PANGO_SCALE);
  auto fontAttr = Pango::Attribute::create_attr_font_desc(font);
  attrs.insert(fontAttr);
  if (argb_) {
    // Pango colour channels have 16 bits: times 257 spreads a byte over the whole range, so 0xFF
    // becomes 0xFFFF and 0x80 becomes 0x8080. The top byte, alpha, is not used.
    auto fg = Pango::Attribute::create_attr_foreground(guint16(((*argb_ >> 16) & 0xFF) * 257),
                                                       guint16(((*argb_ >> 8) & 0xFF) * 257),
                                                       guint16((*argb_ & 0xFF) * 257));
    attrs.insert(fg);
  }
  set_attributes(attrs);
}

}  // namespace tolvek
