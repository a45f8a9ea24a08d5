/*
 * Finds objects attached to widgets by walking upwards, crossing from a pop-up to its opener. The
 * state hangs on the widgets as GObject data, so opener links and kept subscriptions are freed
 * together with the widget that carries them.
 */
#include "ui/components/providers.h"

#include <map>

namespace tolvek {

namespace {

constexpr const char* kOpenerKey = "tolvek-opener";

// A weak link to the opener. forget clears it when the opener goes; if the link is deleted first,
// the destructor must drop the weak reference, or forget would later run on a deleted struct.
struct OpenerRef {
  GtkWidget* opener = nullptr;
  static void forget(gpointer data, GObject*) { static_cast<OpenerRef*>(data)->opener = nullptr; }
  ~OpenerRef() {
    if (opener) g_object_weak_unref(G_OBJECT(opener), &OpenerRef::forget, this);
  }
};

}  // namespace

namespace detail {

// Map nodes stay where they are and none is erased, so the returned pointer remains valid.
const char* providerKey(const std::type_info& type) {
  static std::map<std::string, std::string> keys;
  auto [it, _] = keys.try_emplace(type.name(), std::string("tolvek-provider:") + type.name());
  return it->second.c_str();
}

void* lookupProvided(GtkWidget* from, const char* key) {
  for (GtkWidget* w = from; w;) {
    if (void* found = g_object_get_data(G_OBJECT(w), key)) return found;
    auto* ref = static_cast<OpenerRef*>(g_object_get_data(G_OBJECT(w), kOpenerKey));
    // The opener goes before the parent; once it is gone, the walk continues through the parent.
    w = ref && ref->opener ? ref->opener : gtk_widget_get_parent(w);
  }
  return nullptr;
}

}  // namespace detail

void setOpener(Gtk::Widget& popup, Gtk::Widget& opener) {
  auto* ref = new OpenerRef;
  ref->opener = opener.gobj();
  g_object_weak_ref(G_OBJECT(ref->opener), &OpenerRef::forget, ref);
  g_object_set_data_full(G_OBJECT(popup.gobj()), kOpenerKey, ref,
                         [](gpointer data) { delete static_cast<OpenerRef*>(data); });
}

Gtk::Widget* openerOf(const Gtk::Widget& popup) {
  auto* ref = static_cast<OpenerRef*>(g_object_get_data(G_OBJECT(popup.gobj()), kOpenerKey));
  return ref && ref->opener ? Glib::wrap(ref->opener) : nullptr;
}

void keepWhileAlive(Gtk::Widget& widget, Subscription sub) {
  constexpr const char* kKeptKey = "tolvek-kept";
  auto* kept = static_cast<Subscriptions*>(g_object_get_data(G_OBJECT(widget.gobj()), kKeptKey));
  if (!kept) {
    kept = new Subscriptions;
    g_object_set_data_full(G_OBJECT(widget.gobj()), kKeptKey, kept,
                           [](gpointer data) { delete static_cast<Subscriptions*>(data); });
  }
  kept->add(std::move(sub));
}

}  // namespace tolvek
