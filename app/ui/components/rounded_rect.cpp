#include "ui/components/rounded_rect.h"

#include <algorithm>
#include <cmath>

namespace tolvek {

void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r) {
  r = std::max(0.0, std::min({r, w / 2, h / 2}));
  cr->begin_new_sub_path();
  cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
  cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
  cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
  cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cr->close_path();
}

void setSourceArgb(const Cairo::RefPtr<Cairo::Context>& cr, uint32_t argb, double opacity) {
  cr->set_source_rgba(double((argb >> 16) & 0xFF) / 255.0, double((argb >> 8) & 0xFF) / 255.0,
                      double(argb & 0xFF) / 255.0, double(argb >> 24) / 255.0 * opacity);
}

}  // namespace tolvek
