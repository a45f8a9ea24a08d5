// MyApplication: the runner's GtkApplication, one instance per data directory.
#pragma once

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define MY_TYPE_APPLICATION my_application_get_type()
G_DECLARE_FINAL_TYPE(MyApplication, my_application, MY, APPLICATION, GtkApplication)

MyApplication* my_application_new(void);

// The application id for a value of TOLVEK_DATA_DIR (NULL when unset).
gchar* my_application_id_for(const gchar* data_dir);
// The share directory for the executable at exe_path, or NULL.
gchar* my_application_find_share_dir(const gchar* exe_path);
// Sets GDK_GL=disable unless the user set GDK_GL; the application's start-up clears it again.
void my_application_disable_gl_probe(void);
// The main window (NULL before the first activation and after it is destroyed).
GtkWindow* my_application_get_window(MyApplication* self);
// The arguments kept for the application library.
gchar** my_application_get_arguments(MyApplication* self);

G_END_DECLS
