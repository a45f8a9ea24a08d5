/*
 * Draws a one-pixel vertical line between panels and turns drags on it into width changes for its
 * owner. The widget paints in its parent's window, while a wider invisible input window, created
 * on realize and moved with each allocation, catches the pointer and carries the cursor. Gestures
 * report movement, drag end and double-click through the callbacks; nothing here resizes a panel.
 * Hover and drag state feed only the drawing, and the limits only the cursor.
 */
#include "ui/components/resize_handle.h"

#include "ui/components/panel_layout.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {
constexpr double kHitWidth = 12;
constexpr int64_t kHoverDelayMs = 150;
}  // namespace

ResizeHandle::ResizeHandle(Callbacks callbacks, bool atMinimum, bool atMaximum, bool growsLeftwards)
    : Glib::ObjectBase("ResizeHandle"),
      callbacks_(std::move(callbacks)),
      atMin_(atMinimum),
      atMax_(atMaximum),
      growsLeft_(growsLeftwards) {
  set_has_window(false);
  set_name("resize-handle");
  drag_ = Gtk::GestureDrag::create(*this);
  drag_->set_button(GDK_BUTTON_PRIMARY);
  drag_->signal_drag_begin().connect([this](double, double) {
    dragging_ = true;
    queue_draw();
  });
  // Measured on the screen: the handle itself moves as the panel it drags grows.
  drag_->signal_drag_begin().connect([this](double, double) {
    double x = 0, y = 0;
    // Only the latest screen x is kept, as each update reports the step since the previous one
    // rather than the total since the press.
    if (const GdkEvent* e = drag_->get_last_event(drag_->get_current_sequence())) gdk_event_get_root_coords(e, &x, &y);
    lastOffset_ = x;
  });
  drag_->signal_drag_update().connect([this](double, double) {
    double x = 0, y = 0;
    const GdkEvent* e = drag_->get_last_event(drag_->get_current_sequence());
    // Skipping leaves lastOffset_ alone, so the next readable event reports the whole distance.
    if (!e || !gdk_event_get_root_coords(e, &x, &y)) return;
    // Screen pixels become unscaled units: 30 px at a factor of 1.5 is reported as 20.
    const double movement = (x - lastOffset_) / UiScale::current().factor();
    lastOffset_ = x;
    if (movement != 0 && callbacks_.onDrag) callbacks_.onDrag(movement);
  });
  // A cancelled drag can raise both signals below, and the dragging_ check lets onDragEnd run
  // once. A plain click also begins and ends a drag, so onDragEnd can come with no onDrag before
  // it.
  auto finish = [this] {
    if (!dragging_) return;
    dragging_ = false;
    queue_draw();
    if (callbacks_.onDragEnd) callbacks_.onDragEnd();
  };
  drag_->signal_drag_end().connect([finish](double, double) { finish(); });
  drag_->signal_cancel().connect([finish](GdkEventSequence*) { finish(); });
  doubleClick_ = Gtk::GestureMultiPress::create(*this);
  doubleClick_->set_button(GDK_BUTTON_PRIMARY);
  doubleClick_->signal_pressed().connect([this](int count, double, double) {
    // A third quick press counts 3, so it does not reset again.
    if (count == 2 && callbacks_.onReset) callbacks_.onReset();
  });
  get_accessible()->set_role(Atk::ROLE_SEPARATOR);
}

// The pending timer's callback captures this, so it must not outlive the handle.
ResizeHandle::~ResizeHandle() { hoverTimer_.cancel(); }

// Changes the cursor only: drags past a limit still reach onDrag, and the owner has to clamp them.
void ResizeHandle::setLimits(bool atMinimum, bool atMaximum) {
  atMin_ = atMinimum;
  atMax_ = atMaximum;
  updateCursor();
}

// Layout gives the handle just the line's single unscaled pixel; the wider hit area overlaps the
// neighbours instead of taking space from them.
void ResizeHandle::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = 1; }
void ResizeHandle::get_preferred_height_vfunc(int& minimum, int& natural) const { minimum = natural = 1; }

