/*
 * Turns menu entries into GTK rows, shows them in panels that can nest, and passes pointer, scroll
 * and key events to a state object that decides what they mean. The state answers through the
 * hooks set in the MenuPanel constructor; its changed hook restyles the rows and makes the child
 * panel match the open submenu. An entry and its row share one index, which is also what the state
 * uses for highlight and open submenu. A refresh starts at AppMenu, which fetches the entries
 * again for the top panel, and a panel hands fresh entries on to its open child.
 */
#include "ui/components/menu.h"

#include <gtkmm/drawingarea.h>

#include <algorithm>
#include <cmath>

#include "ui/components/icon.h"
#include "ui/components/key_events.h"
#include "ui/components/providers.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

void setRgba(const Cairo::RefPtr<Cairo::Context>& cr, uint32_t argb) {
  const auto c = palette::rgba(argb);
  cr->set_source_rgba(c.r, c.g, c.b, c.a);
}

// The check and radio marks at the right of a row.
class RowMark : public Gtk::DrawingArea {
 public:
  enum Kind { check, radio };
  RowMark(Kind kind, bool on) : kind_(kind), on_(on) {
    const double side = kind == check ? 20 : 18;
    set_size_request(px(side), px(side));
    set_valign(Gtk::ALIGN_CENTER);
    set_name(kind == check ? (on ? "check-on" : "check-off") : (on ? "radio-on" : "radio-off"));
  }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double s = pxf(1), w = get_allocated_width(), h = get_allocated_height();
    if (kind_ == check) {
      if (on_) {
        roundedRect(cr, 0, 0, w, h, 4 * s);
        setRgba(cr, palette::kAccent);
        cr->fill();
        // A 14 px check glyph drawn as strokes.
        const double cx = w / 2, cy = h / 2, u = 7 * s;
        cr->move_to(cx - u * 0.72, cy + u * 0.02);
        cr->line_to(cx - u * 0.22, cy + u * 0.52);
        cr->line_to(cx + u * 0.78, cy - u * 0.5);
        setRgba(cr, palette::kWhite);
        cr->set_line_width(2 * s);
        cr->set_line_cap(Cairo::LINE_CAP_ROUND);
        cr->set_line_join(Cairo::LINE_JOIN_ROUND);
        cr->stroke();
      } else {
        // A stroke is centred on its path, so the path is inset by half the 1.5 line width;
        // without that the outer half would fall outside the widget.
        roundedRect(cr, 0.75 * s, 0.75 * s, w - 1.5 * s, h - 1.5 * s, 4 * s);
        setRgba(cr, palette::kMuted);
        cr->set_line_width(1.5 * s);
        cr->stroke();
      }
      return true;
    }
    if (on_) {
      roundedRect(cr, s, s, w - 2 * s, h - 2 * s, 4 * s);
      setRgba(cr, palette::kAccent);
      cr->set_line_width(2 * s);
      cr->stroke();
      // The dot needs no colour of its own: stroke clears the path but keeps the source, so it is
      // filled with the accent set above.
      roundedRect(cr, w / 2 - 4 * s, h / 2 - 4 * s, 8 * s, 8 * s, 2 * s);
      cr->fill();
    } else {
      roundedRect(cr, 0.5 * s, 0.5 * s, w - s, h - s, 4 * s);
      setRgba(cr, palette::kMuted);
      cr->set_line_width(s);
      cr->stroke();
    }
    return true;
  }
  Kind kind_;
  bool on_;
};

Gtk::Label* textLabel(const std::string& text, const char* cssClass) {
  auto* l = Gtk::manage(new Gtk::Label(text));
  l->set_xalign(0);
  l->set_ellipsize(Pango::ELLIPSIZE_END);
  l->set_single_line_mode(true);
  l->get_style_context()->add_class(cssClass);
  return l;
}

// What the selectable kinds of entry have in common, so that one function can lay them all out.
// The trailing widget must be managed, as the row it is packed into takes it over.
struct Line {
  std::optional<char32_t> icon;
  std::string label;
  std::optional<std::string> detail;
  Gtk::Widget* trailing = nullptr;
  bool danger = false;
};

