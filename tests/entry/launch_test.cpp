// Start-up as a user meets it: the runner's application loads the application library, which
// runs start-up against the demo homeserver (the fake homeserver in a process of its own) and
// shows the screen the stored state calls for. Each case saves what the window shows into
// build/screens/. Nothing of the application is linked into this program: the library loaded at
// run time must be the only copy of its code.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/store/store.h"
#include "my_application.h"
#include "support/temp_dir.h"

namespace tolvek {
namespace {

GtkWidget* findNamed(GtkWidget* w, const std::string& name) {
  if (gtk_widget_get_name(w) == name) return w;
  if (GTK_IS_CONTAINER(w)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    GtkWidget* found = nullptr;
    for (GList* c = children; c && !found; c = c->next) found = findNamed(GTK_WIDGET(c->data), name);
    g_list_free(children);
    return found;
  }
  return nullptr;
}

std::string labelText(GtkWidget* root, const std::string& name) {
  GtkWidget* w = findNamed(root, name);
  return w && GTK_IS_LABEL(w) ? gtk_label_get_text(GTK_LABEL(w)) : "";
}

uint32_t pixel(cairo_surface_t* surface, int x, int y) {
  const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
}

// What the window showed once the awaited screen was up.
struct Seen {
  bool timedOut = false;
  bool found = false;
  int width = 0, height = 0;
  std::string title, sentence, windowTitle;
  uint32_t background = 0;
  double titleFontSize = 0;
  bool quitWorked = false;
  bool darkControls = false;  // the toolkit's own controls in their dark variant
};

struct Launch {
  std::string screen;    // the widget name to wait for
  std::string shotName;  // build/screens/<shotName>.png
  bool pressQuit = false;
  MyApplication* app = nullptr;
  GtkWindow* window = nullptr;
  Seen seen;
  int polls = 0;
  int settled = 0;
};

gboolean poll(gpointer data) {
  auto* l = static_cast<Launch*>(data);
  GtkWindow* window = my_application_get_window(l->app);
  if (!window || !gtk_widget_get_mapped(GTK_WIDGET(window))) return G_SOURCE_CONTINUE;
  GtkWidget* screen = findNamed(GTK_WIDGET(window), l->screen);
  if (!screen || !gtk_widget_get_mapped(screen)) return G_SOURCE_CONTINUE;
  // The toolkit's dark controls follow the window's first frame and restyle it: the window is
  // read a few turns after they came (or after two seconds without them), once it has been drawn.
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  ++l->polls;
  if (!dark && l->polls < 40) return G_SOURCE_CONTINUE;
  if (++l->settled < 3) return G_SOURCE_CONTINUE;
  l->window = window;
  Seen& s = l->seen;
  s.found = true;
  s.darkControls = dark;
  gtk_window_get_size(window, &s.width, &s.height);
  s.windowTitle = gtk_window_get_title(window);
  s.title = labelText(screen, "screen-title");
  s.sentence = labelText(screen, "screen-sentence");
  if (GtkWidget* title = findNamed(screen, "screen-title")) {
    PangoFontDescription* font = nullptr;
    gtk_style_context_get(gtk_widget_get_style_context(title), GTK_STATE_FLAG_NORMAL, "font", &font, nullptr);
    if (font) {
      s.titleFontSize = pango_font_description_get_size(font) / double(PANGO_SCALE);
      pango_font_description_free(font);
    }
  }
  // Drawn by the window itself, not read back from the display: windows of tests running beside
  // this one may cover it there.
  const int w = gtk_widget_get_allocated_width(GTK_WIDGET(window));
  const int h = gtk_widget_get_allocated_height(GTK_WIDGET(window));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(GTK_WIDGET(window), cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  s.background = pixel(surface, 5, 5);
  std::filesystem::create_directories(TOLVEK_SCREENS_DIR);
  cairo_surface_write_to_png(surface, (std::filesystem::path(TOLVEK_SCREENS_DIR) / (l->shotName + ".png")).c_str());
  cairo_surface_destroy(surface);
  if (l->pressQuit) {
    if (GtkWidget* quit = findNamed(screen, "startup-error-quit")) {
      // Enter goes to Quit: it is the window's focus.
      s.quitWorked = gtk_widget_is_focus(quit);
      gtk_widget_activate(quit);
      return G_SOURCE_REMOVE;  // the window closes, the application ends
    }
  }
  g_application_quit(G_APPLICATION(l->app));
  return G_SOURCE_REMOVE;
}

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_setenv("TOLVEK_DATA_DIR", (home.path() / "data").c_str(), TRUE);
    g_setenv("HOME", home.path().c_str(), TRUE);
    g_setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", (home.path() / "share").c_str(), TRUE);
    startDemoServer();
    g_setenv("TOLVEK_HOMESERVER", serverUrl.c_str(), TRUE);
    g_setenv("LANGUAGE", "pt_BR", TRUE);
    g_unsetenv("APPIMAGE");
    my_application_disable_gl_probe();
  }

