// Entry point of the application library, called by the engine once the view is realized.
#include <gtkmm/label.h>
#include <gtkmm/main.h>

#include "platform/platform_links.h"
#include "tolvek_embedder/app_entry.h"
#include "tolvek_embedder/client/host.h"

extern "C" __attribute__((visibility("default"))) int tolvek_app_main(const TolvekAppEntry* entry) {
  if (!entry || entry->struct_size < sizeof(TolvekAppEntry) || !entry->view) return 1;
  Gtk::Main::init_gtkmm_internals();
  tolvek::embed::AppHost::setCurrent(tolvek::embed::AppHost::fromEntry(entry));
  const tolvek::embed::AppHost& host = *tolvek::embed::AppHost::current();
  // Until the application's own start-up takes over, the view shows the product name.
  auto* placeholder = Gtk::manage(new Gtk::Label("Tolvek"));
  placeholder->set_name("tolvek-placeholder");
  placeholder->show();
  gtk_container_add(entry->view, GTK_WIDGET(placeholder->gobj()));
  if (host.messenger) tolvek::startPlatformLinks(host.messenger, host.arguments);
  return 0;
}
