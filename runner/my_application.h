// MyApplication: the runner's GtkApplication, one instance per data directory.
#pragma once

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define MY_TYPE_APPLICATION my_application_get_type()
G_DECLARE_FINAL_TYPE(MyApplication, my_application, MY, APPLICATION, GtkApplication)

MyApplication* my_application_new(void);

// The data folder for a value of TOLVEK_DATA_DIR (NULL or empty: the default profile under the
// user's data directory), as an absolute path normalised the way the application library names
// its profiles: repeated separators collapsed, "." dropped, ".." resolved, no trailing separator.
// Two spellings of one folder give one path.
gchar* my_application_data_dir_for(const gchar* setting);
// The application id for a value of TOLVEK_DATA_DIR: the base id without a setting, else the
// base id, ".d" and the first 12 hexadecimal digits of the SHA-1 of the normalised data folder.
gchar* my_application_id_for(const gchar* setting);
// Opens the data folder (creating it when missing) and takes an exclusive lock on it that lasts
// as long as the returned descriptor stays open. Returns -1 with G_IO_ERROR_BUSY when another
// process holds the lock, or with another error when the folder cannot be created or opened.
int my_application_lock_data_dir(const gchar* data_dir, GError** error);
// The share directory for the executable at exe_path, or NULL.
gchar* my_application_find_share_dir(const gchar* exe_path);
// Sets GDK_GL=disable unless the user set GDK_GL; the application's start-up clears it again.
void my_application_disable_gl_probe(void);
// The main window (NULL before the first activation and after it is destroyed).
GtkWindow* my_application_get_window(MyApplication* self);
// The arguments kept for the application library.
gchar** my_application_get_arguments(MyApplication* self);
// Non-zero once the program cannot go on: its data folder is locked by another process, or the
// application library did not start. main returns it when the run itself ended with 0.
int my_application_get_exit_status(MyApplication* self);

G_END_DECLS
