// Plug-in registration: the registry (the view) hands each plug-in a registrar with the
// messenger and the texture registrar it needs.
#pragma once

#include <gtk/gtk.h>

#include "tolvek_embedder/fl_binary_messenger.h"
#include "tolvek_embedder/fl_texture.h"

G_BEGIN_DECLS

#define FL_TYPE_PLUGIN_REGISTRAR fl_plugin_registrar_get_type()
G_DECLARE_FINAL_TYPE(FlPluginRegistrar, fl_plugin_registrar, FL, PLUGIN_REGISTRAR, GObject)

FlPluginRegistrar* fl_plugin_registrar_new(GtkWidget* view, FlBinaryMessenger* messenger,
                                           FlTextureRegistrar* texture_registrar);
FlBinaryMessenger* fl_plugin_registrar_get_messenger(FlPluginRegistrar* registrar);
FlTextureRegistrar* fl_plugin_registrar_get_texture_registrar(FlPluginRegistrar* registrar);
// The view, or NULL once it is gone.
GtkWidget* fl_plugin_registrar_get_view(FlPluginRegistrar* registrar);

#define FL_TYPE_PLUGIN_REGISTRY fl_plugin_registry_get_type()
G_DECLARE_INTERFACE(FlPluginRegistry, fl_plugin_registry, FL, PLUGIN_REGISTRY, GObject)
struct _FlPluginRegistryInterface {
  GTypeInterface g_iface;
  FlPluginRegistrar* (*get_registrar_for_plugin)(FlPluginRegistry* registry, const gchar* name);
};
// A new registrar reference for the plug-in called name.
FlPluginRegistrar* fl_plugin_registry_get_registrar_for_plugin(FlPluginRegistry* registry,
                                                               const gchar* name);

G_END_DECLS
