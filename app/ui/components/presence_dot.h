// PresenceDot: the round status mark beside a user: green online, amber away, red with a white
// bar for do-not-disturb, a grey ring for invisible (stroke 3 from 16 px, else 2).
#pragma once

#include <cstdint>

#include <gtkmm/drawingarea.h>

#include "core/model/presence.h"

namespace tolvek {

uint32_t presenceColour(Presence presence);
// Paints the mark of the given diameter centred at (cx, cy), in the context's units.
void paintPresenceDot(const Cairo::RefPtr<Cairo::Context>& cr, Presence presence, double size, double cx, double cy);

class PresenceDot : public Gtk::DrawingArea {
 public:
  PresenceDot(Presence presence, double size);
  void setPresence(Presence presence);
  Presence presence() const { return presence_; }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  Presence presence_;
  double size_;
};

}  // namespace tolvek
