// Driving the kit's widgets like a user in the widget tests: a themed window with the root
// overlay, and pointer events (enter, leave, press, right-click) built as the display server's
// own and dispatched by GTK onto the widget's input window.
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/components/overlay_layer.h"
#include "ui/components/ui_scale.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme.h"
#include "ui_test_util.h"

namespace tolvek::uitest {

// A window holding the root overlay layer, themed and scaled like the program's.
struct ThemedWindow {
  Gtk::Window window;
  OverlayLayer* layer = nullptr;
  explicit ThemedWindow(double scale = 1.0) {
    loadFontConfig(TOLVEK_FONTS_CONF);
    Theme::instance();
    UiScale::current().apply(scale);
    layer = Gtk::manage(new OverlayLayer);
    window.add(*layer);
    UiScale::scaleTree(*layer);
  }
  ~ThemedWindow() { UiScale::current().apply(1.0); }
  void show(Gtk::Widget* base, int width = 800, int height = 600) {
    layer->setBase(base);
    parkPointer();
    showAndWait(window, width, height);
    activate();
  }
  // A key as the active window gets it. Tests beside this one may take the display's focus at any
  // turn of the main loop; this makes the window active again right before the key.
  bool key(Gtk::Widget& widget, guint keyval, GdkModifierType modifiers = GdkModifierType(0)) {
    activate();
    return sendKey(widget, keyval, modifiers);
  }
  // The window as the one with the keyboard, as a window manager would make it: focus moves
  // between controls only inside the active window. (Tests share a display without one.)
  void activate() {
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window.gobj()));
    GdkEvent* e = gdk_event_new(GDK_FOCUS_CHANGE);
    e->focus_change.window = GDK_WINDOW(g_object_ref(w));
    e->focus_change.send_event = TRUE;
    e->focus_change.in = TRUE;
    gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_window_get_display(w))));
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
};

// The GDK window that takes the widget's input: its own event window for buttons, else its
// window; (x, y) is turned from widget coordinates into that window's.
inline GdkWindow* inputWindowOf(Gtk::Widget& widget, double& x, double& y) {
  if (GTK_IS_BUTTON(widget.gobj()))
    if (GdkWindow* w = gtk_button_get_event_window(GTK_BUTTON(widget.gobj()))) return w;
  GdkWindow* w = gtk_widget_get_window(widget.gobj());
  if (!w || gtk_widget_get_has_window(widget.gobj())) return w;
  // An input-only window of its own (an event box without a visible window) sits at its
  // allocation inside the parent's window.
  for (GList* l = gdk_window_peek_children(w); l; l = l->next) {
    gpointer owner = nullptr;
    gdk_window_get_user_data(GDK_WINDOW(l->data), &owner);
    if (owner == widget.gobj()) return GDK_WINDOW(l->data);
  }
  // A widget without a window of its own is placed in its parent's window by its allocation.
  const Gtk::Allocation a = widget.get_allocation();
  x += a.get_x();
  y += a.get_y();
  return w;
}

// Events carry the display server's time (see nextEventTime): a counter of our own would stamp a
// copy to the clipboard earlier than a claim an earlier test made, and the server would drop it.
inline guint32 eventTime(GdkWindow* window) { return nextEventTime(window); }

inline void crossing(Gtk::Widget& widget, GdkEventType type, double x = 2, double y = 2) {
  GdkWindow* w = inputWindowOf(widget, x, y);
  ASSERT_NE(w, nullptr);
  GdkEvent* e = gdk_event_new(type);
  e->crossing.window = GDK_WINDOW(g_object_ref(w));
  e->crossing.send_event = TRUE;
  e->crossing.time = eventTime(w);
  e->crossing.x = x;
  e->crossing.y = y;
  e->crossing.mode = GDK_CROSSING_NORMAL;
  e->crossing.detail = GDK_NOTIFY_NONLINEAR;
  gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(w))));
  gtk_main_do_event(e);
  gdk_event_free(e);
}
inline void hover(Gtk::Widget& widget) { crossing(widget, GDK_ENTER_NOTIFY); }
inline void unhover(Gtk::Widget& widget) { crossing(widget, GDK_LEAVE_NOTIFY); }

// A press and release of a mouse button at (x, y) of the widget (its middle by default).
inline void click(Gtk::Widget& widget, guint button = 1, double x = -1, double y = -1) {
  waitUntilPlaced(widget);
  if (x < 0) x = widget.get_allocated_width() / 2.0;
  if (y < 0) y = widget.get_allocated_height() / 2.0;
  GdkWindow* w = inputWindowOf(widget, x, y);
  ASSERT_NE(w, nullptr);
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* e = gdk_event_new(type);
    e->button.window = GDK_WINDOW(g_object_ref(w));
    e->button.send_event = TRUE;
    e->button.time = eventTime(w);
    e->button.x = x;
    e->button.y = y;
    e->button.button = button;
    gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(w))));
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
}

// One key press without its release (a second one is an auto-repeat of a held key).
inline bool pressKeyOnly(Gtk::Widget& widget, guint keyval) {
  GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget.gobj()));
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  if (!gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(window)), keyval, &keys,
                                         &n) || n == 0)
    return false;
  GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
  e->key.window = GDK_WINDOW(g_object_ref(window));
  e->key.send_event = TRUE;
  e->key.time = eventTime(window);
  e->key.keyval = keyval;
  e->key.hardware_keycode = guint16(keys[0].keycode);
  e->key.group = guint8(keys[0].group);
  gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_window_get_display(window))));
  gtk_main_do_event(e);
  gdk_event_free(e);
  g_free(keys);
  return true;
}

// The accessible role and name of a widget.
inline AtkRole roleOf(Gtk::Widget& widget) { return atk_object_get_role(gtk_widget_get_accessible(widget.gobj())); }
inline std::string nameOf(Gtk::Widget& widget) {
  const char* n = atk_object_get_name(gtk_widget_get_accessible(widget.gobj()));
  return n ? n : "";
}
inline bool atkState(Gtk::Widget& widget, AtkStateType state) {
  AtkStateSet* set = atk_object_ref_state_set(gtk_widget_get_accessible(widget.gobj()));
  const bool on = atk_state_set_contains_state(set, state);
  g_object_unref(set);
  return on;
}

// The colour the window shows at a point of the widget (0xRRGGBB).
inline uint32_t pixelOf(Gtk::Window& window, Gtk::Widget& widget, int x, int y) {
  int wx = 0, wy = 0;
  widget.translate_coordinates(window, x, y, wx, wy);
  return pixelAt(window, wx, wy);
}

// An ARGB colour drawn over an opaque one (0xRRGGBB), as the screen shows it.
inline uint32_t over(uint32_t argb, uint32_t under) {
  const double a = double(argb >> 24) / 255.0;
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const double c = double((argb >> shift) & 0xFF) * a + double((under >> shift) & 0xFF) * (1 - a);
    out |= uint32_t(c + 0.5) << shift;
  }
  return out;
}
// Colours equal within 2 on every channel (blending rounds differently from one path to another).
inline bool sameColour(uint32_t a, uint32_t b) {
  for (int shift : {16, 8, 0})
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return false;
  return true;
}
// "pointer" when the widget's input window shows the hand, "arrow" when it inherits the default.
inline std::string cursorOf(Gtk::Button& button) {
  return gdk_window_get_cursor(button.get_event_window()->gobj()) ? "pointer" : "arrow";
}

}  // namespace tolvek::uitest
