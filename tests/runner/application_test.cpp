// The runner's application in this process, and the real program started twice.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "my_application.h"
#include "tolvek_embedder/fl_view.h"

namespace {

std::string uniqueDataDir() {
  g_autofree gchar* dir = g_dir_make_tmp("tolvek-data-XXXXXX", nullptr);
  return dir;
}

struct Observed {
  MyApplication* app = nullptr;
  bool visibleAtActivation = true;
  bool frameBeforeShow = false;
  int shows = 0;
  int width = 0, height = 0;
  std::string title;
  std::string gdkGlAfterStartup = "(unset)";
  std::vector<std::string> entryArguments;
  bool alternativeRenderer = true;
  bool glRefused = false;
  int laterStatus = -1;
  guint windowsAfterLater = 0;
  bool timedOut = false;
  // A later launch that arrives while the window waits for its first frame.
  bool earlyLaunchSeen = false;
  bool frameAtEarlyLaunch = true;
  bool visibleAfterEarlyLaunch = true;
  int earlyLaunchStatus = -1;
};

// Hands app a later launch's command line, as the primary instance receives it; answers its
// exit status.
int forwardLaterLaunch(MyApplication* app) {
  const gchar* later[] = {"tolvek", "tolvek://c/second", nullptr};
  g_autoptr(GApplicationCommandLine) line = G_APPLICATION_COMMAND_LINE(g_object_new(
      G_TYPE_APPLICATION_COMMAND_LINE, "arguments", g_variant_new_bytestring_array(later, -1), nullptr));
  int status = -1;
  g_signal_emit_by_name(app, "command-line", line, &status);
  return status;
}

void onShow(GtkWidget* window, Observed* o) {
  ++o->shows;
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(window));
  o->frameBeforeShow = view && FL_IS_VIEW(view) && fl_view_has_first_frame(FL_VIEW(view));
  gtk_window_get_default_size(GTK_WINDOW(window), &o->width, &o->height);
  o->title = gtk_window_get_title(GTK_WINDOW(window));
  if (view && FL_IS_VIEW(view)) {
    // What the engine handed to the application's entry point.
    FlProject* project = fl_engine_get_project(fl_view_get_engine(FL_VIEW(view)));
    if (gchar** args = fl_project_get_entrypoint_arguments(project))
      for (gchar** a = args; *a; ++a) o->entryArguments.emplace_back(*a);
    o->alternativeRenderer = fl_project_get_alternative_renderer_enabled(project);
  }
  // GDK read the switch when it started: it offers no GL at all.
  g_autoptr(GError) glError = nullptr;
  g_autoptr(GdkGLContext) gl = gdk_window_create_gl_context(gtk_widget_get_window(window), &glError);
  o->glRefused = !gl;
  // A later launch answers 0 and changes nothing of what the first launch kept, nor adds a
  // window.
  o->laterStatus = forwardLaterLaunch(o->app);
  o->windowsAfterLater = g_list_length(gtk_application_get_windows(GTK_APPLICATION(o->app)));
  g_idle_add([](gpointer app) -> gboolean {
    g_application_quit(G_APPLICATION(app));
    return G_SOURCE_REMOVE;
  }, o->app);
}

void onWindowAdded(GtkApplication*, GtkWindow* window, Observed* o) {
  const gchar* gl = g_getenv("GDK_GL");
  o->gdkGlAfterStartup = gl ? gl : "(unset)";
  o->visibleAtActivation = gtk_widget_get_visible(GTK_WIDGET(window));
  g_signal_connect(window, "show", G_CALLBACK(onShow), o);
  // Ahead of the application's start, which waits for the main loop too.
  g_idle_add_full(G_PRIORITY_HIGH, [](gpointer data) -> gboolean {
    auto* observed = static_cast<Observed*>(data);
    GtkWindow* shown = my_application_get_window(observed->app);
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(shown));
    observed->earlyLaunchSeen = true;
    observed->frameAtEarlyLaunch = fl_view_has_first_frame(FL_VIEW(view));
    observed->earlyLaunchStatus = forwardLaterLaunch(observed->app);
    observed->visibleAfterEarlyLaunch = gtk_widget_get_visible(GTK_WIDGET(shown));
    return G_SOURCE_REMOVE;
  }, o, nullptr);
}

