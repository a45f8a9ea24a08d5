/*
 * Builds the clickable tiles and rows on Gtk::Button but paints them itself: state changes queue a
 * redraw, and on_draw hands the look, the selection and the hover flag to paintTile before it
 * draws the child on top. ListRow is a HoverTile whose content and tile options both come from its
 * own options. HoverBuilder stands apart and swaps its whole child when the pointer enters or
 * leaves.
 */
#include "ui/components/hover_tile.h"

#include "ui/components/row_layouts.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/palette.h"

namespace tolvek {

void paintTile(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, const TileLook& look, bool selected,
               bool lit) {
  const double w = widget.get_allocated_width(), h = widget.get_allocated_height(), r = pxf(look.radius);
  const std::optional<uint32_t> background = selected ? std::optional<uint32_t>(look.selectedColour) : look.colour;
  if (background) {
    roundedRect(cr, 0, 0, w, h, r);
    setSourceArgb(cr, *background);
    cr->fill();
  }
  // The top byte is the alpha: 0x14FFFFFF leaves 0x14 and is painted over the background, while a
  // colour of 0 skips the fill.
  if (lit && (look.hoverColour >> 24)) {
    roundedRect(cr, 0, 0, w, h, r);
    setSourceArgb(cr, look.hoverColour);
    cr->fill();
  }
  if (widget.has_visible_focus()) {
    // A stroke 2 wide straddles its path, so the path runs 1 inside the edge and the ring covers 0
    // to 2 without being cut off; a radius of 6 becomes 5 to stay concentric.
    roundedRect(cr, pxf(1), pxf(1), w - pxf(2), h - pxf(2), std::max(0.0, r - pxf(1)));
    setSourceArgb(cr, palette::kAccentLight);
    cr->set_line_width(pxf(2));
    cr->stroke();
  }
}

// ---- HoverTile ----

HoverTile::HoverTile(Gtk::Widget* child, Options options) : options_(std::move(options)) {
  get_style_context()->add_class("hover-tile");
  set_relief(Gtk::RELIEF_NONE);
  add(*child);
  set_can_focus(!inert());
  set_focus_on_click(false);
  followUiScale(*this, [this] {
    set_margin_top(px(options_.verticalMargin / 2));
    set_margin_bottom(px(options_.verticalMargin / 2));
  });
  // The event window exists only once the button is realized, so the cursor cannot be set in the
  // constructor.
  signal_realize().connect([this] { updateCursor(); });
  signal_state_flags_changed().connect([this](Gtk::StateFlags) { queue_draw(); });
  // A right-click runs on release, with where it happened.
  signal_button_release_event().connect(
      [this](GdkEventButton* e) {
        // This runs ahead of the button's own handler; returning true ends the event here, while
        // other buttons go on to the normal click.
        if (e->button != 3 || !options_.onSecondaryTap) return false;
        options_.onSecondaryTap(e->x, e->y);
        return true;
      },
      false);
  signal_popup_menu().connect([this] {
    if (!options_.onSecondaryTap) return false;
    options_.onSecondaryTap(get_allocated_width() / 2.0, get_allocated_height() / 2.0);
    return true;
  });
  show_all();
}

bool HoverTile::hovered() const { return (get_state_flags() & Gtk::STATE_FLAG_PRELIGHT) != 0; }

void HoverTile::setSelected(bool selected) {
  options_.selected = selected;
  queue_draw();
}

void HoverTile::updateCursor() {
  if (Glib::RefPtr<Gdk::Window> window = get_event_window())
    window->set_cursor(options_.onTap ? Gdk::Cursor::create(get_display(), "pointer") : Glib::RefPtr<Gdk::Cursor>());
}

bool HoverTile::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  paintTile(*this, cr, options_.look, options_.selected, hovered() && !inert());
  // The base on_draw is not called, which keeps the theme's button background and frame out, so
  // the child has to be drawn here.
  if (Gtk::Widget* child = get_child()) propagate_draw(*child, cr);
  return true;
}

void HoverTile::on_clicked() {
  // Runs a copy, since the action may destroy this tile, and options_ with it, while it is still
  // executing.
  if (auto tap = options_.onTap) tap();
}

// ---- ListRow ----

namespace {

HoverTile::Options listRowTile(ListRow::Options& o) {
  HoverTile::Options t;
  t.onTap = std::move(o.onTap);
  t.onSecondaryTap = std::move(o.onSecondaryTap);
  t.selected = o.selected;
  t.look.radius = 12;
  t.verticalMargin = 2;
  return t;
}

Gtk::Widget* listRowContent(Gtk::Widget* leading, Gtk::Widget* title, const ListRow::Options& o) {
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
  row->set_name("list-row-content");
  leading->set_valign(Gtk::ALIGN_CENTER);
  row->pack_start(*leading, false, false);
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  column->set_valign(Gtk::ALIGN_CENTER);
  title->set_halign(Gtk::ALIGN_START);
  column->pack_start(*title, false, false);
  if (o.subtitle) {
    o.subtitle->set_halign(Gtk::ALIGN_START);
    column->pack_start(*o.subtitle, false, false);
  }
  row->pack_start(*column, true, true);
  ActionRow* actions = nullptr;
  if (!o.actions.empty()) {
    actions = Gtk::manage(new ActionRow(o.actions));
    actions->set_valign(Gtk::ALIGN_CENTER);
    row->pack_start(*actions, false, false);
  }
  followUiScale(*row, [row, column, actions] {
    row->set_size_request(-1, px(54));
    row->set_margin_start(px(8));
    row->set_margin_end(px(8));
    column->set_margin_start(px(10));
    column->set_spacing(px(2));
    if (actions) actions->set_margin_start(px(6));
  });
  return row;
}

}  // namespace

// The two helpers may run in either order: listRowTile moves out just the callbacks, and
// listRowContent reads just the subtitle and the actions. A new field used by both must not be
// moved.
ListRow::ListRow(Gtk::Widget* leading, Gtk::Widget* title, Options options)
    : HoverTile(listRowContent(leading, title, options), listRowTile(options)) {
  get_style_context()->add_class("list-row");
}

// ---- HoverBuilder ----

HoverBuilder::HoverBuilder(std::function<Gtk::Widget*(bool hovered)> build) : build_(std::move(build)) {
  set_visible_window(false);
  add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
  // Moving between its own children is not leaving it.
  signal_enter_notify_event().connect([this](GdkEventCrossing* e) {
    if (e->detail != GDK_NOTIFY_INFERIOR && !hovered_) {
      hovered_ = true;
      rebuild();
    }
    return false;
  });
  signal_leave_notify_event().connect([this](GdkEventCrossing* e) {
    if (e->detail != GDK_NOTIFY_INFERIOR && hovered_) {
      hovered_ = false;
      rebuild();
    }
    return false;
  });
  rebuild();
}

void HoverBuilder::rebuild() {
  // A bin holds one child, so the old one goes first; pointers into it must not be kept across a
  // hover change. When build_ returns null the box stays empty until the next change.
  if (Gtk::Widget* old = get_child()) gtk_widget_destroy(old->gobj());
  if (Gtk::Widget* child = build_(hovered_)) {
    add(*child);
    child->show_all();
  }
}

}  // namespace tolvek
