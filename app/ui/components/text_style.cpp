/*
 * Replaces a label's whole attribute list, so attributes set on it earlier are lost and size,
 * weight and colour change together.
 */
#include "ui/components/text_style.h"

#include <pangomm/attrlist.h>

#include "ui/components/ui_scale.h"

namespace tolvek {

void setTextStyle(Gtk::Label& label, double size, uint32_t colour, bool bold, bool semibold) {
  Pango::AttrList attrs;
  // Pango counts in units of 1/1024: size 14 at scale 1 becomes 14336.
  auto font = Pango::Attribute::create_attr_size_absolute(int(pxf(size) * PANGO_SCALE));
  attrs.insert(font);
  // Bold wins when both flags are set.
  auto weight = Pango::Attribute::create_attr_weight(bold       ? Pango::WEIGHT_BOLD
                                                     : semibold ? Pango::WEIGHT_SEMIBOLD
                                                                : Pango::WEIGHT_NORMAL);
  attrs.insert(weight);
  // Pango wants 16 bits per channel; times 257 turns 0xFF into 0xFFFF and 0x80 into 0x8080. The
  // top byte of the colour is ignored.
  auto fg = Pango::Attribute::create_attr_foreground(guint16(((colour >> 16) & 0xFF) * 257),
                                                     guint16(((colour >> 8) & 0xFF) * 257), guint16((colour & 0xFF) * 257));
  attrs.insert(fg);
  label.set_attributes(attrs);
}

}  // namespace tolvek
