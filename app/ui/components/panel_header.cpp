/*
 * Builds the whole bar once, in the constructor, from the options passed in. The icon sits at the
 * start and the actions at the end, while a middle box between them takes the remaining width.
 * That box holds the title and then either the subtitle or a divider with chips. A click on a chip
 * goes straight to the owner's callback with the tab's index, and nothing here changes the
 * selection.
 */
#include "ui/components/panel_header.h"

#include <gtkmm/label.h>

#include "ui/components/chip.h"
#include "ui/components/icon.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/palette.h"

namespace tolvek {

PanelHeader::PanelHeader(PanelHeaderOptions options) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0) {
  get_style_context()->add_class("panel-header");
  set_name("panel-header");
  // A minimum height only: the width is left to the parent, and taller content can still stretch
  // the bar.
  set_size_request(-1, px(52));

  if (options.icon) {
    auto* icon = Gtk::manage(new Icon(options.icon, 18, palette::kMuted));
    icon->set_margin_end(px(8));
    pack_start(*icon, false, false);
  }
  // The shrinking part: the title gives way (ellipsis) before the actions lose room.
  auto* middle = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
  auto* title = Gtk::manage(new Gtk::Label(options.title));
  title->get_style_context()->add_class("panel-title");
  // Ellipsizing lets the label's minimum width fall to a few characters; without it a long title
  // would force the whole panel wider.
  title->set_ellipsize(Pango::ELLIPSIZE_END);
  title->set_single_line_mode(true);
  title->set_xalign(0);
  middle->pack_start(*title, false, true);
  // Tests whether a subtitle was given, not whether it has text: an empty string still keeps the
  // tabs away.
  if (options.subtitle) {
    auto* sub = Gtk::manage(new Gtk::Label(*options.subtitle));
    sub->get_style_context()->add_class("panel-subtitle");
    sub->set_ellipsize(Pango::ELLIPSIZE_END);
    sub->set_single_line_mode(true);
    sub->set_xalign(0);
    sub->set_margin_start(px(8));
    middle->pack_start(*sub, false, true);
  } else if (!options.tabs.empty()) {
    auto* line = Gtk::manage(new Gtk::Box);
    line->get_style_context()->add_class("tab-divider");
    line->set_size_request(1, px(20));
    line->set_valign(Gtk::ALIGN_CENTER);
    line->set_margin_start(px(10));
    line->set_margin_end(px(10));
    middle->pack_start(*line, false, false);
    auto* chips = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(6)));
    chips->set_valign(Gtk::ALIGN_CENTER);
    for (size_t i = 0; i < options.tabs.size(); ++i) {
      const auto& tab = options.tabs[i];
      auto* chip = Gtk::manage(new Chip2(tab.label, int(i) == options.selected,
                                         [fn = options.onSelect, i] {
                                           if (fn) fn(int(i));
                                         },
                                         tab.count));
      chips->pack_start(*chip, false, false);
    }
    middle->pack_start(*chips, false, false);
  }
  // Expand and fill give the middle all spare width, which keeps the actions at the right edge.
  pack_start(*middle, true, true);
  if (!options.actions.empty()) {
    auto* actions = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, px(6)));
    actions->set_margin_start(px(10));
    actions->set_valign(Gtk::ALIGN_CENTER);
    for (Gtk::Widget* a : options.actions) actions->pack_start(*a, false, false);
    pack_end(*actions, false, false);
  }
}

}  // namespace tolvek
