/*
 * Sends desktop notifications as D-Bus calls through GIO. init() obtains the session bus
 * connection and keeps one reference to it in bus_; show() builds the Notify arguments and sends
 * them without waiting, so the reply arrives later in a callback. Each callback owns a heap copy
 * of what it needs, the completion or the shared counter, and does not touch the sink.
 */
#include "notify/system_notification_sink.h"

#include <gio/gio.h>

#include <memory>

#include "base/app_log.h"

namespace tolvek {

uint32_t notificationId(std::string_view key) {
  uint32_t h = 0x811C9DC5u;
  // The unsigned type keeps a byte above 0x7F from being sign-extended into the upper bits of h.
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x01000193u;
  }
  return h & 0x7FFFFFFFu;
}

SystemNotificationSink::~SystemNotificationSink() {
  if (bus_) g_object_unref(bus_);
}

Task<bool> SystemNotificationSink::init() {
  if (bus_) co_return true;
  Completion<GDBusConnection*> done;
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      +[](GObject*, GAsyncResult* res, gpointer data) {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_finish(res, &error);
        if (error) {
          logI("notif", std::string("sem barramento de sessão: ") + error->message);
          g_error_free(error);
        }
        auto* waiting = static_cast<Completion<GDBusConnection*>*>(data);
        waiting->setValue(bus);
        delete waiting;
      },
      new Completion<GDBusConnection*>(done));
  GDBusConnection* bus = co_await done;
  // Overlapping init() calls can both pass the first check; the later one drops its extra
  // reference, so the destructor's single unref stays enough.
  if (bus_) {
    if (bus) g_object_unref(bus);
  } else {
    bus_ = bus;
  }
  co_return bus_ != nullptr;
}

void SystemNotificationSink::show(const SystemNotification& n) {
  if (!bus_) return;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("tolvek"));
  // g_variant_new consumes both builders, and the call takes the floating args, so nothing is
  // freed here. Id 0 requests a new notification; -1 leaves the expiry to the server.
  GVariant* args = g_variant_new("(susssasa{sv}i)", "Tolvek", guint32(0), n.iconPath ? n.iconPath->c_str() : "",
                                 n.title.c_str(), n.body.c_str(), &actions, &hints, gint32(-1));
  g_dbus_connection_call(
      bus_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify", args, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::shared_ptr<int>> shown(static_cast<std::shared_ptr<int>*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
        if (error) {
          logE("notif", std::string("falhou ao mostrar: ") + error->message);
          g_error_free(error);
          return;
        }
        g_variant_unref(reply);
        ++**shown;
      },
      new std::shared_ptr<int>(shown_));
}

}  // namespace tolvek
