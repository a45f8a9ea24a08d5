// An application library for the view's tests: it records its entry arguments in environment
// variables the test reads, and builds a label above two entries, or fails on request. With
// TEST_APP_HIDDEN_ROOT its root stays hidden, as an application's that builds its screen later.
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
  GtkWidget* root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_name(root, "test-app-root");
  gtk_container_add(GTK_CONTAINER(root), gtk_label_new("test app"));
  for (const char* name : {"first-entry", "second-entry"}) {
    GtkWidget* field = gtk_entry_new();
    gtk_widget_set_name(field, name);
    gtk_container_add(GTK_CONTAINER(root), field);
  }
  gtk_widget_show_all(root);
  if (g_getenv("TEST_APP_HIDDEN_ROOT")) gtk_widget_hide(root);
  gtk_container_add(entry->view, root);
  return 0;
}
