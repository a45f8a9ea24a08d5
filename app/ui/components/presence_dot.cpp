/*
 * Paints a status mark with Cairo and wraps it in a widget that asks for a fixed size. setPresence
 * stores the state, renames the widget for assistive tools and queues a redraw; on_draw then
 * passes the stored state to paintPresenceDot, which works on any context.
 */
#include "ui/components/presence_dot.h"

#include <cmath>

#include "l10n/l10n_choice.h"
#include "core/model/labels.h"
#include "l10n/app_localizations.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/ui_scale.h"

namespace tolvek {

uint32_t presenceColour(Presence presence) {
  switch (presence) {
    case Presence::online: return 0xFF23A559;
    case Presence::away: return 0xFFF0B232;
    case Presence::dnd: return 0xFFF23F43;
    case Presence::invisible: return 0xFF9CA3AE;
  }
  return 0xFF9CA3AE;
}

void paintPresenceDot(const Cairo::RefPtr<Cairo::Context>& cr, Presence presence, double size, double cx, double cy) {
  cr->save();
  const double r = size / 2;
  setSourceArgb(cr, presenceColour(presence));
  if (presence == Presence::invisible) {
    // The radius shrinks by half the stroke so that the ring is as wide as a filled dot: at size
    // 16 the stroke is 3, the arc's radius 6.5 and the outer edge 8.
    const double stroke = size >= 16 ? 3 : 2;
    cr->set_line_width(stroke);
    cr->arc(cx, cy, r - stroke / 2, 0, 2 * M_PI);
    cr->stroke();
  } else {
    cr->arc(cx, cy, r, 0, 2 * M_PI);
    cr->fill();
    if (presence == Presence::dnd) {
      // The floor of 1.5 keeps the bar visible on small dots: size 6 would give 1.2, while size 10
      // gives 2.
      const double w = size * 0.6, h = std::max(1.5, size * 0.2);
      setSourceArgb(cr, 0xFFFFFFFF);
      roundedRect(cr, cx - w / 2, cy - h / 2, w, h, h / 2);
      cr->fill();
    }
  }
  cr->restore();
}

PresenceDot::PresenceDot(Presence presence, double size) : presence_(presence), size_(size) {
  get_style_context()->add_class("presence-dot");
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  setPresence(presence);
}

void PresenceDot::setPresence(Presence presence) {
  presence_ = presence;
  auto accessible = get_accessible();
  if (accessible) accessible->set_name(peerPresenceLabel(L10n::current(), presence));
  queue_draw();
}

bool PresenceDot::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // The shorter side is the diameter, so the mark stays round in an uneven allocation.
  const double side = std::min(get_allocated_width(), get_allocated_height());
  paintPresenceDot(cr, presence_, side, get_allocated_width() / 2.0, get_allocated_height() / 2.0);
  return true;
}

void PresenceDot::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = px(size_); }
void PresenceDot::get_preferred_height_vfunc(int& minimum, int& natural) const { minimum = natural = px(size_); }

}  // namespace tolvek
