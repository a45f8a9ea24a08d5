/*
 * Keeps the scopes attached to each widget as GObject data, so the content of a dialog in the root
 * overlay can be given the scopes of the widget that opened it. A capture climbs from the opener
 * to the root, and wrap attaches fresh copies to the new content. The dialog code puts a barrier
 * and a page into the overlay and hangs the route and its tween on the page, so both live as long
 * as the page does. Closing fades the two layers, sets the result and then removes them. A page
 * destroyed from elsewhere takes its barrier along and completes with an empty result.
 */
#include "ui/components/route_scopes.h"

#include <glibmm/main.h>
#include <gtkmm/eventbox.h>

#include "l10n/l10n_choice.h"
#include "ui/components/overlay_layer.h"
#include "ui/components/tween.h"
#include "ui/theme/palette.h"

namespace tolvek {

namespace {

constexpr const char* kScopesKey = "tolvek-route-scopes";
constexpr const char* kDialogRouteKey = "tolvek-dialog-route";

using ScopeList = std::vector<RouteScopeBase*>;

// The scopes attached at one widget, in attach order (ownership sits with each scope's own key).
ScopeList* scopesAt(GtkWidget* w) { return static_cast<ScopeList*>(g_object_get_data(G_OBJECT(w), kScopesKey)); }

// A full-window surface in one colour that reports presses.
class Barrier : public Gtk::EventBox {
 public:
  explicit Barrier(uint32_t argb) : argb_(argb) {
    // With no visible window, the box paints straight onto what lies under it, which lets a
    // translucent colour show the window below.
    set_visible_window(false);
    set_above_child(true);
  }

 private:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const auto c = palette::rgba(argb_);
    cr->set_source_rgba(c.r, c.g, c.b, c.a);
    cr->paint();
    return false;
  }
  uint32_t argb_;
};

}  // namespace

// The function moves to the heap and belongs to the signal connection, whose destroy notifier
// frees it when the handler goes.
void whenDestroyed(Gtk::Widget& widget, std::function<void()> fn) {
  g_signal_connect_data(widget.gobj(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                          (*static_cast<std::function<void()>*>(data))();
                        }),
                        new std::function<void()>(std::move(fn)),
                        +[](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
                        GConnectFlags(0));
}

void retireChildren(Gtk::Container& container) {
  // get_children returns a list of its own, so taking children out does not disturb the loop.
  for (Gtk::Widget* child : container.get_children()) {
    container.remove(*child);
    retireLater(*child);
  }
}

void retireLater(Gtk::Widget& removed) {
  Gtk::Widget* widget = &removed;
  // The idle callback holds a bare pointer: after this call nobody else may delete the widget or
  // rely on it.
  Glib::signal_idle().connect_once([widget] { delete widget; }, Glib::PRIORITY_LOW);
}

RouteScopeBase::~RouteScopeBase() {
  // The queued callback holds a bare pointer to this scope, so it must not outlive it.
  if (pending_) g_source_remove(pending_);
}

void RouteScopeBase::changed() {
  if (pending_) return;
  // Just before the next frame is drawn, so that a burst of notifications rebuilds once.
  pending_ = g_idle_add_full(GDK_PRIORITY_REDRAW - 1, +[](gpointer self) -> gboolean {
    auto* scope = static_cast<RouteScopeBase*>(self);
    // Cleared before the emit, so that a change made by a dependent queues another round instead
    // of being dropped by the check at the top.
    scope->pending_ = 0;
    scope->dependents_.emit();
    return G_SOURCE_REMOVE;
  }, this, nullptr);
}

void RouteScopeBase::attachTo(Gtk::Widget& host, const char* key, RouteScopeBase* scope) {
  GObject* obj = G_OBJECT(host.gobj());
  ScopeList* list = scopesAt(host.gobj());
  if (!list) {
    list = new ScopeList;
    g_object_set_data_full(obj, kScopesKey, list, [](gpointer data) { delete static_cast<ScopeList*>(data); });
  }
  // A second scope of one type on one widget replaces the first.
  if (auto* old = static_cast<RouteScopeBase*>(g_object_get_data(obj, key))) std::erase(*list, old);
  list->push_back(scope);
  // Setting a key that is already in use deletes the old scope, which is why its pointer has to
  // leave the list first.
  g_object_set_data_full(obj, key, scope, [](gpointer data) { delete static_cast<RouteScopeBase*>(data); });
}

// Collects one scope per key, nearest first. With one scope type on the opener and the same type
// plus another on the root, the result is the opener's scope and then the root's other one. On a
// single widget the list is read backwards, so the scope attached last comes first.
CapturedScopes captureRouteScopes(const Gtk::Widget& context) {
  CapturedScopes out;
  out.opener_ = const_cast<Gtk::Widget*>(&context);
  std::vector<std::string> seen;
  for (GtkWidget* w = const_cast<GtkWidget*>(context.gobj()); w;) {
    if (ScopeList* list = scopesAt(w)) {
      for (auto it = list->rbegin(); it != list->rend(); ++it) {
        if (std::find(seen.begin(), seen.end(), (*it)->key()) != seen.end()) continue;
        seen.emplace_back((*it)->key());
        out.scopes_.push_back(*it);
      }
    }
    // A recorded opener takes precedence over the parent, because the parent chain of a dialog
    // leads into the overlay and past the widgets it was opened from.
    Gtk::Widget* opener = openerOf(*Glib::wrap(w));
    w = opener ? opener->gobj() : gtk_widget_get_parent(w);
  }
  return out;
}