// Calls fn for each viewable top-level X window titled "Tolvek" that belongs to one of pids;
// answers how many there are, or -1 without a display.
int forTolvekWindows(const std::vector<GPid>& pids,
                     const std::function<void(Display*, Window)>& fn = nullptr) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return -1;
  // Windows of other tests on the same display come and go while they are listed: a window gone
  // before its query is skipped, not a fatal X error.
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &n)) {
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom netPid = XInternAtom(display, "_NET_WM_PID", False);
    for (unsigned int k = 0; k < n; ++k) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display, children[k], &attributes) ||
          attributes.map_state != IsViewable)
        continue;
      Atom type;
      int format;
      unsigned long items, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, children[k], netName, 0, 64, False, utf8, &type, &format,
                             &items, &after, &data) == Success && data) {
        bool titled = std::string(reinterpret_cast<char*>(data), items) == "Tolvek";
        XFree(data);
        data = nullptr;
        if (titled && XGetWindowProperty(display, children[k], netPid, 0, 1, False, XA_CARDINAL,
                                         &type, &format, &items, &after, &data) == Success &&
            data && items == 1) {
          const long pid = *reinterpret_cast<long*>(data);
          for (GPid p : pids)
            if (p == pid) {
              ++count;
              if (fn) fn(display, children[k]);
            }
        }
        if (data) XFree(data);
      }
    }
    if (children) XFree(children);
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return count;
}

int tolvekWindows(const std::vector<GPid>& pids) { return forTolvekWindows(pids); }

// The width and height of the first image in the window's icon property (0, 0 without one).
std::pair<long, long> windowIconSize(GPid pid) {
  std::pair<long, long> size{0, 0};
  forTolvekWindows({pid}, [&](Display* display, Window window) {
    Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, icon, 0, 2, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) == Success && data && items == 2) {
      const long* values = reinterpret_cast<long*>(data);
      size = {values[0], values[1]};
    }
    if (data) XFree(data);
  });
  return size;
}

bool waitUntil(const std::function<bool()>& done, int ms) {
  for (int waited = 0; waited < ms; waited += 50) {
    if (done()) return true;
    g_usleep(50000);
  }
  return done();
}

struct Launch {
  std::string dataDir;
  std::vector<std::string> args;
  std::string program = TOLVEK_PROGRAM;
  // Variables set on top of the test's own environment.
  std::vector<std::pair<std::string, std::string>> env;
  // Where the program's standard error goes; nowhere when empty.
  std::string stderrFile;
};

GPid launch(const Launch& how) {
  std::vector<gchar*> argv{const_cast<gchar*>(how.program.c_str())};
  for (const auto& a : how.args) argv.push_back(const_cast<gchar*>(a.c_str()));
  argv.push_back(nullptr);
  gchar** env = g_get_environ();
  env = g_environ_setenv(env, "TOLVEK_DATA_DIR", how.dataDir.c_str(), TRUE);
  env = g_environ_unsetenv(env, "APPIMAGE");
  for (const auto& [name, value] : how.env) env = g_environ_setenv(env, name.c_str(), value.c_str(), TRUE);
  GPid pid = 0;
  g_autoptr(GError) error = nullptr;
  // The children's output goes nowhere or to a file: a child left running must not hold the
  // test's pipes open.
  const int errFd = how.stderrFile.empty() ? -1 : open(how.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  auto flags = GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL);
  if (errFd < 0) flags = GSpawnFlags(flags | G_SPAWN_STDERR_TO_DEV_NULL);
  EXPECT_TRUE(g_spawn_async_with_fds(nullptr, argv.data(), env, flags, nullptr, nullptr, &pid, -1, -1,
                                     errFd, &error))
      << (error ? error->message : "");
  if (errFd >= 0) close(errFd);
  g_strfreev(env);
  return pid;
}

