/*
 * Lets the entries of a list be moved by dragging or with Alt+Up and Alt+Down, and announces the
 * result. Items and the end zone find their container through the provider lookup, and it keeps
 * the registry of items and the id being dragged. The gesture in ReorderItem drives a drag: each
 * update moves the image, scrolls and marks the target, and the end clears all that before the
 * move is requested. The container does not reorder anything itself: requestMove calls the owner
 * back, and the announcement waits until setIds brings a different order.
 */
#include "ui/components/reorder.h"

#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <cmath>

#include "l10n/l10n_choice.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/providers.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/route_scopes.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

constexpr const char* kAnnouncerName = "reorder-announcer";

void accent(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto c = palette::rgba(palette::kAccent);
  cr->set_source_rgba(c.r, c.g, c.b, c.a);
}

// A picture of a widget as it is drawn now, shown at 85 % opacity as the drag image.
class Snapshot : public Gtk::DrawingArea {
 public:
  // The source is drawn into the image once, here, so later changes to it do not show in the
  // picture. Each side is at least one pixel, even for a source with no size.
  explicit Snapshot(Gtk::Widget& source) {
    const int w = std::max(1, source.get_allocated_width()), h = std::max(1, source.get_allocated_height());
    surface_ = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
    auto cr = Cairo::Context::create(surface_);
    gtk_widget_draw(source.gobj(), cr->cobj());
    set_size_request(w, h);
  }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    cr->set_source(surface_, 0, 0);
    cr->paint();
    return true;
  }
  Cairo::RefPtr<Cairo::ImageSurface> surface_;
};

// The drag image follows the pointer in the root overlay and lets every press through.
struct DragImage {
  Gtk::Widget* widget = nullptr;
  double x = 0, y = 0;  // top-left, window pixels
};
DragImage& dragImage() {
  static DragImage image;
  return image;
}

