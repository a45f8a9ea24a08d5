#include "ui_test_util.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace tolvek::uitest {

bool haveDisplay() {
  static const bool ok = [] {
    if (!gtk_init_check(nullptr, nullptr)) return false;
    Gtk::Main::init_gtkmm_internals();
    return true;
  }();
  return ok;
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  const gint64 end = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

void waitUntilPlaced(Gtk::Widget& widget) {
  auto unplaced = [&] {
    const Gtk::Allocation a = widget.get_allocation();
    return widget.get_mapped() && a.get_x() == -1 && a.get_y() == -1 && a.get_width() <= 1 && a.get_height() <= 1;
  };
  if (unplaced()) {
    EXPECT_TRUE(waitFor([&] { return !unplaced(); }, 5000)) << "a shown widget is never laid out";
  }
}

void parkPointer() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  GdkScreen* screen = gdk_display_get_default_screen(display);
  GdkWindow* root = gdk_screen_get_root_window(screen);
  gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), screen,
                  gdk_window_get_width(root) - 1, gdk_window_get_height(root) - 1);
  gdk_display_sync(display);
}

void settle() {
  for (int i = 0; i < 5; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(5000);
  }
}

void showAndWait(Gtk::Window& window, int width, int height) {
  window.set_default_size(width, height);
  window.show_all();
  bool drawn = false;
  auto c = window.signal_draw().connect([&](const Cairo::RefPtr<Cairo::Context>&) {
    drawn = true;
    return false;
  }, true);
  waitFor([&] { return window.get_mapped() && drawn && window.get_allocated_width() == width; });
  c.disconnect();
  settle();
}

// Event times are the display server's own clock: what an event does is stamped with its time
// (taking the clipboard among others), and the server ignores a selection claim stamped earlier
// than the last one, which another test may have made, or later than its own clock. A counter of
// our own would run ahead of the server's clock in a test that sends many events, or start ahead
// of a server that has just started. Each event is later than the one before, as a person's would be.
guint32 nextEventTime(GdkWindow* window) {
  static guint32 t = 0;
  if (!GDK_IS_X11_WINDOW(window)) return t += 10;
  // The release of a click whose press closed the window under it: no clock to ask there.
  if (gdk_window_is_destroyed(window)) return ++t;
  guint32 now = gdk_x11_get_server_time(window);
  for (int i = 0; now <= t && i < 100; ++i) {
    g_usleep(1000);
    now = gdk_x11_get_server_time(window);
  }
  return t = std::max(now, t + 1);
}

// Built as the display server's events would be and handed to GTK's own dispatch, so that tests
// running side by side on one display never steal each other's input.
bool sendKey(Gtk::Widget& widget, guint keyval, GdkModifierType modifiers) {
  GtkWidget* top = gtk_widget_get_toplevel(widget.gobj());
  GdkWindow* window = gtk_widget_get_window(top);
  if (!window) return false;
  GdkDisplay* display = gdk_window_get_display(window);
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  if (!gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n) || n == 0)
    return false;
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* e = gdk_event_new(type);
    e->key.window = GDK_WINDOW(g_object_ref(window));
    e->key.send_event = TRUE;
    e->key.time = nextEventTime(window);
    e->key.state = modifiers;
    e->key.keyval = keyval;
    e->key.hardware_keycode = guint16(keys[0].keycode);
    e->key.group = guint8(keys[0].group);
    gdk_event_set_device(e, keyboard);
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
  g_free(keys);
  return true;
}

bool pressButton(GdkWindow* window, double x, double y) {
  if (!window) return false;
  GdkDisplay* display = gdk_window_get_display(window);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* e = gdk_event_new(type);
    e->button.window = GDK_WINDOW(g_object_ref(window));
    e->button.send_event = TRUE;
    e->button.time = nextEventTime(window);
    e->button.x = x;
    e->button.y = y;
    e->button.button = 1;
    gdk_event_set_device(e, pointer);
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
  return true;
}

namespace {

template <typename Pred>
Gtk::Widget* find(Gtk::Widget& w, Pred pred) {
  if (pred(w)) return &w;
  if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
    for (Gtk::Widget* child : c->get_children())
      if (Gtk::Widget* found = find(*child, pred)) return found;
  }
  return nullptr;
}

void collectLabels(Gtk::Widget& w, std::string& out) {
  if (auto* l = dynamic_cast<Gtk::Label*>(&w)) {
    if (!out.empty()) out += "\n";
    out += l->get_text();
  }
  if (auto* c = dynamic_cast<Gtk::Container*>(&w))
    for (Gtk::Widget* child : c->get_children()) collectLabels(*child, out);
}

}  // namespace

Gtk::Widget* findByName(Gtk::Widget& root, const std::string& name) {
  return find(root, [&](Gtk::Widget& w) { return w.get_name() == name; });
}

Gtk::Widget* findByClass(Gtk::Widget& root, const std::string& cssClass) {
  return find(root, [&](Gtk::Widget& w) { return w.get_style_context()->has_class(cssClass); });
}

std::string labelsBelow(Gtk::Widget& root) {
  std::string out;
  collectLabels(root, out);
  return out;
}

namespace {

// The window as it draws itself, not read back from the display, where windows of tests running
// beside this one may cover it.
cairo_surface_t* drawWindow(Gtk::Window& window) {
  const int w = window.get_allocated_width(), h = window.get_allocated_height();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(GTK_WIDGET(window.gobj()), cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

}  // namespace

std::filesystem::path screenshot(Gtk::Window& window, const std::string& name) {
  settle();
  const std::filesystem::path dir = std::filesystem::path(TOLVEK_SCREENS_DIR);
  std::filesystem::create_directories(dir);
  const auto file = dir / (name + ".png");
  cairo_surface_t* surface = drawWindow(window);
  cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
  return file;
}

uint32_t pixelAt(Gtk::Window& window, int x, int y) {
  cairo_surface_t* surface = drawWindow(window);
  const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  const uint32_t rgb = reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
  cairo_surface_destroy(surface);
  return rgb;
}

}  // namespace tolvek::uitest
