/*
 * Turns GDK key events into KeyPress values and offers them to window-wide handlers before the
 * focused widget. One process-wide set of held key codes, fed by the presses, releases and focus
 * losses of tracked windows, tells auto-repeat from a first press. The first handler added to a
 * window creates its signal, stored on the window's GObject, and starts the tracking. Binding
 * shortcuts to a widget does not start it, so repeat stays false until some window is tracked.
 */
#include "ui/components/key_events.h"

#include <set>

namespace tolvek {

namespace {

struct HeldKeys {
  std::set<guint16> held;
  // The last press classified, so that every handler of one event sees the same answer.
  guint32 lastTime = 0;
  guint16 lastCode = 0;
  bool lastRepeat = false;
  bool installed = false;
};

HeldKeys& heldKeys() {
  static HeldKeys keys;
  return keys;
}

bool classifyRepeat(const GdkEventKey* e) {
  auto& k = heldKeys();
  if (!k.installed) return false;
  // One press is classified several times: the tracker has already inserted the code, and a second
  // insert would report a repeat. The same time and code therefore return the stored answer.
  if (e->time == k.lastTime && e->hardware_keycode == k.lastCode) return k.lastRepeat;
  k.lastTime = e->time;
  k.lastCode = e->hardware_keycode;
  k.lastRepeat = !k.held.insert(e->hardware_keycode).second;
  return k.lastRepeat;
}

// Stops at the first handler that takes the key.
struct FirstTrue {
  typedef bool result_type;
  template <typename I>
  bool operator()(I first, I last) const {
    // Dereferencing the iterator is what calls a handler, so returning early leaves the later ones
    // uncalled. With no handlers the result is false.
    for (; first != last; ++first)
      if (*first) return true;
    return false;
  }
};
using WindowHandlers = sigc::signal<bool, const KeyPress&>::accumulated<FirstTrue>;

constexpr const char* kHandlersKey = "tolvek-key-handlers";

WindowHandlers& handlersOf(Gtk::Window& window) {
  auto* h = static_cast<WindowHandlers*>(g_object_get_data(G_OBJECT(window.gobj()), kHandlersKey));
  if (h) return *h;
  h = new WindowHandlers;
  g_object_set_data_full(G_OBJECT(window.gobj()), kHandlersKey, h,
                         [](gpointer data) { delete static_cast<WindowHandlers*>(data); });
  trackHeldKeys(window);
  window.signal_key_press_event().connect([h](GdkEventKey* event) { return h->emit(keyPressOf(event)); }, false);
  return *h;
}

}  // namespace

void trackHeldKeys(Gtk::Window& window) {
  constexpr const char* kTrackedKey = "tolvek-held-keys";
  if (g_object_get_data(G_OBJECT(window.gobj()), kTrackedKey)) return;
  g_object_set_data(G_OBJECT(window.gobj()), kTrackedKey, GINT_TO_POINTER(1));
  heldKeys().installed = true;
  window.signal_key_press_event().connect(
      [](GdkEventKey* event) {
        classifyRepeat(event);
        return false;
      },
      false);
  window.signal_key_release_event().connect(
      [](GdkEventKey* event) {
        heldKeys().held.erase(event->hardware_keycode);
        return false;
      },
      false);
  // Keys released while the window had no focus never report their release.
  window.signal_focus_out_event().connect(
      [](GdkEventFocus*) {
        // Otherwise a code left in the set would make the next real press of that key count as a
        // repeat.
        heldKeys().held.clear();
        return false;
      },
      false);
}

KeyPress keyPressOf(const GdkEventKey* e) {
  KeyPress p;
  p.keyval = gdk_keyval_to_lower(e->keyval);
  p.baseKeyval = p.keyval;
  GdkKeymap* keymap = gdk_keymap_get_for_display(e->window ? gdk_window_get_display(e->window) : gdk_display_get_default());
  guint base = 0;
  // Translating again without Shift gives the unshifted key: on a US layout Shift+1 has keyval
  // exclam but baseKeyval 1. If the translation fails, baseKeyval stays equal to keyval.
  if (keymap && gdk_keymap_translate_keyboard_state(keymap, e->hardware_keycode,
                                                     GdkModifierType(e->state & ~GDK_SHIFT_MASK), e->group, &base,
                                                     nullptr, nullptr, nullptr))
    p.baseKeyval = gdk_keyval_to_lower(base);
  p.ctrl = e->state & GDK_CONTROL_MASK;
  p.shift = e->state & GDK_SHIFT_MASK;
  p.alt = e->state & GDK_MOD1_MASK;
  p.meta = e->state & (GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK | GDK_MOD4_MASK);
  p.repeat = classifyRepeat(e);
  return p;
}

Subscription addWindowKeyHandler(Gtk::Window& window, std::function<bool(const KeyPress&)> handler) {
  return Subscription(handlersOf(window).connect(std::move(handler)));
}

void bindWhenShortcuts(Gtk::Widget& widget, WhenShortcuts shortcuts) {
  widget.signal_key_press_event().connect(
      [shortcuts = std::move(shortcuts)](GdkEventKey* event) { return shortcuts.handle(keyPressOf(event)); }, false);
}

}  // namespace tolvek
