#include "my_application.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gio/gio.h>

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
  // The normalised data folder, and the descriptor that holds its lock (-1 when none).
  gchar* data_dir;
  int data_lock;
  // Non-zero once the program cannot go on.
  int exit_status;
};

G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

static void first_frame_cb(MyApplication*, FlView* view) {
  gtk_widget_show(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

// Without the application library there is nothing to show: say why and end the run, so that
// neither this launch nor a later one is left with a window that never fills.
static void start_failed_cb(MyApplication* self, GError* error) {
  g_printerr("tolvek: o aplicativo não iniciou: %s\n", error->message);
  self->exit_status = 1;
  g_application_quit(G_APPLICATION(self));
}

static gboolean has_first_frame(GtkWindow* window) {
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(window));
  return view && FL_IS_VIEW(view) && fl_view_has_first_frame(FL_VIEW(view));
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

// The window's icon from the PNGs shipped in the share folder, at the sizes window lists and
// switchers draw. Naming the icon instead makes GTK load the icon theme and every size of the icon
// (the scalable one through the SVG loader) before the first frame, several times the cost.
static gboolean set_icon_from_files(GtkWindow* window, const gchar* share_dir) {
  static const int kSizes[] = {16, 24, 32, 48, 64, 128};
  g_autofree gchar* file = g_strconcat(kBaseId, ".png", nullptr);
  GList* icons = nullptr;
  for (int size : kSizes) {
    g_autofree gchar* folder = g_strdup_printf("%dx%d", size, size);
    g_autofree gchar* path = g_build_filename(share_dir, "icons", "hicolor", folder, "apps", file, nullptr);
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_file(path, nullptr)) icons = g_list_append(icons, icon);
  }
  if (!icons) return FALSE;
  gtk_window_set_icon_list(window, icons);
  g_list_free_full(icons, g_object_unref);
  return TRUE;
}

static void set_window_icon(GtkWindow* window, const gchar* share_dir) {
  if (share_dir) {
    // Others that name the icon (the desktop's notifications, dialogs) find it in the theme.
    g_autofree gchar* icons = g_build_filename(share_dir, "icons", nullptr);
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    gtk_icon_theme_append_search_path(theme, icons);
    if (set_icon_from_files(window, share_dir)) return;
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
  if (self->exit_status != 0) return;
  if (self->window) {
    // Before its first frame the window stays hidden; the frame shows it.
    if (has_first_frame(self->window)) gtk_window_present_with_time(self->window, 0);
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
  g_signal_connect_swapped(view, "start-failed", G_CALLBACK(start_failed_cb), self);
  gtk_widget_realize(GTK_WIDGET(view));

  fl_register_plugins(FL_PLUGIN_REGISTRY(view));
  tolvek_video_frame_register(fl_engine_get_binary_messenger(fl_view_get_engine(view)));
  tolvek_accessibility_fix(view);
  // The view hands the focus on to the application's first focusable widget.
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

static gint my_application_command_line(GApplication* application,
                                        GApplicationCommandLine* command_line) {
  MyApplication* self = MY_APPLICATION(application);
  if (self->exit_status != 0) return self->exit_status;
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

// Runs in the primary instance only: a launch that finds a running instance of its id on the
// session bus hands its command line over and never gets here. Another primary instance on the
// same folder (another session bus, or an id from an older spelling) holds the lock: this one
// says so and ends.
static void lock_data_dir(MyApplication* self) {
  g_autoptr(GError) error = nullptr;
  self->data_lock = my_application_lock_data_dir(self->data_dir, &error);
  if (self->data_lock >= 0) return;
  g_printerr("tolvek: %s\n", error->message);
  // A folder that cannot be opened is the application's to report; only a held lock ends the run.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_BUSY)) self->exit_status = 1;
}

static void my_application_startup(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
  lock_data_dir(MY_APPLICATION(application));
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
  g_clear_pointer(&self->data_dir, g_free);
  if (self->data_lock >= 0) {
    close(self->data_lock);
    self->data_lock = -1;
  }
  G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

static void my_application_class_init(MyApplicationClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
  G_APPLICATION_CLASS(klass)->startup = my_application_startup;
  G_APPLICATION_CLASS(klass)->activate = my_application_activate;
  G_APPLICATION_CLASS(klass)->command_line = my_application_command_line;
  G_APPLICATION_CLASS(klass)->shutdown = my_application_shutdown;
}

static void my_application_init(MyApplication* self) { self->data_lock = -1; }

gchar* my_application_data_dir_for(const gchar* setting) {
  g_autofree gchar* path = nullptr;
  if (!setting || !*setting) {
    path = g_build_filename(g_get_user_data_dir(), "tolvek", nullptr);
  } else if (g_path_is_absolute(setting)) {
    path = g_strdup(setting);
  } else {
    g_autofree gchar* cwd = g_get_current_dir();
    path = g_build_filename(cwd, setting, nullptr);
  }
  // The path is absolute here: ".." at the root stays at the root.
  g_auto(GStrv) parts = g_strsplit(path, "/", -1);
  GPtrArray* kept = g_ptr_array_new();
  for (gchar** part = parts; *part; ++part) {
    if (!**part || g_str_equal(*part, ".")) continue;
    if (g_str_equal(*part, "..")) {
      if (kept->len > 0) g_ptr_array_remove_index(kept, kept->len - 1);
      continue;
    }
    g_ptr_array_add(kept, *part);
  }
  g_ptr_array_add(kept, nullptr);
  g_autofree gchar* joined = g_strjoinv("/", reinterpret_cast<gchar**>(kept->pdata));
  g_ptr_array_free(kept, TRUE);
  return g_strconcat("/", joined, nullptr);
}

gchar* my_application_id_for(const gchar* setting) {
  if (!setting || !*setting) return g_strdup(kBaseId);
  g_autofree gchar* data_dir = my_application_data_dir_for(setting);
  g_autofree gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA1, data_dir, -1);
  return g_strdup_printf("%s.d%.*s", kBaseId, 12, digest);
}

int my_application_lock_data_dir(const gchar* data_dir, GError** error) {
  if (g_mkdir_with_parents(data_dir, 0700) != 0) {
    const int code = errno;
    g_set_error(error, G_IO_ERROR, g_io_error_from_errno(code),
                "não deu para criar a pasta de dados %s: %s", data_dir, g_strerror(code));
    return -1;
  }
  // The lock belongs to this descriptor alone: programs started from here do not inherit it.
  const int fd = open(data_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    g_set_error(error, G_IO_ERROR, g_io_error_from_errno(code),
                "não deu para abrir a pasta de dados %s: %s", data_dir, g_strerror(code));
    return -1;
  }
  int locked;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int code = errno;
    close(fd);
    if (code == EWOULDBLOCK) {
      g_set_error(error, G_IO_ERROR, G_IO_ERROR_BUSY,
                  "a pasta de dados %s já está em uso por outro Tolvek aberto; feche-o ou "
                  "escolha outra pasta em TOLVEK_DATA_DIR",
                  data_dir);
    } else {
      g_set_error(error, G_IO_ERROR, g_io_error_from_errno(code),
                  "não deu para travar a pasta de dados %s: %s", data_dir, g_strerror(code));
    }
    return -1;
  }
  return fd;
}

void my_application_disable_gl_probe(void) {
  if (g_getenv("GDK_GL")) return;
  g_setenv("GDK_GL", "disable", TRUE);
  gOwnGlSetting = true;
}

MyApplication* my_application_new(void) {
  g_set_prgname(kBaseId);
  const gchar* setting = g_getenv(kDataDirVariable);
  g_autofree gchar* id = my_application_id_for(setting);
  MyApplication* self = MY_APPLICATION(
      g_object_new(my_application_get_type(), "application-id", id, "flags",
                   G_APPLICATION_HANDLES_OPEN | G_APPLICATION_HANDLES_COMMAND_LINE, nullptr));
  self->data_dir = my_application_data_dir_for(setting);
  return self;
}

GtkWindow* my_application_get_window(MyApplication* self) { return self->window; }
gchar** my_application_get_arguments(MyApplication* self) { return self->arguments; }
int my_application_get_exit_status(MyApplication* self) { return self->exit_status; }