Gtk::Widget* lineRow(const Line& line, bool enabled) {
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
  auto style = row->get_style_context();
  style->add_class("menu-row");
  if (line.danger) style->add_class("danger");
  // Fading is all that happens here. A disabled row still gets hovers and clicks, and the state
  // turns them down by its own enabled flags.
  if (!enabled) row->set_opacity(0.4);
  if (line.icon) {
    auto* icon = Gtk::manage(new Icon(*line.icon, 16, line.danger ? palette::kDanger : palette::kMuted));
    icon->set_margin_end(px(8));
    row->pack_start(*icon, false, false);
  }
  auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
  texts->set_valign(Gtk::ALIGN_CENTER);
  texts->pack_start(*textLabel(line.label, "menu-label"), false, false);
  if (line.detail) texts->pack_start(*textLabel(*line.detail, "menu-detail"), false, false);
  row->pack_start(*texts, true, true);
  if (line.trailing) {
    line.trailing->set_margin_start(px(8));
    line.trailing->set_valign(Gtk::ALIGN_CENTER);
    row->pack_start(*line.trailing, false, false);
  }
  return row;
}

// Tries the entry kinds in turn and gives a managed widget for each, so that rows stay in step
// with entries. Whatever matches none of the tests is a divider.
Gtk::Widget* entryRow(const MenuEntry& entry, bool enabled) {
  if (auto* a = std::get_if<MenuAction>(&entry))
    return lineRow({a->icon, a->label, a->detail, a->shortcut ? Gtk::manage(new ShortcutKeys(*a->shortcut)) : nullptr,
                    a->danger},
                   enabled);
  if (auto* c = std::get_if<MenuCheck>(&entry))
    return lineRow({c->icon, c->label, std::nullopt, Gtk::manage(new RowMark(RowMark::check, c->checked))}, enabled);
  if (auto* r = std::get_if<MenuRadio>(&entry))
    return lineRow({r->icon, r->label, r->detail, Gtk::manage(new RowMark(RowMark::radio, r->selected))}, enabled);
  if (auto* s = std::get_if<MenuSubmenu>(&entry))
    return lineRow({s->icon, s->label, s->detail, Gtk::manage(new Icon(icon::kChevronRight, 14, palette::kMuted))},
                   enabled);
  if (auto* h = std::get_if<MenuHeader>(&entry)) {
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
    // Called on every rebuild, so the function must give a new widget each time; the earlier one
    // goes away with the old rows. A null result leaves a title-only header with wider margins.
    Gtk::Widget* child = h->child ? h->child() : nullptr;
    if (h->title) {
      auto* title = textLabel(*h->title, "section-title");
      if (child) title->set_margin_bottom(px(4));
      box->pack_start(*title, false, false);
    }
    if (child) {
      box->pack_start(*child, false, false);
      box->set_margin_start(px(4));
      box->set_margin_end(px(4));
      box->set_margin_top(px(2));
      box->set_margin_bottom(px(2));
    } else {
      box->set_margin_start(px(10));
      box->set_margin_end(px(10));
      box->set_margin_top(px(6));
      box->set_margin_bottom(px(4));
    }
    return box;
  }
  if (auto* c = std::get_if<MenuCustom>(&entry)) {
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
    if (Gtk::Widget* child = c->child ? c->child() : nullptr) box->pack_start(*child, true, true);
    box->set_margin_start(px(c->paddingH));
    box->set_margin_end(px(c->paddingH));
    box->set_margin_top(px(c->paddingV));
    box->set_margin_bottom(px(c->paddingV));
    return box;
  }
  auto* divider = Gtk::manage(new Gtk::Box);
  divider->get_style_context()->add_class("menu-divider");
  return divider;
}

}  // namespace

ShortcutKeys::ShortcutKeys(const KeyCombo& combo) : Gtk::Label(shortcutKeys(combo)) {
  get_style_context()->add_class("shortcut-keys");
}

// ---------------------------------------------------------------------------------------------

AppMenu::AppMenu(AppMenuOptions options) : options_(std::move(options)) {
  set_visible_window(false);
  set_name("app-menu");
  provide(*this, *this);
  top_ = Gtk::manage(new MenuPanel(*this, currentEntries(), options_.width, {}));
  add(*top_);
  // Comes last because the callback runs refresh, which needs top_ to be set.
  if (options_.listenable) sub_ = options_.listenable([this] { refresh(); });
}

// The callback captures this, so the subscription ends before the rest of the menu is torn down.
AppMenu::~AppMenu() { sub_.reset(); }

