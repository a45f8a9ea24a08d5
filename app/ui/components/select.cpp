/*
 * Shows the current choice as a closed box and opens a menu of radio entries on a click, Enter or
 * Space. The owner hands over labels and check marks through show, and open builds the menu from
 * them. Picking an entry only emits its index; the label changes when show is called again.
 */
#include "ui/components/select.h"

#include "ui/components/icon.h"
#include "ui/components/menu.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

SelectBox::SelectBox() {
  set_visible_window(false);
  set_can_focus(true);
  row_.get_style_context()->add_class("app-select");
  get_accessible()->set_role(Atk::ROLE_COMBO_BOX);
  label_.set_xalign(0);
  label_.set_ellipsize(Pango::ELLIPSIZE_END);
  label_.set_single_line_mode(true);
  label_.get_style_context()->add_class("select-label");
  row_.pack_start(label_, true, true);
  auto* chevron = Gtk::manage(new Icon(icon::kChevronDown, 14, palette::kMuted));
  row_.pack_start(*chevron, false, false);
  row_.set_size_request(-1, px(38));
  label_.set_valign(Gtk::ALIGN_CENTER);
  signal_focus_in_event().connect([this](GdkEventFocus*) {
    row_.get_style_context()->add_class("focused");
    return false;
  });
  signal_focus_out_event().connect([this](GdkEventFocus*) {
    row_.get_style_context()->remove_class("focused");
    return false;
  });
  add(row_);
}

void SelectBox::show(std::vector<std::string> labels, std::optional<size_t> current, std::vector<bool> checked,
                     bool muted) {
  // A given current must be an index into labels, and checked needs an entry for each label, since
  // open reads both lists by the same index.
  labels_ = std::move(labels);
  checked_ = std::move(checked);
  label_.set_text(current ? labels_[*current] : "");
  get_accessible()->set_description(label_.get_text());
  // An empty list looks muted as well, since it cannot be opened.
  if (muted || labels_.empty()) label_.get_style_context()->add_class("muted");
  else label_.get_style_context()->remove_class("muted");
}

void SelectBox::open() {
  if (labels_.empty()) return;
  MenuEntries entries;
  for (size_t i = 0; i < labels_.size(); ++i) {
    MenuRadio r;
    r.label = labels_[i];
    r.selected = checked_[i];
    r.dismiss = MenuDismiss::level;
    r.onSelect = [this, i] { chosen_.emit(i); };
    entries.emplace_back(std::move(r));
  }
  AppMenuOptions options;
  options.items = std::move(entries);
  // A widget that has not been laid out yet reports a width of 1, so 260 stands in. The menu takes
  // logical pixels: 450 allocated at a scale of 1.5 becomes 300.
  const double width = get_allocated_width() > 1 ? get_allocated_width() / UiScale::current().factor() : 260;
  options.width = width;
  showAppMenu(*this, std::move(options));
}

bool SelectBox::on_button_release_event(GdkEventButton* e) {
  // Other buttons and an empty list leave the event to the widgets above.
  if (e->button != 1 || labels_.empty()) return false;
  grab_focus();
  open();
  return true;
}

bool SelectBox::on_key_press_event(GdkEventKey* e) {
  if (e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter || e->keyval == GDK_KEY_space) {
    open();
    // The key counts as handled even when the list is empty and no menu opens.
    return true;
  }
  return Gtk::EventBox::on_key_press_event(e);
}

bool SelectBox::on_enter_notify_event(GdkEventCrossing*) {
  if (!labels_.empty()) row_.get_style_context()->add_class("hover");
  return false;
}

bool SelectBox::on_leave_notify_event(GdkEventCrossing* e) {
  // An inferior crossing means the pointer went into a child window and is still over the box, so
  // the hover look stays.
  if (e->detail != GDK_NOTIFY_INFERIOR) row_.get_style_context()->remove_class("hover");
  return false;
}

}  // namespace tolvek