// Converts a point of from into w and tests it. The left and top edges count as inside, the right
// and bottom ones do not, so widgets that touch cannot both match. An unmapped widget does not
// match.
bool inside(Gtk::Widget& w, Gtk::Widget& from, double x, double y, double& lx, double& ly) {
  int ix = 0, iy = 0;
  if (!w.get_mapped() || !from.translate_coordinates(w, int(x), int(y), ix, iy)) return false;
  lx = ix;
  ly = iy;
  return ix >= 0 && iy >= 0 && ix < w.get_allocated_width() && iy < w.get_allocated_height();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

Reorder::Reorder(Gtk::Widget& child, ReorderOptions options) : options_(std::move(options)) {
  set_visible_window(false);
  set_name("reorder");
  // Makes the container visible to Reorder::of from the widgets below it; items attach themselves
  // through that lookup.
  provide(*this, *this);
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  box->pack_start(child, true, true);
  // A live region for the spoken result of a move; one pixel, drawn transparent.
  auto* announcer = Gtk::manage(new Gtk::Label);
  announcer->set_name(kAnnouncerName);
  announcer->set_size_request(1, 1);
  announcer->set_ellipsize(Pango::ELLIPSIZE_END);
  announcer->set_max_width_chars(0);
  announcer->set_opacity(0);
  announcer->get_accessible()->set_role(Atk::ROLE_NOTIFICATION);
  box->pack_end(*announcer, false, false);
  add(*box);
}

Reorder::~Reorder() {
  // The waiting idle call holds a bare pointer to this container.
  if (announceIdle_) g_source_remove(announceIdle_);
  scrollTimer_.cancel();
}

Reorder* Reorder::of(const Gtk::Widget& widget) { return maybeLookup<Reorder>(widget); }

// With a duplicate id the item registered last takes the entry.
void Reorder::registerItem(const ReorderId& id, ReorderItem* item) { registry_[id] = item; }

void Reorder::unregisterItem(const ReorderId& id, ReorderItem* item) {
  auto it = registry_.find(id);
  // Only the item's own entry is erased: in a rebuild, a new item may have registered the same id
  // before the old one leaves.
  if (it != registry_.end() && it->second == item) registry_.erase(it);
}

ReorderItem* Reorder::itemFor(const ReorderId& id) const {
  auto it = registry_.find(id);
  return it == registry_.end() ? nullptr : it->second;
}

void Reorder::setEnabled(bool enabled) {
  options_.enabled = enabled;
  // Whether an item can take the focus depends on this flag, so every registered item works it out
  // again.
  for (auto& [id, item] : registry_) item->refreshDragSource();
  queue_draw();
}

bool Reorder::requestMove(const Move& move, bool keyboard) {
  if (!allowed(move)) return false;
  // Remembered before the callback, because the owner may call setIds from inside it and the
  // announcement is set up there.
  toAnnounce_ = move.dragged;
  announceKeyboard_ = keyboard;
  if (options_.onMove) options_.onMove(move);
  return true;
}

// Returns false when there is no permitted move, so that the key press can go on to other
// handlers.
bool Reorder::keyMove(const ReorderId& id, bool down) {
  if (!options_.enabled) return false;
  auto move = keyboardMove(options_.ids, id, down, options_.permit);
  return move && requestMove(*move, true);
}

void Reorder::setIds(std::vector<ReorderId> ids) {
  // Compared before the new list is moved in. If the order is unchanged, a pending announcement
  // stays pending for a later call.
  const bool differs = ids != options_.ids;
  options_.ids = std::move(ids);
  if (!toAnnounce_ || !differs) return;
  const ReorderId id = *std::exchange(toAnnounce_, std::nullopt);
  const bool keyboard = announceKeyboard_;
  // Only the latest move is announced. Removing the source also frees its After through the
  // destroy function.
  if (announceIdle_) g_source_remove(announceIdle_);
  struct After {
    Reorder* self;
    ReorderId id;
    bool keyboard;
  };
  // After the rebuilt list's frame, while the list is still shown.
  announceIdle_ = g_idle_add_full(
      GDK_PRIORITY_REDRAW + 1,
      +[](gpointer data) -> gboolean {
        auto* a = static_cast<After*>(data);
        // The source ends with this call, so its id is forgotten first; the destructor must not
        // remove it again.
        a->self->announceIdle_ = 0;
        if (a->self->get_mapped()) a->self->announce(a->id, a->keyboard);
        return G_SOURCE_REMOVE;
      },
      new After{this, id, keyboard}, [](gpointer data) { delete static_cast<After*>(data); });
}

void Reorder::announce(const ReorderId& id, bool keyboard) {
  // Without a label function the id itself is spoken.
  const std::string label = options_.label ? options_.label(id) : id;
  auto text = reorderAnnouncement<ReorderId>(options_.ids, id, label, options_.group, l10nIsPt());
  if (!text) return;
  if (auto* box = dynamic_cast<Gtk::Box*>(get_child()))
    for (Gtk::Widget* w : box->get_children())
      if (w->get_name() == kAnnouncerName) {
        static_cast<Gtk::Label*>(w)->set_text(*text);
        w->get_accessible()->set_name(*text);
      }
  announced_.emit(*text);
  if (keyboard)
    if (ReorderItem* item = itemFor(id)) item->grab_focus();
}

void Reorder::dragStarted(ReorderItem& item) {
  dragged_ = item.id();
  scroller_ = nullptr;
  // The nearest scrolled window above the item is the one that scrolls during the drag; without
  // one, dragMoved does nothing.
  for (Gtk::Widget* p = item.get_parent(); p; p = p->get_parent())
    if (auto* s = dynamic_cast<Gtk::ScrolledWindow*>(p)) {
      scroller_ = s;
      break;
    }
}

void Reorder::dragMoved(Gtk::Widget& over, double x, double y) {
  if (!scroller_ || !scroller_->get_mapped()) return;
  double ly = 0;
  int ix = 0, iy = 0;
  // The point arrives in the coordinates of over and is needed relative to the scroller's visible
  // top.
  if (!over.translate_coordinates(*scroller_, int(x), int(y), ix, iy)) return;
  ly = iy;
  const double s = UiScale::current().factor();
  const double h = scroller_->get_allocated_height() / s;
  if (h <= 0) return;
  speed_ = autoScrollSpeed(ly / s, h);
  if (speed_ == 0) return scrollTimer_.cancel();
  // A timer already running is left alone, so a steady stream of pointer moves cannot keep putting
  // off the next tick. It picks up the new speed_ by itself.
  if (!scrollTimer_.active()) scrollTimer_.start(kAutoScrollTickMs, [this] { tick(); });
}

void Reorder::tick() {
  if (!scroller_ || speed_ == 0) return;
  auto adj = scroller_->get_vadjustment();
  // Keeps the value within the scrollable range: with lower 0, upper 1000 and a page of 400, it
  // stops at 600.
  const double target = std::clamp(adj->get_value() + speed_ * UiScale::current().factor(), adj->get_lower(),
                                   adj->get_upper() - adj->get_page_size());
  if (target != adj->get_value()) adj->set_value(target);
  // Each tick starts the next, so scrolling goes on while the pointer rests near an edge.
  scrollTimer_.start(kAutoScrollTickMs, [this] { tick(); });
}

void Reorder::dragEnded() {
  scrollTimer_.cancel();
  speed_ = 0;
  scroller_ = nullptr;
  dragged_.reset();
  if (auto& image = dragImage(); image.widget) {
    // The shared pointer is emptied before the layer is removed, so nothing reaches the image
    // through it from then on.
    Gtk::Widget* w = std::exchange(image.widget, nullptr);
    if (OverlayLayer* layer = OverlayLayer::of(*w)) layer->removeLayer(w);
  }
}

// ---------------------------------------------------------------------------------------------

ReorderItem::ReorderItem(ReorderId id, Gtk::Widget& child, ReorderItemOptions options)
    : id_(std::move(id)), options_(std::move(options)), child_(child) {
  set_visible_window(false);
  set_name("reorder-item");
  box_.pack_start(child, false, false);
  if (options_.below) box_.pack_start(*options_.below, false, false);
  box_.set_margin_bottom(px(options_.gap));
  add(box_);
  auto drag = Gtk::GestureDrag::create(*this);
  drag->set_button(GDK_BUTTON_PRIMARY);
  // The gesture lives as long as the item.
  g_object_set_data_full(G_OBJECT(gobj()), "tolvek-reorder-drag", g_object_ref(drag->gobj()), g_object_unref);
  // Shared by the gesture's handlers: true from the moment the threshold is passed until the drag
  // finishes, so a plain press is not treated as a drop.
  auto started = std::make_shared<bool>(false);
  drag->signal_drag_begin().connect([this, drag, started](double x, double y) {
    *started = false;
    double lx = 0, ly = 0;
    // Only the child is the handle; the strip below it is not.
    if (!container_ || !container_->enabled() || !inside(child_, *this, x, y, lx, ly))
      drag->set_state(Gtk::EVENT_SEQUENCE_DENIED);
  });
  drag->signal_drag_update().connect([this, drag, started](double dx, double dy) {
    if (!container_) return;
    double sx = 0, sy = 0;
    drag->get_start_point(sx, sy);
    const double x = sx + dx, y = sy + dy;
    if (!*started) {
      int threshold = 8;
      g_object_get(gtk_widget_get_settings(GTK_WIDGET(gobj())), "gtk-dnd-drag-threshold", &threshold, nullptr);
      // Until here the press is not claimed, so the child can still take it as a click. With a
      // threshold of 8, a move of (5, 5) is 7.07 long and waits, while (6, 6) is 8.49 and starts
      // the drag.
      if (std::hypot(dx, dy) < threshold) return;
      *started = true;
      drag->set_state(Gtk::EVENT_SEQUENCE_CLAIMED);
      startDrag();
    }
    int wx = 0, wy = 0;
    // From here on the pointer is in window coordinates, the frame shared by the drag image and
    // the hit tests on the targets.
    translate_coordinates(*get_toplevel(), int(x), int(y), wx, wy);
    auto& image = dragImage();
    if (image.widget) {
      image.x = wx + px(options_.ghostX);
      image.y = wy + px(options_.ghostY);
      // The position is only read when the overlay places its children, so a new layout is needed
      // to move the image.
      image.widget->queue_resize();
    }
    // The target under the pointer: an entry or the end zone of the same container.
    container_->dragMoved(*this, x, y);
    Gtk::Widget* top = get_toplevel();
    std::vector<Gtk::Widget*> targets;
    for (auto& [tid, item] : container_->registry_) targets.push_back(item);
    if (auto* end = static_cast<Gtk::Widget*>(g_object_get_data(G_OBJECT(container_->gobj()), "tolvek-reorder-end")))
      targets.push_back(end);
    for (Gtk::Widget* t : targets) {
      double lx = 0, ly = 0;
      const bool over = inside(*t, *top, wx, wy, lx, ly);
      if (auto* item = dynamic_cast<ReorderItem*>(t)) {
        // The entry under the pointer may show a line, and one that still shows a line from before
        // loses it.
        if (over) item->dragOver(int(ly));
        else if (item->lineAfter_) item->dragLeft();
      } else if (auto* end = dynamic_cast<ReorderEnd*>(t)) {
        if (over) end->dragOver();
        else if (end->lineShown()) end->dragLeft();
      }
    }
  });
  // Ends a drag from either signal. started is cleared at once, so a second signal for the same
  // drag does nothing, and a cancelled drag tidies up without a move.
  auto finish = [this, drag, started](bool drop) {
    if (!*started) return;
    *started = false;
    Reorder* container = container_;
    std::optional<Move> move;
    // The target is worked out before endDrag, which resets the dragged id that the move needs.
    if (drop && container && container->dragged()) {
      double sx = 0, sy = 0, dx = 0, dy = 0;
      drag->get_start_point(sx, sy);
      drag->get_offset(dx, dy);
      int wx = 0, wy = 0;
      translate_coordinates(*get_toplevel(), int(sx + dx), int(sy + dy), wx, wy);
      Gtk::Widget* top = get_toplevel();
      const ReorderId dragged = *container->dragged();
      for (auto& [tid, item] : container->registry_) {
        double lx = 0, ly = 0;
        if (!inside(*item, *top, wx, wy, lx, ly)) continue;
        const double s = UiScale::current().factor();
        move = Move{reorderSideIsAfter(ly / s, item->get_allocated_height() / s, item->options_.gap), dragged, tid};
        break;
      }
      auto* end = static_cast<ReorderEnd*>(g_object_get_data(G_OBJECT(container->gobj()), "tolvek-reorder-end"));
      double lx = 0, ly = 0;
      // The end zone counts only when no entry was hit. Its move has no target id and is always
      // marked as after.
      if (!move && end && inside(*end, *top, wx, wy, lx, ly)) move = Move{true, dragged, std::nullopt};
    }
    endDrag();
    // Last: the owner may rebuild the list, this entry included.
    if (move && container->enabled()) container->requestMove(*move);
  };
  drag->signal_drag_end().connect([finish](double, double) { finish(true); });
  drag->signal_cancel().connect([finish](GdkEventSequence*) { finish(false); });
  set_can_focus(options_.focusable);
}

ReorderItem::~ReorderItem() { detach(); }

void ReorderItem::attach() {
  Reorder* container = Reorder::of(*this);
  if (container == container_) return;
  // Leaves the old container first, or its registry would keep pointing at an item that is no
  // longer below it.
  detach();
  container_ = container;
  if (container_) container_->registerItem(id_, this);
  refreshDragSource();
}

void ReorderItem::detach() {
  if (container_) container_->unregisterItem(id_, this);
  container_ = nullptr;
}

void ReorderItem::setId(ReorderId id) {
  // Taken out under the old id before it changes; afterwards the old entry could no longer be
  // found by id_.
  if (container_) container_->unregisterItem(id_, this);
  id_ = std::move(id);
  if (container_) container_->registerItem(id_, this);
}

void ReorderItem::on_hierarchy_changed(Gtk::Widget* previous) {
  Gtk::EventBox::on_hierarchy_changed(previous);
  // The containers above may have changed with the hierarchy, so the lookup is made again.
  attach();
}

void ReorderItem::refreshDragSource() {
  set_can_focus(options_.focusable && container_ && container_->enabled());
}

Reorder* ReorderItem::sourceContainer() const {
  // Drags run inside one window: the dragged id belongs to this container while it drags.
  return container_ && container_->dragged() ? container_ : nullptr;
}

void ReorderItem::startDrag() {
  if (!container_) return;
  // Comes first, because it sets the dragged id that the hit tests and the drop check for.
  container_->dragStarted(*this);
  set_opacity(0.35);
  // The grabbing hand while the drag lasts.
  if (GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(gobj()))) {
    GdkCursor* c = gdk_cursor_new_from_name(gdk_window_get_display(w), "grabbing");
    gdk_window_set_cursor(w, c);
    if (c) g_object_unref(c);
  }
  OverlayLayer* layer = OverlayLayer::of(*this);
  // Without a root overlay the drag still works, only with no image.
  if (!layer) return;
  Gtk::Widget* image = options_.ghost ? options_.ghost() : nullptr;
  // The child is drawn directly, so the 0.35 opacity just set on this item does not fade the
  // picture.
  if (!image) image = Gtk::manage(new Snapshot(child_));
  image->set_opacity(0.85);
  image->set_name("reorder-drag-image");
  auto& d = dragImage();
  d.widget = image;
  layer->addLayer(image, [](const PlacementInput& in) {
    const auto& img = dragImage();
    return Placed{int(img.x), int(img.y), in.childWidth, in.childHeight};
  });
  // Set after addLayer, since pass-through is a property of a child already in the overlay.
  layer->set_overlay_pass_through(*image, true);
}

