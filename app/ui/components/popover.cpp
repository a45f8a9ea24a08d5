/*
 * Shows a pop-up card beside an anchor, above a barrier that catches presses elsewhere.
 * showPopover() adds both as layers of the OverlayLayer, whose placement call works out the card's
 * position from the stored anchor. A tick callback follows the anchor widget and queues a new
 * layout when it moves. Closing fades the card and then removes both layers, and destruction,
 * however it comes about, completes the returned Completion.
 */
#include "ui/components/popover.h"

#include <cmath>

#include "ui/components/providers.h"
#include "ui/components/route_scopes.h"
#include "ui/components/ui_scale.h"

namespace tolvek {

namespace {

// Presses outside the popover land here and close it.
class PopoverBarrier : public Gtk::EventBox {
 public:
  PopoverBarrier() {
    set_name("popover-barrier");
    // Without a visible window the barrier paints nothing but still receives presses.
    set_visible_window(false);
    set_above_child(true);
  }
};

// Lengths set in code follow the process's factor (px()), so placement does too.
double currentScale() {
  const double s = UiScale::current().factor();
  return s > 0 ? s : 1.0;
}

}  // namespace

std::optional<Rect> globalRectOf(const Gtk::Widget& widget) {
  if (!widget.get_mapped()) return std::nullopt;
  const int w = widget.get_allocated_width(), h = widget.get_allocated_height();
  if (w <= 1 && h <= 1) return std::nullopt;
  const Gtk::Widget* top = widget.get_toplevel();
  int x = 0, y = 0;
  if (!top || !const_cast<Gtk::Widget&>(widget).translate_coordinates(*const_cast<Gtk::Widget*>(top), 0, 0, x, y))
    return std::nullopt;
  // The coordinates are relative to the toplevel widget, not the screen.
  return Rect{double(x), double(y), double(x + w), double(y + h)};
}

Rect toOverlay(const Gtk::Widget& context, const Rect& global) {
  OverlayLayer* layer = OverlayLayer::of(context);
  if (!layer || !layer->get_realized()) return global;
  int ox = 0, oy = 0;
  if (!layer->translate_coordinates(*layer->get_toplevel(), 0, 0, ox, oy)) return global;
  // Moves the origin from the toplevel to the layer, then uses the same scale that
  // popoverPlacement() divides its sizes by, so anchor and area are in one unit.
  const Rect local{global.left - ox, global.top - oy, global.right - ox, global.bottom - oy};
  return toLogical(local, currentScale());
}

Placement popoverPlacement(std::function<std::optional<Rect>()> anchor, PopoverSide side, PopoverAlign align, double gap,
                           Point offset, std::optional<double> width, std::function<void(PopoverSide)> placed) {
  // Shared so that the last known rectangle survives between calls and in copies of the function;
  // it is used again when the anchor gives none.
  auto last = std::make_shared<Rect>();
  return [=](const PlacementInput& in) {
    if (auto a = anchor()) *last = *a;
    const double s = currentScale();
    const Size area{in.areaWidth / s, in.areaHeight / s};
    const Size size = popoverSizeIn(area, {in.childWidth / s, in.childHeight / s}, width);
    const PopoverPlacement p = placePopover(*last, area, size, side, gap, align, offset);
    if (placed) placed(p.side);
    // Back to window pixels, rounded: at a scale of 1.5, a logical x of 101 is 151.5 and becomes
    // 152.
    return Placed{int(std::lround(p.offset.x * s)), int(std::lround(p.offset.y * s)), int(std::lround(size.width * s)),
                  int(std::lround(size.height * s))};
  };
}

Point tooltipBeside(PopoverSide side, const Size& area, const Point& target, const Size& targetSize,
                    const Size& tooltip) {
  // The target point is a centre: (100, 50) with a size of 40 by 20 gives the rectangle from (80,
  // 40) to (120, 60).
  const Rect anchor{target.x - targetSize.width / 2, target.y - targetSize.height / 2,
                    target.x + targetSize.width / 2, target.y + targetSize.height / 2};
  return placePopover(anchor, area, tooltip, side, 8, PopoverAlign::center).offset;
}

Popover* Popover::maybeOf(const Gtk::Widget& widget) { return maybeLookup<Popover>(widget); }

bool Popover::close(const Gtk::Widget& context) {
  Popover* p = maybeOf(context);
  if (!p) return false;
  p->close();
  return true;
}

void Popover::close() {
  // A second press or Escape during the fade must not start another one.
  if (closing_) return;
  closing_ = true;
  auto remove = [this] {
    OverlayLayer* layer = OverlayLayer::of(*this);
    if (!layer) return;
    if (barrier_) layer->removeLayer(barrier_);
    layer->removeLayer(this);
  };
  // An unmapped popover has no visible fade to wait for, so it is removed at once.
  if (!get_mapped()) return remove();
  // Starts from the current opacity, so closing during the fade-in does not jump to full first.
  fade_.start(*this, Motion{motion::kPopoverFade.durationMs, Curve::easeOut}, get_opacity(), 0,
              [this](double v) { set_opacity(v); }, remove);
}

bool Popover::on_key_press_event(GdkEventKey* event) {
  // The base handler goes first; Escape closes the popover only if that handler did not use the
  // key.
  if (Gtk::EventBox::on_key_press_event(event)) return true;
  if (event->keyval != GDK_KEY_Escape) return false;
  close();
  return true;
}

bool Popover::track() {
  // Returning true keeps the tick callback installed. With a fixed rectangle, or once the anchor
  // widget is gone, the popover stays where it was.
  if (!anchorWidget_ || closing_) return true;
  if (auto rect = globalRectOf(*Glib::wrap(anchorWidget_)); rect && *rect != global_) {
    global_ = *rect;
    anchor_ = toOverlay(*this, global_);
    // The placement reads anchor_ only during layout, so a moved anchor needs a new one.
    queue_resize();
  }
  return true;
}

Completion<void> showPopover(Gtk::Widget& context, std::function<Gtk::Widget*()> builder, PopoverSide side,
                             PopoverOptions options) {
  OverlayLayer* layer = OverlayLayer::of(context);
  if (!layer) {
    // Without a layer nothing is shown and the builder is not called; the result is already
    // complete, so a waiting caller goes on.
    Completion<void> none;
    none.setValue();
    return none;
  }
  auto* popover = Gtk::manage(new Popover);
  popover->set_name("popover");
  popover->set_visible_window(false);
  popover->set_can_focus(true);
  provide(*popover, *popover);
  const CapturedScopes scopes = captureRouteScopes(context);
  scopes.wrap(*popover);

  if (options.anchorRect) {
    popover->global_ = *options.anchorRect;
  } else if (auto rect = globalRectOf(context)) {
    popover->global_ = *rect;
    popover->anchorWidget_ = context.gobj();
    // GObject sets the field to null when the anchor widget goes away, which track() checks before
    // using it.
    g_object_add_weak_pointer(G_OBJECT(context.gobj()), reinterpret_cast<gpointer*>(&popover->anchorWidget_));
  }
  popover->anchor_ = toOverlay(context, popover->global_);
  whenDestroyed(*popover, [popover] {
    // The weak pointer must be taken back while the popover exists, or GObject would later write
    // into freed memory.
    if (popover->anchorWidget_)
      g_object_remove_weak_pointer(G_OBJECT(popover->anchorWidget_), reinterpret_cast<gpointer*>(&popover->anchorWidget_));
    popover->anchorWidget_ = nullptr;
    popover->closing_ = true;
    if (popover->barrier_) {
      // The field is cleared before the barrier is destroyed, and a barrier already being
      // destroyed, as when the window closes, is not destroyed again.
      Gtk::Widget* b = popover->barrier_;
      popover->barrier_ = nullptr;
      if (!gtk_widget_in_destruction(b->gobj())) gtk_widget_destroy(b->gobj());
    }
    popover->done_.setValue();
  });

  Gtk::Widget* content = builder ? builder() : nullptr;
  if (content) {
    if (options.width) content->set_size_request(px(*options.width), -1);
    popover->add(*content);
  }

  auto* barrier = Gtk::manage(new PopoverBarrier);
  popover->barrier_ = barrier;
  barrier->signal_button_press_event().connect([popover](GdkEventButton*) {
    popover->close();
    return true;
  });
  // If the barrier goes first, the popover must not keep a pointer to it.
  whenDestroyed(*barrier, [popover] { popover->barrier_ = nullptr; });
  // The barrier goes in before the popover; the other way round it would lie on top and take the
  // presses meant for the content.
  layer->addLayer(barrier, placement::fill, &context);
  layer->addLayer(popover,
                  popoverPlacement([popover] { return std::optional<Rect>(popover->anchor_); }, side, options.align,
                                   options.gap, {}, options.width,
                                   [popover](PopoverSide s) { popover->placedSide_ = s; }),
                  &context);
  popover->show_all();
  popover->set_opacity(0);
  popover->fade_.start(*popover, Motion{motion::kPopoverFade.durationMs, Curve::easeOut}, 0, 1,
                       [popover](double v) { popover->set_opacity(v); });
  // Key presses go to the focused widget, so Escape works without a click into the popover first.
  popover->grab_focus();
  popover->add_tick_callback([popover](const Glib::RefPtr<Gdk::FrameClock>&) { return popover->track(); });
  return popover->done_;
}

}  // namespace tolvek
