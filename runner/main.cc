#include "my_application.h"

int main(int argc, char** argv) {
  // Nothing here draws with OpenGL, and GDK's GL probe alone costs tens of megabytes and tens
  // of milliseconds; the application turns the variable back off once GTK has read it.
  my_application_disable_gl_probe();
  MyApplication* app = my_application_new();
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  // A run whose main loop ran ends with 0 even when the application could not go on.
  if (status == 0) status = my_application_get_exit_status(app);
  g_object_unref(app);
  return status;
}