// Undoes startDrag and clears the line from every entry and from the end zone, then lets the
// container forget the drag. It must run for each started drag, or the item stays faded.
void ReorderItem::endDrag() {
  set_opacity(1);
  if (GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(gobj()))) gdk_window_set_cursor(w, nullptr);
  for (auto* c = container_; c;) {
    for (auto& [id, item] : c->registry_)
      if (item->lineAfter_) {
        item->lineAfter_.reset();
        item->queue_draw();
      }
    if (auto* end = static_cast<ReorderEnd*>(g_object_get_data(G_OBJECT(c->gobj()), "tolvek-reorder-end")))
      end->dragLeft();
    c->dragEnded();
    break;
  }
}

void ReorderItem::dragOver(int y) {
  Reorder* source = sourceContainer();
  if (!source || source != container_ || !container_->enabled()) return;
  const ReorderId dragged = *source->dragged();
  const bool after = reorderSideIsAfter(y / UiScale::current().factor(), get_allocated_height() / UiScale::current().factor(),
                                        options_.gap);
  // Empty draws no line, false draws it before the entry and true after it. It stays empty when
  // the move is not allowed, so a line appears only where a drop would be accepted.
  std::optional<bool> line;
  if (source->allowed({after, dragged, id_})) line = after;
  if (line != lineAfter_) {
    lineAfter_ = line;
    queue_draw();
  }
}

