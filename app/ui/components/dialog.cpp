/*
 * Opens dialogs over a window's content and builds the panels shown in them. openModal puts two
 * widgets on the opener's OverlayLayer, a shade and a host that holds the dialog, and ties a
 * ModalRoute to the host. The close button, Escape, a press on the shade and the host's
 * destruction end in ModalRoute::close, which takes the pair down, puts the focus back and reports
 * one bool. Open routes sit in one shared list, which decides whose dialog handles Tab. AppDialog
 * and DialogFrame draw the panels, and the frame also steers its own placement.
 */
#include "ui/components/dialog.h"

#include <atkmm/object.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <algorithm>

#include "l10n/l10n_choice.h"
#include "ui/components/icon_button.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/rounded_rect.h"
#include "ui/components/ui_scale.h"
#include "ui/components/weak_widget.h"
#include "ui/theme/icons.h"
#include "ui/theme/palette.h"
#include "ui/theme/stylesheet.h"

namespace tolvek {

namespace {

constexpr const char* kRouteKey = "tolvek-modal-route";

// Routes of every layer, oldest first: openModal appends and close erases without reordering, so
// the last one on a layer is its top-most dialog. The list doesn't own them.
std::vector<ModalRoute*>& allRoutes() {
  static std::vector<ModalRoute*> routes;
  return routes;
}

// Where a dialog sits: centred (or as its frame aligns it), never closer to the window's edges
// than its inset.
Placed placeDialog(const PlacementInput& in, double insetH, double insetV, Gtk::Align h, Gtk::Align v) {
  // The insets arrive unscaled and pass through px at each placement. With px(40) = 40, a child
  // 300 wide in an area 800 wide has 720 of room and starts at 40 + (720 - 300) / 2 = 250. A wider
  // child is cut to 720; an area smaller than its two insets gives size 0, never a negative one.
  const int ih = px(insetH), iv = px(insetV);
  const int maxW = std::max(0, in.areaWidth - 2 * ih), maxH = std::max(0, in.areaHeight - 2 * iv);
  const int w = std::min(in.childWidth, maxW), hgt = std::min(in.childHeight, maxH);
  // Alignments other than start and end, fill included, count as centred.
  auto pos = [](Gtk::Align a, int start, int room, int size) {
    if (a == Gtk::ALIGN_START) return start;
    if (a == Gtk::ALIGN_END) return start + room - size;
    return start + (room - size) / 2;
  };
  return {pos(h, ih, maxW, w), pos(v, iv, maxH, hgt), w, hgt};
}

}  // namespace

struct ModalRoute::Impl {
  OverlayLayer* layer = nullptr;
  Gtk::EventBox* scrim = nullptr;
  Gtk::EventBox* host = nullptr;
  // close goes through these instead of the plain pointers above, because either widget may
  // already be gone by then.
  WeakWidget scrimRef, hostRef;
  WeakWidget previousFocus;
  std::function<void(bool)> onClosed;
  bool closed = false;
  sigc::connection focusHook;
};

ModalRoute::ModalRoute(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The hook sits on the layer, which can outlive the route, and its lambda holds a plain pointer to
// the route.
ModalRoute::~ModalRoute() { impl_->focusHook.disconnect(); }

Gtk::Widget& ModalRoute::host() { return *impl_->host; }

// Starts at the widget itself and climbs, so with nested hosts the nearest route wins; null
// outside a modal.
ModalRoute* ModalRoute::of(const Gtk::Widget& inside) {
  for (GtkWidget* w = const_cast<GtkWidget*>(inside.gobj()); w; w = gtk_widget_get_parent(w))
    if (auto* route = static_cast<ModalRoute*>(g_object_get_data(G_OBJECT(w), kRouteKey))) return route;
  return nullptr;
}

std::vector<ModalRoute*> ModalRoute::openOn(const OverlayLayer& layer) {
  std::vector<ModalRoute*> out;
  for (ModalRoute* r : allRoutes())
    if (r->impl_->layer == &layer) out.push_back(r);
  return out;
}

void ModalRoute::close(bool result) {
  // Removing the host below leads back here through its destroy handler; the flag stops that
  // second call, so the owner gets a single answer.
  if (impl_->closed) return;
  impl_->closed = true;
  auto& routes = allRoutes();
  routes.erase(std::remove(routes.begin(), routes.end(), this), routes.end());
  impl_->focusHook.disconnect();
  // The focus goes back to where it was, when that is still there.
  GtkWidget* back = impl_->previousFocus.get();
  // Moved to a local, like the pointers below, because impl_ is gone once the host has been
  // removed.
  auto onClosed = std::move(impl_->onClosed);
  OverlayLayer* layer = impl_->layer;
  GtkWidget* host = impl_->hostRef.get();
  GtkWidget* scrim = impl_->scrimRef.get();
  // From here on, ModalRoute::of finds no route for widgets inside the closing host.
  if (host) g_object_set_data(G_OBJECT(host), kRouteKey, nullptr);
  // This object dies with its host; nothing of it is touched below.
  if (host) layer->removeLayer(Glib::wrap(host));
  if (scrim) layer->removeLayer(Glib::wrap(scrim));
  if (back && gtk_widget_get_mapped(back) && gtk_widget_is_sensitive(back)) gtk_widget_grab_focus(back);
  // Comes last, so a callback that opens another dialog doesn't lose the focus to this one's
  // clean-up.
  if (onClosed) onClosed(result);
}

// The returned route belongs to its host and must not be used after closing. Without a layer the
// result is null, and onClosed(false) has already run by the time the caller sees it.
ModalRoute* openModal(Gtk::Widget& opener, Gtk::Widget* dialog, ModalOptions options, std::function<void(bool)> onClosed) {
  OverlayLayer* layer = OverlayLayer::of(opener);
  if (!layer) {
    if (dialog && !dialog->get_parent()) delete dialog;  // a managed widget nobody took
    if (onClosed) onClosed(false);
    return nullptr;
  }
  auto impl = std::make_unique<ModalRoute::Impl>();
  impl->layer = layer;
  impl->onClosed = std::move(onClosed);
  // Read before the host is added and grabs the focus; afterwards the old holder could no longer
  // be found.
  if (auto* window = dynamic_cast<Gtk::Window*>(layer->get_toplevel()))
    impl->previousFocus.reset(window->get_focus() ? window->get_focus()->gobj() : nullptr);

  auto* scrim = Gtk::manage(new Gtk::EventBox);
  scrim->get_style_context()->add_class("modal-barrier");
  const uint32_t shade = options.barrierColour;
  scrim->set_app_paintable(true);
  scrim->signal_draw().connect([shade](const Cairo::RefPtr<Cairo::Context>& cr) {
    setSourceArgb(cr, shade);
    cr->paint();
    return true;
  });
  auto* host = Gtk::manage(new Gtk::EventBox);
  // Paints no background, so the shade shows around the dialog's rounded corners.
  host->set_visible_window(false);
  host->set_name(options.name.empty() ? "modal-dialog" : options.name);
  host->get_style_context()->add_class("modal-host");
  // grab_focus has an effect only on a focusable widget; both the opening and the Tab loop rely on
  // it.
  host->set_can_focus(true);
  host->add(*dialog);
  host->get_accessible()->set_role(Atk::ROLE_DIALOG);
  if (auto* app = dynamic_cast<AppDialog*>(dialog)) host->get_accessible()->set_name(app->title());
  impl->scrim = scrim;
  impl->host = host;
  impl->scrimRef.reset(GTK_WIDGET(scrim->gobj()));
  impl->hostRef.reset(GTK_WIDGET(host->gobj()));

  auto* route = new ModalRoute(std::move(impl));
  // No destroy function is given, so the key only points to the route; the handler below deletes
  // it.
  g_object_set_data_full(G_OBJECT(host->gobj()), kRouteKey, route, nullptr);
  // The route lives as long as its host: a host destroyed from elsewhere (the window closing)
  // closes it without a result.
  g_signal_connect(host->gobj(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* r = static_cast<ModalRoute*>(data);
                     r->close(false);
                     delete r;
                   }), route);
  allRoutes().push_back(route);

  const bool dismissible = options.barrierDismissible;
  // The press is consumed even when the dialog can't be dismissed this way, so it doesn't go on to
  // the content behind.
  scrim->signal_button_press_event().connect([route, dismissible](GdkEventButton*) {
    if (dismissible) route->close(false);
    return true;
  });
  host->signal_key_press_event().connect([route](GdkEventKey* e) {
    // The mask leaves out lock keys, so Escape still works with Caps Lock on, while Shift+Escape
    // is ignored. Escape closes whatever barrierDismissible says.
    const guint mods = e->state & gtk_accelerator_get_default_mod_mask();
    if (e->keyval == GDK_KEY_Escape && mods == 0) {
      route->close(false);
      return true;
    }
    return false;
  });
  // Tab stays inside the top-most dialog. The host (the dialog's own focus) comes first, then the
  // dialog's controls in order, then the host again.
  route->impl_->focusHook = layer->signal_focus().connect(
      [route, layer](Gtk::DirectionType direction) {
        // Each open route has its own hook on the layer. Those below the top return false, which
        // passes the event on to the next hook; connecting with false puts them ahead of the
        // layer's default focus handling.
        auto routes = ModalRoute::openOn(*layer);
        if (routes.empty() || routes.back() != route) return false;
        auto& host = static_cast<Gtk::EventBox&>(route->host());
        Gtk::Widget* content = host.get_child();
        if (content && content->child_focus(direction)) return true;
        // Off either end: back to the dialog's own focus (which clears the way it came).
        host.grab_focus();
        return true;
      },
      false);

  layer->addLayer(scrim, placement::fill, &opener);
  auto* frame = dynamic_cast<DialogFrame*>(dialog);
  layer->addLayer(
      host,
      [frame](const PlacementInput& in) {
        // Read at every placement, not once at opening, which is what lets DialogFrame::setInset
        // move an open dialog.
        if (frame) return placeDialog(in, frame->insetH(), frame->insetV(), frame->get_halign(), frame->get_valign());
        return placeDialog(in, 40, 24, Gtk::ALIGN_CENTER, Gtk::ALIGN_CENTER);
      },
      &opener);
  host->show_all();
  // The dialog has the keyboard as soon as it opens: its own focus, unless a field took it.
  host->grab_focus();
  return route;
}

// ---- AppDialog ----

AppDialog::AppDialog(const std::string& title, Gtk::Widget* content, std::vector<Gtk::Widget*> actions, Options options)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), title_(title), options_(options), titleLabel_(title) {
  get_style_context()->add_class("app-dialog");
  set_name("app-dialog");
  set_app_paintable(true);
  titleLabel_.get_style_context()->add_class(textstyle::kDialogTitle);
  titleLabel_.set_xalign(0);
  titleLabel_.set_line_wrap(true);
  titleLabel_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  // Wraps at the content's width rather than widening the dialog.
  titleLabel_.set_max_width_chars(1);
  pack_start(titleLabel_, false, false);

  Gtk::Widget* body = content;
  // The text class goes on the content itself, while contentBox_, which gets the margins, may be
  // the scroller around it.
  body->get_style_context()->add_class(textstyle::kDialogContent);
  if (options.scrollable) {
    auto* scroll = Gtk::manage(new Gtk::ScrolledWindow);
    scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // The scroller asks for the content's full height, so it scrolls only when the dialog gets
    // less, as when placeDialog caps it.
    scroll->set_propagate_natural_height(true);
    scroll->set_propagate_natural_width(true);
    scroll->add(*content);
    body = scroll;
  }
  contentBox_ = body;
  pack_start(*body, true, true);

  if (!actions.empty()) {
    actions_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    actions_->set_name("dialog-actions");
    if (options.spreadActions) {
      for (size_t i = 0; i < actions.size(); ++i) {
        // The first at the left edge, the last at the right, the others spaced between.
        actions[i]->set_hexpand(actions.size() > 1 && i > 0 && i + 1 < actions.size());
        if (i == 0) actions[i]->set_halign(Gtk::ALIGN_START);
        if (i + 1 == actions.size() && i > 0) actions[i]->set_halign(Gtk::ALIGN_END);
        // The last action takes the spare width and sits at its right end. The i > 0 test keeps a
        // lone action, both first and last, at the left edge.
        actions_->pack_start(*actions[i], i + 1 == actions.size() && i > 0, i + 1 == actions.size() && i > 0);
      }
    } else {
      actions_->set_halign(Gtk::ALIGN_END);
      for (Gtk::Widget* a : actions) actions_->pack_start(*a, false, false);
    }
    pack_start(*actions_, false, false);
  }
  // Comes after contentBox_ and actions_ are set, since restyle reads both.
  followUiScale(*this, [this] { restyle(); });
  show_all();
}