GPid launch(const std::string& dataDir, const std::vector<std::string>& args) {
  return launch(Launch{dataDir, args, TOLVEK_PROGRAM, {}, ""});
}

std::string loggedText(const std::string& path) {
  g_autofree gchar* text = nullptr;
  return g_file_get_contents(path.c_str(), &text, nullptr, nullptr) ? text : "";
}

// Waits for pid to end; returns its exit status, or -1 when it is still running after ms.
// Reaped children are remembered so that nothing waits for or signals a reused pid.
std::map<GPid, int>& reaped() {
  static std::map<GPid, int> statuses;
  return statuses;
}

int exitStatus(GPid pid, int ms) {
  for (int waited = 0; waited <= ms; waited += 50) {
    if (auto it = reaped().find(pid); it != reaped().end()) return it->second;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return reaped()[pid] = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    g_usleep(50000);
  }
  return -1;
}

// Whatever happens in a test, no instance it started outlives it.
struct Instances {
  std::vector<GPid> pids;
  GPid add(GPid pid) {
    pids.push_back(pid);
    return pid;
  }
  ~Instances() {
    for (GPid pid : pids) {
      if (exitStatus(pid, 0) == -1) {
        kill(pid, SIGTERM);
        if (exitStatus(pid, 5000) == -1) kill(pid, SIGKILL);
      }
      g_spawn_close_pid(pid);
      reaped().erase(pid);
    }
  }
};

}  // namespace

TEST(Runner, KeepsTheFirstArgumentsAndShowsTheWindowOnlyAfterTheFirstFrame) {
  g_setenv("TOLVEK_DATA_DIR", uniqueDataDir().c_str(), TRUE);
  g_unsetenv("APPIMAGE");
  g_unsetenv("GDK_GL");
  g_setenv("TOLVEK_IMPELLER", "0", TRUE);
  my_application_disable_gl_probe();
  Observed o;
  o.app = my_application_new();
  g_signal_connect(o.app, "window-added", G_CALLBACK(onWindowAdded), &o);
  // Should the window never show, the run ends anyway and the test fails.
  guint guard = g_timeout_add_seconds(90, [](gpointer data) -> gboolean {
    auto* observed = static_cast<Observed*>(data);
    observed->timedOut = true;
    g_application_quit(G_APPLICATION(observed->app));
    return G_SOURCE_REMOVE;
  }, &o);
  const char* argv[] = {"tolvek", "tolvek://c/abc", nullptr};
  int status = g_application_run(G_APPLICATION(o.app), 2, const_cast<char**>(argv));
  if (!o.timedOut) g_source_remove(guard);
  ASSERT_FALSE(o.timedOut) << "the window never showed";
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(o.visibleAtActivation);
  ASSERT_TRUE(o.earlyLaunchSeen);
  ASSERT_FALSE(o.frameAtEarlyLaunch);
  EXPECT_EQ(o.earlyLaunchStatus, 0);
  EXPECT_FALSE(o.visibleAfterEarlyLaunch) << "a later launch showed the window before its first frame";
  EXPECT_EQ(o.shows, 1);
  EXPECT_TRUE(o.frameBeforeShow);
  EXPECT_EQ(o.width, 1280);
  EXPECT_EQ(o.height, 720);
  EXPECT_EQ(o.title, "Tolvek");
  // GTK read the setting during start-up; programs started later do not inherit it.
  EXPECT_EQ(o.gdkGlAfterStartup, "(unset)");
  EXPECT_TRUE(o.glRefused);
  EXPECT_EQ(o.entryArguments, std::vector<std::string>{"tolvek://c/abc"});
  EXPECT_FALSE(o.alternativeRenderer);
  EXPECT_EQ(o.laterStatus, 0);
  EXPECT_EQ(o.windowsAfterLater, 1u);
  gchar** kept = my_application_get_arguments(o.app);
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(g_strv_length(kept), 1u);
  EXPECT_STREQ(kept[0], "tolvek://c/abc");
  g_object_unref(o.app);
}

