/*
 * Gives the pointer-transparent button its only visible part, the focus ring, and passes a click
 * on with the spoiler's number. setBoxes replaces the whole list of rectangles and queues a
 * redraw; the next on_draw strokes one ring for each of them.
 */
#include "ui/components/spoiler_button.h"

#include <algorithm>

#include "l10n/l10n_choice.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/palette.h"

namespace tolvek {

SpoilerButton::SpoilerButton(int spoiler, std::function<void(int)> onReveal)
    : spoiler_(spoiler), onReveal_(std::move(onReveal)) {
  get_style_context()->add_class("spoiler-button");
  set_relief(Gtk::RELIEF_NONE);
  set_focus_on_click(false);
  refreshName();
}

void SpoilerButton::refreshName() {
  get_accessible()->set_name(tr("Spoiler: clique para mostrar", "Spoiler: click to show"));
}

void SpoilerButton::setBoxes(std::vector<Gdk::Rectangle> boxes) {
  boxes_ = std::move(boxes);
  queue_draw();
}

void SpoilerButton::on_map() {
  // The base class goes first because it shows the event window that is hidden next; this repeats
  // on each map.
  Gtk::Button::on_map();
  // The body under the button takes the pointer: hover, clicks and selection stay its own.
  if (GdkWindow* input = gtk_button_get_event_window(gobj())) gdk_window_hide(input);
}

bool SpoilerButton::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // Returning true without calling the base keeps the theme's button look from being painted.
  if (!has_visible_focus()) return true;
  setSourceArgb(cr, palette::kAccentLight);
  cr->set_line_width(pxf(2));
  for (const Gdk::Rectangle& b : boxes_) {
    // Half the 2-wide stroke falls outside its path, so the path is inset by 1: at scale 1 a 100
    // by 20 box gives 98 by 18. The clamp keeps tiny boxes from going negative.
    roundedRect(cr, b.get_x() + pxf(1), b.get_y() + pxf(1), std::max(0.0, b.get_width() - pxf(2)),
                std::max(0.0, b.get_height() - pxf(2)), pxf(5));
    cr->stroke();
  }
  return true;
}

void SpoilerButton::on_clicked() {
  if (onReveal_) onReveal_(spoiler_);
}

// Sized by the body to the spoiler's box, whatever the theme asks of buttons.
void SpoilerButton::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = 1; }
void SpoilerButton::get_preferred_height_vfunc(int& minimum, int& natural) const { minimum = natural = 1; }

}  // namespace tolvek
