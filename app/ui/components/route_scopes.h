// Route scopes: a provider of a change notifier that survives opening a pop-up or dialog. A
// dialog's content lives in the root overlay, outside the subtree of the widget that opened it;
// captureRouteScopes collects the scopes found from the opener up to the root, and wrap() places
// each again (a new scope over the same notifier) on the route's content, so lookups from inside
// see them even after the opener is gone.
//
// Dependents of a scope are told once per frame however often its notifier speaks, and when the
// scope is given another notifier object.
#pragma once

#include <gtkmm/container.h>
#include <gtkmm/widget.h>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/notifier.h"
#include "base/task.h"
#include "ui/components/providers.h"

namespace tolvek {

// The type-erased side of a scope, for capturing.
class RouteScopeBase {
 public:
  virtual ~RouteScopeBase();
  RouteScopeBase(const RouteScopeBase&) = delete;
  RouteScopeBase& operator=(const RouteScopeBase&) = delete;

  // Attaches a new scope of the same type over the same notifier to child.
  virtual void rewrap(Gtk::Widget& child) const = 0;
  virtual const char* key() const = 0;
  // Runs fn once in the next frame after each change (several changes before it: once).
  [[nodiscard]] Subscription depend(std::function<void()> fn) {
    return Subscription(sigc::connection(dependents_.connect(std::move(fn))));
  }
  size_t dependentCount() const { return dependents_.size(); }

 protected:
  RouteScopeBase() = default;
  // Marks the scope changed; the dependents hear of it once, before the next frame.
  void changed();
  // The scope registers itself on host for capturing; the host owns it from then on.
  static void attachTo(Gtk::Widget& host, const char* key, RouteScopeBase* scope);

 private:
  sigc::signal<void()> dependents_;
  guint pending_ = 0;
};

// A route scope over notifier type N (anything with listen(fn) -> Subscription).
template <typename N>
class RouteScope final : public RouteScopeBase {
 public:
  // Provides a scope over notifier at host; host owns it.
  static RouteScope& attach(Gtk::Widget& host, N& notifier) {
    auto* scope = new RouteScope(notifier);
    attachTo(host, detail::providerKey(typeid(RouteScope)), scope);
    return *scope;
  }
  // The nearest scope of this type at widget or above (through openers); nullptr when none.
  static RouteScope* maybeOf(const Gtk::Widget& widget) { return maybeLookup<RouteScope>(widget); }
  static N* notifierOf(const Gtk::Widget& widget) {
    auto* s = maybeOf(widget);
    return s ? s->notifier_ : nullptr;
  }

  N& notifier() const { return *notifier_; }
  // Rebuilds the scope with a notifier: another object moves the subscription to it and tells
  // the dependents; the same object changes nothing.
  void setNotifier(N& notifier) {
    if (&notifier == notifier_) return;
    notifier_ = &notifier;
    listen();
    changed();
  }
  void rewrap(Gtk::Widget& child) const override { attach(child, *notifier_); }
  const char* key() const override { return detail::providerKey(typeid(RouteScope)); }

 private:
  explicit RouteScope(N& notifier) : notifier_(&notifier) { listen(); }
  void listen() { sub_ = notifier_->listen([this] { changed(); }); }
  N* notifier_;
  Subscription sub_;
};

// Calls fn when widget is destroyed (gtkmm 3 keeps the "destroy" signal to itself).
void whenDestroyed(Gtk::Widget& widget, std::function<void()> fn);

// Takes every child out of the container and deletes them once the main loop is idle. A managed
// widget that only leaves its container stays alive (gtkmm keeps it for a later add), still
// listening; deleting it at once could pull it from under a handler of its own that asked for
// the change (a panel's close button).
void retireChildren(Gtk::Container& container);
// The same for one widget already taken out of its container.
void retireLater(Gtk::Widget& removed);

// The scopes between a widget and the root, nearest first (one per scope type).
class CapturedScopes {
 public:
  // Places every captured scope again on child and makes the opener the place where other
  // lookups from child continue.
  void wrap(Gtk::Widget& child) const;
  size_t size() const { return scopes_.size(); }

 private:
  friend CapturedScopes captureRouteScopes(const Gtk::Widget& context);
  std::vector<const RouteScopeBase*> scopes_;
  Gtk::Widget* opener_ = nullptr;
};
CapturedScopes captureRouteScopes(const Gtk::Widget& context);

// A full dialog route in the root overlay: a barrier over the window and the page in its middle.
struct GeneralDialogOptions {
  uint32_t barrierColor = 0x80000000;  // black at 50 %
  bool barrierDismissible = true;
  std::optional<std::string> barrierLabel{};  // default: "Fechar" / "Dismiss"
  int64_t transitionDurationMs = 200;
};

// The route of an open general dialog, found from any widget inside its page.
class DialogRoute {
 public:
  static DialogRoute* maybeOf(const Gtk::Widget& widget);
  // Closes the route with a result (an empty any for none); later calls do nothing.
  void close(std::any result = {});
  bool closing() const { return closing_; }

 private:
  friend Completion<std::any> showAppGeneralDialog(Gtk::Widget&, std::function<Gtk::Widget*()>,
                                                   GeneralDialogOptions);
  Gtk::Widget* barrier_ = nullptr;
  GtkWidget* barrierWeak_ = nullptr;  // cleared when the barrier goes away
  Gtk::Widget* page_ = nullptr;
  int64_t durationMs_ = 200;
  bool closing_ = false;
  Completion<std::any> done_;
};

// Opens pageBuilder's widget as a dialog route over the window, with the scopes captured at
// context; completes with the result the route was closed with (empty when dismissed by the
// barrier or Escape). Nothing opens (and the completion finishes at once) outside a root overlay.
Completion<std::any> showAppGeneralDialog(Gtk::Widget& context, std::function<Gtk::Widget*()> pageBuilder,
                                          GeneralDialogOptions options = {});

}  // namespace tolvek
