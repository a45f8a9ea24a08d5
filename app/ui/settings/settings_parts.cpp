/*
 * Paints flat coloured surfaces, makes the pages' managed labels and boxes, and folds repeated
 * rebuild requests into one idle callback.
 */
#include "ui/settings/settings_parts.h"

#include "ui/components/rounded_rect.h"
#include "ui/components/ui_scale.h"
#include "ui/people/name_line.h"

namespace tolvek {

Surface::Surface(Gtk::Orientation orientation, uint32_t colour, double radius, int spacing)
    : Gtk::Box(orientation, spacing), colour_(colour), radius_(radius) {
  // GTK then leaves the background to on_draw, which paints the colour before the base class draws
  // the children.
  set_app_paintable(true);
}

bool Surface::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto a = get_allocation();
  roundedRect(cr, 0, 0, a.get_width(), a.get_height(), px(radius_));
  setSourceArgb(cr, colour_);
  cr->fill();
  return Gtk::Box::on_draw(cr);
}

Gtk::Label* settingsText(const std::string& text, uint32_t colour, double size) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  setTextStyle(*label, size, colour);
  label->set_xalign(0);
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label->set_max_width_chars(70);
  return label;
}

Gtk::Box* settingsColumn(int spacing) { return Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, px(spacing))); }
Gtk::Box* settingsRow(int spacing) { return Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(spacing))); }

void clearBox(Gtk::Box& box) {
  for (Gtk::Widget* child : box.get_children()) delete child;  // managed: deleting also removes it
}

QueuedRebuild::~QueuedRebuild() {
  if (source_) g_source_remove(source_);
}

void QueuedRebuild::queue() {
  if (source_) return;
  // High idle priority runs ahead of GTK's own resize and redraw, so the rebuilt widgets are laid
  // out in the same pass.
  source_ = g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      +[](gpointer self) -> gboolean {
        auto* q = static_cast<QueuedRebuild*>(self);
        // Cleared before the call, so a queue() made during the rebuild schedules another, and the
        // destructor does not remove a source that is already finishing.
        q->source_ = 0;
        q->rebuild_();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

}  // namespace tolvek