// The captured pointers are not owned, so this has to run while the widgets that carry those
// scopes are alive.
void CapturedScopes::wrap(Gtk::Widget& child) const {
  if (opener_) setOpener(child, *opener_);
  // Farthest first, so the nearest scope of each type is the one found.
  for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) (*it)->rewrap(child);
}

DialogRoute* DialogRoute::maybeOf(const Gtk::Widget& widget) { return maybeLookup<DialogRoute>(widget); }

void DialogRoute::close(std::any result) {
  if (closing_) return;
  closing_ = true;
  auto* tween = static_cast<Tween*>(g_object_get_data(G_OBJECT(page_->gobj()), "tolvek-route-tween"));
  auto finish = [this, result = std::move(result)]() mutable {
    // Copied to locals first, since the page owns this route and removing it can free the members.
    // The result is set before the page goes, whose destroy handler sets an empty one.
    Completion<std::any> done = done_;
    OverlayLayer* layer = OverlayLayer::of(*page_);
    Gtk::Widget* barrier = barrier_;
    Gtk::Widget* page = page_;  // owns this route
    done.setValue(std::move(result));
    if (layer) {
      layer->removeLayer(barrier);
      layer->removeLayer(page);
    }
  };
  // Starting from the current opacity avoids a jump when the route is closed while still opening:
  // at 0.4 it fades from 0.4 to 0.
  const double from = page_->get_opacity();
  // An unmapped page has nothing to fade, so it finishes at once.
  if (!tween || !page_->get_mapped()) return finish();
  Gtk::Widget* barrier = barrier_;
  tween->start(*page_, Motion{durationMs_, Curve::easeOut}, from, 0,
               [page = page_, barrier](double v) {
                 page->set_opacity(v);
                 barrier->set_opacity(v);
               },
               std::move(finish));
}

Completion<std::any> showAppGeneralDialog(Gtk::Widget& context, std::function<Gtk::Widget*()> pageBuilder,
                                          GeneralDialogOptions options) {
  OverlayLayer* layer = OverlayLayer::of(context);
  Completion<std::any> done;
  if (!layer) {
    // pageBuilder is not called on this path.
    done.setValue({});
    return done;
  }
  const CapturedScopes scopes = captureRouteScopes(context);
  auto* route = new DialogRoute;
  route->durationMs_ = options.transitionDurationMs;
  route->done_ = done;

  auto* barrier = Gtk::manage(new Barrier(options.barrierColor));
  barrier->set_name("dialog-barrier");
  barrier->get_accessible()->set_name(options.barrierLabel.value_or(tr("Fechar", "Dismiss")));
  auto* page = Gtk::manage(new Gtk::EventBox);
  page->set_visible_window(false);
  page->set_name("dialog-route");
  g_object_set_data_full(G_OBJECT(page->gobj()), kDialogRouteKey, route,
                         [](gpointer data) { delete static_cast<DialogRoute*>(data); });
  provide(*page, *route);
  auto* tween = new Tween;
  g_object_set_data_full(G_OBJECT(page->gobj()), "tolvek-route-tween", tween,
                         [](gpointer data) { delete static_cast<Tween*>(data); });
  route->barrier_ = barrier;
  route->page_ = page;
  // The scopes go on before the content is built and added, so that lookups find them as soon as
  // the content has the page above it.
  scopes.wrap(*page);
  scopes.wrap(*barrier);
  if (Gtk::Widget* content = pageBuilder()) page->add(*content);

  barrier->signal_button_press_event().connect([route, dismissible = options.barrierDismissible](GdkEventButton*) {
    if (dismissible) route->close();
    // The press is consumed even when the barrier does not dismiss, which keeps it from acting on
    // the window below.
    return true;
  });
  // Key events climb from the focused widget, so content that handles Escape itself keeps the
  // route open.
  page->signal_key_press_event().connect([route](GdkEventKey* e) {
    if (e->keyval != GDK_KEY_Escape) return false;
    route->close();
    return true;
  });
  // The page itself is reached by pressing in its empty parts; those presses stay inside.
  page->signal_button_press_event().connect([](GdkEventButton*) { return true; });
  // Dismissing by the barrier or by Escape gives no result; a page destroyed from outside too.
  g_object_add_weak_pointer(G_OBJECT(barrier->gobj()), reinterpret_cast<gpointer*>(&route->barrierWeak_));
  route->barrierWeak_ = GTK_WIDGET(barrier->gobj());
  // The barrier's press handler holds a bare pointer to the route, so a barrier that is still
  // there must be destroyed together with the page.
  whenDestroyed(*page, [route] {
    if (GtkWidget* b = route->barrierWeak_) {
      // The registered address lies inside the route, so it is withdrawn before the route is
      // freed.
      g_object_remove_weak_pointer(G_OBJECT(b), reinterpret_cast<gpointer*>(&route->barrierWeak_));
      route->barrierWeak_ = nullptr;
      if (!gtk_widget_in_destruction(b)) gtk_widget_destroy(b);
    }
    route->closing_ = true;
    route->done_.setValue({});
  });

  // Both start transparent, so no frame shows them at full strength before the fade begins.
  barrier->set_opacity(0);
  page->set_opacity(0);
  layer->addLayer(barrier, placement::fill, &context);
  layer->addLayer(page, placement::centered, &context);
  page->show_all();
  // Moves the focus into the page, so that Escape reaches the handler above.
  page->child_focus(Gtk::DIR_TAB_FORWARD);
  tween->start(*page, Motion{options.transitionDurationMs, Curve::easeOut}, 0, 1, [page, barrier](double v) {
    page->set_opacity(v);
    barrier->set_opacity(v);
  });
  return done;
}

}  // namespace tolvek
