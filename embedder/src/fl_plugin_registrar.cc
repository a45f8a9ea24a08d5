/*
 * Bundles what a plugin needs from its host: the view widget, the messenger and the texture
 * registrar. The registrar owns references to the last two but only watches the view, so it never
 * keeps the widget alive. The FlPluginRegistry interface at the end passes a plugin's name on to
 * the implementing object, which supplies the registrar.
 */
#include "tolvek_embedder/fl_plugin_registrar.h"

struct _FlPluginRegistrar {
  GObject parent_instance;
  GtkWidget* view;  // weak
  FlBinaryMessenger* messenger;
  FlTextureRegistrar* texture_registrar;
};

G_DEFINE_TYPE(FlPluginRegistrar, fl_plugin_registrar, G_TYPE_OBJECT)

static void fl_plugin_registrar_dispose(GObject* object) {
  FlPluginRegistrar* self = FL_PLUGIN_REGISTRAR(object);
  if (self->view) {
    // Without this, GObject would later write null into the field of a registrar that is already
    // freed.
    g_object_remove_weak_pointer(G_OBJECT(self->view), reinterpret_cast<gpointer*>(&self->view));
    self->view = nullptr;
  }
  g_clear_object(&self->messenger);
  g_clear_object(&self->texture_registrar);
  G_OBJECT_CLASS(fl_plugin_registrar_parent_class)->dispose(object);
}

static void fl_plugin_registrar_class_init(FlPluginRegistrarClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = fl_plugin_registrar_dispose;
}

static void fl_plugin_registrar_init(FlPluginRegistrar*) {}

FlPluginRegistrar* fl_plugin_registrar_new(GtkWidget* view, FlBinaryMessenger* messenger,
                                           FlTextureRegistrar* texture_registrar) {
  auto* self = FL_PLUGIN_REGISTRAR(g_object_new(FL_TYPE_PLUGIN_REGISTRAR, nullptr));
  self->view = view;
  // GObject sets the field to null when the widget goes away.
  if (view) g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&self->view));
  self->messenger = FL_BINARY_MESSENGER(g_object_ref(messenger));
  self->texture_registrar = FL_TEXTURE_REGISTRAR(g_object_ref(texture_registrar));
  return self;
}

FlBinaryMessenger* fl_plugin_registrar_get_messenger(FlPluginRegistrar* registrar) {
  return registrar->messenger;
}
FlTextureRegistrar* fl_plugin_registrar_get_texture_registrar(FlPluginRegistrar* registrar) {
  return registrar->texture_registrar;
}
// Null if the registrar was made without a view or the widget is gone, so callers must check.
GtkWidget* fl_plugin_registrar_get_view(FlPluginRegistrar* registrar) { return registrar->view; }

G_DEFINE_INTERFACE(FlPluginRegistry, fl_plugin_registry, G_TYPE_OBJECT)
static void fl_plugin_registry_default_init(FlPluginRegistryInterface*) {}

FlPluginRegistrar* fl_plugin_registry_get_registrar_for_plugin(FlPluginRegistry* registry,
                                                               const gchar* name) {
  g_return_val_if_fail(FL_IS_PLUGIN_REGISTRY(registry), nullptr);
  // The slot has no default and is called unchecked: each implementing class must fill it.
  return FL_PLUGIN_REGISTRY_GET_IFACE(registry)->get_registrar_for_plugin(registry, name);
}