void AppDialog::restyle() {
  const int pad = px(24);
  set_margin_start(0);
  titleLabel_.set_margin_start(pad);
  titleLabel_.set_margin_end(pad);
  titleLabel_.set_margin_top(pad);
  contentBox_->set_margin_start(pad);
  contentBox_->set_margin_end(pad);
  contentBox_->set_margin_top(px(16));
  contentBox_->set_margin_bottom(actions_ ? px(24) : pad);
  // -1 leaves a dimension to the content; a given size is a minimum.
  contentBox_->set_size_request(options_.width ? px(dialogWidthOf(*options_.width)) : -1,
                                options_.height ? px(*options_.height) : -1);
  if (actions_) {
    actions_->set_spacing(px(8));
    actions_->set_margin_start(pad);
    actions_->set_margin_end(pad);
    actions_->set_margin_bottom(pad);
  }
}

bool AppDialog::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  roundedRect(cr, 0, 0, w, h, pxf(10));
  setSourceArgb(cr, palette::kRaised);
  cr->fill_preserve();
  setSourceArgb(cr, palette::kHairline);
  cr->set_line_width(1);
  cr->stroke();
  return Gtk::Box::on_draw(cr);
}

// ---- DialogFrame ----

DialogFrame::DialogFrame(Gtk::Widget* child, Options options)
    : options_(options), insetH_(options.insetH), insetV_(options.insetV) {
  get_style_context()->add_class("dialog-frame");
  set_app_paintable(true);
  set_halign(options.halign);
  set_valign(options.valign);
  get_accessible()->set_role(Atk::ROLE_DIALOG);
  pack_start(*child, true, true);
  show_all();
}

