/*
 * Draws a bar of equal segments whose lit share follows the stored level: setLevel saves the state
 * and asks for a redraw, and on_draw turns it into rectangles.
 */
#include "ui/components/level_meter.h"

#include <algorithm>
#include <cmath>

#include "ui/components/ui_scale.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {
void setColour(const Cairo::RefPtr<Cairo::Context>& cr, uint32_t argb, double alpha) {
  cr->set_source_rgba(((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0, alpha);
}
}  // namespace

LevelMeter::LevelMeter() {
  set_name("level-meter");
  set_size_request(px(48), px(10));
  set_hexpand(true);
}

void LevelMeter::setLevel(double level, bool dimmed) {
  // Clamped before the comparison, so 1.2 followed by 1.5 counts as no change and costs no redraw.
  level = std::clamp(level, 0.0, 1.0);
  if (level == level_ && dimmed == dimmed_) return;
  level_ = level;
  dimmed_ = dimmed;
  queue_draw();
}

// Rounds to the nearest segment: 0.02 gives 0.48 and lights none, 0.03 gives 0.72 and lights one.
int LevelMeter::lit() const { return int(std::lround(level_ * kSegments)); }

bool LevelMeter::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  const double gap = std::max(1.0, double(px(2)));
  // 24 segments have 23 gaps: 190 wide with a gap of 2 gives (190 - 46) / 24 = 6.
  const double seg = (w - gap * (kSegments - 1)) / kSegments;
  if (seg <= 0) return true;
  const int on = lit();
  const double alpha = dimmed_ ? 0.35 : 1.0;
  for (int i = 0; i < kSegments; ++i) {
    const double x = i * (seg + gap);
    if (i < on)
      setColour(cr, i >= kSegments - 3 ? palette::kDanger : 0xFF23A55A, alpha);
    else
      setColour(cr, 0xFFFFFFFF, 0.12 * alpha);
    cr->rectangle(x, 0, seg, h);
    cr->fill();
  }
  return true;
}

}  // namespace tolvek
