// Desktop integration of a program run from an AppImage: one desktop entry that starts this
// AppImage and handles tolvek:// links, stale entries of vanished AppImages removed, icons
// copied into the user's icon folder.
#pragma once

#include <glib.h>

// share_dir may be NULL. Does nothing unless APPIMAGE is set.
void tolvek_integrate_appimage(const gchar* share_dir);
// The same with the user's data directory given (tests).
void tolvek_integrate_appimage_into(const gchar* share_dir, const gchar* user_data_dir);
// The Exec value for an AppImage path as the desktop entry holds it (before key-file
// escaping), or NULL when the path cannot be written safely.
gchar* tolvek_appimage_exec_value(const gchar* appimage);
// Writes data to path unless the file holds exactly these bytes; TRUE when it wrote.
gboolean write_if_changed(const gchar* path, const gchar* data, gsize length);
