/*
 * Plays a user's pointer and keyboard on a themed window by building GDK events by hand and
 * passing them straight to GTK's event handler. Pointer calls find the deepest GDK window under a
 * point, translate the coordinates into it and dispatch there. moveTo() records the position and
 * the window under it, and press() and scroll() act at that recorded position, so a move has to
 * come first. From the first press to the last release the pressed window receives motion and
 * button events wherever the pointer is; the last release then repeats the move to catch up on
 * crossings.
 */
#include "widget_driver.h"

#include <algorithm>
#include <vector>

#include "ui/components/key_events.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme.h"

namespace tolvek::uitest {

namespace {

// The display server's clock (see nextEventTime), read through the event's own window.
guint32 eventTime(GdkWindow* w) { return nextEventTime(w); }

// Events made by hand carry no device, and GTK expects one on pointer events, so the seat's own
// pointer is attached.
GdkDevice* pointerOf(GdkWindow* w) {
  return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(w)));
}

// Takes ownership of e. Freeing the event also drops its reference on its window, which is why the
// callers store the window with g_object_ref.
void dispatch(GdkEvent* e, GdkWindow* w) {
  gdk_event_set_device(e, pointerOf(w));
  gtk_main_do_event(e);
  gdk_event_free(e);
}

// The window's position in the toplevel's coordinates.
void originIn(GdkWindow* w, GdkWindow* top, int& x, int& y) {
  // Adds up positions from w towards top, leaving out top's own place on the screen. A window at
  // (16, 40) inside one at (0, 10) gives (16, 50); top itself gives (0, 0).
  x = y = 0;
  for (GdkWindow* p = w; p && p != top; p = gdk_window_get_parent(p)) {
    int px = 0, py = 0;
    gdk_window_get_position(p, &px, &py);
    x += px;
    y += py;
  }
}

// Descends into the first visible child that contains the point, in stacking order, and returns w
// when none does. The right and bottom edges are exclusive: a child at x 10 with width 20 takes 10
// up to, but not including, 30.
GdkWindow* deepest(GdkWindow* w, GdkWindow* top, double x, double y) {
  GList* children = gdk_window_peek_children(w);  // top-most first
  for (GList* l = children; l; l = l->next) {
    auto* c = GDK_WINDOW(l->data);
    if (!gdk_window_is_visible(c)) continue;
    int ox = 0, oy = 0;
    originIn(c, top, ox, oy);
    const int cw = gdk_window_get_width(c), ch = gdk_window_get_height(c);
    if (x >= ox && y >= oy && x < ox + cw && y < oy + ch) return deepest(c, top, x, y);
  }
  return w;
}

// Lists w and its ancestors, innermost first and ending with the toplevel. cross() relies on this
// order.
std::vector<GdkWindow*> chainOf(GdkWindow* w) {
  std::vector<GdkWindow*> out;
  for (; w; w = gdk_window_get_parent(w)) {
    out.push_back(w);
    if (gdk_window_get_window_type(w) == GDK_WINDOW_TOPLEVEL) break;
  }
  return out;
}

}  // namespace

void KitWindow::keyDown(guint keyval, GdkModifierType mods, GdkEventType type) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_.gobj()));
  GdkDisplay* display = gdk_window_get_display(window);
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  // A keyval that the current keyboard layout cannot produce sends nothing at all, so the caller
  // sees no effect and no error.
  if (!gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n) || n == 0) return;
  GdkEvent* e = gdk_event_new(type);
  e->key.window = GDK_WINDOW(g_object_ref(window));
  e->key.send_event = TRUE;
  e->key.time = eventTime(window);
  e->key.state = mods;
  e->key.keyval = keyval;
  // GTK translates the hardware code and group back into a key when it matches shortcuts, so they
  // must agree with keyval. The first key that yields it is used.
  e->key.hardware_keycode = guint16(keys[0].keycode);
  e->key.group = guint8(keys[0].group);
  g_free(keys);
  gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gtk_main_do_event(e);
  gdk_event_free(e);
  settle();
}

