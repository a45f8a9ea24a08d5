/*
 * Shows a label and an optional badge in a styled row, and calls the owner's callback on a
 * left-button release or on Return, keypad Enter or Space. A tap does not change the chip:
 * selected_ is set at construction and has no setter, so another state needs another chip. Hover
 * is a CSS class on the row.
 */
#include "ui/components/chip.h"

#include "ui/components/rail.h"
#include "ui/components/ui_scale.h"

namespace tolvek {

Chip2::Chip2(const std::string& label, bool selected, std::function<void()> onTap, int count)
    : label_(label), selected_(selected), onTap_(std::move(onTap)) {
  set_visible_window(false);
  set_can_focus(true);
  // The row draws the chip (an event box without a window of its own draws nothing).
  auto style = row_.get_style_context();
  style->add_class("chip");
  if (selected) style->add_class("selected");
  get_accessible()->set_role(Atk::ROLE_TOGGLE_BUTTON);
  get_accessible()->set_name(label);
  if (selected) get_accessible()->notify_state_change(ATK_STATE_CHECKED, true);
  label_.set_ellipsize(Pango::ELLIPSIZE_END);
  label_.set_single_line_mode(true);
  label_.get_style_context()->add_class("chip-label");
  label_.set_valign(Gtk::ALIGN_CENTER);
  row_.set_size_request(-1, px(30));
  row_.pack_start(label_, true, true);
  if (count > 0) {
    auto* badge = Gtk::manage(new Badge2(count, palette::kDanger));
    badge->set_margin_start(px(6));
    row_.pack_start(*badge, false, false);
  }
  add(row_);
}

bool Chip2::on_button_release_event(GdkEventButton* e) {
  if (e->button != 1) return false;
  // With no callback the release still counts as handled.
  if (onTap_) onTap_();
  return true;
}

bool Chip2::on_key_press_event(GdkEventKey* e) {
  if (e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter || e->keyval == GDK_KEY_space) {
    if (onTap_) onTap_();
    return true;
  }
  return Gtk::EventBox::on_key_press_event(e);
}

bool Chip2::on_enter_notify_event(GdkEventCrossing*) {
  row_.get_style_context()->add_class("hover");
  return false;
}

bool Chip2::on_leave_notify_event(GdkEventCrossing* e) {
  // GDK_NOTIFY_INFERIOR means the pointer went into a child window, still inside the chip, so the
  // hover stays.
  if (e->detail != GDK_NOTIFY_INFERIOR) row_.get_style_context()->remove_class("hover");
  return false;
}

}  // namespace tolvek