void ResizeHandle::placeInputWindow() {
  if (!input_) return;
  const auto a = get_allocation();
  const int hit = px(kHitWidth);
  // Centred on the line: at x 200, width 1 and a hit width of 12, it starts at 194 and ends before
  // 206.
  gdk_window_move_resize(input_, a.get_x() + a.get_width() / 2 - hit / 2, a.get_y(), hit, std::max(1, a.get_height()));
}

void ResizeHandle::on_realize() {
  set_realized(true);
  set_window(get_parent_window());
  GdkWindowAttr attrs{};
  const auto a = get_allocation();
  attrs.x = a.get_x();
  attrs.y = a.get_y();
  attrs.width = px(kHitWidth);
  // A GDK window needs a height of at least 1, even when the allocation is still empty.
  attrs.height = std::max(1, a.get_height());
  attrs.window_type = GDK_WINDOW_CHILD;
  attrs.wclass = GDK_INPUT_ONLY;
  attrs.event_mask = int(get_events()) | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                     GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_TOUCH_MASK;
  input_ = gdk_window_new(get_parent_window()->gobj(), &attrs, GDK_WA_X | GDK_WA_Y);
  // Registering routes the input window's events to this widget.
  gtk_widget_register_window(GTK_WIDGET(gobj()), input_);
  placeInputWindow();
  updateCursor();
}

void ResizeHandle::on_unrealize() {
  if (input_) {
    // Unregistered before it is destroyed, and then nulled so that placeInputWindow and
    // updateCursor do nothing until the next realize.
    gtk_widget_unregister_window(GTK_WIDGET(gobj()), input_);
    gdk_window_destroy(input_);
    input_ = nullptr;
  }
  Gtk::Widget::on_unrealize();
}

void ResizeHandle::on_map() {
  Gtk::Widget::on_map();
  // GTK does not map this extra window with the widget, so it is shown and hidden by hand; showing
  // also raises it above its sibling windows.
  if (input_) gdk_window_show(input_);
}

void ResizeHandle::on_unmap() {
  if (input_) gdk_window_hide(input_);
  Gtk::Widget::on_unmap();
}

void ResizeHandle::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  // The accent bar paints 1 px left and 2 px right of the line.
  Gtk::Allocation clip(allocation.get_x() - px(1), allocation.get_y(), allocation.get_width() + px(3),
                       allocation.get_height());
  set_clip(clip);
  placeInputWindow();
}

void ResizeHandle::updateCursor() {
  if (!input_) return;
  const char* name = "col-resize";
  switch (resizeCursorFor(atMin_, atMax_, growsLeft_)) {
    case ResizeCursor::both: name = "col-resize"; break;
    case ResizeCursor::right: name = "e-resize"; break;
    case ResizeCursor::left: name = "w-resize"; break;
  }
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(input_), name);
  gdk_window_set_cursor(input_, cursor);
  // The window holds its own reference to the cursor, so ours is dropped.
  if (cursor) g_object_unref(cursor);
}

bool ResizeHandle::on_enter_notify_event(GdkEventCrossing*) {
  // Leaving within the delay cancels the timer, so a pointer merely crossing the line does not
  // light it.
  hoverTimer_.start(kHoverDelayMs, [this] {
    hovered_ = true;
    queue_draw();
  });
  return false;
}

bool ResizeHandle::on_leave_notify_event(GdkEventCrossing*) {
  hoverTimer_.cancel();
  if (hovered_) {
    hovered_ = false;
    queue_draw();
  }
  return false;
}

bool ResizeHandle::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double h = get_allocated_height();
  auto fill = [&](uint32_t argb, double x, double w) {
    const auto c = palette::rgba(argb);
    cr->set_source_rgba(c.r, c.g, c.b, c.a);
    cr->rectangle(x, 0, w, h);
    cr->fill();
  };
  fill(palette::kHairline, 0, get_allocated_width());
  // Painted over the hairline, from 1 px left of it; dragging_ keeps it lit when the pointer
  // strays off the handle during a drag.
  if (hovered_ || dragging_) fill(palette::kAccent, -pxf(1), pxf(3));
  return false;
}

}  // namespace tolvek