TEST(Runner, SecondLaunchWithTheSameDataDirectoryExitsZeroAndLeavesOneWindow) {
  Instances instances;
  const std::string dataDir = uniqueDataDir();
  const std::string firstLog = dataDir + "-first.log";
  GPid first = instances.add(launch(Launch{dataDir, {"tolvek://c/first"}, TOLVEK_PROGRAM, {}, firstLog}));
  ASSERT_TRUE(waitUntil([&] { return tolvekWindows({first}) == 1; }, 60000))
      << "no window appeared; exit status " << exitStatus(first, 0) << ", said: " << loggedText(firstLog);
  // The icon shipped in the share folder beside the program reached the window.
  const auto [iconWidth, iconHeight] = windowIconSize(first);
  EXPECT_GT(iconWidth, 0);
  EXPECT_EQ(iconWidth, iconHeight);
  GPid second = instances.add(launch(dataDir, {"tolvek://c/second"}));
  EXPECT_EQ(exitStatus(second, 60000), 0);
  // The same folder spelt with a trailing separator is the same instance.
  GPid respelt = instances.add(launch(dataDir + "/", {"tolvek://c/third"}));
  EXPECT_EQ(exitStatus(respelt, 60000), 0);
  g_usleep(300000);
  EXPECT_EQ(tolvekWindows({first, second, respelt}), 1);
  EXPECT_EQ(exitStatus(first, 0), -1);  // the first instance runs on

  // A launch that cannot reach the first instance (no session bus to find it on) finds the
  // folder locked, says so and ends.
  const std::string log = dataDir + "-locked.log";
  GPid stranger = instances.add(launch(Launch{
      dataDir + "/", {}, TOLVEK_PROGRAM, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}}, log}));
  EXPECT_EQ(exitStatus(stranger, 60000), 1);
  const std::string said = loggedText(log);
  EXPECT_NE(said.find("já está em uso por outro Tolvek"), std::string::npos) << said;
  EXPECT_NE(said.find(dataDir), std::string::npos) << said;
  EXPECT_EQ(tolvekWindows({first, stranger}), 1);
  EXPECT_EQ(exitStatus(first, 0), -1);

  // Another data directory is another instance with its own window.
  GPid other = instances.add(launch(uniqueDataDir(), {}));
  EXPECT_TRUE(waitUntil([&] { return tolvekWindows({first, other}) == 2; }, 60000));
}

TEST(Runner, ApplicationLibraryThatCannotStartEndsTheRunWithAMessage) {
  namespace fs = std::filesystem;
  const fs::path bundle = fs::path(TOLVEK_PROGRAM).parent_path();
  struct Case {
    const char* what;
    const char* library;  // what stands in for libapp.so; none when null
    const char* said;     // part of the reason printed
  };
  const Case cases[] = {
      {"no application library", nullptr, "libapp.so"},
      {"an entry point that fails", TEST_APP_LIBRARY, "returned 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy of the bundle without the application library, or with a stand-in.
    g_autofree gchar* root = g_dir_make_tmp("tolvek-bundle-XXXXXX", nullptr);
    const fs::path copy = root;
    fs::copy(bundle / "tolvek", copy / "tolvek");
    fs::copy(bundle / "share", copy / "share", fs::copy_options::recursive);
    fs::create_directory(copy / "lib");
    for (const auto& entry : fs::directory_iterator(bundle / "lib"))
      if (entry.path().filename() != "libapp.so") fs::copy(entry.path(), copy / "lib" / entry.path().filename());
    if (c.library) fs::copy(c.library, copy / "lib" / "libapp.so");

    Instances instances;
    const std::string log = (copy / "stderr.log").string();
    GPid pid = instances.add(launch(Launch{uniqueDataDir(), {}, (copy / "tolvek").string(),
                                           {{"TEST_APP_FAIL", "1"}}, log}));
    EXPECT_EQ(exitStatus(pid, 60000), 1);
    const std::string said = loggedText(log);
    EXPECT_NE(said.find("tolvek: o aplicativo não iniciou: "), std::string::npos) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    fs::remove_all(copy);
  }
}