AppMenu* AppMenu::maybeOf(const Gtk::Widget& widget) { return maybeLookup<AppMenu>(widget); }

// The builder is asked first on each call. If it gives no list the fixed items are used, and with
// neither the menu is empty.
MenuEntries AppMenu::currentEntries() const {
  if (options_.builder)
    if (auto built = options_.builder()) return std::move(*built);
  return options_.items.value_or(MenuEntries{});
}

void AppMenu::refresh() { top_->rebuild(currentEntries()); }

Completion<void> showAppMenu(Gtk::Widget& context, AppMenuOptions options) {
  PopoverOptions po;
  po.align = options.align;
  po.anchorRect = options.anchorRect;
  po.gap = options.gap;
  // Copied out beforehand: the call below moves options into the lambda, and the order in which
  // arguments are evaluated is not fixed.
  const PopoverSide side = options.side;
  return showPopover(context, [options = std::move(options)]() mutable -> Gtk::Widget* {
    return Gtk::manage(new AppMenu(std::move(options)));
  }, side, po);
}

// ---------------------------------------------------------------------------------------------

MenuPanel::MenuPanel(AppMenu& menu, MenuEntries entries, double width, Links links)
    : menu_(menu), width_(width), links_(std::move(links)) {
  set_name(links_.root ? "menu-panel" : "submenu-panel");
  set_visible_window(false);
  // Puts the panel's input window over its rows, so pointer events arrive here and not at the row
  // widgets. That is why rowAt has to work out the row from the coordinates.
  set_above_child(true);
  set_can_focus(true);
  add_events(Gdk::POINTER_MOTION_MASK | Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::BUTTON_RELEASE_MASK |
             Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK | Gdk::KEY_PRESS_MASK);
  get_accessible()->set_role(Atk::ROLE_MENU);

  MenuPanelState::Hooks hooks;
  hooks.closeMenu = [this] { AppMenu::close(menu_); };
  hooks.onClose = links_.onClose;
  // Captures the menu and not this, because the state calls a copy of this hook after a level has
  // closed, when the panel may be on its way out.
  hooks.refreshMenu = [&menu] { menu.refresh(); };
  hooks.onHover = links_.onHover;
  hooks.changed = [this] {
    restyleRows();
    syncChild();
  };
  hooks.scrollTo = [this](int index, bool forward) {
    Gtk::Widget* r = row(index);
    if (!r) return;
    auto adj = scroller_.get_vadjustment();
    int x = 0, y = 0;
    if (!r->translate_coordinates(*list_, 0, 0, x, y)) return;
    const double top = y, bottom = y + r->get_allocated_height();
    const double page = adj->get_page_size(), value = adj->get_value();
    // Scrolls by the least amount that shows the row. With a page of 200 at value 0, a row from
    // 190 to 220 reached going down sets the value to 20. The last branch serves a forward step
    // that wraps from the bottom row to the top one.
    if (forward && bottom > value + page) adj->set_value(bottom - page);
    else if (!forward && top < value) adj->set_value(top);
    else if (top < value) adj->set_value(top);
  };
  hooks.focusInChild = [this] { return child_ && child_->containsFocus(); };
  hooks.takeFocus = [this] { grab_focus(); };
  // Must exist before rebuild below, which builds the rows from the state's entries.
  state_ = std::make_unique<MenuPanelState>(links_.root, links_.autofocus, std::move(hooks));

  frame_.get_style_context()->add_class("menu-panel");
  frame_.set_size_request(px(width_), -1);
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // Lets the panel ask for the full height of its rows; the scroll bar comes into play when it is
  // given less.
  scroller_.set_propagate_natural_height(true);
  scroller_.set_overlay_scrolling(true);
  frame_.pack_start(scroller_, true, true);
  add(frame_);
  rebuild(std::move(entries));

  if (links_.autofocus) {
    // After the first frame, like the panel's focus handle.
    focusIdle_ = g_idle_add_full(GDK_PRIORITY_REDRAW + 1, +[](gpointer self) -> gboolean {
      auto* panel = static_cast<MenuPanel*>(self);
      // Returning G_SOURCE_REMOVE ends the source, so the id is cleared here; otherwise the
      // destructor would remove an id that is no longer in use.
      panel->focusIdle_ = 0;
      if (panel->get_mapped()) panel->grab_focus();
      return G_SOURCE_REMOVE;
    }, this, nullptr);
  }
}

