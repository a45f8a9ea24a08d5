/*
 * Runs the embedder's view with a small application library, and the texture widget with textures
 * whose pixels are known. A view is given a project, put in a window and realized; the application
 * then starts from the main loop, and the tests wait for "first-frame" or "start-failed". Keys are
 * sent as GDK events, and colours are read by drawing the widget into an image. The application
 * library is steered and observed through environment variables, which belong to the whole
 * process, so a test sets or clears the ones it depends on before the view starts.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include "base/task.h"
#include "tolvek_embedder/client/texture_view.h"
#include "tolvek_embedder/fl_view.h"

using tolvek::runMainLoopUntil;

namespace {

// GTK is initialised once for the process. The flag is set last, so without a display each test
// that comes here tries again and reports the failure itself.
void ensureGtk() {
  static bool done = false;
  if (!done) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    // gtk_init_check prepares only the C library; this registers the C++ wrappers that Gtk::Window
    // and TextureView depend on.
    Gtk::Main::init_gtkmm_internals();
    done = true;
  }
}

// args is a null-terminated array, or null for no arguments. The local project reference ends with
// this function, so later access goes through the view's engine. Like any new widget the view
// starts with a floating reference, which a container takes over or the caller has to sink.
FlView* newView(const char* const* args, bool renderer) {
  g_autoptr(FlProject) project = fl_project_new();
  fl_project_set_entrypoint_arguments(project, const_cast<char**>(args));
  fl_project_set_alternative_renderer_enabled(project, renderer);
  fl_project_set_app_library_path(project, TEST_APP_LIBRARY);
  return fl_view_new(project);
}

// A texture with fixed pixels (two by default, red then green) that counts how often they are
// read; the reads come from the view's converter thread.
struct _TestTexture {
  // Has to stay the first member: GObject treats a pointer to the instance as a pointer to its
  // parent.
  FlPixelBufferTexture parent_instance;
  // Borrowed, so the array has to live as long as the texture can still be read.
  const uint8_t* pixels;
  uint32_t width, height;
  // Atomic because the converter thread counts while the test's thread compares.
  std::atomic<int> reads;
};
G_DECLARE_FINAL_TYPE(TestTexture, test_texture, TEST, TEXTURE, FlPixelBufferTexture)
G_DEFINE_TYPE(TestTexture, test_texture, fl_pixel_buffer_texture_get_type())
const uint8_t kPixels[8] = {255, 0, 0, 255, 0, 255, 0, 255};
// Gives out the stored pointer and size without copying, after counting the read. It runs outside
// the main thread, so a test sets the three fields before a view can ask for them.
gboolean testCopyPixels(FlPixelBufferTexture* texture, const uint8_t** buffer, uint32_t* w,
                        uint32_t* h, GError**) {
  TestTexture* self = TEST_TEXTURE(texture);
  ++self->reads;
  *buffer = self->pixels;
  *w = self->width;
  *h = self->height;
  return TRUE;
}
void test_texture_class_init(TestTextureClass* klass) {
  FL_PIXEL_BUFFER_TEXTURE_CLASS(klass)->copy_pixels = testCopyPixels;
}
// Defaults to the two pixels of kPixels in one row; tests that need another picture replace the
// fields before registering the texture.
void test_texture_init(TestTexture* self) {
  self->pixels = kPixels;
  self->width = 2;
  self->height = 1;
  self->reads = 0;
}

// The colour at x, y of what the widget draws, as 0xAARRGGBB.
uint32_t drawnPixel(Gtk::Widget& widget, int x, int y) {
  // The widget is drawn into an image of its own allocated size, so the result doesn't depend on
  // what covers the window on the screen.
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, widget.get_allocated_width(),
                                                      widget.get_allocated_height());
  cairo_t* cr = cairo_create(image);
  gtk_widget_draw(GTK_WIDGET(widget.gobj()), cr);
  cairo_destroy(cr);
  // Cairo requires a flush before the pixel memory is read directly.
  cairo_surface_flush(image);
  // The stride counts bytes, so the row is found before the cast and x then counts whole 32-bit
  // pixels. ARGB32 stores colours multiplied by their alpha.
  const uint32_t pixel = reinterpret_cast<const uint32_t*>(
      cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image))[x];
  cairo_surface_destroy(image);
  return pixel;
}

// The widget named name inside widget (widget itself included), or null.
GtkWidget* findNamed(GtkWidget* widget, const char* name) {
  // Searches depth first and stops at the first match. A widget that is not a container, such as
  // an entry, ends its branch.
  if (g_str_equal(gtk_widget_get_name(widget), name)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = findNamed(GTK_WIDGET(c->data), name);
  // Frees the list cells only; the widgets in it still belong to their container.
  g_list_free(children);
  return found;
}

// A key press and release delivered to the window as the keyboard would deliver them.
void pressKey(GtkWidget* window, guint keyval, GdkModifierType state = GdkModifierType(0)) {
  // The window must be realized, otherwise there is no GdkWindow to address the event to.
  GdkWindow* target = gtk_widget_get_window(window);
  GdkDisplay* display = gdk_window_get_display(target);
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  // gdk_event_free drops a reference to the window, so the event needs one of its own.
  event->key.window = GDK_WINDOW(g_object_ref(target));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  event->key.state = state;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  // Looks up a physical key that produces keyval, as a real event carries the key code and group
  // too. If the layout has none, both stay zero and the event relies on keyval.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) &&
      count > 0) {
    event->key.hardware_keycode = guint16(keys[0].keycode);
    event->key.group = guint8(keys[0].group);
  }
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gtk_main_do_event(event);
  // The same event is reused, with only its type changed, so the release matches the press in key
  // and modifiers.
  event->type = GDK_KEY_RELEASE;
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// Gives "(none)" when nothing has the focus, so a failed comparison prints a readable word.
std::string focusName(GtkWidget* window) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  return focus ? gtk_widget_get_name(focus) : "(none)";
}

}  // namespace

TEST(View, RunsTheEntryPointWithItsArgumentsAndThenSignalsTheFirstFrame) {
  ensureGtk();
  // With this variable set the application returns 3 before it builds anything.
  g_unsetenv("TEST_APP_FAIL");
  const char* args[] = {"tolvek://c/abc", "--x", nullptr};
  FlView* view = newView(args, false);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  int frames = 0;
  // The swapped form passes &frames as the handler's first argument, so a function taking only
  // int* is enough. The plus turns the lambda into the function pointer that G_CALLBACK needs.
  g_signal_connect_swapped(view, "first-frame", G_CALLBACK(+[](int* n) { ++*n; }), &frames);
  // Realizing is what starts the view; the window itself is not shown, which the visibility check
  // below relies on.
  gtk_widget_realize(GTK_WIDGET(view));
  // The application starts from the main loop, after the caller had its turn.
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(view)), nullptr);
  runMainLoopUntil([&] { return frames > 0; }, 15000);
  // The application joins its arguments with '|', so this checks their number, order and text, and
  // that no program name comes before them.
  EXPECT_STREQ(g_getenv("TEST_APP_ARGS"), "tolvek://c/abc|--x");
  EXPECT_STREQ(g_getenv("TEST_APP_RENDERER"), "off");
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(view));
  ASSERT_NE(child, nullptr);
  EXPECT_STREQ(gtk_widget_get_name(child), "test-app-root");
  EXPECT_TRUE(fl_view_has_first_frame(view));
  EXPECT_FALSE(gtk_widget_get_visible(window));  // nothing showed the window
  // One more turn of the loop, in case a second signal was already waiting.
  gtk_main_iteration_do(FALSE);
  EXPECT_EQ(frames, 1);
  gtk_widget_destroy(window);
}

TEST(View, TheFirstFrameWaitsUntilTheApplicationShowsItsRoot) {
  ensureGtk();
  g_unsetenv("TEST_APP_FAIL");
  // Read by the application while it builds its widgets, so it has to be set before the loop runs.
  g_setenv("TEST_APP_HIDDEN_ROOT", "1", TRUE);
  FlView* view = newView(nullptr, false);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  int frames = 0;
  g_signal_connect_swapped(view, "first-frame", G_CALLBACK(+[](int* n) { ++*n; }), &frames);
  gtk_widget_realize(GTK_WIDGET(view));
  // Waits for the child instead of the signal, since the signal must not come yet.
  runMainLoopUntil([&] { return gtk_bin_get_child(GTK_BIN(view)) != nullptr; }, 15000);
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(view));
  ASSERT_NE(child, nullptr);
  // The entry point has returned; turns of the main loop bring no frame while the root is hidden.
  for (int k = 0; k < 20; ++k) gtk_main_iteration_do(FALSE);
  EXPECT_EQ(frames, 0);
  EXPECT_FALSE(fl_view_has_first_frame(view));
  gtk_widget_show(child);
  runMainLoopUntil([&] { return frames > 0; }, 15000);
  EXPECT_EQ(frames, 1);
  // Showing the root a second time must not count as another first frame.
  gtk_widget_hide(child);
  gtk_widget_show(child);
  for (int k = 0; k < 5; ++k) gtk_main_iteration_do(FALSE);
  EXPECT_EQ(frames, 1) << "one first frame";
  // Cleared because the environment outlives the test, and a later view would otherwise start with
  // a hidden root and wait for its frame in vain.
  g_unsetenv("TEST_APP_HIDDEN_ROOT");
  gtk_widget_destroy(window);
}

TEST(View, FocusGoesToTheApplicationsWidgetsAndTabWalksThroughThem) {
  ensureGtk();
  g_unsetenv("TEST_APP_FAIL");
  FlView* view = newView(nullptr, true);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  bool framed = false;
  g_signal_connect_swapped(view, "first-frame", G_CALLBACK(+[](bool* f) { *f = true; }), &framed);
  gtk_widget_realize(GTK_WIDGET(view));
  // As the runner does: the view is focused before the application has built anything, and the
  // window shows at the first frame.
  gtk_widget_grab_focus(GTK_WIDGET(view));
  // The view can't hold the focus itself; focusing it means passing the focus to a widget inside
  // it.
  EXPECT_FALSE(gtk_widget_get_can_focus(GTK_WIDGET(view)));
  runMainLoopUntil([&] { return framed; }, 15000);
  ASSERT_TRUE(framed);
  gtk_widget_show(window);
  // The focus was asked for when the view was still empty, so the request has to be remembered
  // until the application's widgets exist.
  EXPECT_EQ(focusName(window), "first-entry");

  using Walk = std::vector<std::string>;
  // Presses the key four times and notes the focus after each. With two entries that is two full
  // rounds, so the list also shows that the focus wraps inside the view instead of getting stuck
  // at an end.
  auto walk = [&](guint keyval, GdkModifierType state) {
    Walk seen;
    for (int k = 0; k < 4; ++k) {
      pressKey(window, keyval, state);
      seen.push_back(focusName(window));
    }
    return seen;
  };
  // Forward from the entry the view handed the focus to, backward, and forward again after the
  // application focused its first entry itself.
  EXPECT_EQ(walk(GDK_KEY_Tab, GdkModifierType(0)),
            (Walk{"second-entry", "first-entry", "second-entry", "first-entry"}));
  // Shift with Tab arrives from the keyboard as ISO_Left_Tab. The walk before ended on the first
  // entry, so the first step back wraps round to the second.
  EXPECT_EQ(walk(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK),
            (Walk{"second-entry", "first-entry", "second-entry", "first-entry"}));
  gtk_widget_grab_focus(findNamed(GTK_WIDGET(view), "first-entry"));
  EXPECT_EQ(walk(GDK_KEY_Tab, GdkModifierType(0)),
            (Walk{"second-entry", "first-entry", "second-entry", "first-entry"}));

  // Focusing the view while the focus is inside it leaves the focus where it is.
  pressKey(window, GDK_KEY_Tab);
  // The Tab just pressed moved the focus from the first entry to the second. Landing on the first
  // again would mean that the view had started over.
  gtk_widget_grab_focus(GTK_WIDGET(view));
  EXPECT_EQ(focusName(window), "second-entry");
  // Focus elsewhere in the window: focusing the view starts again at its first widget.
  gtk_window_set_focus(GTK_WINDOW(window), nullptr);
  // With the focus cleared there is no place inside the view to keep, so this time the first entry
  // is chosen.
  gtk_widget_grab_focus(GTK_WIDGET(view));
  EXPECT_EQ(focusName(window), "first-entry");
  gtk_widget_destroy(window);
}

// A copy of the stand-in application library beside the embedder's own library, under a name of
// this process, as libapp.so lies in the bundle; removed again at the end.
struct AppLibraryBesideEmbedder {
  // Asks the dynamic loader which file contains fl_engine_new and copies the test library into
  // that directory. If the file can't be found, name and path stay empty, which the test checks
  // before it goes on.
  AppLibraryBesideEmbedder() {
    Dl_info embedder = {};
    if (!dladdr(reinterpret_cast<void*>(&fl_engine_new), &embedder) || !embedder.dli_fname) return;
    // The process number keeps test programs that run at the same time from overwriting or
    // removing each other's copy.
    name = "libview_test_app_" + std::to_string(getpid()) + ".so";
    path = std::filesystem::path(embedder.dli_fname).parent_path() / name;
    std::filesystem::copy_file(TEST_APP_LIBRARY, path, std::filesystem::copy_options::overwrite_existing);
  }
  ~AppLibraryBesideEmbedder() {
    // The error-code form of remove is used because an exception must not leave a destructor.
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove(path, ignored);
  }
  std::string name;
  std::filesystem::path path;
};

TEST(View, ApplicationThatFailsToStartNeverGivesAFrameAndSaysWhy) {
  ensureGtk();
  // Lives until the end of the test, so the file is there for as long as a view may load it.
  AppLibraryBesideEmbedder beside;
  ASSERT_FALSE(beside.name.empty()) << "the embedder's library was not found";
  // said is a piece of text the error message must contain: the value returned by the entry point,
  // or the path that could not be loaded.
  struct Case {
    const char* what;
    const char* library;
    FlEngineError code;
    const char* said;
  };
  // The bare name's entry point runs (and fails): the library was found beside the embedder.
  const Case cases[] = {
      {"entry point fails", TEST_APP_LIBRARY, FL_ENGINE_ERROR_ENTRY_FAILED, "returned 3"},
      {"bare name, beside the embedder", beside.name.c_str(), FL_ENGINE_ERROR_ENTRY_FAILED, "returned 3"},
      {"library missing", "/nonexistent/libapp.so", FL_ENGINE_ERROR_LOAD_FAILED, "/nonexistent/libapp.so"},
  };
  // Set for all rows; the last one never gets as far as the entry point, as its library does not
  // exist.
  g_setenv("TEST_APP_FAIL", "1", TRUE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlView* view = newView(nullptr, true);
    // Replaces the path newView has set. This works because the library is loaded only when the
    // view starts, after it is realized below.
    fl_project_set_app_library_path(fl_engine_get_project(fl_view_get_engine(view)), c.library);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    std::vector<std::pair<int, std::string>> failures;
    // The code and message are copied into the vector, since the error belongs to the signal and
    // need not last beyond it.
    g_signal_connect(view, "start-failed", G_CALLBACK(+[](FlView*, GError* error, gpointer data) {
      static_cast<decltype(failures)*>(data)->emplace_back(error->code, error->message);
    }), &failures);
    gtk_widget_realize(GTK_WIDGET(view));
    runMainLoopUntil([&] { return !failures.empty(); }, 10000);
    // Further turns give a second report the chance to arrive, so that the count of one below
    // means something.
    for (int k = 0; k < 50; ++k) g_main_context_iteration(nullptr, FALSE);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, c.code);
    EXPECT_NE(failures[0].second.find(c.said), std::string::npos) << failures[0].second;
    EXPECT_FALSE(fl_view_has_first_frame(view));
    gtk_widget_destroy(window);
  }
  g_unsetenv("TEST_APP_FAIL");
}

TEST(View, HandsPluginsTheEnginesMessengerAndTextureRegistrar) {
  ensureGtk();
  // This view goes into no window, so sinking the floating reference makes the test its owner.
  FlView* view = FL_VIEW(g_object_ref_sink(newView(nullptr, true)));
  g_autoptr(FlPluginRegistrar) registrar =
      fl_plugin_registry_get_registrar_for_plugin(FL_PLUGIN_REGISTRY(view), "Test");
  FlEngine* engine = fl_view_get_engine(view);
  EXPECT_EQ(fl_plugin_registrar_get_messenger(registrar), fl_engine_get_binary_messenger(engine));
  EXPECT_EQ(fl_plugin_registrar_get_texture_registrar(registrar),
            fl_engine_get_texture_registrar(engine));
  EXPECT_EQ(fl_plugin_registrar_get_view(registrar), GTK_WIDGET(view));
  // Destroying cuts the view's ties, and the unref after it gives up the test's own reference. The
  // registrar is still held.
  gtk_widget_destroy(GTK_WIDGET(view));
  g_object_unref(view);
  // The registrar must not keep the view alive or point to a dead one: a plugin that asks after
  // the end gets null.
  EXPECT_EQ(fl_plugin_registrar_get_view(registrar), nullptr);
}

TEST(TextureView, DrawsARegisteredTextureWhenItsOwnerMarksAFrame) {
  ensureGtk();
  g_autoptr(FlTextureRegistrar) registrar = fl_texture_registrar_new();
  TestTexture* texture = TEST_TEXTURE(g_object_new(test_texture_get_type(), nullptr));
  ASSERT_TRUE(fl_texture_registrar_register_texture(registrar, FL_TEXTURE(texture)));
  // The id is read after registration and is how a view finds the texture through the registrar.
  const int64_t id = fl_texture_get_id(FL_TEXTURE(texture));
  EXPECT_GT(id, 0);
  EXPECT_EQ(fl_texture_registrar_lookup_texture(registrar, id), FL_TEXTURE(texture));

  Gtk::Window window;
  tolvek::embed::TextureView view(registrar, id);
  window.add(view);
  window.set_default_size(200, 100);
  window.show_all();
  runMainLoopUntil([&] { return view.framesDrawn() > 0; }, 15000);
  // Noted so that the wait below needs a draw later than the mark; draws made while the window was
  // opening don't count.
  const int before = view.framesDrawn();
  // The size of the texture, not of the widget that shows it.
  EXPECT_EQ(view.frameWidth(), 2);
  EXPECT_EQ(view.frameHeight(), 1);
  EXPECT_TRUE(fl_texture_registrar_mark_texture_frame_available(registrar, FL_TEXTURE(texture)));
  runMainLoopUntil([&] { return view.framesDrawn() > before; }, 15000);

  EXPECT_TRUE(fl_texture_registrar_unregister_texture(registrar, FL_TEXTURE(texture)));
  // The test still holds the texture object, so it is the missing registration that makes the mark
  // fail and the lookup return null.
  EXPECT_FALSE(fl_texture_registrar_mark_texture_frame_available(registrar, FL_TEXTURE(texture)));
  EXPECT_EQ(fl_texture_registrar_lookup_texture(registrar, id), nullptr);
  g_object_unref(texture);
}

TEST(TextureView, DrawsTheFrameInItsColoursLetterboxedOnBlack) {
  ensureGtk();
  // Four by two: two red columns, then two half-transparent green ones.
  const uint8_t pixels[32] = {255, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 128, 0, 255, 0, 128,
                              255, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 128, 0, 255, 0, 128};
  g_autoptr(FlTextureRegistrar) registrar = fl_texture_registrar_new();
  TestTexture* texture = TEST_TEXTURE(g_object_new(test_texture_get_type(), nullptr));
  texture->pixels = pixels;
  texture->width = 4;
  texture->height = 2;
  ASSERT_TRUE(fl_texture_registrar_register_texture(registrar, FL_TEXTURE(texture)));

  Gtk::Window window;
  tolvek::embed::TextureView view(registrar, fl_texture_get_id(FL_TEXTURE(texture)));
  // Much wider than the picture's two to one, so bars have to appear at the sides. The scale is
  // the smaller of 80 / 4 = 20 and 20 / 2 = 10, which leaves 80 - 40 = 40 pixels, 20 for each bar.
  view.set_size_request(80, 20);
  window.set_decorated(false);
  window.add(view);
  window.show_all();
  runMainLoopUntil([&] { return view.framesDrawn() > 0; }, 15000);
  // The sample positions below hold for exactly this size, so another allocation ends the test
  // here.
  ASSERT_EQ(view.get_allocated_width(), 80);
  ASSERT_EQ(view.get_allocated_height(), 20);
  // The frame is 40 by 20 in the middle: each source column is 10 pixels wide.
  const std::pair<int, uint32_t> samples[] = {
      {5, 0xFF000000},   // bar on the left
      {29, 0xFFFF0000},  // between the two red columns
      {49, 0xFF008000},  // between the green ones, half green over black
      {75, 0xFF000000},  // bar on the right
  };
  // Red covers x 20 to 39 and green 40 to 59. Samples 29 and 49 lie where two columns of one
  // colour meet, so smoothing between them can't change the result. Green at alpha 128 over black
  // gives 255 * 128 / 255 = 128, or 0x80.
  for (const auto& [x, colour] : samples)
    EXPECT_EQ(drawnPixel(view, x, 10), colour) << "at x " << x;
  window.remove();
  fl_texture_registrar_unregister_texture(registrar, FL_TEXTURE(texture));
  g_object_unref(texture);
}

TEST(TextureView, ReadsAndConvertsEachNewFrameOnceHoweverOftenItDraws) {
  ensureGtk();
  g_autoptr(FlTextureRegistrar) registrar = fl_texture_registrar_new();
  TestTexture* texture = TEST_TEXTURE(g_object_new(test_texture_get_type(), nullptr));
  ASSERT_TRUE(fl_texture_registrar_register_texture(registrar, FL_TEXTURE(texture)));
  // Taken after registration and before a view exists, so any count above it later on comes from
  // the view or its converter.
  const int baseRefs = G_OBJECT(texture)->ref_count;

  Gtk::Window window;
  auto* view = Gtk::manage(new tolvek::embed::TextureView(registrar, fl_texture_get_id(FL_TEXTURE(texture))));
  view->set_size_request(60, 30);
  window.add(*view);
  window.show_all();
  // One read per size the window gave the widget on its way to the screen, each delivered.
  runMainLoopUntil([&] { return view->framesDrawn() > 0 && texture->reads == view->framesPrepared(); }, 15000);
  // The baseline for the rest of the test. It is taken once reads and delivered frames agree, so
  // no read is under way that could be counted later.
  const int reads = texture->reads;
  ASSERT_EQ(reads, view->framesPrepared());

  // Redraws show the frame that is ready.
  for (int k = 0; k < 5; ++k) {
    // Waiting for each draw before asking for the next keeps GTK from merging the requests into
    // one.
    const int drawn = view->framesDrawn();
    view->queue_draw();
    runMainLoopUntil([&] { return view->framesDrawn() > drawn; }, 15000);
  }
  EXPECT_EQ(texture->reads, reads);

  // Marks that come while a frame is being prepared are answered by one more frame.
  const int prepared = view->framesPrepared();
  // The loop doesn't run between the marks. The first starts one frame and the other nine together
  // ask for one more, which makes two new frames and not ten.
  for (int k = 0; k < 10; ++k) fl_texture_registrar_mark_texture_frame_available(registrar, FL_TEXTURE(texture));
  runMainLoopUntil([&] { return view->framesPrepared() >= prepared + 2; }, 15000);
  // Extra turns, so that a third frame would have time to appear before the exact count is
  // checked.
  for (int k = 0; k < 20; ++k) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(view->framesPrepared(), prepared + 2);
  EXPECT_EQ(texture->reads, reads + 2);

  // A view that goes while its frame is on the way leaves nothing behind.
  fl_texture_registrar_mark_texture_frame_available(registrar, FL_TEXTURE(texture));
  // The mark above has just asked for a frame, so the view is destroyed while the converter may
  // still be holding the texture.
  window.remove();
  delete view;
  // That reference is dropped at some later moment, so the test waits for the count to return to
  // its starting value. A reference left behind would keep it above baseRefs.
  runMainLoopUntil([&] { return G_OBJECT(texture)->ref_count == guint(baseRefs); }, 15000);
  EXPECT_EQ(G_OBJECT(texture)->ref_count, guint(baseRefs));
  fl_texture_registrar_unregister_texture(registrar, FL_TEXTURE(texture));
  g_object_unref(texture);
}

// Needs no display, as the registrar and the textures work without widgets.
TEST(TextureRegistrar, AFrameMarkWakesOnlyTheListenersOfItsTexture) {
  g_autoptr(FlTextureRegistrar) registrar = fl_texture_registrar_new();
  TestTexture* first = TEST_TEXTURE(g_object_new(test_texture_get_type(), nullptr));
  TestTexture* second = TEST_TEXTURE(g_object_new(test_texture_get_type(), nullptr));
  ASSERT_TRUE(fl_texture_registrar_register_texture(registrar, FL_TEXTURE(first)));
  ASSERT_TRUE(fl_texture_registrar_register_texture(registrar, FL_TEXTURE(second)));
  std::vector<gint64> firstHeard, allHeard;
  // One handler serves both connections; the pointer given at connection decides which list it
  // writes to.
  auto record = +[](FlTextureRegistrar*, gint64 id, gpointer heard) {
    static_cast<std::vector<gint64>*>(heard)->push_back(id);
  };
  // Builds the name of the signal that belongs to one texture id; the string is the caller's to
  // free.
  g_autofree gchar* signal = fl_texture_registrar_frame_signal(fl_texture_get_id(FL_TEXTURE(first)));
  // g_signal_connect returns 0 if there is no such signal, so this also proves that the name
  // exists.
  ASSERT_GT(g_signal_connect(registrar, signal, G_CALLBACK(record), &firstHeard), 0u);
  g_signal_connect(registrar, "frame-available", G_CALLBACK(record), &allHeard);
  fl_texture_registrar_mark_texture_frame_available(registrar, FL_TEXTURE(second));
  fl_texture_registrar_mark_texture_frame_available(registrar, FL_TEXTURE(first));
  fl_texture_registrar_mark_texture_frame_available(registrar, FL_TEXTURE(second));
  const gint64 a = fl_texture_get_id(FL_TEXTURE(first)), b = fl_texture_get_id(FL_TEXTURE(second));
  EXPECT_EQ(firstHeard, std::vector<gint64>{a});
  // Marked in the order second, first, second, the general signal reports b, a, b, while the
  // listener for the first texture heard a once. No main loop runs in between, so the signals
  // arrive during the marking calls.
  EXPECT_EQ(allHeard, (std::vector<gint64>{b, a, b}));
  g_object_unref(first);
  g_object_unref(second);
}