void DialogFrame::setInset(double horizontal, double vertical) {
  // Starts from the insets as they stand, even part-way through an earlier change. From 40 to 20,
  // t = 0.5 gives 40 + (20 - 40) * 0.5 = 30.
  const double fromH = insetH_, fromV = insetV_;
  insetTween_.start(*this, motion::kInsetChange, 0, 1, [this, fromH, fromV, horizontal, vertical](double t) {
    insetH_ = fromH + (horizontal - fromH) * t;
    insetV_ = fromV + (vertical - fromV) * t;
    // The parent is the modal host; its resize makes the layer run placeDialog again with the new
    // insets.
    if (Gtk::Widget* parent = get_parent()) parent->queue_resize();
  });
}

bool DialogFrame::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  cr->save();
  roundedRect(cr, 0, 0, w, h, pxf(10));
  setSourceArgb(cr, options_.colour);
  cr->fill_preserve();
  // The content is clipped to the rounded shape.
  cr->clip();
  Gtk::Box::on_draw(cr);
  cr->restore();
  // clip used up the first path, so it is built again, outside the clip and over the content. The
  // half-pixel offset makes the line, 1 wide, cover exactly the outermost pixels.
  roundedRect(cr, 0.5, 0.5, w - 1, h - 1, pxf(10));
  setSourceArgb(cr, palette::kHairline);
  cr->set_line_width(1);
  cr->stroke();
  return true;
}