MenuPanel::~MenuPanel() {
  // The idle callback holds a raw pointer to this panel and must not outlive it.
  if (focusIdle_) g_source_remove(focusIdle_);
  // The state goes before the child, as its hooks reach into this panel and its child.
  state_.reset();
  if (child_) {
    // The child panel sits in the overlay layer, not inside this container, so it is not destroyed
    // along with it. child_ is cleared first so that nothing run by the destruction can reach it
    // through this panel.
    GtkWidget* c = GTK_WIDGET(child_->gobj());
    child_ = nullptr;
    gtk_widget_destroy(c);
  }
}

// The state takes the new entries first, since the rows, the child's list and the open submenu are
// all read from it. An open child is refilled in place and keeps its widget; if the build closed
// the submenu, syncChild drops the child instead.
void MenuPanel::rebuild(MenuEntries entries) {
  state_->build(std::move(entries));
  buildRows();
  if (child_ && state_->openSubmenu()) child_->rebuild(state_->submenuEntries(*state_->openSubmenu()));
  syncChild();
}

void MenuPanel::buildRows() {
  if (list_) scroller_.remove();  // the viewport and the old rows go with it
  list_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
  list_->get_style_context()->add_class("menu-rows");
  // These pointers do not own the rows, which went with the old list above.
  rows_.clear();
  const auto& entries = state_->entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    Gtk::Widget* r = entryRow(entries[i], state_->enabledAt(int(i)));
    rows_.push_back(r);
    list_->pack_start(*r, false, false);
  }
  scroller_.add(*list_);
  list_->show_all();
  // New widgets carry no highlight class, so the state's highlight is applied again.
  restyleRows();
}

void MenuPanel::restyleRows() {
  for (size_t i = 0; i < rows_.size(); ++i) {
    auto style = rows_[i]->get_style_context();
    if (state_->rowHighlighted(int(i))) style->add_class("highlighted");
    else style->remove_class("highlighted");
  }
}

void MenuPanel::dropChild() {
  if (!child_) return;
  // The child may be the one handling the event that closed it: hide it now, destroy it after.
  GtkWidget* c = GTK_WIDGET(g_object_ref(child_->gobj()));
  // The extra reference keeps the GTK object valid until the idle runs, even if the overlay lets
  // go of it sooner. With child_ cleared at once, a new child can be opened before the old one is
  // destroyed.
  child_ = nullptr;
  childGeneration_ = -1;
  gtk_widget_hide(c);
  g_idle_add(+[](gpointer w) -> gboolean {
    if (!gtk_widget_in_destruction(GTK_WIDGET(w))) gtk_widget_destroy(GTK_WIDGET(w));
    g_object_unref(w);
    return G_SOURCE_REMOVE;
  }, c);
}

// Makes the child panel match the state and may be called at any time. The generation number tells
// a newly opened submenu from a mere redraw: an equal number keeps the present child, a different
// one replaces it.
void MenuPanel::syncChild() {
  const auto open = state_->openSubmenu();
  if (!open) return dropChild();
  if (child_ && childGeneration_ == state_->generation()) return;
  dropChild();
  OverlayLayer* layer = OverlayLayer::of(*this);
  Gtk::Widget* anchorRow = row(*open);
  if (!layer || !anchorRow) return;
  // The get cannot throw: the state opens submenu entries alone, and its build clears an open
  // index that no longer points at one.
  const auto& entry = std::get<MenuSubmenu>(state_->entries()[size_t(*open)]);
  Links links;
  links.root = false;
  // A submenu opened by the pointer leaves the keyboard focus in the parent panel; one opened by
  // key takes it.
  links.autofocus = state_->openedByKeyboard();
  // Closing from inside the child asks for refocus, so the keys work in this panel again.
  links.onClose = [this] { state_->closeSubmenu(true); };
  links.onHover = [this](bool h) { state_->onChildHover(h); };
  const double width = entry.width.value_or(width_);
  child_ = Gtk::manage(new MenuPanel(menu_, state_->submenuEntries(*open), width, std::move(links)));
  childGeneration_ = state_->generation();
  GtkWidget* rowPtr = GTK_WIDGET(anchorRow->gobj());
  auto anchor = [rowPtr, layer]() -> std::optional<Rect> {
    if (!gtk_widget_get_mapped(rowPtr)) return std::nullopt;
    auto r = globalRectOf(*Glib::wrap(rowPtr));
    if (!r) return std::nullopt;
    return toOverlay(*layer, *r);
  };
  layer->addLayer(child_, popoverPlacement(anchor, PopoverSide::right, PopoverAlign::start, 9, {0, -5}, width),
                  anchorRow);
  child_->show_all();
}

