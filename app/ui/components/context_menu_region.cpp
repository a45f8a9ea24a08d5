#include "ui/components/context_menu_region.h"

namespace tolvek {

namespace {

// The press being handed out: presses travel from the window down to the widget under the
// pointer, so each region that sees one replaces the one above it; the deepest is asked last
// and answers once the event has been dispatched.
struct Claim {
  GdkDevice* device = nullptr;
  guint32 time = 0;
  ContextMenuRegion* region = nullptr;
  Point at;
  bool settled = true;
};
Claim& claim() {
  static Claim c;
  return c;
}

}  // namespace

bool isContextGesture(bool fromMouse, unsigned button, unsigned heldBefore) {
  const unsigned buttons = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK;
  return fromMouse && button == 3 && (heldBefore & buttons) == 0;
}

ContextMenuRegion::ContextMenuRegion(Gtk::Widget& child, Callback callback, bool onRelease)
    : ContextMenuRegion(std::move(callback), onRelease) {
  add(child);
}

ContextMenuRegion::ContextMenuRegion(Callback callback, bool onRelease)
    : callback_(std::move(callback)), onRelease_(onRelease) {
  set_name("context-menu-region");
  // An input window of its own under its children, so presses on plain children come here too.
  set_visible_window(false);
  press_ = Gtk::GestureDrag::create(*this);
  press_->set_button(0);
  press_->set_propagation_phase(Gtk::PHASE_CAPTURE);
  press_->signal_drag_begin().connect([this](double x, double y) {
    pressed(press_->get_last_event(press_->get_current_sequence()), x, y);
  });
  press_->signal_drag_end().connect([this](double, double) {
    released(press_->get_last_event(press_->get_current_sequence()));
  });
  // GTK cancels a capture-phase gesture whose press another widget handled; the release that
  // follows still ends the drag, and that is what a waiting press listens for.
}

ContextMenuRegion::~ContextMenuRegion() {
  if (claim().region == this) claim().region = nullptr;
  if (afterFrame_) g_source_remove(afterFrame_);
}

void ContextMenuRegion::pressed(const GdkEvent* event, double x, double y) {
  if (!event || event->type != GDK_BUTTON_PRESS) return;
  GdkDevice* device = gdk_event_get_source_device(event);
  if (!device) device = gdk_event_get_device(event);
  const bool mouse = device && gdk_device_get_source(device) == GDK_SOURCE_MOUSE;
  if (!isContextGesture(mouse, event->button.button, event->button.state)) return;
  int gx = 0, gy = 0;
  translate_coordinates(*get_toplevel(), int(x), int(y), gx, gy);
  Claim& c = claim();
  const bool samePress = !c.settled && c.device == device && c.time == event->button.time;
  c.device = device;
  c.time = event->button.time;
  c.region = this;
  c.at = {double(gx), double(gy)};
  if (!samePress) {
    c.settled = false;
    // Runs once the press has been handed to every region on its way down.
    g_idle_add_full(G_PRIORITY_HIGH, +[](gpointer) -> gboolean {
      settleClaim(nullptr);
      return G_SOURCE_REMOVE;
    }, nullptr, nullptr);
  }
}

void ContextMenuRegion::settleClaim(gpointer) {
  Claim& c = claim();
  c.settled = true;
  ContextMenuRegion* region = std::exchange(c.region, nullptr);
  if (!region || !region->callback_) return;
  if (!region->onRelease_) return region->callback_(c.at);
  region->waiting_ = Waiting{c.device, c.at};
}

void ContextMenuRegion::released(const GdkEvent* event) {
  if (!waiting_) return;
  // The gesture follows one pointer from its press; a release it reports is that pointer's.
  if (event) {
    GdkDevice* device = gdk_event_get_source_device(event);
    if (!device) device = gdk_event_get_device(event);
    if (device != waiting_->device) return;
  }
  const Point at = waiting_->at;
  waiting_.reset();
  if (afterFrame_) g_source_remove(afterFrame_);
  // After the next frame, and only while the region is still shown.
  struct After {
    ContextMenuRegion* region;
    Point at;
  };
  afterFrame_ = g_idle_add_full(
      GDK_PRIORITY_REDRAW + 1,
      +[](gpointer data) -> gboolean {
        auto* a = static_cast<After*>(data);
        a->region->afterFrame_ = 0;
        if (a->region->get_mapped() && a->region->callback_) a->region->callback_(a->at);
        return G_SOURCE_REMOVE;
      },
      new After{this, at}, [](gpointer data) { delete static_cast<After*>(data); });
}

}  // namespace tolvek
