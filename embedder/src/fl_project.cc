/*
 * Holds the settings an engine starts with: the entry point's arguments, the renderer switch and
 * the application library's path. The setters store copies of strings and the getters lend them
 * out. fl_engine_start reads the settings when it runs, so they must be set before that.
 */
#include "tolvek_embedder/fl_project.h"

struct _FlProject {
  GObject parent_instance;
  gchar** arguments;
  gboolean alternative_renderer;
  gchar* app_library_path;
};

G_DEFINE_TYPE(FlProject, fl_project, G_TYPE_OBJECT)

static void fl_project_finalize(GObject* object) {
  FlProject* self = FL_PROJECT(object);
  g_strfreev(self->arguments);
  g_free(self->app_library_path);
  G_OBJECT_CLASS(fl_project_parent_class)->finalize(object);
}

static void fl_project_class_init(FlProjectClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = fl_project_finalize;
}

static void fl_project_init(FlProject* self) {
  self->alternative_renderer = TRUE;
  self->app_library_path = g_strdup("libapp.so");
}

FlProject* fl_project_new(void) { return FL_PROJECT(g_object_new(FL_TYPE_PROJECT, nullptr)); }

void fl_project_set_entrypoint_arguments(FlProject* project, char** arguments) {
  g_return_if_fail(FL_IS_PROJECT(project));
  g_strfreev(project->arguments);
  // Null is accepted and clears the arguments; the engine then passes a count of 0.
  project->arguments = g_strdupv(arguments);
}

// Lent, not copied. The engine hands this same array to the application, so setting new arguments
// later frees what it was given.
gchar** fl_project_get_entrypoint_arguments(FlProject* project) { return project->arguments; }

void fl_project_set_alternative_renderer_enabled(FlProject* project, gboolean enabled) {
  project->alternative_renderer = enabled;
}

gboolean fl_project_get_alternative_renderer_enabled(FlProject* project) {
  return project->alternative_renderer;
}

void fl_project_set_app_library_path(FlProject* project, const gchar* path) {
  g_free(project->app_library_path);
  project->app_library_path = g_strdup(path);
}

// The pointer lasts until the path is set again or the project goes.
const gchar* fl_project_get_app_library_path(FlProject* project) {
  return project->app_library_path;
}