// Follows the chain of open submenus, so focus two levels down still counts as inside.
bool MenuPanel::containsFocus() const { return is_focus() || (child_ && child_->containsFocus()); }

std::optional<int> MenuPanel::rowAt(double x, double y) {
  for (size_t i = 0; i < rows_.size(); ++i) {
    int rx = 0, ry = 0;
    if (!translate_coordinates(*rows_[i], int(x), int(y), rx, ry)) continue;
    // The upper bounds are exclusive: a row 30 high takes 0 to 29, so the first pixel of the next
    // row belongs to that row alone. Space between rows matches nothing.
    if (rx >= 0 && ry >= 0 && rx < rows_[i]->get_allocated_width() && ry < rows_[i]->get_allocated_height())
      return int(i);
  }
  return std::nullopt;
}

// Reports changes of row, not every motion. Going from open submenu row 2 to submenu row 4, the
// exit of 2 starts the close timer and the enter of 4 marks it as next to open.
void MenuPanel::hoverRow(std::optional<int> index) {
  if (index == hovered_) return;
  const auto old = hovered_;
  hovered_ = index;
  if (old) state_->onItemExit(*old);
  if (index) state_->onItemEnter(*index);
}

bool MenuPanel::on_motion_notify_event(GdkEventMotion* e) {
  const auto index = rowAt(e->x, e->y);
  hoverRow(index);
  // The hand over rows that can be chosen.
  GdkDisplay* display = gdk_window_get_display(e->window);
  // A null cursor makes the window use its parent's cursor again, which undoes the hand when the
  // pointer moves to a disabled row or off the rows.
  GdkCursor* cursor = index && state_->enabledAt(*index) ? gdk_cursor_new_from_name(display, "pointer") : nullptr;
  gdk_window_set_cursor(e->window, cursor);
  // The window keeps its own reference, so the one from creation is released here.
  if (cursor) g_object_unref(cursor);
  return true;
}

bool MenuPanel::on_enter_notify_event(GdkEventCrossing* e) {
  // The inferior detail means the pointer came from a window inside this one, so it had not left
  // the panel.
  if (e->detail != GDK_NOTIFY_INFERIOR) state_->setSelfHover(true);
  hoverRow(rowAt(e->x, e->y));
  return false;
}

bool MenuPanel::on_leave_notify_event(GdkEventCrossing* e) {
  if (e->detail == GDK_NOTIFY_INFERIOR) return false;
  // The row exit goes first and may start the submenu's close timer. If the pointer is moving into
  // that submenu, the child's hover report cancels the timer.
  hoverRow(std::nullopt);
  state_->setSelfHover(false);
  return false;
}

bool MenuPanel::on_button_release_event(GdkEventButton* e) {
  // Other buttons are swallowed, so they neither choose a row nor reach the widgets behind.
  if (e->button != 1) return true;
  if (auto index = rowAt(e->x, e->y)) state_->activate(*index, false);
  return true;
}

bool MenuPanel::on_scroll_event(GdkEventScroll* e) {
  auto adj = scroller_.get_vadjustment();
  double dy = 0;
  if (e->direction == GDK_SCROLL_UP) dy = -1;
  else if (e->direction == GDK_SCROLL_DOWN) dy = 1;
  else if (e->direction == GDK_SCROLL_SMOOTH) dy = e->delta_y;
  // The step grows more slowly than the page: a page of 216 gives 36, a page of 1000 gives 100.
  const double step = std::pow(adj->get_page_size(), 2.0 / 3.0);
  adj->set_value(std::clamp(adj->get_value() + dy * step, adj->get_lower(), adj->get_upper() - adj->get_page_size()));
  // An open submenu was placed beside its row, which has now moved, so it is closed.
  state_->onScroll();
  return false;
}

bool MenuPanel::on_key_press_event(GdkEventKey* e) { return state_->onKey(keyPressOf(e)); }

}  // namespace tolvek