void ReorderItem::dragLeft() {
  if (!lineAfter_) return;
  lineAfter_.reset();
  queue_draw();
}


void ReorderItem::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::EventBox::on_size_allocate(allocation);
  // The line before an entry paints in the gap above it.
  const int above = px(options_.gap / 2 + 2);
  // The clip grows upwards so that GTK also paints that strip: a gap of 8 gives 8 / 2 + 2 = 6 px
  // at scale 1. It is set after the base class has allocated.
  Gtk::Allocation clip(allocation.get_x(), allocation.get_y() - above, allocation.get_width(),
                       allocation.get_height() + above);
  set_clip(clip);
}

bool ReorderItem::on_key_press_event(GdkEventKey* e) {
  const bool up = e->keyval == GDK_KEY_Up || e->keyval == GDK_KEY_KP_Up;
  const bool down = e->keyval == GDK_KEY_Down || e->keyval == GDK_KEY_KP_Down;
  // Alt must be held without any of these. Lock keys are not in the mask, so Caps Lock does not
  // get in the way.
  const guint others = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_SUPER_MASK | GDK_META_MASK | GDK_HYPER_MASK;
  if ((up || down) && (e->state & GDK_MOD1_MASK) && !(e->state & others) && container_)
    if (container_->keyMove(id_, down)) return true;
  return Gtk::EventBox::on_key_press_event(e);
}

