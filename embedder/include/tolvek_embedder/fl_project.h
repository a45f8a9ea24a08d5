// FlProject: what the engine needs to start the application library.
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

#define FL_TYPE_PROJECT fl_project_get_type()
G_DECLARE_FINAL_TYPE(FlProject, fl_project, FL, PROJECT, GObject)

FlProject* fl_project_new(void);
// The arguments handed to the application's entry point (copied; NULL for none).
void fl_project_set_entrypoint_arguments(FlProject* project, char** arguments);
gchar** fl_project_get_entrypoint_arguments(FlProject* project);
// The alternative renderer is on unless switched off; nothing in this embedder draws with it,
// the flag is kept and handed to the application.
void fl_project_set_alternative_renderer_enabled(FlProject* project, gboolean enabled);
gboolean fl_project_get_alternative_renderer_enabled(FlProject* project);
// The application library; "libapp.so" by default, looked up beside the embedder's own library.
void fl_project_set_app_library_path(FlProject* project, const gchar* path);
const gchar* fl_project_get_app_library_path(FlProject* project);

G_END_DECLS
