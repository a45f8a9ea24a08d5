// An application library for the view's tests: it records its entry arguments in environment
// variables the test reads, and builds one labelled widget, or fails on request.
#include <string>

#include "tolvek_embedder/app_entry.h"

extern "C" __attribute__((visibility("default"))) int tolvek_app_main(const TolvekAppEntry* entry) {
  std::string joined;
  for (int k = 0; k < entry->argc; ++k) {
    if (k) joined += '|';
    joined += entry->argv[k];
  }
  g_setenv("TEST_APP_ARGS", joined.c_str(), TRUE);
  g_setenv("TEST_APP_RENDERER", entry->alternative_renderer ? "on" : "off", TRUE);
  if (g_getenv("TEST_APP_FAIL")) return 3;
  GtkWidget* label = gtk_label_new("test app");
  gtk_widget_set_name(label, "test-app-root");
  gtk_widget_show(label);
  gtk_container_add(entry->view, label);
  return 0;
}
