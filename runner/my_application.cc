#include "my_application.h"

#include "accessibility_fix.h"
#include "appimage_integration.h"
#include "generated_plugin_registrant.h"
#include "tolvek_embedder/fl_view.h"
#include "video_frame.h"

namespace {

constexpr char kBaseId[] = "zentor.tolvek";
constexpr char kDataDirVariable[] = "TOLVEK_DATA_DIR";
constexpr char kTitle[] = "Tolvek";
// Set while GTK starts when we turned its GL probe off ourselves.
bool gOwnGlSetting = false;

}  // namespace

struct _MyApplication {
  GtkApplication parent_instance;
  gchar** arguments;
  GtkWindow* window;
};

G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

static void first_frame_cb(MyApplication*, FlView* view) {
  gtk_widget_show(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

gchar* my_application_find_share_dir(const gchar* exe_path) {
  if (!exe_path) return nullptr;
  g_autofree gchar* dir = g_path_get_dirname(exe_path);
  g_autofree gchar* beside = g_build_filename(dir, "share", nullptr);
  g_autofree gchar* beside_icons = g_build_filename(beside, "icons", nullptr);
  if (g_file_test(beside_icons, G_FILE_TEST_IS_DIR)) return static_cast<gchar*>(g_steal_pointer(&beside));
  g_autofree gchar* above = g_build_filename(dir, "..", "share", nullptr);
  g_autofree gchar* above_icons = g_build_filename(above, "icons", nullptr);
  if (g_file_test(above_icons, G_FILE_TEST_IS_DIR)) return static_cast<gchar*>(g_steal_pointer(&above));
  return nullptr;
}

static void set_window_icon(GtkWindow* window, const gchar* share_dir) {
  if (share_dir) {
    g_autofree gchar* icons = g_build_filename(share_dir, "icons", nullptr);
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    gtk_icon_theme_append_search_path(theme, icons);
    gtk_window_set_icon_name(window, kBaseId);
    g_autofree gchar* fallback =
        g_build_filename(share_dir, "icons", "hicolor", "256x256", "apps", "zentor.tolvek.png", nullptr);
    if (!gtk_icon_theme_has_icon(theme, kBaseId) && g_file_test(fallback, G_FILE_TEST_EXISTS))
      gtk_window_set_icon_from_file(window, fallback, nullptr);
  } else {
    gtk_window_set_icon_name(window, kBaseId);
  }
}

static void my_application_activate(GApplication* application) {
  MyApplication* self = MY_APPLICATION(application);
  if (self->window) {
    gtk_window_present_with_time(self->window, 0);
    return;
  }
  GtkWidget* window = gtk_application_window_new(GTK_APPLICATION(application));
  self->window = GTK_WINDOW(window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_widget_destroyed), &self->window);
  gtk_window_set_default_size(self->window, 1280, 720);
  gtk_window_set_title(self->window, kTitle);

  g_autofree gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  g_autofree gchar* share_dir = my_application_find_share_dir(exe);
  tolvek_integrate_appimage(share_dir);
  set_window_icon(self->window, share_dir);

  g_autoptr(FlProject) project = fl_project_new();
  fl_project_set_entrypoint_arguments(project, self->arguments);
  const gchar* impeller = g_getenv("TOLVEK_IMPELLER");
  if (impeller && g_str_equal(impeller, "0")) fl_project_set_alternative_renderer_enabled(project, FALSE);

  FlView* view = fl_view_new(project);
  GdkRGBA background;
  gdk_rgba_parse(&background, "#000000");
  fl_view_set_background_color(view, &background);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // The window shows only once the view has a frame: the user never sees it empty.
  g_signal_connect_swapped(view, "first-frame", G_CALLBACK(first_frame_cb), self);
  gtk_widget_realize(GTK_WIDGET(view));

  fl_register_plugins(FL_PLUGIN_REGISTRY(view));
  tolvek_video_frame_register(fl_engine_get_binary_messenger(fl_view_get_engine(view)));
  tolvek_accessibility_fix(view);
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

static gint my_application_command_line(GApplication* application,
                                        GApplicationCommandLine* command_line) {
  MyApplication* self = MY_APPLICATION(application);
  if (!self->window) {
    gint argc = 0;
    gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
    g_strfreev(self->arguments);
    self->arguments = g_strdupv(argc > 0 ? argv + 1 : argv);
    g_strfreev(argv);
  }
  g_application_activate(application);
  return 0;
}

static void my_application_startup(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
  // GTK has read it; programs we start must not inherit our choice.
  if (gOwnGlSetting) {
    g_unsetenv("GDK_GL");
    gOwnGlSetting = false;
  }
}

static void my_application_shutdown(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->shutdown(application);
}

static void my_application_dispose(GObject* object) {
  MyApplication* self = MY_APPLICATION(object);
  g_clear_pointer(&self->arguments, g_strfreev);
  G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

static void my_application_class_init(MyApplicationClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
  G_APPLICATION_CLASS(klass)->startup = my_application_startup;
  G_APPLICATION_CLASS(klass)->activate = my_application_activate;
  G_APPLICATION_CLASS(klass)->command_line = my_application_command_line;
  G_APPLICATION_CLASS(klass)->shutdown = my_application_shutdown;
}

static void my_application_init(MyApplication*) {}

gchar* my_application_id_for(const gchar* data_dir) {
  if (!data_dir || !*data_dir) return g_strdup(kBaseId);
  g_autofree gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA1, data_dir, -1);
  return g_strdup_printf("%s.d%.*s", kBaseId, 12, digest);
}

void my_application_disable_gl_probe(void) {
  if (g_getenv("GDK_GL")) return;
  g_setenv("GDK_GL", "disable", TRUE);
  gOwnGlSetting = true;
}

MyApplication* my_application_new(void) {
  g_set_prgname(kBaseId);
  g_autofree gchar* id = my_application_id_for(g_getenv(kDataDirVariable));
  return MY_APPLICATION(g_object_new(my_application_get_type(), "application-id", id, "flags",
                                     G_APPLICATION_HANDLES_OPEN | G_APPLICATION_HANDLES_COMMAND_LINE,
                                     nullptr));
}

GtkWindow* my_application_get_window(MyApplication* self) { return self->window; }
gchar** my_application_get_arguments(MyApplication* self) { return self->arguments; }
