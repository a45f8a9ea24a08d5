/*
 * Builds a sidebar entry as one hover tile: an icon, a label cut with an ellipsis when space is
 * short, and a count badge at the far end. The constructor fills the row and ends with set(),
 * which refreshes badge, colours and selection together on every later change.
 */
#include "ui/components/side_entry.h"

#include <gtkmm/box.h>

#include "ui/components/icon.h"
#include "ui/components/rail.h"
#include "ui/components/text_style.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

Gtk::Box* entryRow() {
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
  row->set_spacing(px(12));
  row->set_margin_start(px(10));
  row->set_margin_end(px(8));
  return row;
}

}  // namespace

SideEntry::SideEntry(char32_t icon, const std::string& label, std::function<void()> onTap)
    : HoverTile(entryRow(), {.onTap = std::move(onTap)}) {
  // The tile must still hold the row from entryRow() as its direct child, or this cast is wrong.
  auto* row = static_cast<Gtk::Box*>(get_child());
  icon_ = Gtk::manage(new Icon(icon, 18));
  row->pack_start(*icon_, Gtk::PACK_SHRINK);
  label_ = Gtk::manage(new Gtk::Label(label));
  label_->set_xalign(0);
  label_->set_ellipsize(Pango::ELLIPSIZE_END);
  row->pack_start(*label_, Gtk::PACK_EXPAND_WIDGET);
  badge_ = Gtk::manage(new Badge2(0));
  // Keeps a show_all() here or in a parent from revealing the badge at a count of 0.
  badge_->set_no_show_all(true);
  row->pack_end(*badge_, Gtk::PACK_SHRINK);
  set_size_request(-1, px(40));
  show_all();
  set(0, false);
}

void SideEntry::set(int count, bool selected) {
  count_ = count;
  badge_->setCount(count);
  badge_->set_visible(count >= 1);
  setSelected(selected);
  setTextStyle(*label_, 14, selected ? palette::kText : palette::kMuted, false, true);
  icon_->set_opacity(selected ? 1.0 : 0.65);
}

}  // namespace tolvek
