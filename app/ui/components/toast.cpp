#include "ui/components/toast.h"

#include <atkmm/object.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/clock.h"
#include "ui/components/icon.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/tween.h"
#include "ui/components/ui_scale.h"
#include "ui/components/weak_widget.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

constexpr int64_t kToastMs = 3000;
constexpr double kMaxWidth = 420, kSideGap = 16, kBottomGap = 24, kRise = 8;

// The card: no wider than 420 nor than the window less 16 on each side, so that the message
// wraps inside it.
class ToastView : public Gtk::Box {
 public:
  ToastView(const std::string& message, std::optional<char32_t> icon) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL) {
    set_name("toast");
    get_style_context()->add_class("toast");
    if (icon) {
      auto* glyph = Gtk::manage(new Icon(*icon, 16, palette::kMuted));
      glyph->set_valign(Gtk::ALIGN_START);
      pack_start(*glyph, false, false);
    }
    label_.set_text(message);
    label_.set_name("toast-message");
    label_.set_line_wrap(true);
    label_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    label_.set_xalign(0);
    pack_start(label_, true, true);
    get_accessible()->set_role(Atk::ROLE_NOTIFICATION);
    get_accessible()->set_name(message);
    followUiScale(*this, [this] {
      set_spacing(px(8));
      // Line height 1.3 of the 13 px text.
      Pango::AttrList attrs = lineHeight();
      label_.set_attributes(attrs);
    });
    show_all();
  }

 private:
  static Pango::AttrList lineHeight() {
    Pango::AttrList attrs;
    pango_attr_list_insert(attrs.gobj(), pango_attr_line_height_new_absolute(int(pxf(13 * 1.3) * PANGO_SCALE)));
    return attrs;
  }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    Gtk::Box::get_preferred_width_vfunc(minimum, natural);
    int cap = px(kMaxWidth);
    if (const Gtk::Widget* parent = get_parent()) cap = std::min(cap, parent->get_allocated_width() - 2 * px(kSideGap));
    natural = std::max(0, std::min(natural, cap));
    minimum = std::min(minimum, natural);
  }
  Gtk::Label label_;
};

struct Toast {
  OverlayLayer* layer = nullptr;
  WeakWidget view;
  bool inserted = false;
  bool hiding = false;
  double t = 0;  // the fade's value: 0 hidden, 1 shown
  Timer timer;
  Tween fade;
};

std::unique_ptr<Toast>& current() {
  static std::unique_ptr<Toast> slot;
  return slot;
}

// Takes the toast off the screen at once; removing twice is harmless.
void remove(Toast* toast) {
  // Held until the end: removing the view below must not free the toast under our feet.
  std::unique_ptr<Toast> keep;
  if (current().get() == toast) keep = std::move(current());
  toast->timer.cancel();
  toast->fade.stop();
  GtkWidget* view = toast->view.get();
  toast->view.reset(nullptr);
  if (view && toast->inserted) toast->layer->removeLayer(Glib::wrap(view));
  toast->inserted = false;
}

void dismiss(Toast* toast, bool immediately) {
  toast->timer.cancel();
  if (immediately || !toast->view.mounted()) {
    remove(toast);
    return;
  }
  if (toast->hiding) return;
  toast->hiding = true;
  Gtk::Widget* view = Glib::wrap(toast->view.get());
  toast->fade.start(*view, motion::kToastFade, toast->t, 0,
                    [toast, view](double t) {
                      toast->t = t;
                      view->set_opacity(t);
                      view->queue_resize();
                    },
                    [toast] { remove(toast); });
}

}  // namespace

void showToast(Gtk::Widget& from, const std::string& message, std::optional<char32_t> icon) {
  WeakWidget source(from.gobj());
  if (!source.mounted()) return;
  OverlayLayer* layer = OverlayLayer::of(from);
  if (!layer) return;
  if (current()) dismiss(current().get(), true);

  auto toast = std::make_unique<Toast>();
  Toast* raw = toast.get();
  raw->layer = layer;
  auto* view = Gtk::manage(new ToastView(message, icon));
  raw->view.reset(GTK_WIDGET(view->gobj()));
  view->set_opacity(0);
  current() = std::move(toast);
  // At the bottom centre, 16 from the sides and 24 from the bottom, sunk by (1 - t) x 8 while it
  // fades.
  layer->addLayer(view, [raw](const PlacementInput& in) {
    const int w = std::min(in.childWidth, std::max(0, in.areaWidth - 2 * px(kSideGap)));
    const int y = in.areaHeight - px(kBottomGap) - in.childHeight + int(std::lround((1 - raw->t) * pxf(kRise)));
    return Placed{(in.areaWidth - w) / 2, y, w, in.childHeight};
  });
  layer->set_overlay_pass_through(*view, true);
  raw->inserted = true;
  // A toast whose view goes away with its window leaves the slot empty.
  g_signal_connect(view->gobj(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* t = static_cast<Toast*>(data);
                     if (current().get() == t) {
                       t->inserted = false;
                       t->fade.stop();
                       current().reset();
                     }
                   }), raw);
  raw->fade.start(*view, motion::kToastFade, 0, 1, [raw, view](double t) {
    raw->t = t;
    view->set_opacity(t);
    view->queue_resize();
  });
  raw->timer.start(kToastMs, [raw] { dismiss(raw, false); });
}

Task<void> copyWithToast(Gtk::Widget& from, std::string text, std::string message) {
  auto source = std::make_shared<WeakWidget>(from.gobj());
  Gtk::Clipboard::get()->set_text(text);
  // The clipboard takes the text on the main loop; the toast waits for that turn.
  Completion<void> stored;
  Glib::signal_idle().connect_once([stored] { stored.setValue(); });
  co_await stored;
  if (!source->mounted()) co_return;
  showToast(*Glib::wrap(source->get()), message);
}

Gtk::Widget* currentToast() {
  return current() && current()->view.get() ? Glib::wrap(current()->view.get()) : nullptr;
}

}  // namespace tolvek