  void TearDown() override {
    if (server > 0) {
      kill(server, SIGTERM);
      int status = 0;
      waitpid(server, &status, 0);
      g_spawn_close_pid(server);
    }
  }

  void startDemoServer() {
    const char* argv[] = {TOLVEK_DEMO_SERVER, "0", nullptr};
    gint out = -1;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                                         nullptr, nullptr, &server, nullptr, &out, nullptr, &error))
        << (error ? error->message : "");
    // The first line: "listening on http://127.0.0.1:<port>".
    std::string line;
    char c = 0;
    while (read(out, &c, 1) == 1 && c != '\n') line += c;
    close(out);
    const std::string prefix = "listening on ";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    serverUrl = line.substr(prefix.size());
  }

  void writeData(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(home.path() / "data");
    ASSERT_TRUE(g_file_set_contents((home.path() / "data" / name).c_str(), text.data(), gssize(text.size()), nullptr));
  }
  // The store's file holding a UI scale, as the program wrote it in an earlier run.
  void storeScale(const std::string& scale) {
    writeData("meta.json", std::string("{\"schema\":\"") + std::string(kStoreSchema) + "\",\"ui_scale\":\"" + scale + "\"}");
  }

  Seen launch(const std::string& screen, const std::string& shot, bool pressQuit = false) {
    Launch l;
    l.screen = screen;
    l.shotName = shot;
    l.pressQuit = pressQuit;
    l.app = my_application_new();
    guint poller = g_timeout_add(50, poll, &l);
    guint guard = g_timeout_add_seconds(90, [](gpointer data) -> gboolean {
      auto* l = static_cast<Launch*>(data);
      l->seen.timedOut = true;
      g_application_quit(G_APPLICATION(l->app));
      return G_SOURCE_REMOVE;
    }, &l);
    const char* argv[] = {"tolvek", nullptr};
    g_application_run(G_APPLICATION(l.app), 1, const_cast<char**>(argv));
    if (!l.seen.timedOut) g_source_remove(guard);
    if (!l.seen.found) g_source_remove(poller);
    g_object_unref(l.app);
    return l.seen;
  }

  TempDir home;
  GPid server = 0;
  std::string serverUrl;
};

constexpr uint32_t kBase = 0x1E1F22;

TEST_F(LaunchTest, SignedOutShowsTheSignInPlaceInTheTheme) {
  Seen s = launch("login-screen", "signed-out-1.0");
  ASSERT_FALSE(s.timedOut) << "the signed-out place never showed";
  EXPECT_EQ(s.width, 1120);
  EXPECT_EQ(s.height, 740);
  EXPECT_EQ(s.windowTitle, "Tolvek");
  EXPECT_EQ(s.title, "Tolvek");
  EXPECT_EQ(s.sentence, "Entrar");
  EXPECT_EQ(s.background, kBase) << std::hex << s.background;
  EXPECT_GT(s.titleFontSize, 0);
  EXPECT_TRUE(s.darkControls) << "the dark controls follow the first frame";
}

TEST_F(LaunchTest, SignedOutAtAStoredScaleOfOneAndAHalf) {
  storeScale("1.5");
  Seen s = launch("login-screen", "signed-out-1.5");
  ASSERT_FALSE(s.timedOut);
  EXPECT_EQ(s.background, kBase);
  // The sign-in heading's 26 px at 1.5 is 39 px; GTK gives the size in points at 96 dpi.
  EXPECT_NEAR(s.titleFontSize, 39 * 72.0 / 96.0, 0.01);
}

TEST_F(LaunchTest, ACorruptStoreShowsTheErrorViewAndItsQuitButtonEndsTheProgram) {
  writeData("rooms", "not a folder");
  Seen s = launch("startup-error", "startup-error-1.0", true);
  ASSERT_FALSE(s.timedOut) << "the error view never showed, or Quit did not end the program";
  EXPECT_EQ(s.title, "Não deu para abrir o Tolvek");
  EXPECT_NE(s.sentence.find("rooms"), std::string::npos) << s.sentence;
  EXPECT_EQ(s.background, kBase);
  EXPECT_TRUE(s.quitWorked) << "Quit has the keyboard focus";
}

}  // namespace
}  // namespace tolvek