bool ReorderItem::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  Gtk::EventBox::on_draw(cr);
  const double s = UiScale::current().factor();
  const double w = get_allocated_width(), h = get_allocated_height();
  const double left = options_.insetLeft * s, right = w - options_.insetRight * s;
  if (has_focus() && container_ && container_->enabled() && options_.focusable) {
    // The outline is inset by half its 2 px stroke and leaves out the gap. With height 40 and gap
    // 8 at scale 1 it starts at 1 and is 30 high, so the stroke covers exactly 0 to 32.
    roundedRect(cr, left + s, s, right - left - 2 * s, h - options_.gap * s - 2 * s, 6 * s);
    accent(cr);
    cr->set_line_width(2 * s);
    cr->stroke();
  }
  if (lineAfter_) {
    const double top = reorderLineTop(*lineAfter_, h / s, options_.gap) * s;
    roundedRect(cr, left, top, right - left, 2 * s, s);
    accent(cr);
    cr->fill();
  }
  return false;
}

// ---------------------------------------------------------------------------------------------

ReorderEnd::ReorderEnd(double insetLeft, double insetRight) : insetLeft_(insetLeft), insetRight_(insetRight) {
  set_visible_window(false);
  set_name("reorder-end");
  signal_hierarchy_changed().connect([this](Gtk::Widget*) {
    // The container holds one end zone; one attached later takes the place of the earlier.
    if (Reorder* c = Reorder::of(*this)) g_object_set_data(G_OBJECT(c->gobj()), "tolvek-reorder-end", this);
  });
  whenDestroyed(*this, [this] {
    if (Reorder* c = Reorder::of(*this))
      if (g_object_get_data(G_OBJECT(c->gobj()), "tolvek-reorder-end") == this)
        g_object_set_data(G_OBJECT(c->gobj()), "tolvek-reorder-end", nullptr);
  });
}

