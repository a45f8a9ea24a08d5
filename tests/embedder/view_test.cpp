#include <gtest/gtest.h>

#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include "base/task.h"
#include "tolvek_embedder/client/texture_view.h"
#include "tolvek_embedder/fl_view.h"

using tolvek::runMainLoopUntil;

namespace {

void ensureGtk() {
  static bool done = false;
  if (!done) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    Gtk::Main::init_gtkmm_internals();
    done = true;
  }
}

FlView* newView(const char* const* args, bool renderer) {
  g_autoptr(FlProject) project = fl_project_new();
  fl_project_set_entrypoint_arguments(project, const_cast<char**>(args));
  fl_project_set_alternative_renderer_enabled(project, renderer);
  fl_project_set_app_library_path(project, TEST_APP_LIBRARY);
  return fl_view_new(project);
}

// A texture with two fixed pixels, red then green.
struct _TestTexture {
  FlPixelBufferTexture parent_instance;
};
G_DECLARE_FINAL_TYPE(TestTexture, test_texture, TEST, TEXTURE, FlPixelBufferTexture)
G_DEFINE_TYPE(TestTexture, test_texture, fl_pixel_buffer_texture_get_type())
const uint8_t kPixels[8] = {255, 0, 0, 255, 0, 255, 0, 255};
gboolean testCopyPixels(FlPixelBufferTexture*, const uint8_t** buffer, uint32_t* w, uint32_t* h,
                        GError**) {
  *buffer = kPixels;
  *w = 2;
  *h = 1;
  return TRUE;
}
void test_texture_class_init(TestTextureClass* klass) {
  FL_PIXEL_BUFFER_TEXTURE_CLASS(klass)->copy_pixels = testCopyPixels;
}
void test_texture_init(TestTexture*) {}

}  // namespace

TEST(View, RunsTheEntryPointWithItsArgumentsAndThenSignalsTheFirstFrame) {
  ensureGtk();
  g_unsetenv("TEST_APP_FAIL");
  const char* args[] = {"tolvek://c/abc", "--x", nullptr};
  FlView* view = newView(args, false);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  int frames = 0;
  g_signal_connect_swapped(view, "first-frame", G_CALLBACK(+[](int* n) { ++*n; }), &frames);
  gtk_widget_realize(GTK_WIDGET(view));
  // The application starts from the main loop, after the caller had its turn.
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(view)), nullptr);
  runMainLoopUntil([&] { return frames > 0; }, 15000);
  EXPECT_STREQ(g_getenv("TEST_APP_ARGS"), "tolvek://c/abc|--x");
  EXPECT_STREQ(g_getenv("TEST_APP_RENDERER"), "off");
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(view));
  ASSERT_NE(child, nullptr);
  EXPECT_STREQ(gtk_widget_get_name(child), "test-app-root");
  EXPECT_TRUE(fl_view_has_first_frame(view));
  EXPECT_FALSE(gtk_widget_get_visible(window));  // nothing showed the window
  gtk_main_iteration_do(FALSE);
  EXPECT_EQ(frames, 1);
  gtk_widget_destroy(window);
}

TEST(View, ApplicationThatFailsToStartNeverGivesAFrame) {
  ensureGtk();
  g_setenv("TEST_APP_FAIL", "1", TRUE);
  FlView* view = newView(nullptr, true);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_unsetenv("TEST_APP_ARGS");
  gtk_widget_realize(GTK_WIDGET(view));
  // The entry point ran (it records its arguments first) and refused to start.
  runMainLoopUntil([] { return g_getenv("TEST_APP_ARGS") != nullptr; }, 10000);
  for (int k = 0; k < 50; ++k) g_main_context_iteration(nullptr, FALSE);
  EXPECT_STREQ(g_getenv("TEST_APP_ARGS"), "");
  EXPECT_FALSE(fl_view_has_first_frame(view));
  g_unsetenv("TEST_APP_FAIL");
  gtk_widget_destroy(window);
}

TEST(View, HandsPluginsTheEnginesMessengerAndTextureRegistrar) {
  ensureGtk();
  FlView* view = FL_VIEW(g_object_ref_sink(newView(nullptr, true)));
  g_autoptr(FlPluginRegistrar) registrar =
      fl_plugin_registry_get_registrar_for_plugin(FL_PLUGIN_REGISTRY(view), "Test");
  FlEngine* engine = fl_view_get_engine(view);
  EXPECT_EQ(fl_plugin_registrar_get_messenger(registrar), fl_engine_get_binary_messenger(engine));
  EXPECT_EQ(fl_plugin_registrar_get_texture_registrar(registrar),
            fl_engine_get_texture_registrar(engine));
  EXPECT_EQ(fl_plugin_registrar_get_view(registrar), GTK_WIDGET(view));
  gtk_widget_destroy(GTK_WIDGET(view));
  g_object_unref(view);
  EXPECT_EQ(fl_plugin_registrar_get_view(registrar), nullptr);
}

TEST(TextureView, DrawsARegisteredTextureWhenItsOwnerMarksAFrame) {
  ensureGtk();
  g_autoptr(FlTextureRegistrar) registrar = fl_texture_registrar_new();
  TestTexture* texture = TEST_TEXTURE(g_object_new(test_texture_get_type(), nullptr));
  ASSERT_TRUE(fl_texture_registrar_register_texture(registrar, FL_TEXTURE(texture)));
  const int64_t id = fl_texture_get_id(FL_TEXTURE(texture));
  EXPECT_GT(id, 0);
  EXPECT_EQ(fl_texture_registrar_lookup_texture(registrar, id), FL_TEXTURE(texture));

  Gtk::Window window;
  tolvek::embed::TextureView view(registrar, id);
  window.add(view);
  window.set_default_size(200, 100);
  window.show_all();
  runMainLoopUntil([&] { return view.framesDrawn() > 0; }, 15000);
  const int before = view.framesDrawn();
  EXPECT_EQ(view.frameWidth(), 2);
  EXPECT_EQ(view.frameHeight(), 1);
  EXPECT_TRUE(fl_texture_registrar_mark_texture_frame_available(registrar, FL_TEXTURE(texture)));
  runMainLoopUntil([&] { return view.framesDrawn() > before; }, 15000);

  EXPECT_TRUE(fl_texture_registrar_unregister_texture(registrar, FL_TEXTURE(texture)));
  EXPECT_FALSE(fl_texture_registrar_mark_texture_frame_available(registrar, FL_TEXTURE(texture)));
  EXPECT_EQ(fl_texture_registrar_lookup_texture(registrar, id), nullptr);
  g_object_unref(texture);
}
