// FlEngine: loads the application library, runs its entry point and owns the messengers and
// the texture registrar.
#pragma once

#include <gtk/gtk.h>

#include "tolvek_embedder/fl_binary_messenger.h"
#include "tolvek_embedder/fl_project.h"
#include "tolvek_embedder/fl_texture.h"

G_BEGIN_DECLS

#define FL_TYPE_ENGINE fl_engine_get_type()
G_DECLARE_FINAL_TYPE(FlEngine, fl_engine, FL, ENGINE, GObject)

#define FL_ENGINE_ERROR fl_engine_error_quark()
typedef enum {
  FL_ENGINE_ERROR_LOAD_FAILED,
  FL_ENGINE_ERROR_NO_ENTRY_POINT,
  FL_ENGINE_ERROR_ENTRY_FAILED,
  FL_ENGINE_ERROR_ALREADY_STARTED,
} FlEngineError;
GQuark fl_engine_error_quark(void);

FlEngine* fl_engine_new(FlProject* project);
FlProject* fl_engine_get_project(FlEngine* engine);
// The platform side: plug-ins and the runner answer channels here.
FlBinaryMessenger* fl_engine_get_binary_messenger(FlEngine* engine);
// The application side, handed to the application through its entry point.
FlBinaryMessenger* fl_engine_get_app_messenger(FlEngine* engine);
FlTextureRegistrar* fl_engine_get_texture_registrar(FlEngine* engine);
// Loads the application library and calls its entry point with the project's arguments and
// container as the widget to build into. Runs once.
gboolean fl_engine_start(FlEngine* engine, GtkContainer* container, GError** error);

G_END_DECLS