// ---- Close button and corner ----

DialogCloseButton::DialogCloseButton(std::function<void()> action) {
  set_name("dialog-close");
  button_ = Gtk::manage(new IconBtn(
      icon::kClose,
      [this, action = std::move(action)] {
        if (action) {
          action();
        } else if (ModalRoute* route = ModalRoute::of(*this)) {
          route->close(false);
        }
      },
      {.tooltip = tr("Fechar", "Close"), .size = 28, .iconColour = palette::kMuted}));
  pack_start(*button_, false, false);
  show_all();
}

// The button floats over the child and takes no room from it, so the child must keep its top end
// corner free.
DialogCloseCorner::DialogCloseCorner(Gtk::Widget* child, std::function<void()> action) {
  add(*child);
  auto* close = Gtk::manage(new DialogCloseButton(std::move(action)));
  close->set_halign(Gtk::ALIGN_END);
  close->set_valign(Gtk::ALIGN_START);
  followUiScale(*close, [close] {
    close->set_margin_top(px(12));
    close->set_margin_end(px(12));
  });
  add_overlay(*close);
  show_all();
}

// ---- ControlledDialog ----

ControlledDialog::ControlledDialog(const std::vector<std::string>& initialTexts, const Builder& build) {
  // Filled before build runs, since build receives them. This widget keeps a reference to each
  // buffer, so the typed text lives as long as the dialog even if build's fields are replaced.
  for (const std::string& text : initialTexts) buffers_.push_back(Gtk::EntryBuffer::create(text));
  if (Gtk::Widget* dialog = build(buffers_)) pack_start(*dialog, true, true);
  show_all();
}

}  // namespace tolvek