// The move a drop on this zone would make, or none when there is no container, it is disabled,
// nothing is being dragged or the move is not allowed.
std::optional<Move> ReorderEnd::moveFor() const {
  Reorder* c = Reorder::of(*this);
  if (!c || !c->enabled() || !c->dragged()) return std::nullopt;
  Move move{true, *c->dragged(), std::nullopt};
  if (!c->allowed(move)) return std::nullopt;
  return move;
}

void ReorderEnd::dragOver() {
  const bool show = moveFor().has_value();
  // Redraws only on a change, since this runs for every pointer move over the zone.
  if (show != shown_) {
    shown_ = show;
    queue_draw();
  }
}

void ReorderEnd::dragLeft() {
  if (!shown_) return;
  shown_ = false;
  queue_draw();
}


bool ReorderEnd::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  Gtk::EventBox::on_draw(cr);
  if (!shown_) return false;
  const double s = UiScale::current().factor();
  // With width 200 and insets of 10 and 6 at scale 1, the line starts at 10 and is 184 long.
  roundedRect(cr, insetLeft_ * s, 0, get_allocated_width() - (insetLeft_ + insetRight_) * s, 2 * s, s);
  accent(cr);
  cr->fill();
  return false;
}

// ---------------------------------------------------------------------------------------------

ReorderGhost::ReorderGhost(Gtk::Widget& child) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL) {
  get_style_context()->add_class("reorder-ghost");
  set_size_request(-1, px(32));
  child.set_valign(Gtk::ALIGN_CENTER);
  child.set_halign(Gtk::ALIGN_START);
  pack_start(child, false, false);
  // Aligned to the start, so the ghost keeps its natural width instead of stretching over the
  // space it is given.
  set_halign(Gtk::ALIGN_START);
}

}  // namespace tolvek
