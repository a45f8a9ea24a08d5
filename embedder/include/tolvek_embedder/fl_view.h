// FlView: the widget that hosts the application. It paints its background colour, starts the
// engine once it is realized (the application builds its widget tree inside the view) and
// emits "first-frame" once that tree is ready to be drawn (its root widget added and shown; an
// application may keep the root hidden until its first screen is built), or "start-failed" (one GError, an
// FL_ENGINE_ERROR) when the application library could not be loaded or its entry point failed;
// after that the view never gives a frame. The view is the plug-in registry.
// The view itself never takes the keyboard focus: gtk_widget_grab_focus on it focuses the
// application's first focusable widget, once the application has built it and it is on screen.
#pragma once

#include <gtk/gtk.h>

#include "tolvek_embedder/fl_engine.h"
#include "tolvek_embedder/fl_plugin_registrar.h"
#include "tolvek_embedder/fl_project.h"

G_BEGIN_DECLS

#define FL_TYPE_VIEW fl_view_get_type()
G_DECLARE_FINAL_TYPE(FlView, fl_view, FL, VIEW, GtkBin)

FlView* fl_view_new(FlProject* project);
FlEngine* fl_view_get_engine(FlView* view);
void fl_view_set_background_color(FlView* view, const GdkRGBA* color);
// Whether "first-frame" has fired.
gboolean fl_view_has_first_frame(FlView* view);
// The root of the application's accessible tree (an FlViewAccessible), created on first use.
AtkObject* fl_view_get_root_accessible(FlView* view);

// FlViewAccessible: the accessible object that stands for the application inside the view.
// Its position and size are those of the view.
#define FL_TYPE_VIEW_ACCESSIBLE fl_view_accessible_get_type()
G_DECLARE_FINAL_TYPE(FlViewAccessible, fl_view_accessible, FL, VIEW_ACCESSIBLE, AtkObject)

G_END_DECLS