// Fonts and theme are loaded before the content is added, so the first layout already measures
// with them. Key tracking is connected before the window shows, so no key press is missed.
KitWindow::KitWindow(Gtk::Widget* base, int width, int height) {
  haveDisplay();
  loadFontConfig(TOLVEK_FONTS_CONF);
  Theme::instance();
  layer_ = Gtk::manage(new OverlayLayer);
  window_.add(*layer_);
  layer_->setBase(base);
  trackHeldKeys(window_);
  showAndWait(window_, width, height);
}

// Waits for the layout first, because the size and position are meaningless before it. The
// fractions are of the widget's size, cut to whole pixels: 0.5 of 201 is 100.
Gdk::Point KitWindow::pointIn(Gtk::Widget& widget, double fx, double fy) {
  waitUntilPlaced(widget);
  int x = 0, y = 0;
  widget.translate_coordinates(window_, int(widget.get_allocated_width() * fx), int(widget.get_allocated_height() * fy),
                               x, y);
  return {x, y};
}

// Returns a borrowed window and puts the point in that window's own coordinates into lx and ly.
GdkWindow* KitWindow::windowAt(double x, double y, double& lx, double& ly) {
  GdkWindow* top = gtk_widget_get_window(GTK_WIDGET(window_.gobj()));
  GdkWindow* w = deepest(top, top, x, y);
  int ox = 0, oy = 0;
  originIn(w, top, ox, oy);
  lx = x - ox;
  ly = y - oy;
  return w;
}

// Sends what a pointer crossing from one window to the other produces. Ancestors common to both
// get nothing, unless one is itself the start or the end. Between two siblings, the first gets a
// leave, the second an enter and their parent neither.
void KitWindow::cross(GdkWindow* from, GdkWindow* to, double x, double y) {
  const auto oldChain = chainOf(from), newChain = chainOf(to);
  auto in = [](const std::vector<GdkWindow*>& v, GdkWindow* w) { return std::find(v.begin(), v.end(), w) != v.end(); };
  GdkWindow* top = gtk_widget_get_window(GTK_WIDGET(window_.gobj()));
  auto send = [&](GdkEventType type, GdkWindow* w, GdkNotifyType detail) {
    GdkEvent* e = gdk_event_new(type);
    int ox = 0, oy = 0;
    originIn(w, top, ox, oy);
    e->crossing.window = GDK_WINDOW(g_object_ref(w));
    e->crossing.send_event = TRUE;
    e->crossing.time = eventTime(w);
    e->crossing.x = x - ox;
    e->crossing.y = y - oy;
    e->crossing.x_root = x;
    e->crossing.y_root = y;
    e->crossing.mode = GDK_CROSSING_NORMAL;
    e->crossing.detail = detail;
    dispatch(e, w);
  };
  // Leaves go from the innermost window outwards. A start window that contains the target is still
  // left, but with the detail that says the pointer went into a child.
  for (GdkWindow* w : oldChain) {
    if (!in(newChain, w)) send(GDK_LEAVE_NOTIFY, w, GDK_NOTIFY_NONLINEAR);
    else if (w == from && from != to) send(GDK_LEAVE_NOTIFY, w, GDK_NOTIFY_INFERIOR);
  }
  // Enters run in reverse, outermost first, so a parent knows of the pointer before its child
  // does.
  for (auto it = newChain.rbegin(); it != newChain.rend(); ++it) {
    GdkWindow* w = *it;
    if (!in(oldChain, w)) send(GDK_ENTER_NOTIFY, w, GDK_NOTIFY_NONLINEAR);
    else if (w == to && from != to) send(GDK_ENTER_NOTIFY, w, GDK_NOTIFY_INFERIOR);
  }
}

