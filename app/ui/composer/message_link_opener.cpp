/*
 * Hands message links to the desktop's default handler. openMessageLinkFrom supplies
 * launchDefaultForUri as the launcher when the hooks have none, then starts the question without
 * waiting for it.
 */
#include "ui/composer/message_link_opener.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "base/app_log.h"
#include "l10n/l10n_choice.h"

namespace tolvek {

bool launchDefaultForUri(const Glib::RefPtr<Gdk::Display>& on, const std::string& uri) {
  GdkDisplay* display = on ? on->gobj() : gdk_display_get_default();
  // The context is a new reference, released below once the launch has returned. With no display
  // at all, the launch is tried without one.
  GdkAppLaunchContext* context = display ? gdk_display_get_app_launch_context(display) : nullptr;
  GError* error = nullptr;
  const bool ok = g_app_info_launch_default_for_uri(uri.c_str(), context ? G_APP_LAUNCH_CONTEXT(context) : nullptr, &error);
  if (error) {
    logD("link", std::string("o sistema recusou o link: ") + error->message);
    g_error_free(error);
  }
  if (context) g_object_unref(context);
  return ok;
}

void openMessageLinkFrom(Gtk::Widget& from, std::string uri, MessageLinkHooks hooks) {
  // The question may outlast the widget: keep its display, not the widget.
  if (!hooks.launch)
    hooks.launch = [display = from.get_display()](const std::string& u) { return launchDefaultForUri(display, u); };
  openMessageLink(L10n::current(), std::move(uri), std::move(hooks)).detach("link");
}

}  // namespace tolvek
