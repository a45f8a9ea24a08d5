#include "tolvek_embedder/fl_engine.h"

#include <dlfcn.h>

#include <cstring>

#include "tolvek_embedder/app_entry.h"

G_DEFINE_QUARK(fl_engine_error_quark, fl_engine_error)

struct _FlEngine {
  GObject parent_instance;
  FlProject* project;
  FlBinaryMessenger* platform_messenger;
  FlBinaryMessenger* app_messenger;
  FlTextureRegistrar* texture_registrar;
  gboolean started;
};

G_DEFINE_TYPE(FlEngine, fl_engine, G_TYPE_OBJECT)

static void fl_engine_dispose(GObject* object) {
  FlEngine* self = FL_ENGINE(object);
  g_clear_object(&self->project);
  g_clear_object(&self->platform_messenger);
  g_clear_object(&self->app_messenger);
  g_clear_object(&self->texture_registrar);
  G_OBJECT_CLASS(fl_engine_parent_class)->dispose(object);
}

static void fl_engine_class_init(FlEngineClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = fl_engine_dispose;
}

static void fl_engine_init(FlEngine* self) {
  fl_binary_messenger_new_pair(&self->platform_messenger, &self->app_messenger);
  self->texture_registrar = fl_texture_registrar_new();
}

FlEngine* fl_engine_new(FlProject* project) {
  g_return_val_if_fail(FL_IS_PROJECT(project), nullptr);
  auto* self = FL_ENGINE(g_object_new(FL_TYPE_ENGINE, nullptr));
  self->project = FL_PROJECT(g_object_ref(project));
  return self;
}

FlProject* fl_engine_get_project(FlEngine* engine) { return engine->project; }
FlBinaryMessenger* fl_engine_get_binary_messenger(FlEngine* engine) {
  return engine->platform_messenger;
}
FlBinaryMessenger* fl_engine_get_app_messenger(FlEngine* engine) { return engine->app_messenger; }
FlTextureRegistrar* fl_engine_get_texture_registrar(FlEngine* engine) {
  return engine->texture_registrar;
}

namespace {

// The application library's references are looked up in the library and its own dependencies
// before the process's global ones: most of them name toolkit bindings that only the library
// loads, which would otherwise be found only after every object of the runner has been searched.
// The runner holds no copies of library data (no copy relocations), so the answers are the same.
// The sanitizers' run-times replace functions process-wide and refuse this order.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kAppLibraryOpenFlags = RTLD_NOW | RTLD_LOCAL;
#else
constexpr int kAppLibraryOpenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#endif

// The path to open. A bare name is found beside this library: through its run path ($ORIGIN)
// normally. The sanitizers' run-times wrap dlopen, so the loader takes their library for the
// caller and searches its run path (none) instead; there the name is joined to this library's
// folder here.
gchar* app_library_path_to_open(const gchar* path) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  Dl_info self = {};
  if (!strchr(path, '/') && dladdr(reinterpret_cast<void*>(&fl_engine_start), &self) &&
      self.dli_fname && strchr(self.dli_fname, '/')) {
    g_autofree gchar* folder = g_path_get_dirname(self.dli_fname);
    return g_build_filename(folder, path, nullptr);
  }
#endif
  return g_strdup(path);
}

}  // namespace

gboolean fl_engine_start(FlEngine* engine, GtkContainer* container, GError** error) {
  g_return_val_if_fail(FL_IS_ENGINE(engine), FALSE);
  if (engine->started) {
    g_set_error_literal(error, FL_ENGINE_ERROR, FL_ENGINE_ERROR_ALREADY_STARTED, "started already");
    return FALSE;
  }
  engine->started = TRUE;
  // A bare name is looked up through this library's run path, which is the folder it lives in
  // (the bundle's lib folder). The library stays loaded for the rest of the process.
  const gchar* path = fl_project_get_app_library_path(engine->project);
  g_autofree gchar* open_path = app_library_path_to_open(path);
  void* library = dlopen(open_path, kAppLibraryOpenFlags);
  if (!library) {
    g_set_error(error, FL_ENGINE_ERROR, FL_ENGINE_ERROR_LOAD_FAILED, "cannot load %s: %s", path,
                dlerror());
    return FALSE;
  }
  auto entry = reinterpret_cast<TolvekAppMainFunc>(dlsym(library, TOLVEK_APP_ENTRY_SYMBOL));
  if (!entry) {
    g_set_error(error, FL_ENGINE_ERROR, FL_ENGINE_ERROR_NO_ENTRY_POINT, "%s has no %s", path,
                TOLVEK_APP_ENTRY_SYMBOL);
    return FALSE;
  }
  gchar** arguments = fl_project_get_entrypoint_arguments(engine->project);
  static gchar* noArguments[] = {nullptr};
  TolvekAppEntry args = {};
  args.struct_size = sizeof(TolvekAppEntry);
  args.argc = arguments ? int(g_strv_length(arguments)) : 0;
  args.argv = arguments ? arguments : noArguments;
  args.view = container;
  args.messenger = engine->app_messenger;
  args.texture_registrar = engine->texture_registrar;
  args.alternative_renderer = fl_project_get_alternative_renderer_enabled(engine->project);
  int status = entry(&args);
  if (status != 0) {
    g_set_error(error, FL_ENGINE_ERROR, FL_ENGINE_ERROR_ENTRY_FAILED,
                "the application's entry point returned %d", status);
    return FALSE;
  }
  return TRUE;
}