void KitWindow::moveTo(double x, double y) {
  // The window last under the pointer may have gone since, for example with a closed dialog. The
  // reference held on it makes it possible to ask; a destroyed one is forgotten, not sent a leave.
  if (under_ && gdk_window_is_destroyed(under_)) {
    g_object_unref(under_);
    under_ = nullptr;
  }
  double lx = 0, ly = 0;
  GdkWindow* w = windowAt(x, y, lx, ly);
  // While grabbed, no crossings are sent and under_ stays as it was. The coordinates are relative
  // to the grabbed window and may be negative or beyond its size.
  if (grab_) {
    int ox = 0, oy = 0;
    originIn(grab_, gtk_widget_get_window(GTK_WIDGET(window_.gobj())), ox, oy);
    w = grab_;
    lx = x - ox;
    ly = y - oy;
  } else if (w != under_) {
    // On the first move no window is known yet, so the crossing starts from the toplevel.
    if (under_) cross(under_, w, x, y);
    else cross(gtk_widget_get_window(GTK_WIDGET(window_.gobj())), w, x, y);
    // The old window is released only after cross() has used it.
    if (under_) g_object_unref(under_);
    under_ = GDK_WINDOW(g_object_ref(w));
  }
  x_ = x;
  y_ = y;
  GdkEvent* e = gdk_event_new(GDK_MOTION_NOTIFY);
  e->motion.window = GDK_WINDOW(g_object_ref(w));
  e->motion.send_event = TRUE;
  e->motion.time = eventTime(w);
  e->motion.x = lx;
  e->motion.y = ly;
  e->motion.x_root = x;
  e->motion.y_root = y;
  e->motion.state = held_ ? GDK_BUTTON1_MASK : 0;
  dispatch(e, w);
  settle();
}

void KitWindow::moveInto(Gtk::Widget& widget, double fx, double fy) {
  const auto p = pointIn(widget, fx, fy);
  moveTo(p.get_x(), p.get_y());
}

void KitWindow::press(guint button, guint state, GdkEventType type) {
  double lx = 0, ly = 0;
  GdkWindow* w = windowAt(x_, y_, lx, ly);
  if (grab_) {
    int ox = 0, oy = 0;
    originIn(grab_, gtk_widget_get_window(GTK_WIDGET(window_.gobj())), ox, oy);
    w = grab_;
    lx = x_ - ox;
    ly = y_ - oy;
  }
  if (type == GDK_BUTTON_PRESS) {
    // Only the first button held sets the grab; further buttons go to the same window.
    // Double-press event types are not counted, so each counted press pairs with one release.
    if (held_++ == 0) grab_ = GDK_WINDOW(g_object_ref(w));
  } else if (type == GDK_BUTTON_RELEASE && held_ > 0) {
    --held_;
  }
  // Decided before dispatching, but the grab is dropped only afterwards, so the last release still
  // reaches the window that was pressed.
  const bool releaseLast = type == GDK_BUTTON_RELEASE && held_ == 0;
  GdkEvent* e = gdk_event_new(type);
  e->button.window = GDK_WINDOW(g_object_ref(w));
  e->button.send_event = TRUE;
  e->button.time = eventTime(w);
  e->button.x = lx;
  e->button.y = ly;
  e->button.x_root = x_;
  e->button.y_root = y_;
  e->button.button = button;
  e->button.state = state;
  dispatch(e, w);
  if (releaseLast && grab_) {
    g_object_unref(grab_);
    grab_ = nullptr;
    // Back to whatever is under the pointer now.
    moveTo(x_, y_);
    return;
  }
  settle();
}

void KitWindow::release(guint button, guint state) { press(button, state, GDK_BUTTON_RELEASE); }

void KitWindow::click(Gtk::Widget& widget, guint button, double fx, double fy) {
  moveInto(widget, fx, fy);
  press(button);
  // A release reports the buttons held just before it, so it includes the very button being let
  // go.
  const guint held = button == 1 ? GDK_BUTTON1_MASK : button == 3 ? GDK_BUTTON3_MASK : GDK_BUTTON2_MASK;
  release(button, held);
}

void KitWindow::scroll(GdkScrollDirection dir) {
  double lx = 0, ly = 0;
  GdkWindow* w = windowAt(x_, y_, lx, ly);
  GdkEvent* e = gdk_event_new(GDK_SCROLL);
  e->scroll.window = GDK_WINDOW(g_object_ref(w));
  e->scroll.send_event = TRUE;
  e->scroll.time = eventTime(w);
  e->scroll.x = lx;
  e->scroll.y = ly;
  e->scroll.x_root = x_;
  e->scroll.y_root = y_;
  e->scroll.direction = dir;
  dispatch(e, w);
  settle();
}

}  // namespace tolvek::uitest
